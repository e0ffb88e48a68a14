#include "tw/sessions/ItemOps.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "tw/directory/AddressBook.h"
#include "tw/directory/RefCount.h"
#include "tw/directory/Rights.h"
#include "tw/directory/StorePaths.h"
#include "tw/foundation/PStr.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/UserProfile.h"
#include "tw/sessions/DirectoryItems.h"
#include "tw/sessions/ItemBroadcast.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/sessions/SystemProfileForm.h"
#include "tw/sessions/Transfer.h"
#include "tw/sessions/UnreadTable.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::DirHeader;
using kernel::ItemRec;
using kernel::OCB;

namespace {

constexpr char kUnreadFile[] = "UnreadTab";
// The icon of the address-book folder.
constexpr std::uint16_t kAddressBookIcon = 23014;

std::map<const kernel::SessionRecord*, std::unique_ptr<UnreadTable>>& Tables() {
    static std::map<const kernel::SessionRecord*, std::unique_ptr<UnreadTable>> tables;
    return tables;
}

// The slot bitmap of a header (its words are not aligned in the packed header).
struct Slots {
    std::uint32_t words[UnreadTable::kSlotWords];
    explicit Slots(const DirHeader& h) { std::memcpy(words, &h.slots, sizeof words); }
    void Store(DirHeader& h) const { std::memcpy(&h.slots, words, sizeof words); }
};

Result WriteHeader(kernel::OFR& ofr) {
    ofr.headerChanged = true;
    return kernel::ObjWriteAt(&ofr, 0, kernel::kDirHeaderSize, ofr.header);
}

bool IsContainerItem(const ItemRec& rec) {
    return (kernel::Sessions().ObjTypeFlags(rec.Type()) & kernel::kTypeNotMessage) != 0;
}

// Marks the item read at offset deleted in place: every other item keeps its index. A message
// gives its slot back and counts as deleted in the header.
Result MarkDeleted(OCB& container, std::uint32_t offset, ItemRec& rec, bool message) {
    kernel::OFR& ofr = *container.ofr;
    rec.flags = std::uint16_t(rec.flags | kItemDeleted);
    if (Result r = kernel::WriteItemRec(ofr, offset, rec)) return r;
    DirHeader& h = kernel::DirHeaderOf(&ofr);
    if (message) {
        Slots slots(h);
        UnreadTable::SlotClear(slots.words, rec.unreadBit);
        slots.Store(h);
        h.deletedCount = std::uint16_t(h.deletedCount + 1);
    }
    if (Result r = WriteHeader(ofr)) return r;
    OCBMarkChanged(container);
    return 0;
}

// The unread tests of the kernel's item search, on the current session's table.
class UnreadServices : public kernel::TransferServices {
public:
    int UnreadTableTest(LBHandle, std::int16_t volume, std::uint32_t file, std::uint32_t itemId,
                        std::uint16_t bitIndex, int mode, std::int32_t ownValue) override {
        if (!currentSession) return 0;
        std::uint32_t highest = mode == 1 ? SysIDTable::Server().Lookup(volume, file) : 0;
        return SessionUnread(*currentSession)
            .Test(volume, file, itemId, bitIndex, mode == 1 ? UnreadTable::kContainer : UnreadTable::kItem, highest);
    }
    Result UnreadTableNote(LBHandle, std::int16_t volume, std::uint32_t file, std::uint32_t itemId,
                           std::uint16_t bitIndex, int* flagOut, void*, int) override {
        if (!currentSession) return 0;
        *flagOut = SessionUnread(*currentSession).Test(volume, file, itemId, bitIndex, UnreadTable::kItem, 0);
        return 0;
    }
};

// Tests every message item of the container up to SysID upTo, so that those newer than the
// user's mark get their unread bits.
void NoteNewerItems(kernel::OFR& ofr, UnreadTable& marks, std::uint32_t upTo) {
    const DirHeader& h = kernel::DirHeaderOf(&ofr);
    std::int32_t count = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < count; ++i) {
        ItemRec rec;
        std::uint32_t at;
        if (kernel::ReadItemRec(ofr, i, &at, rec) != 0) {
            kernel::ErrorLog("ScanFileList failed", 1020);
            return;
        }
        if (rec.id == 0 || rec.id > upTo || IsContainerItem(rec) || !kernel::ItemTypeHasFlag(rec) || (rec.flags & kItemDeleted))
            continue;
        marks.Test(ofr.spec.volume, ofr.spec.fileNumber, rec.id, rec.unreadBit, UnreadTable::kItem, 0);
    }
}

}  // namespace

kernel::ObjSpec UserFolderSpec(const kernel::SessionRecord& s) {
    kernel::ObjSpec spec{};
    bool profile = s.profileFile != 0;
    spec.volume = profile ? s.profileVolume : std::int16_t(s.userNumber);
    spec.fileNumber = profile ? s.profileFile : s.userId;
    return spec;
}

Result MakeContainerFile(const kernel::ObjSpec& spec, int type) { return kernel::CreateContainerFile(spec, type); }

Result SessionObjectServices::CloseProcessor(OCB& ocb, int unlinkFrom, bool* skip, bool* keepOpen, int* form) {
    FlushUpload(ocb);
    // A memory form has no file to write: closing it applies it (the system profile, the
    // remote-access configuration).
    if (ocb.objType == kernel::kObjMemoryForm) {
        *skip = true;
        return CloseServerForm(ocb);
    }
    return DirectoryObjectServices::CloseProcessor(ocb, unlinkFrom, skip, keepOpen, form);
}

Result SessionObjectServices::AutoAddress(std::uint32_t value, OCB& ocb) {
    return kernel::MailTransfer().MTAAutoAddress(value, ocb);
}

void SessionObjectServices::ApplyAttributes(OCB& ocb, const kernel::CreateAttributes& attributes) {
    // The create request checked them: a failure here is the header's, seen when it is written.
    if (Result r = ApplyObjAttributes(ocb, attributes)) kernel::ErrorLog("Create: attributes", r);
}

Result SessionObjectServices::OpenList(OCB& ocb) { return kernel::MailTransfer().MSListOpen(ocb); }

void SessionObjectServices::EndList(OCB& ocb) { kernel::MailTransfer().MSSessionCleanup(ocb); }

Result SessionObjectServices::AddItemRec(OCB& container, ItemRec& rec, std::int32_t* index) {
    kernel::OFR* ofr = container.ofr;
    if (!ofr) return 4104;
    // The count is raised before the record is written (the write lets other tasks run): the
    // lock makes a reader of the new place, and another add, wait for the record.
    bool taken = false;
    if (Result r = kernel::LockForItemAdd(*ofr, &taken)) return r;
    const auto fail = [&](Result r) {
        if (taken) kernel::Unlock(*ofr);
        return r;
    };
    DirHeader& h = kernel::DirHeaderOf(ofr);
    std::int32_t n = std::int32_t(h.count1) + h.count2;
    if (n >= 0xFFFF) return fail(1018);
    // A moved or copied item keeps its author; a new one is the session user's.
    if (rec.author == 0 && currentSession) rec.author = currentSession->userId;
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Adding ItemRec to Obj %d\n", int(container.objID));
    DirHeader before = h;
    if (IsContainerItem(rec)) {
        rec.id = 0;
        rec.unreadBit = 0;
        h.count2 = std::uint16_t(h.count2 + 1);
    } else {
        Slots slots(h);
        int slot = UnreadTable::SlotAlloc(slots.words);
        if (slot < 0) return fail(1037);
        std::uint32_t id = 0;
        if (Result r = kernel::NextUniqueID(&id)) return fail(r);
        slots.Store(h);
        rec.id = id;
        rec.unreadBit = std::uint16_t(slot);
        h.count1 = std::uint16_t(h.count1 + 1);
        // A conference (a mailbox too) keeps its highest SysID in the server's table.
        if (container.objType == kernel::kObjConference)
            SysIDTable::Server().Update(ofr->spec.volume, ofr->spec.fileNumber, id, true);
        if (kernel::DebugLevel() >= 5) kernel::DBPrint("UID = %ld.%d\n", long(id), slot);
    }
    std::uint32_t offset = ofr->itemOffset + std::uint32_t(n) * kernel::kItemRecSize;
    Result r = kernel::WriteItemRec(*ofr, offset, rec);
    if (r == 0) r = WriteHeader(*ofr);
    if (r != 0) {
        h = before;
        return r;
    }
    *index = n;
    return 0;
}

Result LoadStoredUnread(const kernel::ObjSpec& userFolder, UnreadTable* table) {
    kernel::ObjSpec spec = userFolder;
    spec.name[0] = sizeof kUnreadFile - 1;
    std::memcpy(spec.name + 1, kUnreadFile, sizeof kUnreadFile - 1);
    kernel::OFRFile* file = nullptr;
    if (kernel::ObjectStore().Open(spec, 1, 0, &file) != 0 || !file) return 0;
    std::unique_ptr<kernel::OFRFile> owned(file);
    std::uint32_t length = 0;
    std::vector<std::uint8_t> bytes;
    Result r = owned->GetLength(&length);
    if (r == 0 && length <= 252u + 65535u * 256u) {
        bytes.resize(length);
        r = owned->ReadAt(0, bytes.data(), length);
    }
    if (r == 0 && table->Load(std::move(bytes))) return 0;
    kernel::ErrorLog("Unread table damaged", r ? r : 1016);
    return r ? r : 1016;
}

UnreadTable& SessionUnread(kernel::SessionRecord& s) {
    auto& slot = Tables()[&s];
    if (slot) return *slot;
    slot = std::make_unique<UnreadTable>();
    LoadStoredUnread(UserFolderSpec(s), slot.get());
    return *slot;
}

void UnreadMaskContainer(kernel::SessionRecord& s, const kernel::OCB& container) {
    if (!container.ofr) return;
    Slots slots(kernel::DirHeaderOf(container.ofr));
    SessionUnread(s).Mask(container.ofr->spec.volume, container.ofr->spec.fileNumber, slots.words);
}

Result SaveSessionUnread(kernel::SessionRecord& s) {
    auto it = Tables().find(&s);
    if (it == Tables().end()) return 0;
    return SaveStoredUnread(UserFolderSpec(s), *it->second);
}

UnreadTable* LoadedSessionUnread(const kernel::SessionRecord& s) {
    auto it = Tables().find(&s);
    return it == Tables().end() ? nullptr : it->second.get();
}

Result SaveStoredUnread(const kernel::ObjSpec& userFolder, const UnreadTable& table) {
    kernel::ObjSpec spec = userFolder;
    spec.name[0] = sizeof kUnreadFile - 1;
    std::memcpy(spec.name + 1, kUnreadFile, sizeof kUnreadFile - 1);
    kernel::OFRFile* file = nullptr;
    Result r = kernel::ObjectStore().Open(spec, 3, 0, &file);
    if (r == 4105) {
        r = kernel::ObjectStore().CreateFile(spec);
        if (r == 0) r = kernel::ObjectStore().Open(spec, 3, 0, &file);
    }
    if (r != 0) return r;
    std::unique_ptr<kernel::OFRFile> owned(file);
    const std::vector<std::uint8_t>& bytes = table.Bytes();
    r = owned->WriteAt(0, bytes.data(), std::uint32_t(bytes.size()));
    if (r == 0) r = owned->SetLength(std::uint32_t(bytes.size()));
    if (r == 0) r = owned->Flush();
    return r;
}

void DropSessionUnread(kernel::SessionRecord& s) { Tables().erase(&s); }

void InstallUnreadServices() {
    static UnreadServices services;
    kernel::SetTransferServices(&services);
}

bool ItemUnread(OCB& container, const ItemRec& item) {
    return container.ofr && ItemUnreadIn(container.ofr->spec, item);
}

bool ItemUnreadIn(const kernel::ObjSpec& spec, const ItemRec& item) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return false;
    if (item.kind == kernel::kObjConference) {
        std::uint32_t highest = SysIDTable::Server().Lookup(item.objVolume, item.objFile);
        return SessionUnread(*s).Test(item.objVolume, item.objFile, 0, 0, UnreadTable::kContainer, highest) != 0;
    }
    if (IsContainerItem(item) || !kernel::ItemTypeHasFlag(item) || item.id == 0) return false;
    return SessionUnread(*s).Test(spec.volume, spec.fileNumber, item.id, item.unreadBit, UnreadTable::kItem, 0) != 0;
}

namespace {

// The newest SysID of the container's live messages below gone: 0 when none is left.
std::uint32_t NewestBelow(OCB& container, std::uint32_t gone) {
    std::uint32_t newest = 0;
    const DirHeader& h = kernel::DirHeaderOf(container.ofr);
    for (std::int32_t i = 0; i < std::int32_t(h.count1) + h.count2; ++i) {
        ItemRec rec;
        std::uint32_t at = 0;
        if (kernel::ReadItemRec(*container.ofr, i, &at, rec) != 0) continue;
        if (!(rec.flags & kItemDeleted) && !IsContainerItem(rec) && rec.id < gone && rec.id > newest) newest = rec.id;
    }
    return newest;
}

// A conference's (or mailbox's) newest SysID that was the deleted item's moves back to the newest
// item still there, 0 when none is left: nobody is shown as new what is gone.
void BackUpdateNewest(OCB& container, std::uint32_t gone) {
    const kernel::ObjSpec& spec = container.ofr->spec;
    SysIDTable& table = SysIDTable::Server();
    if (gone == 0 || table.Lookup2(spec.volume, spec.fileNumber) != std::int64_t(gone)) return;
    const std::uint32_t newest = NewestBelow(container, gone);
    if (Result r = table.Update(spec.volume, spec.fileNumber, newest, false))
        kernel::ErrorLog(newest ? "Back Updating SysID" : "Updating SysID", r);
}

// The mail position the user's profile remembers moves back when the user deletes that item from
// the own mailbox: to the newest mail left, 0 when none is. What asks whether the user has new
// mail (the notify table) reads it; left at the deleted item it would announce mail that is gone.
void BackUpdateMailPosition(const kernel::SessionRecord& s, OCB& mailbox, std::uint32_t gone) {
    const kernel::ObjSpec& spec = mailbox.ofr->spec;
    if (gone == 0 || s.profileFile == 0 || spec.volume != s.mailboxVolume || spec.fileNumber != s.mailboxFolder) return;
    auto remembers = [&](const std::uint8_t* b) {
        return kernel::RecordGet16(b, kernel::kProfileMailboxAt) == std::uint16_t(spec.volume) &&
               kernel::RecordGet32(b, kernel::kProfileMailboxAt + 2) == spec.fileNumber &&
               kernel::RecordGet32(b, kernel::kProfileMailboxAt + 6) == gone;
    };
    kernel::UserProfile profile{};
    std::size_t size = sizeof profile;
    Result r = kernel::SaveUserProfile(s.profileVolume, s.profileFile, true, &profile, nullptr, &size, false);
    auto* b = reinterpret_cast<std::uint8_t*>(&profile);
    if (r == 0 && remembers(b)) {
        const std::uint32_t newest = NewestBelow(mailbox, gone);
        kernel::RecordPut32(b, kernel::kProfileMailboxAt + 6, newest);
        if (s.profile && remembers(static_cast<const std::uint8_t*>(s.profile)))
            kernel::RecordPut32(static_cast<std::uint8_t*>(s.profile), kernel::kProfileMailboxAt + 6, newest);
        r = kernel::WriteProfileBytes(s.profileVolume, s.profileFile, profile);
    }
    if (r != 0) kernel::ErrorLog("Back Updating MailSysID", r);
}

}  // namespace

Result UpdateItemSysID(OCB& container, std::int32_t index, bool read, int* wasUnread, bool moved) {
    if (wasUnread) *wasUnread = 0;
    kernel::SessionRecord* s = currentSession;
    kernel::OFR* ofr = container.ofr;
    if (!s || !ofr || !ofr->file) return 1030;
    ItemRec rec;
    std::uint32_t offset = 0;
    if (index < 0 || index >= std::int32_t(kernel::DirHeaderOf(ofr).count1) + kernel::DirHeaderOf(ofr).count2)
        return 1020;
    if (Result r = kernel::ReadItemRec(*ofr, index, &offset, rec)) return r;
    bool deleted = rec.flags & kItemDeleted;
    if (!read)
        if (Result r = CheckItemWritable(container, rec, s->userId)) return r;
    if (deleted && !read) return 0;
    // A group's form takes its group along, a mail list its directory entry.
    if (!read && !moved)
        if (Result r = DeleteItemObjects(rec)) return r;
    // A conference taken off the user's desktop no longer lists the link among its back links.
    if (!read && !moved && rec.kind == kernel::kObjConference && &container == s->desktopOCB) {
        directory::BackLinkEntry link{};
        link.id = s->userId;
        link.itemIndex = std::uint32_t(index);
        if (Result r = directory::OpenBackLinkObj(directory::ItemObjSpec(rec), link, directory::kEntryDelete))
            kernel::ErrorLog("Deleting a back link", r);
    }
    bool message = !IsContainerItem(rec) && rec.id != 0;
    if (read) {
        rec.flags = std::uint16_t(rec.flags | kItemRead);
        if (Result r = kernel::WriteItemRec(*ofr, offset, rec)) return r;
    } else {
        // The record a move leaves behind names an object that lives on in the target.
        if (moved) rec.origin = directory::kItemOriginMoved;
        if (Result r = MarkDeleted(container, offset, rec, message)) return r;
        if (message) {
            BackUpdateNewest(container, rec.id);
            BackUpdateMailPosition(*s, container, rec.id);
        }
    }
    if (message) {
        int was = 0;
        const kernel::ObjSpec& spec = ofr->spec;
        UnreadTable& marks = SessionUnread(*s);
        // Raising the highest SysID seen would take newer items that were never tested as
        // read: they are noted unread first.
        if (std::int64_t(rec.id) > marks.Highest(spec.volume, spec.fileNumber)) NoteNewerItems(*ofr, marks, rec.id);
        Result r = SessionUnread(*s).MarkRead(spec.volume, spec.fileNumber, rec.id, rec.unreadBit, &was,
                                               kernel::PeekUniqueID());
        if (r == 0) r = SaveSessionUnread(*s);
        if (r != 0) kernel::ErrorLog("Clearing UnRead flag", r);
        if (wasUnread) *wasUnread = was;
    }
    return 0;
}

Result CheckItemWritable(const OCB& container, const ItemRec& item, std::uint32_t user) {
    const bool own = item.author != 0 && item.author == user;
    const std::uint32_t needed = own ? kWriteRights | kernel::kRightCreate : kWriteRights;
    return container.rightsWord & needed ? 0 : 1030;
}

Result ChangeItem(OCB& container, std::int32_t index, int what, std::uint32_t position, ConstStringPtr name) {
    kernel::OFR* ofr = container.ofr;
    if (!currentSession || !ofr) return 1030;
    if (what != 1 && what != 15 && what != 16) return 1017;
    const DirHeader& h = kernel::DirHeaderOf(ofr);
    std::int32_t count = std::int32_t(h.count1) + h.count2;
    if (index < 0 || index >= count) return 1020;
    ItemRec rec;
    std::uint32_t offset = 0;
    if (Result r = kernel::ReadItemRec(*ofr, index, &offset, rec)) return r;
    const bool own = rec.author != 0 && rec.author == currentSession->userId;
    const std::uint32_t needed = what == 16 ? kRightChange | kRightMark : kRightChange;
    if (!(what != 16 && own) && !(container.rightsWord & needed)) return 1030;
    if (what == 15) {
        rec.flags |= 0x0080;
    } else if (what == 16) {
        rec.flags |= 0x0002;
    } else {
        rec.value16 = position;
        int n = name ? std::min<int>(name[0], 23) : 0;
        bool same = n == rec.name[0] && std::memcmp(rec.name + 1, name + 1, std::size_t(n)) == 0;
        if (n > 0 && !same) {
            // Another item of the container with that name keeps it.
            for (std::int32_t i = 0; i < count; ++i) {
                if (i == index) continue;
                ItemRec other;
                std::uint32_t at;
                if (Result r = kernel::ReadItemRec(*ofr, i, &at, other)) return r;
                if (other.flags & kItemDeleted) continue;
                if (other.name[0] == n && foundation::PStrEqual(other.name, name)) return 1080;
            }
            if (Result r = RenameDirectoryItem(container, rec, name)) return r;
            // A folder named as the address book is the user's book from now on (the searches
            // find it by its name): it shows the book's icon.
            if (rec.Type() == kernel::kObjFolder && !directory::IsNotReservedName(name)) rec.value20 = kAddressBookIcon;
            std::memset(rec.name, 0, sizeof rec.name);
            rec.name[0] = std::uint8_t(n);
            std::memcpy(rec.name + 1, name + 1, std::size_t(n));
        }
    }
    return kernel::WriteItemRec(*ofr, offset, rec);
}

}  // namespace tw::sessions

namespace tw::sessions {

Result WithdrawItem(OCB& container, std::int32_t index) {
    kernel::OFR* ofr = container.ofr;
    if (!ofr || !ofr->file) return 1030;
    const DirHeader& h = kernel::DirHeaderOf(ofr);
    if (index < 0 || index >= std::int32_t(h.count1) + h.count2) return 1020;
    ItemRec rec;
    std::uint32_t offset = 0;
    if (Result r = kernel::ReadItemRec(*ofr, index, &offset, rec)) return r;
    if (rec.flags & kItemDeleted) return 0;
    if (Result r = MarkDeleted(container, offset, rec, !IsContainerItem(rec) && rec.id != 0)) return r;
    BroadcastItemRemoved(container, index);
    return 0;
}

Result MarkItemUnread(OCB& container, std::int32_t index) {
    kernel::SessionRecord* s = currentSession;
    kernel::OFR* ofr = container.ofr;
    if (!s || !ofr || !ofr->file) return 1030;
    const DirHeader& h = kernel::DirHeaderOf(ofr);
    if (index < 0 || index >= std::int32_t(h.count1) + h.count2) return 1020;
    ItemRec rec;
    std::uint32_t offset = 0;
    if (Result r = kernel::ReadItemRec(*ofr, index, &offset, rec)) return r;
    if (rec.flags & kItemDeleted) return 1005;
    // Only mail counts as unread: a folder, a file or a conference item has no mark to set.
    if (IsContainerItem(rec) || !kernel::ItemTypeHasFlag(rec) || rec.id == 0) return 1014;
    if (ItemUnread(container, rec)) return 0;
    UnreadTable& marks = SessionUnread(*s);
    Result r = marks.MarkUnread(ofr->spec.volume, ofr->spec.fileNumber, rec.unreadBit);
    // A container the user has no marks for shows every item unread already.
    if (r == 1019) return 0;
    if (r == 0) r = SaveSessionUnread(*s);
    if (r == 0 && (rec.flags & kItemRead)) {
        // the read mark of the item goes too, so that the item lists unread again
        rec.flags = std::uint16_t(rec.flags & ~kItemRead);
        r = kernel::WriteItemRec(*ofr, offset, rec);
    }
    return r;
}

}  // namespace tw::sessions
