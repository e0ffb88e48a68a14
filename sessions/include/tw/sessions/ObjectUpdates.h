// Updates (request 9) of the objects that are neither containers nor documents
// (access lists have theirs in ListRequests.h): a file's comment, the placement of
// the session list's window, the parts of a database result, and the session
// user's preferences (ObjID -3). Bodies are as the link delivers them (host order); each function
// returns the update's result for reply 9 and sends nothing itself.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
struct SessionRecord;
}  // namespace tw::kernel

namespace tw::sessions {

// The ObjID an update names the session user's preferences by.
inline constexpr std::int16_t kPrefsObjID = -3;
// The update kind of a file's comment (a Pascal string at 6).
inline constexpr int kUpdateFileComment = 9;
// The longest comment a file keeps.
inline constexpr int kFileCommentMax = 81;

// Whether ocb is of a type UpdateOtherObject serves (files, the session list, database
// results).
bool IsOtherUpdateTarget(const kernel::OCB& ocb);
// Applies update kind to ocb: 0; 1017 for a kind the type does not take; 1067 for a file
// opened for reading only; 1008 for a file of the host's own (type 6), which has no header
// to keep a comment in; 1020 for a comment longer than a file keeps; 1014 for a database
// result whose transaction has ended; the store's or the extension's code.
Result UpdateOtherObject(kernel::OCB& ocb, int kind, const std::uint8_t* body);
// Inserts object data (request 10) into a database result: data type 1000 and above go to
// the running transaction as a part (the length word's bit 15 marks its last block). 1017 for
// another data type, 1014 when no transaction runs, or the extension's code.
Result InsertResultPart(kernel::OCB& ocb, int dataType, const std::uint8_t* body);
// Update kind of the session user's preferences: the record of that id (1000 to 7999; its
// length at 8, at most 402 bytes from 10) replaces the one of the same id in the user's
// preferences object, made when the user has none; the session's settings are then read
// again. 0; 1017 for another kind; 1020 for a length the body or a record cannot hold; the
// store's code.
Result UpdateUserPrefs(int kind, const std::uint8_t* body);

}  // namespace tw::sessions
