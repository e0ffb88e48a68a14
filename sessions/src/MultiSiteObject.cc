/*
 * Finds the folder that holds the multi-site objects and opens it for the session. The mail
 * transfer's reference is asked for first, and its answer stands unless it is 1081. Only then, and
 * only for an administrator, is the desktop searched for a folder named by string 2729. If there
 * is none, it may be created, given its icon and announced. The calls work on currentSession and
 * return 1005 without one.
 */
#include "tw/sessions/MultiSiteObject.h"

#include <cstring>
#include <strings.h>

#include "tw/directory/StorePaths.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/ItemBroadcast.h"
#include "tw/sessions/ItemOps.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

constexpr Result kNotConfigured = 1081;
constexpr Result kNoDesktop = 1019;
constexpr std::uint8_t kAdministrator = 0x80;
constexpr int kOfflineFolderName = 2729;  // string "Offline Conferences"
constexpr std::uint16_t kFolderIcon = 26093;

// The text of string 2729 as a Pascal string of at most 31 characters.
void OfflineFolderName(StringPtr out) {
    char text[32] = "";
    // The lookup takes 2730 for string 2729, one more than the constant.
    kernel::LookupMessage(0, kOfflineFolderName + 1, text, sizeof text);
    // The length is capped at 31, so it stays within text and leaves room for the length byte in a
    // 32-byte string.
    const std::size_t n = strnlen(text, 31);
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, text, n);
}

bool SameName(ConstStringPtr a, ConstStringPtr b) {
    // Comparing the length bytes first lets a[0] bound both strings; letter case is ignored.
    return a[0] == b[0] && strncasecmp(reinterpret_cast<const char*>(a + 1), reinterpret_cast<const char*>(b + 1), a[0]) == 0;
}

// The live folder item named name on the desktop: 0 with *item and *index, 1081 when none.
Result FindFolder(const OCB& desktop, ConstStringPtr name, kernel::ItemRec* item, std::int32_t* index) {
    const kernel::DirHeader& h = kernel::DirHeaderOf(desktop.ofr);
    const std::int32_t count = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < count; ++i) {
        kernel::ItemRec rec;
        std::uint32_t offset = 0;
        // A failed read ends the search with its own code, not 1081, so the caller does not take
        // it for a missing folder and create a second one.
        if (Result r = kernel::ReadItemRec(*desktop.ofr, i, &offset, rec)) return r;
        if (rec.kind != kernel::kObjFolder || (rec.flags & (kItemDeleted | kernel::kItemHiddenMask))) continue;
        if (!SameName(rec.name, name)) continue;
        *item = rec;
        *index = i;
        return 0;
    }
    return kNotConfigured;
}

}  // namespace

Result GetMultiSiteObject(kernel::ObjSpec* spec, int which, ConstStringPtr name) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return 1005;
    Result r = kernel::MailTransfer().MSGetSyncRef(which, spec);
    if (r != kNotConfigured) return r;
    if (!(s->privileges & kAdministrator)) return kNotConfigured;
    OCB* desktop = static_cast<OCB*>(s->desktopOCB);
    if (!desktop || !desktop->ofr) return kNoDesktop;
    PString folderName = {0};
    OfflineFolderName(folderName);
    kernel::ItemRec item{};
    std::int32_t index = -1;
    r = FindFolder(*desktop, folderName, &item, &index);
    // A non-empty name only permits the creation; the folder still gets the text of string 2729.
    if (r == kNotConfigured && name && name[0]) {
        OCB* container = desktop;
        OCB* made = nullptr;
        int flag = 0;
        r = kernel::ObjCreate(kernel::kObjFolder, folderName, 0, &container, &item, &made, true, s->userId, &flag, 1,
                              nullptr, false);
        // Searching again yields the index, which the icon update and both announcements need.
        if (r == 0) r = FindFolder(*desktop, folderName, &item, &index);
        if (r == 0 && item.value20 != kFolderIcon) {
            std::uint32_t offset = 0;
            kernel::ItemRec rec;
            // This read also sets offset, which tells the write below where the record lies.
            r = kernel::ReadItemRec(*desktop->ofr, index, &offset, rec);
            rec.value20 = kFolderIcon;
            if (r == 0) r = kernel::WriteItemRec(*desktop->ofr, offset, rec);
            item.value20 = kFolderIcon;
        }
        // the administrator's desktop windows show the new folder
        if (r == 0) {
            TellSessionOfItem(*desktop, index);
            BroadcastItemChange(*desktop, index);
        }
    }
    if (r) return r;
    *spec = directory::ItemObjSpec(item);
    return 0;
}

Result OpenMultiSiteObject(int which, OCB** ocb) {
    *ocb = nullptr;
    kernel::SessionRecord* s = currentSession;
    if (!s) return 1005;
    PString folderName = {0};
    OfflineFolderName(folderName);
    kernel::ObjSpec spec{};
    const bool administrator = (s->privileges & kAdministrator) != 0;
    // Only an administrator passes a name, so for others a missing folder is never created.
    if (Result r = GetMultiSiteObject(&spec, which, administrator ? folderName : nullptr)) return r;
    if (spec.kind < 0 || spec.kind >= kernel::kObjTypeCount) return 1014;
    return kernel::ObjOpen(spec, ocb, 3, 0, 0);
}

}  // namespace tw::sessions
