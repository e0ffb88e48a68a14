#include "tw/sessions/ContainerRequests.h"

#include <cstring>

#include "WireFields.h"
#include "tw/comm/ObjectWire.h"
#include "tw/directory/RefCount.h"
#include "tw/directory/Rights.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemBroadcast.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/sessions/UnreadTable.h"
#include "tw/sessions/UserUnread.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionService.h"
#include "tw/sessions/SessionLog.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;
using kernel::SessionRecord;
namespace wire = comm::wire;

namespace {
constexpr std::uint8_t kAdministrator = 0x80;
constexpr int kLogSubscribe = 18;
bool Administrator(const SessionRecord& s) { return (s.privileges & kAdministrator) != 0; }
ItemCopier gCopier = nullptr;

// Bit 4 of an item's flags: a conference linked onto a gateway's desktop this way keeps the
// gateway's marks, so that the partner is sent what the conference already holds.
constexpr std::uint16_t kItemKeepsGatewayMarks = 0x0010;
}  // namespace

Result ClearGatewayConferenceMarks(std::uint32_t userId, std::int16_t volume, std::uint32_t conference) {
    // The live marks of the account's sessions when they hold any (written back at once, as
    // their own reading does), else the marks stored in its home.
    return UserUnreadUpdate(kUnreadReset, userId, volume, conference, 0, 0);
}

void DesktopItemAdded(std::uint32_t userId, OCB& desktop, std::int32_t index, bool notify) {
    if (!desktop.ofr || index < 0) return;
    kernel::ItemRec item{};
    std::uint32_t offset = 0;
    if (kernel::ReadItemRec(*desktop.ofr, index, &offset, item) != 0) return;
    // The account of a gateway starts at the conference's present point: the partner is sent
    // what is written from now on, not all the conference ever held.
    if (item.kind == kernel::kObjConference && !(item.flags & kItemKeepsGatewayMarks) &&
        kernel::MailTransfer().GatewayGetKind(userId) >= 0) {
        if (Result r = ClearGatewayConferenceMarks(userId, item.objVolume, item.objFile))
            kernel::ErrorLog("Unable to clear GW conf flags", r);
    }
    // The user's other sessions that show the desktop see the new item.
    if (notify) BroadcastItemChange(desktop, index);
}

void SessionService::DesktopItemLinked(std::uint32_t userId, OCB& desktop, std::int32_t index) {
    DesktopItemAdded(userId, desktop, index, true);
}

void SetItemCopier(ItemCopier copier) { gCopier = copier; }

Result SessMoveItem(const std::uint8_t* body) {
    SessionRecord& s = *currentSession;
    BodyReader in(body);
    std::int16_t from = in.Word(wire::kMoveSource);
    std::int16_t index = in.Word(wire::kMoveIndex);
    std::int16_t to = in.Word(wire::kMoveTarget);
    std::int16_t operation = in.Word(wire::kMoveOperation);
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* source = nullptr;
    OCB* target = to > 0 ? FindOCBByNumber(to, nullptr) : nullptr;
    Result r = ResolveItemRef(from, index, &spec, &source, &item);
    std::int32_t placed = -1;
    const bool copy = operation == wire::kCopyItem;
    if (r == 0 && (!target || !HasItemRecords(target->objType))) r = 1005;
    if (r == 0 && operation != wire::kMoveItem && !copy) r = 1017;
    // The target takes new items only with the create right; nothing goes into itself.
    if (r == 0 && !(target->rights[0] & kernel::kRightCreate) && !Administrator(s)) r = 1030;
    if (r == 0 && !copy && target->ofr == source->ofr) r = 1021;
    // A move takes the item out of its container: as a delete does, only with the right to
    // change it there.
    if (r == 0 && !copy) r = CheckItemWritable(*source, item, s.userId);
    // A container item names its own folder; a document's folder is only where it is kept.
    const bool container = HasItemRecords(item.kind) || item.kind == kernel::kObjConference;
    if (r == 0 && container && target->ofr && spec.volume == target->ofr->spec.volume &&
        spec.fileNumber == target->ofr->spec.fileNumber)
        r = 1071;
    if (r == 0 && kernel::DebugLevel() >= 4)
        kernel::DBPrint("Src counters:  Lists %d [%d], Docs %d [%d]\n", HasItemRecords(item.kind) ? 1 : 0, int(index),
                        HasItemRecords(item.kind) ? 0 : 1, int(index));
    if (r == 0 && copy) {
        // Containers are not copied: their items would have to be copied one by one.
        if (container) r = 1014;
        else r = gCopier ? gCopier(*target, spec, item, &placed) : 1001;
    } else if (r == 0) {
        kernel::ItemRec moved = item;
        moved.flags &= std::uint16_t(~(kItemDeleted | kItemRead));
        // A folder kept in the source's folder goes along, so that it never stays in a tree
        // (a user's home) that may be deleted while the item lives elsewhere.
        bool carried = false;
        if (container && source->ofr && target->ofr)
            r = directory::CarryItemFolder(item, source->ofr->spec, target->ofr->spec, &carried);
        if (r == 0) r = kernel::ObjServices().AddItemRec(*target, moved, &placed);
        // The source gives the item up only once the target holds it; should that fail, the
        // target's new item goes again, so the item is in exactly one place.
        if (r == 0) {
            r = UpdateItemSysID(*source, index, false, nullptr, true);
            if (r != 0) kernel::ObjServices().RemoveItemRec(*target, placed);
        }
        if (r != 0 && carried)
            directory::MoveFolder(item.objVolume, item.objFile, source->ofr->spec.volume,
                                  source->ofr->spec.fileNumber);
    }
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, to);
    Put16(reply + 4, r == 0 ? placed : -1);
    Result sent = SendReplyLength(LinkOf(s), 15, 6, reply);
    if (sent == 0 && r == 0 && kernel::ReadOCBItemRec(*target, placed) == 0)
        sent = kernel::SendItemRecs(target->objID, placed, *target, ItemUnread(*target, target->itemRec));
    return sent;
}

Result AddItemToUserDesktop(const kernel::ItemRec& item, std::int32_t* placed) {
    *placed = -1;
    SessionRecord& s = *currentSession;
    // The object's volume must be in use: online or taking files.
    if (const kernel::VolumeTable* t = kernel::ServerVolumeTable(); t && t->count > 0) {
        const int n = item.objVolume;
        if (n < 1 || n > t->count || !(t->entries[n - 1].flags & (kernel::kVolWritable | kernel::kVolOnline)))
            return 1030;
    }
    OCB* desktop = static_cast<OCB*>(s.desktopOCB);
    if (!desktop || !desktop->ofr) return 1019;
    // A desktop item that names the object already: nothing to add.
    const kernel::DirHeader& h = kernel::DirHeaderOf(desktop->ofr);
    const std::int32_t count = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < count; ++i) {
        kernel::ItemRec rec{};
        std::uint32_t offset = 0;
        if (kernel::ReadItemRec(*desktop->ofr, i, &offset, rec) != 0 || (rec.flags & kItemDeleted)) continue;
        if (rec.objVolume == item.objVolume && rec.objFile == item.objFile) return 1032;
    }
    kernel::ItemRec added = item;
    added.flags &= std::uint16_t(~(kItemDeleted | kItemRead));
    added.origin = kernel::kItemOriginLink;
    // The next place of the desktop's grid, not the one the item had in its own folder.
    std::int16_t left = 0, top = 0;
    kernel::StaggerPosition(count, &left, &top, 0);
    added.value16 = std::uint32_t(std::uint16_t(top)) | (std::uint32_t(std::uint16_t(left)) << 16);
    if (Result r = kernel::ObjServices().AddItemRec(*desktop, added, placed)) return r;
    // The object lists the desktop that links it.
    directory::BackLinkEntry link{};
    link.id = s.userId;
    link.itemIndex = std::uint32_t(*placed);
    if (Result b = directory::OpenBackLinkObj(directory::ItemObjSpec(item), link, directory::kEntryInsert))
        kernel::ErrorLog("Subscribe: back link", b);
    DesktopItemAdded(s.userId, *desktop, *placed, true);
    return 0;
}

Result SessSubscribe(const std::uint8_t* body) {
    SessionRecord& s = *currentSession;
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    std::int16_t index = in.Word(2);
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Subscribe ObjID=%d Index=%d\n", int(objId), int(index));
    OCB* desktop = static_cast<OCB*>(s.desktopOCB);
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    Result r = s.userKind == 4 ? 1030 : ResolveItemRef(objId, index, &spec, nullptr, &item);
    if (r == 0 && item.kind != kernel::kObjConference) r = 1032;
    std::int32_t placed = -1;
    if (r == 0) r = AddItemToUserDesktop(item, &placed);
    SessionLog& log = SessionLog::Server();
    if (r == 0 && log.Wants(kLogSubscribe)) log.Write(kLogSubscribe, "%#s,%#s,%#s", s.userName, item.name, item.objName);
    Result sent = SendResultReply(29, r);
    if (sent == 0 && r == 0 && kernel::ReadOCBItemRec(*desktop, placed) == 0) {
        if (kernel::DebugLevel() >= 5)
            kernel::DBPrint("Sending ItemRec for Obj %d index %ld\n", int(desktop->objID), long(placed));
        sent = kernel::SendItemRecs(desktop->objID, placed, *desktop, ItemUnread(*desktop, desktop->itemRec));
    }
    return sent;
}

}  // namespace tw::sessions
