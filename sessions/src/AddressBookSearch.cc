#include "tw/sessions/AddressBookSearch.h"

#include <cstring>

#include "tw/directory/MailLists.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/ItemOps.h"

namespace tw::sessions {

using kernel::OCB;

namespace {

constexpr std::uint8_t kAddressBookRight = 0x04;  // the session's second rights byte
constexpr std::uint8_t kAdministrator = 0x80;

bool Live(const kernel::ItemRec& rec) { return !(rec.flags & (kernel::kItemHiddenMask | kItemDeleted)); }

kernel::ObjSpec SpecOf(const kernel::ItemRec& rec) {
    kernel::ObjSpec spec{};
    spec.volume = rec.objVolume;
    spec.fileNumber = rec.objFile;
    spec.name[0] = rec.objName[0] > 31 ? 31 : rec.objName[0];
    std::memcpy(spec.name + 1, rec.objName + 1, spec.name[0]);
    spec.kind = rec.kind;
    return spec;
}

// The desktop's folder of that name: true with its item record.
bool FindBookFolder(OCB& desktop, kernel::ItemRec* folder) {
    const kernel::DirHeader& h = kernel::DirHeaderOf(desktop.ofr);
    const std::int32_t count = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < count; ++i) {
        kernel::ItemRec rec{};
        std::uint32_t offset = 0;
        if (kernel::ReadItemRec(*desktop.ofr, i, &offset, rec) != 0 || !Live(rec)) continue;
        if (rec.kind != kernel::kObjFolder || directory::IsNotReservedName(rec.name)) continue;
        *folder = rec;
        return true;
    }
    return false;
}

}  // namespace

bool MayUseAddressBook(const kernel::SessionRecord& s) {
    return (s.rights[1] & kAddressBookRight) || (s.privileges & kAdministrator);
}

Result LoadSessionAddressBook(kernel::SessionRecord& s, directory::AddressBook* book) {
    book->Free();
    OCB* desktop = static_cast<OCB*>(s.desktopOCB);
    kernel::ItemRec folderItem{};
    if (!desktop || !desktop->ofr || !FindBookFolder(*desktop, &folderItem)) return 0;
    OCB* folder = nullptr;
    Result r = kernel::ObjOpen(SpecOf(folderItem), &folder, 3, 0, 0);
    if (r == 0) {
        const kernel::DirHeader& h = kernel::DirHeaderOf(folder->ofr);
        const std::int32_t count = std::int32_t(h.count1) + h.count2;
        if (!book->New(std::size_t(count))) r = 1002;
        book->SetFolder(folderItem.objVolume, folderItem.objFile);
        for (std::int32_t i = 0; i < count && r == 0; ++i) {
            kernel::ItemRec rec{};
            std::uint32_t offset = 0;
            if ((r = kernel::ReadItemRec(*folder->ofr, i, &offset, rec)) != 0) break;
            if (!Live(rec)) continue;
            std::uint32_t id = 0;
            if (!directory::MailListId(SpecOf(rec), &id)) id = 0;
            unsigned char name[24];
            name[0] = rec.name[0] > 23 ? 23 : rec.name[0];
            std::memcpy(name + 1, rec.name + 1, name[0]);
            // An empty old name never matches: the entry is appended.
            static const unsigned char kNone[] = {0};
            r = book->Rename(kNone, name, id);
        }
        kernel::CloseObjDefault(folder, kernel::kUnlinkNone);
    }
    if (r != 0) {
        kernel::ErrorLog("Loading addr book", r);
        book->Free();
    }
    return r;
}

}  // namespace tw::sessions
