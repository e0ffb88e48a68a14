// Opening what a directory-backed form stands for: an administrator's user form
// opens that user's form filled afresh, mailbox or directory entry for the session,
// queued to be sent like an object the session opened itself.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::sessions {

// Actions of request 57.
inline constexpr std::uint8_t kFormTargetProfile = 0;
inline constexpr std::uint8_t kFormTargetMailbox = 1;
inline constexpr std::uint8_t kFormTargetEntry = 2;
// Actions on a gateway's form: its account's entry and mailbox as above, and
inline constexpr std::uint8_t kFormTargetStop = 2;
inline constexpr std::uint8_t kFormTargetRun = 3;

// Request 57: body ObjID 0 and index 2 name a form document in an open container, the action
// byte 4 what to open. A user's form (the user its id field names) opens, with action 0, the
// form itself filled afresh from the user's entry and profile (closing it applies the edits),
// with 1 that user's mailbox, with 2 a directory list (type 9) of the user's entry. Reply 57
// in the open reply's layout (result, told type, ObjID, index, counts or length, flags);
// the session-log line names the item, the new ObjID and the action. A gateway's form (126,
// the gateway of the item's name) opens with 0 the directory entry of the gateway's mailbox
// account, with 1 that mailbox (the mail waiting for the partner); 2 stops the gateway and 3
// asks it to run now, each answered 1068 (done, nothing opened); 1064 while gateways are off,
// 1003 for a gateway not defined. 1005 or 1020 no such
// item, 1014 not a form document, 1030 not an administrator, 1017 another form or action, 1003
// a form that names no user. The send's result.
//
// ObjID 0 may also name a directory list the session has open (types 7 and 9) and index its
// entry as the list sent it: action 0 opens the entry's form filled afresh in memory, a user's
// form (editable for an administrator, with the flags word of an editable user form; to look at
// for the user himself) or a privilege group's form 124 (administrators); closing an editable
// one applies it. 1030 for another viewer, 1003 for an entry of another kind, 1020 no such
// entry, 1017 another action.
Result SessFormTarget(const std::uint8_t* body);
// Registers the processors of the entry forms kept in memory (user forms and form 124).
void InstallEntryForms();

}  // namespace tw::sessions
