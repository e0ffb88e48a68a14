// The session user's preferences: the records of the preferences object "UserPref" in the
// user's folder, of which the session keeps the mail only setting.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/SessionRecord.h"

namespace tw::sessions {

// The preference record id of the send mail only setting.
inline constexpr int kPrefMailOnly = 1102;

// The session user's preferences object: "UserPref" in the user's folder, a form document
// (type 17) as the fixed object 6 opens it. A store may hold it from a server that made it as a
// form (type 12); the stored file is the same and is read and written under this reference.
// Never fails.
kernel::ObjSpec UserPrefsSpec(const kernel::SessionRecord& s);

// Loads the current session user's preferences (a gateway session is mail only; a user
// without the chat right is too). 0, or the preferences object's read error ("Getting
// Prefs" logged; the defaults stay). A user without a preferences object keeps the defaults.
Result GetUserPrefs();

}  // namespace tw::sessions
