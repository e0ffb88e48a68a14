// The account of each logged-in session's user, kept beside the session record.
#pragma once

#include "tw/sessions/LoginDirectory.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

LoginAccount& AccountOf(const kernel::SessionRecord& s);
void ForgetAccount(const kernel::SessionRecord& s);

}  // namespace tw::sessions
