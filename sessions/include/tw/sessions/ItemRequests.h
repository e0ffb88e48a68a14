// Requests on the items of a session's containers: where an item is (19) and
// the item operation (20).
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::sessions {

// The reply of request 19: result, the container's ObjID, the item's index, the item's
// object (volume, file number), its position, and at kLocatePathAt the path (Pascal) of
// the container's name, ":" and the item's name.
inline constexpr int kLocatePathAt = 34;

// Request 19 (body: ObjID, index): an item of an open container, or with an ObjID of an
// opened item (any index) that item itself. Reply 19 as above; 1005 for an unknown ObjID or
// an item that is gone, 1020 past the last item.
Result SessLocateItem(const std::uint8_t* body);
// Request 20 (body: ObjID at 0, index at 2, what at 4 (32-bit), position at 8 (32-bit), new
// name at 16 (Pascal, at most 15 characters; empty keeps the name)): changes the item of
// the open container as ChangeItem does. Reply 20 with the result: 1005 unknown ObjID, 1014
// for an object without items, ChangeItem's codes.
Result SessItemOperation(const std::uint8_t* body);

}  // namespace tw::sessions
