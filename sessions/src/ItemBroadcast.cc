#include "tw/sessions/ItemBroadcast.h"

#include <cstring>

#include "tw/comm/CTWP.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "WireFields.h"
#include "tw/sessions/ConferenceSessions.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

bool LoggedIn(const kernel::SessionRecord& s) {
    return s.state == kernel::kSessLoggedIn || s.state == kernel::kSessLogoutWarn;
}

int Broadcast(int kind, OCB& container, std::int32_t index) {
    if (!container.ofr || index < 0) return 0;
    ItemChangeNotice n{};
    n.item.container = container.ofr->spec;
    if (kind == kNoticeItemChanged) {
        if (kernel::ReadOCBItemRec(container, index) != 0) return 0;
        n.item.item = container.itemRec;
    }
    n.index = index;
    kernel::SessionRecord* self = currentSession;
    n.fromSession = self ? self->number : -1;
    // Only the sessions that have the container open can show the change.
    int told = 0;
    ConferenceWalk walk;
    for (kernel::SessionRecord* s = FindConferenceSessions(walk, n.item.container); s; s = NextConferenceSession(walk))
        if (s != self && QueueControl(*s, kind, &n, sizeof n) == 0) ++told;
    return told;
}

bool SameObject(const OCB& o, const kernel::ObjSpec& spec) {
    return o.ofr && o.ofr->spec.volume == spec.volume && o.ofr->spec.fileNumber == spec.fileNumber &&
           std::memcmp(o.ofr->spec.name, spec.name, std::size_t(spec.name[0]) + 1) == 0;
}

// The index of the live item with that SysID, searched from the last item down; -1 when none.
std::int32_t FindItemBySysID(OCB& container, std::uint32_t id) {
    if (!container.ofr || id == 0) return -1;
    const kernel::DirHeader& h = kernel::DirHeaderOf(container.ofr);
    for (std::int32_t i = std::int32_t(h.count1) + h.count2 - 1; i >= 0; --i)
        if (kernel::ReadOCBItemRec(container, i) == 0 && container.itemRec.id == id) return i;
    return -1;
}

void SendNewMail(comm::CTWP* link, const kernel::ItemRec& item) {
    std::uint8_t body[kBodySize] = {};
    char text[32];
    kernel::LookupMessage(1090, 3, text, sizeof text);
    std::size_t len = strnlen(text, 31);
    body[2] = std::uint8_t(len);
    std::memcpy(body + 3, text, len);
    comm::TranslatePStrOut(body + 2);
    kernel::WireItemRec wire;
    kernel::ItemRecToWire(item, wire);
    ItemToWireText(wire);
    wire.flags |= kernel::kWireUnread;
    std::memcpy(body + 34, &wire, sizeof wire);
    SendReplyLength(link, kReplyNewMail, kNewMailReplySize, body);
}

// Tells the session's open objects of that container (never the mailbox that login opened, which
// the client does not show) of an item: its record again, or its removal. The number told.
int TellOpenObjects(kernel::SessionRecord& s, int kind, const kernel::ObjSpec& container, std::int32_t at,
                    std::uint32_t sysId) {
    int told = 0;
    OCB* mailbox = static_cast<OCB*>(s.mailboxOCB);
    for (void* head : {s.openList, s.sendQueue}) {
        for (OCB* o = static_cast<OCB*>(head); o; o = o->next) {
            if (o == mailbox || !HasItemRecords(o->objType) || !SameObject(*o, container)) continue;
            if (kind == kNoticeItemRemoved) {
                std::uint8_t body[kBodySize] = {};
                Put16(body + 2, o->objID);
                Put16(body + 4, at);
                if (at >= 0 && SendUnmapped(kReplyItemRemoved, body, 6) == 0) ++told;
                continue;
            }
            std::int32_t index = at >= 0 ? at : FindItemBySysID(*o, sysId);
            // An object still being listed sends the item when it gets there.
            if (index < 0 || (o->list == kernel::kUnlinkSendQueue && index >= o->blockCounter)) continue;
            if (kernel::ReadOCBItemRec(*o, index) != 0 || (o->itemRec.flags & kItemDeleted)) continue;
            if (kernel::SendItemRecs(o->objID, index, *o, ItemUnread(*o, o->itemRec)) == 0) ++told;
        }
    }
    return told;
}

}  // namespace

int BroadcastItemChange(OCB& container, std::int32_t index) { return Broadcast(kNoticeItemChanged, container, index); }

int BroadcastItemRemoved(OCB& container, std::int32_t index) { return Broadcast(kNoticeItemRemoved, container, index); }

void RunItemNotice(int kind, const std::uint8_t* data, std::size_t size) {
    kernel::SessionRecord* s = currentSession;
    comm::CTWP* link = s ? LinkOf(*s) : nullptr;
    if (!s || !link || !LoggedIn(*s) || size < sizeof(kernel::NewItemNotice)) return;
    ItemChangeNotice n{};
    n.index = -1;
    std::memcpy(&n, data, std::min(size, sizeof n));
    // New mail for this session's user: the client hears of it at once.
    if (kind == kNoticeItemChanged && n.item.userId && n.item.userId == s->userId) SendNewMail(link, n.item.item);
    TellOpenObjects(*s, kind, n.item.container, n.index, n.item.item.id);
}

int TellSessionOfItem(OCB& container, std::int32_t index) {
    kernel::SessionRecord* s = currentSession;
    if (!s || !container.ofr || index < 0 || kernel::ReadOCBItemRec(container, index) != 0) return 0;
    return TellOpenObjects(*s, kNoticeItemChanged, container.ofr->spec, index, container.itemRec.id);
}

}  // namespace tw::sessions
