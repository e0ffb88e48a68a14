#include "tw/sessions/ItemRequests.h"

#include <algorithm>
#include <cstring>

#include "WireFields.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/DBObjects.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

constexpr int kOperationNameMax = 15;

// Appends the Pascal string part to path (at most 255 characters in all).
void Append(StringPtr path, ConstStringPtr part) {
    std::size_t n = std::min<std::size_t>(part[0], std::size_t(255 - path[0]));
    std::memcpy(path + 1 + path[0], part + 1, n);
    path[0] = std::uint8_t(path[0] + n);
}

// Locates hit index of a database result: the folder path the extension gives for it, then
// ":" and the item's name.
Result LocateHit(OCB& result, std::int32_t index) {
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* none = nullptr;
    std::int32_t at = index;
    PString path = {0};
    Result r = ResolveItemRef(result.objID, &at, &spec, &none, &item);
    if (r == 0) r = DBHitLocation(result, index, path);
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    int length = 2;
    if (r == 0) {
        static const std::uint8_t kSeparator[] = {1, ':'};
        if (path[0]) Append(path, kSeparator);
        Append(path, item.name);
        Put16(reply + 2, result.objID);
        Put16(reply + 4, std::int16_t(index));
        Put32(reply + 6, std::uint32_t(std::uint16_t(item.objVolume)));
        Put32(reply + 10, item.objFile);
        Put32(reply + 14, item.value16);
        std::memcpy(reply + kLocatePathAt, path, std::size_t(path[0]) + 1);
        length = kLocatePathAt + 1 + path[0];
        if (kernel::DebugLevel() >= 4)
            kernel::DBPrint("Item %#s is at %d,%d\nPath=%#s\n", item.name, int(item.value16 >> 16),
                            int(item.value16 & 0xFFFF), path);
    }
    return SendReplyLength(LinkOf(*currentSession), 19, length, reply);
}

}  // namespace

Result SessLocateItem(const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    std::int32_t index = in.Word(2);
    OCB* ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    // An item found by a search is where the search found it.
    if (ocb && IsDBResult(*ocb)) return LocateHit(*ocb, index);
    OCB* container = ocb && HasItemRecords(ocb->objType) ? ocb : nullptr;
    if (ocb && !container) {
        container = ContainerOfItem(*ocb);
        index = ocb->itemIndex;
    }
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* parent = nullptr;
    Result r = container ? ResolveItemRef(container->objID, index, &spec, &parent, &item) : 1005;
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    int length = 2;
    if (r == 0) {
        Put16(reply + 2, container->objID);
        Put16(reply + 4, std::int16_t(index));
        Put32(reply + 6, std::uint32_t(std::uint16_t(item.objVolume)));
        Put32(reply + 10, item.objFile);
        Put32(reply + 14, item.value16);
        PString path = {0};
        static const std::uint8_t kSeparator[] = {1, ':'};
        Append(path, container->name);
        Append(path, kSeparator);
        Append(path, item.name);
        std::memcpy(reply + kLocatePathAt, path, std::size_t(path[0]) + 1);
        length = kLocatePathAt + 1 + path[0];
        if (kernel::DebugLevel() >= 4)
            kernel::DBPrint("Item %#s is at %d,%d\nPath=%#s\n", item.name, int(item.value16 >> 16),
                            int(item.value16 & 0xFFFF), path);
    }
    return SendReplyLength(LinkOf(*s), 19, length, reply);
}

Result SessItemOperation(const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    OCB* ocb = in.Word(0) > 0 ? FindOCBByNumber(in.Word(0), nullptr) : nullptr;
    Result r = 0;
    if (!ocb) {
        r = 1005;
    } else if (!HasItemRecords(ocb->objType)) {
        r = 1014;
    } else {
        PString name = {0};
        in.HostText(16, kOperationNameMax + 1, name);
        r = ChangeItem(*ocb, in.Word(2), in.Long(4), std::uint32_t(in.Long(8)), name);
    }
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    return SendReplyLength(LinkOf(*s), 20, 2, reply);
}

}  // namespace tw::sessions
