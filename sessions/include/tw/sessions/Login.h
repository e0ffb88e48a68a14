// Login, the command-line login, auto-registration and the session time limits
// of the current session.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

inline constexpr std::uint32_t kNoLimit = 31536000;  // daily allowances above this have no limit

// Request 4: checks versions and platform, logs the user in, sends reply 4; the send's
// result (the login's own failure is in the reply).
Result SessLogin(const std::uint8_t* body);
// Request 50: registers a new user (1053 while the system is closed); sends reply 50.
Result SessAutoRegister(const std::uint8_t* body);
// A command-line login attempt on the line.
Result SessCmdLineLogin();
// The poll before login: the time-out of a peer that does not log in.
Result SessLoginTimeout();
// The poll after login: idle time-out, keep-alive, time limit.
Result SessCheckTimeLimit();
// Puts 1049 into *result and returns true when the session's time limit is near.
bool CheckTimeLimitForTransfer(Result* result);
// True when the system profile offers auto-registration on the current session's line.
bool AutoRegisterOffered();
// Takes the session's user entry again after an administrator changed it (name: its user id
// text now): its kind, name, the rights of its privilege groups, its password and its limits.
// The day's time limit counts from the login as the new allowance gives it (what the day had
// used before the login stays used); an allowance already used up ends the session after the
// usual warning.
void RefreshSessionDirEntry(kernel::SessionRecord& s, ConstStringPtr name);
// The warning lead of the logoff warning, in seconds.
std::uint32_t LogoffWarningLead();

}  // namespace tw::sessions
