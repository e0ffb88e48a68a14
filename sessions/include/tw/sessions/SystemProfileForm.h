// The system profile as a form: the full administrator asks for it (request
// 46), the server opens form 122 in memory filled from the running profile and
// sends it unasked; closing it writes the profile back.
#pragma once

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// Opens the system profile form for the current session and announces it (reply 60, then its
// data from the send queue). Only the full administrator gets form 122; any other session gets
// what the remote-access configuration form gives it (the mail transfer's
// RASystemProfileForm). 0, or the code (1002 without memory).
Result OpenSystemProfileForm();

// True for the open object of a system profile form.
bool IsSystemProfileForm(const kernel::OCB& ocb);

// Reads the closed form back into the running system profile: the closed flag, the default
// volume (left as it is when that volume cannot be the default), option bit 2 of the first
// option byte kept unless the session is the full administrator, 270 at the time warning made
// 271 (start-up takes 270 for an old profile's value), the priority applied, and the profile
// written to the system volume. 0, or the write's code ("Writing system profile" logged).
Result WriteSystemProfile(kernel::OCB& ocb);

}  // namespace tw::sessions
