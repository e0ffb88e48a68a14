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
// The type the user's own mailbox is told as, and the first client version told so.
constexpr std::uint8_t kMailboxType = 24;
constexpr std::uint32_t kMailboxTypeVersion = 1675;

}  // namespace

void FillWireItemRec(const kernel::ItemRec& item, const WireItemFacts& facts, kernel::WireItemRec& wire) {
    const std::uint16_t typeFlags = kernel::Sessions().ObjTypeFlags(item.Type());
    bool unread = (wire.flags & kernel::kWireUnread) != 0;
    if ((typeFlags & kTypeHoldsContainers) && item.Type() == kernel::kObjChat) {
        // A chat item shows whether its chat is running now.
        unread = facts.chatOpen;
    } else if (item.kind == kernel::kObjConference) {
        // The user's own mailbox goes as the mailbox's type (24) to the clients that know it:
        // they find it on the desktop by it.
        unread = facts.unread > 0;
        if (facts.ownMailbox && facts.clientVersion >= kMailboxTypeVersion) wire.kind = kMailboxType;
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
        f.ownMailbox = item.kind == kernel::kObjConference && s->mailboxFolder != 0 &&
                       item.objVolume == s->mailboxVolume && item.objFile == s->mailboxFolder;
    }
    if (item.Type() == kernel::kObjChat) f.chatOpen = ChatIsOpen(directory::ItemObjSpec(item));
    f.unread = unread;
    return f;
}

}  // namespace tw::sessions
