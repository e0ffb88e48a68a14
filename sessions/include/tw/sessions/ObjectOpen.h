// Opening stored objects for a session: resolving an object reference (ObjID and
// item index) to the item's object, the object type a client of each version is
// told, and the open request, whose contents then follow through the send queue.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// Size of the open reply: result, told type, spare, ObjID, index, header information and
// the 32-bit flags word at 30.
inline constexpr int kOpenReplySize = 34;

// The object type a client of version is told for an object of type (ownMailbox: the
// session user's own mailbox).
std::uint8_t ToldObjType(int type, std::uint32_t version, bool ownMailbox);

// Resolves item index of the current session's object objId: *spec names the item's object,
// *parent (may be null) the open container, *item its record. 0, or 1005 when there is no such
// object, the object has no items or the item is unavailable, 1020 past the last item, or
// the read's code.
Result ResolveItemRef(std::int32_t objId, std::int32_t index, kernel::ObjSpec* spec, kernel::OCB** parent,
                      kernel::ItemRec* item);

// Requests 7 and 63 (body: ObjID, item index): opens the item's object, queues it for sending
// and answers with the open reply (code 7 or 63) carrying the result. The send's result.
Result DoObjOpen(int code, const std::uint8_t* body);

}  // namespace tw::sessions
