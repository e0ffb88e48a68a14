#include "tw/sessions/WireItemFlags.h"

#include "tw/directory/StorePaths.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/ItemOps.h"

namespace tw::sessions {

namespace {

// A container type whose items are not messages (the type flags' bit 3).
constexpr std::uint16_t kTypeHoldsContainers = 0x08;

}  // namespace

void FillWireItemRec(const kernel::ItemRec& item, const WireItemFacts& facts, kernel::WireItemRec& wire) {
    const std::uint16_t typeFlags = kernel::Sessions().ObjTypeFlags(item.Type());
    bool unread = (wire.flags & kernel::kWireUnread) != 0;
    if ((typeFlags & kTypeHoldsContainers) && item.Type() == kernel::kObjChat) {
        // A chat item shows whether its chat is running now.
        unread = facts.chatOpen;
    } else if (item.kind == kernel::kObjConference) {
        // The own mailbox keeps kind 1 here: the client finds it on the desktop by that kind,
        // and the open reply tells it the object is a mailbox (24).
        unread = facts.unread > 0;
    } else if (kernel::ItemTypeHasFlag(item)) {
        // A calling server takes an item whose state cannot be told as unread: it carries it
        // on rather than leave it behind.
        unread = facts.unread > 0 || (facts.unread < 0 && facts.gatewaySession);
    }
    wire.flags = unread ? std::uint16_t(wire.flags | kernel::kWireUnread)
                        : std::uint16_t(wire.flags & ~kernel::kWireUnread);
    // Bit 10 goes with every item that may be removed, except the writer's own item once it
    // has been read; otherwise it keeps the item's own bit.
    const bool ownRead = facts.userId != 0 && item.author == facts.userId && (item.flags & kItemRead);
    if (!(item.flags & kItemKeepBit) && !ownRead) wire.flags = std::uint16_t(wire.flags | kWireKeepBit);
}

WireItemFacts WireFactsFor(const kernel::ItemRec& item, int unread) {
    WireItemFacts f;
    const kernel::SessionRecord* s = kernel::currentSession;
    if (s) {
        f.clientVersion = s->clientVersion;
        f.userId = s->userId;
        f.gatewaySession = s->clientGateway != 0;
    }
    if (item.Type() == kernel::kObjChat) f.chatOpen = ChatIsOpen(directory::ItemObjSpec(item));
    f.unread = unread;
    return f;
}

}  // namespace tw::sessions
