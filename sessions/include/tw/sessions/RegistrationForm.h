// The registration form (110) closed by a session makes a new user and is answered with form
// 109 (registered) or 110 again (refused).
#pragma once

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/UserProfile.h"

namespace tw::sessions {

// The form that tells a session its registration went through.
inline constexpr int kFormRegistered = 109;

// Answers the current session's registration: r 0 opens form 109 with the new user's entry and
// profile (its user id and password among them), any other r form 110 with what was asked.
// 0, or OpenServerForm's code.
Result SendRegistrationResult(Result r, const directory::ODEntry& entry, const kernel::UserProfile& profile);
// Marks the mailbox of a user the current session just registered with the session's flag
// bit 6 (the server announces auto-registrations): the audit's report names such users.
void MarkRegisteredMailbox(const directory::ODEntry& entry);
// Registers the processors of the registration form, stored or sent by the server.
void InstallRegistrationForms();

}  // namespace tw::sessions
