// Requests that pick something the session already sees: an entry of a list
// selected into a message's name list (34), and the administrators' system
// profile form (46).
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::sessions {

// Request 34: body source ObjID 0, entry 2, target ObjID 4, target name list 6. The entry of
// the source, a directory search's list (entries counted from 1, as sent) or a message's first
// name list (positions from 0), is appended to the target message's name list (4, 5, 14 or
// 34). Reply 34: the result, the target's ObjID, the name's position and its 58-byte record.
// 1005 an unknown ObjID, 1020 no such entry, 1023 no name list, 1014 a source or target that
// holds no names, 1042 a write-protected target, the directory's or store's code. The send's
// result.
Result SessSelectItem(const std::uint8_t* body);

// Request 46: only administrators (1030); the system profile form is opened
// (OpenSystemProfileForm), and reply 46 goes out only with a non-zero result. 0 or the send's
// result.
Result SessOpenSystemProfile();

}  // namespace tw::sessions
