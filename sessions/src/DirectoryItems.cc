#include "tw/sessions/DirectoryItems.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tw/directory/AddressBook.h"
#include "tw/directory/DBForms.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/MailLists.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/Users.h"
#include "tw/foundation/PStr.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/OpenByReference.h"
#include "tw/sessions/WireItemFlags.h"

namespace tw::sessions {

namespace {

constexpr int kNameMax = 23;
// The string that names a new mail list.
constexpr int kMailListName = 7118;
// The icon of a database form's item.
constexpr std::uint16_t kDBFormIcon = 2011;

void SetName(StringPtr name, const char* text) {
    std::size_t n = std::min<std::size_t>(std::strlen(text), kNameMax);
    name[0] = std::uint8_t(n);
    std::memcpy(name + 1, text, n);
}

// The form number of the form document an item names: 0 when it is none or cannot be read.
int FormOfItem(const kernel::ItemRec& rec) {
    if (rec.Type() != kernel::kObjFormDoc) return 0;
    kernel::OCB* ocb = nullptr;
    if (kernel::ObjOpen(directory::ItemObjSpec(rec), &ocb, 1, 0, 0)) return 0;
    const int form = kernel::DocHeaderOf(ocb->ofr).formId;
    kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    return form;
}

GatewayRenamer gGatewayRenamer = nullptr;
GatewayRemover gGatewayRemover = nullptr;

}  // namespace

bool FormRefMissing(int form, ConstStringPtr name) {
    if (form == 88 || form == 124) return directory::FindPrivGroup(name) < 0;
    if (form == 126) return kernel::MailTransfer().GatewayNameCheck(name) == 0;
    return false;
}

Result DeleteItemObjects(const kernel::ItemRec& rec) {
    const int form = FormOfItem(rec);
    Result r = 0;
    if ((form == 88 || form == 124) && !FormRefMissing(form, rec.name)) {
        r = directory::RemovePrivGroup(directory::FindPrivGroup(rec.name));
    } else if (form == directory::kMailListForm) {
        std::uint32_t id = 0;
        if (directory::MailListId(directory::ItemObjSpec(rec), &id)) {
            r = directory::ODDelete(id, nullptr);
            if (r == 1003) r = 0;
        }
    } else if (form == 126 && gGatewayRemover) {
        // The gateway the form defined goes with it: left in the table it would go on calling,
        // and come back at the next start, from a definition the administrator deleted.
        r = gGatewayRemover(rec.name);
    }
    if (r != 0) {
        char text[96];
        kernel::FormatTextf(text, sizeof text, "Could not delete associated objects for item: '%#s'", rec.name);
        kernel::ErrorLog(text, r);
    }
    return r;
}

Result PrepareDirectoryItem(int* type, std::uint16_t form, StringPtr name, StringPtr fileName, std::uint16_t* icon) {
    fileName[0] = 0;
    *icon = 0;
    // The administrators' forms: privilege groups (88, 124), users (104, 117), gateways (126),
    // each with its icon and, when the request names none, the name of a new one.
    struct AdminForm {
        std::uint16_t form, icon;
        int names;  // the string of a new one's name, 0: none
    };
    static constexpr AdminForm kAdminForms[] = {
        {88, 23015, 7088}, {104, 23007, 0}, {117, 23007, 0}, {124, 23003, 7124}, {126, 23001, 7126},
    };
    for (const AdminForm& f : kAdminForms) {
        if (f.form != form) continue;
        Result r = 0;
        if (!kernel::CheckAdminRights(&r)) return 1030;
        if (name[0] == 0 && f.names) {
            char text[64];
            kernel::LookupMessage(0, f.names + 1, text, sizeof text);
            SetName(name, text);
        }
        // A gateway's form needs gateways enabled, and a name no gateway has yet.
        if (form == 126)
            if (Result g = kernel::MailTransfer().GatewayNameCheck(name)) return g;
        *type = kernel::kObjFormDoc;
        *icon = f.icon;
        return 0;
    }
    if (form == directory::kMailListForm) {
        Result r = 0;
        if (!kernel::CheckAdminRights(&r)) return 1030;
        *type = kernel::kObjFormDoc;
        *icon = 23005;
        char text[64];
        kernel::LookupMessage(0, kMailListName + 1, text, sizeof text);
        SetName(name, text);
        std::uint32_t id = 0;
        if ((r = kernel::NextUniqueID(&id))) return r;
        kernel::FormatHex8(id, fileName);
        return 0;
    }
    // A form of the database layer is kept as a form of its own kind, shown with its icon: its
    // item opens the form's query.
    if (directory::IsDBFormNumber(form)) {
        *type = kernel::kObjTempStationery;
        *icon = kDBFormIcon;
        return 0;
    }
    if (*type != kernel::kObjConference) return 0;
    if (name[0] == 0) {
        char text[64];
        kernel::LookupMessage(kernel::kItemNameList, kernel::kObjConference, text, sizeof text);
        SetName(name, text);
    }
    Result r = directory::DirectoryNameFree(name);
    return r == 1080 ? 1033 : r;
}

Result FinishDirectoryItem(int type, kernel::OCB& created, ConstStringPtr name) {
    if (type != kernel::kObjConference || !created.ofr) return 0;
    Result r = directory::WriteConferenceEntry(name, created.ofr->spec);
    if (r) kernel::ErrorLog("New conference: no directory entry", r);
    return r;
}

namespace {

bool Administrator() {
    Result r = 0;
    return kernel::CheckAdminRights(&r);
}

// A privilege group's form renamed: the name field of the form, and the group it was applied to
// (the group of the form's name) with the group's directory entry. A form not applied yet has
// no group: its field alone takes the name, and its close makes the group by it.
Result RenameGroupForm(const kernel::ItemRec& rec, ConstStringPtr name) {
    if (!Administrator()) return 1030;
    const kernel::ObjSpec spec = directory::ItemObjSpec(rec);
    directory::PrivGroup g{};
    int stored = 0;
    if (Result r = directory::GetObjectFields(spec, -1, directory::FieldTarget{&g, sizeof g, directory::PrivGroupFields()},
                                              directory::FieldTarget{}, &stored))
        return r;
    // The group the form was applied to: by its name field (as applying it finds it), else by
    // the item's name.
    const int index = directory::FindPrivGroup(g.name[0] ? g.name : rec.name);
    directory::PrivGroup* group = index >= 0 ? directory::PrivGroupAt(index) : nullptr;
    if (group && !foundation::PStrEqual(group->name, name)) {
        if (directory::FindPrivGroup(name) >= 0) return 1080;
        if (Result r = directory::DirectoryNameFree(name)) return r;
        if (Result r = directory::PrivGroupRename(index, name)) return r;
        if (Result r = directory::SavePrivGroup(index)) return r;
    }
    std::memset(g.name, 0, sizeof g.name);
    std::memcpy(g.name, name, std::size_t(std::min<int>(name[0], kNameMax)) + 1);
    g.name[0] = std::uint8_t(std::min<int>(name[0], kNameMax));
    return directory::WriteObjectFields(spec, &g, sizeof g, directory::PrivGroupFields());
}

// A gateway's form renamed: the gateway of the item's old name takes the new one. A form whose
// gateway is not defined yet is only renamed.
Result RenameGatewayForm(const kernel::ItemRec& rec, ConstStringPtr name) {
    if (!Administrator()) return 1030;
    const Result r = gGatewayRenamer ? gGatewayRenamer(rec.name, name) : 1064;
    return r == 1003 ? 0 : r;
}

// A user's mailbox item renamed by an administrator: the user takes the new name as login
// name (the last name too when it was the login name, as the two names of one account kept
// alike). The entry keeps its id, on which the user's mail, marks, rights and links hang, and
// its home, whose folder name is only where it was made; the user's sessions and the
// directory lists are told, the change is logged and synchronised as any user change.
Result RenameMailboxUser(const directory::ODEntry& owner, ConstStringPtr name) {
    if (!Administrator()) return 1030;
    // The server's own administrator is named by its settings, and a gateway's account goes
    // with its gateway: neither is renamed from a mailbox.
    if (kernel::IsAdminName(owner.userId, nullptr) == 1 || directory::ODIsGatewayKind(owner.kind)) return 1030;
    if (name[0] > directory::kLoginNameMax) return 1028;
    if (Result r = directory::DirectoryNameFree(name)) return r == 1080 ? 1033 : r;
    directory::ODEntry e{};
    int status = 0;
    if (Result r = directory::ODFindByUserID(owner.cid, &status, &e, directory::kODFlagExtended)) return r;
    if (status == 0 || !directory::ODIsUserKind(e.kind)) return 1003;
    kernel::UserProfile profile{};
    if (Result r = directory::ReadUserProfile(std::int16_t(e.homeVolume), e.link, &profile)) return r;
    const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
    if (foundation::PStrEqual(e.lastName, e.userId)) directory::ODSetText(e.lastName, directory::kODNameMax, text.c_str());
    directory::ODSetText(e.userId, directory::kODUserIdMax, text.c_str());
    const Result r = directory::UpdateUser(e, profile);
    return r == 1031 ? 1033 : r;
}

}  // namespace

void SetGatewayRenamer(GatewayRenamer renamer) { gGatewayRenamer = renamer; }
void SetGatewayRemover(GatewayRemover remover) { gGatewayRemover = remover; }

Result RenameDirectoryItem(kernel::OCB&, const kernel::ItemRec& rec, ConstStringPtr name) {
    // The address book keeps its name: the user's directory searches find it by it.
    if (!directory::IsRenameableFolder(rec.Type(), rec.name)) return 1030;
    if (rec.Type() == kernel::kObjConference) {
        // The user's own mailbox, as the desktop lists it, keeps its name.
        if (rec.flags & kItemKeepBit) return 1030;
        // Another user's mailbox names that user.
        directory::ODEntry owner{};
        if (MailboxOwner(rec.objVolume, rec.objFile, &owner) == 0) return RenameMailboxUser(owner, name);
        // The directory's name of a conference is the administrators' to change.
        return directory::RenameConferenceEntry(rec.objVolume, rec.objFile, rec.name, name,
                                                name[0] != 0 && Administrator());
    }
    if (rec.Type() != kernel::kObjFormDoc) return 0;
    const int form = FormOfItem(rec);
    if (form == 0) {
        // The stored form cannot be read: the item alone is renamed.
        char text[64];
        kernel::FormatTextf(text, sizeof text, "Rename: unknown object %d", int(rec.Type()));
        kernel::ErrorLog(text, 0);
        return 0;
    }
    if (name[0] == 0 && (form == directory::kMailListForm || form == 88 || form == 124 || form == 126)) return 1030;
    if (form == directory::kMailListForm) return directory::NameMailList(directory::ItemObjSpec(rec), name);
    if (form == 88 || form == 124) return RenameGroupForm(rec, name);
    if (form == 126) return RenameGatewayForm(rec, name);
    // Address-book entries (forms 105, 106) are the book's names as they stand: the item's
    // name is the entry's.
    return 0;
}

Result SetContainerSettings(kernel::OCB& container, const ContainerSettings& settings) {
    if (!container.ofr || !(container.rightsWord & kWriteRights)) return 1030;
    if (!settings.attributesOnly &&
        (settings.limitAction < 0 || settings.limitAction > 7 || (settings.options & ~0xC0)))
        return 1020;
    if ((settings.view & ~(kAttributeSet | 7)) || (settings.sort & ~(kSortReversed | kAttributeSet | 7))) return 1020;
    std::uint8_t* b = container.ofr->header;
    if (!settings.attributesOnly) {
        kernel::RecordPut32(b, kernel::kDirSizeLimitAt, settings.sizeLimitKB);
        b[kernel::kDirLimitActionAt] = std::uint8_t((b[kernel::kDirLimitActionAt] & ~7) | settings.limitAction);
        b[kernel::kDirDeliveryOptionsAt] = std::uint8_t(settings.options);
    }
    if (settings.view & kAttributeSet) b[kDirViewAt] = settings.view;
    if (settings.sort & kAttributeSet) b[kDirSortAt] = settings.sort;
    container.ofr->headerChanged = true;
    return kernel::ObjWriteAt(container.ofr, 0, kernel::kDirHeaderSize, container.ofr->header);
}

}  // namespace tw::sessions
