/*
 * Opens the containers under a user's home folder, making those that are missing: a desktop in the
 * home folder itself, and a mailbox in a subfolder that an item on the desktop points to.
 * MailboxFolder finds or creates the subfolder, ContainerSpec turns its number into a spec, and
 * OpenContainer opens that or creates it first, so the same calls work on a new home and an
 * existing one. OpenUserContainers hands both containers to its caller still open, and the caller
 * must close them; the other public functions close what they open. MailboxSelfRegistered takes
 * another path and reads the header from the file's bytes without opening the container.
 */
#include "tw/directory/UserObjects.h"

#include <cstring>
#include <vector>

#include "Store.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"

namespace tw::directory {

namespace {

constexpr Result kFileMissing = 4105;
constexpr char kMailboxName[] = "MailBox";
// The mailbox item's flag (bit 2: the user may not remove it) and icon.
constexpr std::uint16_t kMailboxItemFlag = 0x0004;
constexpr std::uint16_t kMailboxIcon = 23009;
// The unread marks: a head of 252 bytes (the u16 entry count first), then the entries.
constexpr char kUnreadName[] = "UnreadTab";
constexpr std::size_t kUnreadHeadSize = 252;

// Every container here has the same name, ENInfo, so the desktop and the mailbox are told apart by
// folder number and kind.
kernel::ObjSpec ContainerSpec(std::int16_t volume, std::uint32_t folder, int type) {
    kernel::ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    kernel::SetObjSpecName(spec, "ENInfo");
    spec.kind = std::int16_t(type);
    return spec;
}

// Opens the container spec names, making it empty when it is missing.
Result OpenContainer(const kernel::ObjSpec& spec, kernel::OCB** ocb) {
    Result r = kernel::ObjOpen(spec, ocb, 3, 0, 0);
    // Only the missing-file result leads to creation; other errors go back as they are. If
    // creation fails, r still holds 4105 and the caller gets that.
    if (r == kFileMissing && kernel::CreateContainerFile(spec, spec.kind) == 0) r = kernel::ObjOpen(spec, ocb, 3, 0, 0);
    return r;
}

// Whether the desktop lists an item of the mailbox's folder.
bool ListsMailbox(kernel::OCB& desktop, std::int16_t volume, std::uint32_t folder) {
    const kernel::DirHeader& h = kernel::DirHeaderOf(desktop.ofr);
    const std::int32_t count = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < count; ++i) {
        if (kernel::ReadOCBItemRec(desktop, i) != 0) return false;
        const kernel::ItemRec& rec = desktop.itemRec;
        // The match is on kind, volume and folder number, not on the name, so an item with a
        // different title is still recognised.
        if (rec.kind == kernel::kObjConference && rec.objVolume == volume && rec.objFile == folder) return true;
    }
    return false;
}

// An item of kind 1 named name for the mailbox container, with the mailbox icon.
Result MakeMailboxItem(kernel::OCB& container, ConstStringPtr name, const kernel::ObjSpec& mailbox,
                       kernel::ItemRec* rec) {
    *rec = kernel::ItemRec{};
    // The icon and the target are set after InitItemRec so that its initialisation cannot
    // overwrite them.
    if (Result r = kernel::InitItemRec(kernel::kObjConference, name, nullptr, &container, *rec, nullptr, 0)) return r;
    rec->value20 = kMailboxIcon;
    rec->objVolume = mailbox.volume;
    rec->objFile = mailbox.fileNumber;
    std::memcpy(rec->objName, mailbox.name, std::size_t(mailbox.name[0]) + 1);
    return 0;
}

// The mailbox's item on the desktop: kind 1, named by the server's mailbox name, with the
// mailbox icon; the user may neither rename nor remove it.
Result AddMailboxItem(kernel::OCB& desktop, const kernel::ObjSpec& mailbox) {
    char text[32] = "";
    kernel::LookupMessage(1090, 3, text, sizeof text);
    PString name = {0};
    // The name is cut to 23 characters, so a message of 30 loses its last 7. An empty text gives a
    // length byte of 0.
    name[0] = std::uint8_t(strnlen(text, 23));
    std::memcpy(name + 1, text, name[0]);
    kernel::ItemRec rec{};
    if (Result r = MakeMailboxItem(desktop, name, mailbox, &rec)) return r;
    // Set only for the item on the desktop; one made by MailboxItemOf does not get this flag here.
    rec.flags |= kMailboxItemFlag;
    std::int32_t index = 0;
    Result r = kernel::ObjServices().AddItemRec(desktop, rec, &index);
    if (r == 0) r = kernel::ObjFlush(&desktop, nullptr, nullptr);
    return r;
}

}  // namespace

Result MailboxFolder(std::int16_t volume, std::uint32_t home, std::uint32_t* folder) {
    kernel::ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = home;
    // sizeof counts the closing zero as well, so one is taken off: the length byte for MailBox is
    // 7.
    spec.name[0] = sizeof kMailboxName - 1;
    std::memcpy(spec.name + 1, kMailboxName, sizeof kMailboxName - 1);
    *folder = home;
    // folder goes in as the parent to search and comes out as the folder found, which is why it is
    // first set to home. Any failure of the lookup leads to creation. Use *folder only when the
    // result is 0, since it may otherwise still hold home.
    if (kernel::GetDirID(volume, folder, spec.name) == 0) return 0;
    return kernel::ObjectStore().CreateFolder(spec, folder);
}

Result OpenUserContainers(std::int16_t volume, std::uint32_t home, kernel::OCB** desktop, kernel::OCB** mailbox) {
    *desktop = *mailbox = nullptr;
    kernel::OCB* d = nullptr;
    kernel::OCB* m = nullptr;
    std::uint32_t folder = 0;
    Result r = OpenContainer(ContainerSpec(volume, home, kernel::kObjDeskTop), &d);
    if (r == 0) r = MailboxFolder(volume, home, &folder);
    // Built even when an earlier step failed and folder may still be 0; the checks of r below keep
    // it from being used then.
    const kernel::ObjSpec box = ContainerSpec(volume, folder, kernel::kObjConference);
    if (r == 0) r = OpenContainer(box, &m);
    if (r == 0 && !ListsMailbox(*d, volume, folder)) r = AddMailboxItem(*d, box);
    // The caller gets both containers or neither: whatever was opened before the failure is
    // closed, and both outputs stay null.
    if (r != 0) {
        if (m) kernel::CloseObj(m, m->list, 0, 0);
        if (d) kernel::CloseObj(d, d->list, 0, 0);
        return r;
    }
    *desktop = d;
    *mailbox = m;
    return 0;
}

Result MailboxItemOf(kernel::OCB& container, std::int16_t volume, std::uint32_t home, ConstStringPtr name,
                     kernel::ItemRec* item) {
    std::uint32_t folder = 0;
    if (Result r = MailboxFolder(volume, home, &folder)) return r;
    kernel::OCB* box = nullptr;
    const kernel::ObjSpec spec = ContainerSpec(volume, folder, kernel::kObjConference);
    // The mailbox's item list is made with it when the user never logged in.
    if (Result r = OpenContainer(spec, &box)) return r;
    // The container only has to exist, since the item records its volume, number and name and not
    // the open OCB; it is closed before the item is made.
    if (Result r = kernel::CloseObj(box, box->list, 0, 0)) return r;
    return MakeMailboxItem(container, name, spec, item);
}

Result SetMailboxFlagBit(std::int16_t volume, std::uint32_t home, bool set) {
    std::uint32_t folder = 0;
    if (Result r = MailboxFolder(volume, home, &folder)) return r;
    kernel::OCB* box = nullptr;
    if (Result r = OpenContainer(ContainerSpec(volume, folder, kernel::kObjConference), &box)) return r;
    kernel::DirHeader& h = kernel::DirHeaderOf(box->ofr);
    const std::uint8_t was = h.flags559;
    // Only this one bit changes. The others must survive, as the same byte also holds the
    // newest-first flag that the search reads.
    const std::uint8_t now = set ? std::uint8_t(was | kMailboxSelfRegistered) : std::uint8_t(was & ~kMailboxSelfRegistered);
    Result r = 0;
    // When the bit already has the wanted value, nothing is marked as changed or flushed.
    if (now != was) {
        h.flags559 = now;
        box->ofr->headerChanged = true;
        r = kernel::ObjFlush(box, nullptr, nullptr);
    }
    // The close runs even after a failed flush, and the flush's error is the one returned; a close
    // error counts only if all went well before.
    if (Result c = kernel::CloseObj(box, box->list, 0, 0); r == 0) r = c;
    return r;
}

bool MailboxSelfRegistered(std::int16_t volume, std::uint32_t home) {
    const std::uint32_t folder = ChildFileNumber(volume, home, kMailboxName);
    std::vector<std::uint8_t> bytes;
    // The order matters: a folder number of 0 stops before the read, and the size check ensures
    // that the copy below has a whole header to take. Each of these cases answers false, as if the
    // bit were not set.
    if (folder == 0 || ReadFileByName(volume, folder, "ENInfo", &bytes) != 0 || bytes.size() < sizeof(kernel::DirHeader))
        return false;
    kernel::DirHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h.version > 0 && (h.flags559 & kMailboxSelfRegistered);
}

Result MakeUserObjects(std::int16_t volume, std::uint32_t home) {
    kernel::OCB* desktop = nullptr;
    kernel::OCB* mailbox = nullptr;
    if (Result r = OpenUserContainers(volume, home, &desktop, &mailbox)) return r;
    // Opening has already created whatever was missing, so both containers are closed at once. The
    // desktop is closed even if closing the mailbox fails, and the first error is kept.
    Result r = kernel::CloseObj(mailbox, mailbox->list, 0, 0);
    if (Result c = kernel::CloseObj(desktop, desktop->list, 0, 0); r == 0) r = c;
    std::uint32_t number = 0;
    // A head of zeros has an entry count of 0, so the new table starts with no entries. It is made
    // only if both closes succeeded.
    if (r == 0) r = MakeFile(volume, home, kUnreadName, std::vector<std::uint8_t>(kUnreadHeadSize, 0), &number);
    return r;
}

}  // namespace tw::directory
