/*
 * Builds the synchronisation messages that exist only in memory and maintains the conference items
 * that point to them. MSMakeSyncRef hands out a spec on no file volume, and MSSyncItemUpdate puts
 * such a spec into an item of the sync conference. MSCreateSyncObject fills the object's header
 * and memory map with text made for the gateway whose account the session belongs to, and
 * MSSessionCleanup releases that map. The items are recognised by their type together with
 * kNoFileVolume, in MSFindSyncItem and MSSyncItemUpdate alike, so both marks must stay on the
 * record.
 */
#include "tw/mta/SyncObjects.h"

#include <cstring>
#include <string>
#include <vector>

#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSite.h"
#include "tw/mta/SiteSync.h"
#include "tw/mta/SyncConferences.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/SysIDTable.h"
#include "MtaText.h"

namespace tw::mta {

namespace {

constexpr const char* kSyncObjectName = "Gen Msg";
constexpr const char* kRemoteAdmin = "Remote Admin";
constexpr std::int32_t kSyncMapSize = 4096;
// The last file number handed out by MSMakeSyncRef. It lives in memory only, so the first number
// after each start is 1 again.
std::uint32_t gSyncNumber = 0;

// The item names of the two sync objects in their conferences.
const char* SyncItemName(int which) { return which == kSyncDirectory ? "Directory Sync" : "Site Sync"; }

// The gateway whose partner the current session is (the session's user is its account): its
// index, or -1.
int SessionPartner() {
    const kernel::SessionRecord* s = kernel::currentSession;
    // User id 0 has to stop here: a gateway record without an account also holds 0 and would
    // otherwise match a session without a user.
    if (!s || s->userId == 0) return -1;
    GatewayTable& table = ServerGateways().Table();
    for (int i = 0; i < table.Count(); ++i) {
        const GatewayRecord* g = table.At(i);
        if (g && g->slotState != kGwSlotFree && !g->temporary && g->accountUserId == s->userId) return i;
    }
    return -1;
}

// The text of a sync object of type: 0 with *text, or the code.
Result SyncText(std::int16_t type, std::string* text) {
    // A partner's gateway hands the text to its batch administration, which wants the password
    // its run logs in with.
    return type == kObjSiteSync ? RouteSyncText(SessionPartner(), text) : DirectorySyncText(SessionPartner(), text);
}

}  // namespace

kernel::ObjSpec MSMakeSyncRef(std::int16_t type) {
    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.fileNumber = ++gSyncNumber;
    kernel::SetObjSpecName(spec, kSyncObjectName);
    spec.kind = type;
    return spec;
}

// Turns an open OCB of one of the two sync types into a complete message: 1014 for another type,
// 4104 without an OFR. The text is made before anything is changed, so when it can't be made the
// header and map stay as they were. The subject, recipient and text are then set up from scratch,
// with this server's site as author.
Result MSCreateSyncObject(kernel::OCB& ocb) {
    if (ocb.objType != kObjDirSync && ocb.objType != kObjSiteSync) return 1014;
    if (!ocb.ofr) return 4104;
    std::string text;
    if (Result r = SyncText(ocb.objType, &text)) return r;
    // Addressed to the partner's batch administration alone: a partner that took the text into
    // a conference of its own would show the password its first line carries to its readers.
    std::vector<NameID> to(1);
    RecipientEntryInit(kRemoteAdmin, kRcptProcess, to[0]);
    kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::memset(&h, 0, sizeof h);
    h.version = 1;
    h.formatVersion = kernel::kFormatVersion35;
    h.formId = kDefaultForm;
    h.siteOrMagic = ServerSiteId();
    h.siteId = ServerSiteId();
    h.modDate = platform::NowServerTime();
    h.sentTime = h.modDate;
    SetPascal(h.subject, 81, ocb.objType == kObjDirSync ? "Dir Sync" : "Route Sync");
    NameID from{};
    RecipientEntryInit(ServerSiteName().c_str(), kRcptProcess, from);
    std::memcpy(h.author, &from, sizeof h.author);
    h.count4 = std::uint16_t(to.size());
    h.length6 = std::uint32_t(text.size());
    // The parts in the map as a stored document lays them out after its header.
    const std::int32_t names = kernel::DataTypeOffset(h, 4, false);
    const std::int32_t body = kernel::DataTypeOffset(h, 6, false);
    // The copies below rely on this check: a negative offset, or a body placed before the
    // recipients, would make them write outside parts.
    if (names < 0 || body < names) return 1016;
    std::vector<std::uint8_t> parts(std::size_t(body) + text.size());
    std::memcpy(parts.data() + names, to.data(), to.size() * sizeof(NameID));
    std::memcpy(parts.data() + body, text.data(), text.size());
    // A map left from before is released first; smNew would overwrite its handle and the memory
    // would be lost.
    if (kernel::smLoaded(ocb.ofr->sm)) kernel::smDispose(&ocb.ofr->sm, 1);
    // The map is at least 4096 bytes and grows with the text: parts of 300 bytes get 4096, parts
    // of 6000 bytes get 6000.
    const std::int32_t capacity = std::max<std::int32_t>(kSyncMapSize, std::int32_t(parts.size()));
    if (Result r = kernel::smNew(0, capacity, &ocb.ofr->sm)) return r;
    ocb.smCharge += std::int32_t(ocb.ofr->sm.capacity);
    if (Result r = kernel::smWrite(&ocb.ofr->sm, 0, std::int32_t(parts.size()), 0, parts.data())) {
        kernel::smDispose(&ocb.ofr->sm, 1);
        return r;
    }
    // Read-only to everybody: it is made afresh at every open.
    ocb.name[0] = std::uint8_t(std::strlen(kSyncObjectName));
    std::memcpy(ocb.name + 1, kSyncObjectName, ocb.name[0]);
    return 0;
}

void MSSessionCleanup(kernel::OCB& ocb) {
    if (ocb.ofr && kernel::smLoaded(ocb.ofr->sm)) kernel::smDispose(&ocb.ofr->sm, 1);
}

// Scans the items of the conference for the first that has the sync type and no file volume.
// *index is written only on success, but *item serves as the read buffer, so after 1081 it may
// hold the last item looked at and must not be used.
Result MSFindSyncItem(int which, kernel::ObjSpec* conference, kernel::ItemRec* item, std::int32_t* index) {
    if (Result r = MSGetSyncRef(which, conference)) return r;
    const std::int16_t type = which == kSyncDirectory ? kObjDirSync : kObjSiteSync;
    directory::OpenObject open;
    if (Result r = kernel::ObjOpen(*conference, &open.ocb, 3, 0, 0)) return r;
    const kernel::DirHeader& h = kernel::DirHeaderOf(open.ocb->ofr);
    for (std::int32_t i = 0; i < std::int32_t(h.count1) + h.count2; ++i) {
        std::uint32_t offset = 0;
        if (Result r = kernel::ReadItemRec(*open.ocb->ofr, i, &offset, *item)) return r;
        if (item->Type() == std::uint16_t(type) && item->objVolume == kernel::kNoFileVolume) {
            *index = i;
            return 0;
        }
    }
    return 1081;
}

// Makes sure the conference has its sync item. With mode 1 an existing item also gets a new unique
// id, which is entered in the SysID table as the conference's latest; with another mode it keeps
// its id and is just written back. A missing item is created instead, and mode then plays no part.
// A failed MSGetSyncRef is returned without a log line, later failures are logged.
Result MSSyncItemUpdate(int which, int mode) {
    kernel::ObjSpec spec{};
    if (Result r = MSGetSyncRef(which, &spec)) return r;
    const std::int16_t type = which == kSyncDirectory ? kObjDirSync : kObjSiteSync;
    directory::OpenObject conference;
    Result r = kernel::ObjOpen(spec, &conference.ocb, 3, 0, 0);
    kernel::ItemRec rec{};
    std::uint32_t offset = 0;
    bool found = false;
    if (r == 0) {
        const kernel::DirHeader& h = kernel::DirHeaderOf(conference.ocb->ofr);
        for (std::int32_t i = 0; r == 0 && !found && i < std::int32_t(h.count1) + h.count2; ++i) {
            r = kernel::ReadItemRec(*conference.ocb->ofr, i, &offset, rec);
            found = r == 0 && rec.Type() == std::uint16_t(type) && rec.objVolume == kernel::kNoFileVolume;
        }
    }
    if (r == 0 && !found) {
        // The conference's first sync item: an item that names an object in memory.
        unsigned char name[32];
        SetPascal(name, 23, SyncItemName(which));
        r = kernel::InitItemRec(kernel::kObjMessage, name, nullptr, conference.ocb, rec, nullptr, 0);
        if (r == 0) {
            const kernel::ObjSpec object = MSMakeSyncRef(type);
            // The record was set up as an ordinary message; the sync type replaces that, or the
            // scan above would not find the item next time and would add a second one. Only the
            // low byte is kept, so the type constants must fit in eight bits.
            rec.kind = std::uint8_t(type);
            rec.typeHigh = 0;
            rec.objVolume = object.volume;
            rec.objFile = object.fileNumber;
            std::memcpy(rec.objName, object.name, sizeof rec.objName);
            rec.value142 = ServerSiteId();
            std::int32_t index = 0;
            r = kernel::ObjServices().AddItemRec(*conference.ocb, rec, &index);
        }
        if (r) kernel::ErrorLog("Sync item update", r);
        return r;
    }
    // An item made while the server had another site id takes over the present one.
    if (r == 0 && rec.value142 != ServerSiteId()) rec.value142 = ServerSiteId();
    if (r == 0 && mode == 1) {
        std::uint32_t id = 0;
        r = kernel::NextUniqueID(&id);
        if (r == 0) {
            rec.id = id;
            sessions::SysIDTable::Server().Update(spec.volume, spec.fileNumber, id, true);
        }
    }
    if (r == 0) r = kernel::WriteItemRec(*conference.ocb->ofr, offset, rec);
    if (r) kernel::ErrorLog("Sync item update", r);
    return r;
}

}  // namespace tw::mta
