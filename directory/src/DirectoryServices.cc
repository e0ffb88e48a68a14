// The directory's part of the running server: the kernel's directory hooks,
// the directory side of the object services, and the directory of a new post
// office.
#include "tw/directory/DirectoryServices.h"

#include <cstring>
#include <string>
#include <map>

#include "DirState.h"
#include "Store.h"
#include "tw/directory/Audit.h"
#include "tw/directory/AccessListFields.h"
#include "tw/directory/AddressBook.h"
#include "tw/directory/DBExtensions.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/GroupModels.h"
#include "tw/directory/NameID.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Rights.h"
#include "tw/directory/Users.h"
#include "tw/directory/StoreSearch.h"
#include "tw/directory/UserForms.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/UserProfile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/Clock.h"
#include "tw/platform/HostPath.h"

namespace tw::directory {

namespace {

// The administrator's directory entry of a new post office.
constexpr const char* kAdminLastName = "Administrator";
constexpr int kAdminNameString = 2703;  // string 2702 of list 0: the administrator's user id
// The everyone group's first rights byte in a new post office: local and remote login (bits 0
// and 1), the directory (2), items with and without automatic addressing (3 and 4).
constexpr std::uint32_t kNewPostOfficeRights = 0x1F;

class Hooks final : public kernel::DirectoryHooks {
public:
    bool Present() const override { return true; }
    Result OpenUserDirectory(std::int16_t systemVolume) override {
        std::uint32_t folder;
        if (Result r = FindOrgDirFolder(systemVolume, &folder)) return r;
        if (Result r = ODOpen(systemVolume, folder)) return r;
        // The administrator is known by its entry's CID from now on.
        char id[64] = "";
        kernel::LookupMessage(0, kAdminNameString, id, sizeof id);
        PString name;
        ODSetText(name, kODNameMax, id);
        ODEntry admin;
        int status = 0;
        if (name[0] && ODFindByName(name, &status, &admin, 0) == 0 && status != 0)
            kernel::SetAdministratorCid(admin.cid);
        return 0;
    }
    void CloseUserDirectory() override {
        if (Result r = ODWritePages()) kernel::ErrorLog("OrgDir: pages not written", r);
        kernel::SetAdministratorCid(0);
        ODClose();
    }
    Result PrivilegeTableInit(int entries) override {
        if (Result r = PrivGroupTableInit(entries)) return r;
        if (!ODIsOpen()) return 0;
        Result r = PrivGroupTableLoad();
        if (r != 0) kernel::ErrorLog("Privilege groups", r);
        CheckPrivGroups();
        return r;
    }
    void PrivilegeTableDump() override { PrivGroupTableDump(); }
    void ModelStep() override { directory::ModelStep(); }
    void LoadExtensions() override { LoadDBExtensions(kernel::FidPostOfficeFolder()); }
    void UnloadExtensions() override { DBExtensions().Unload(); }
    void EndWaitingTransactions() override { DBExtensions().EndAllTransactions(0); }
    Result RunAudit(const char* reportName) override {
        // The report lies in the system folder "Stats.Dir".
        std::string report;
        kernel::ServerStore& store = kernel::SystemStore();
        char path[260] = "";
        if (reportName && *reportName && store.folders[kernel::kFolderStats] &&
            kernel::FidGetPath(std::int16_t(kernel::SystemVolume()), store.folders[kernel::kFolderStats], nullptr,
                               path, sizeof path) == 0)
            platform::ResolveHostPath(std::string(path) + "\\" + reportName, report);
        return NightlyAudit(true, ProfileAuditSettings(kernel::ServerSysProfile()), platform::NowServerTime(), report.c_str());
    }
};

Hooks gHooks;
DirectoryObjectServices gServices;
kernel::DirectoryHooks* gOldHooks = nullptr;
kernel::ObjectServices* gOldServices = nullptr;

}  // namespace

bool DirectoryObjectServices::IsPrivilegeGroup(kernel::OCB& container) {
    return container.ofr && FindPrivGroupByFID(container.ofr->volume, container.ofr->fileNumber) >= 0;
}

bool DirectoryObjectServices::IsAddressBook(kernel::OCB& container) {
    return container.objType == kernel::kObjFolder && !IsNotReservedName(container.name);
}

bool DirectoryObjectServices::NameListFileName(StringPtr name) {
    std::uint32_t id = 0;
    if (NextCid(&id) != 0) return false;
    kernel::FormatHex8(id, name);
    return true;
}

bool DirectoryObjectServices::FindConference(std::uint32_t userId, kernel::ObjSpec* folder, StringPtr name) {
    int status = 0;
    ODEntry e;
    if (ODFindByUserID(userId, &status, &e, 0) != 0 || status == 0 || e.kind != kODKindConference) return false;
    if (folder) {
        std::memset(folder, 0, sizeof *folder);
        folder->volume = std::int16_t(e.homeVolume);
        folder->fileNumber = e.link;
    }
    if (name) PCopy(name, e.lastName, kODNameMax);
    return true;
}

Result DirectoryObjectServices::DeleteDirectoryEntry(std::uint32_t userId) { return ODDelete(userId, nullptr); }

void DirectoryObjectServices::CreatorEntry(std::uint8_t* dest, std::size_t size) {
    ODEntry e;
    std::memset(&e, 0, sizeof e);
    int status = 0;
    if (kernel::SessionRecord* s = kernel::currentSession) {
        if (ODFindByUserID(s->userId, &status, &e, 0) != 0 || status == 0) std::memset(&e, 0, sizeof e);
    }
    std::memcpy(dest, &e, size < sizeof e ? size : sizeof e);
}

void FillDirEntryInfo(const ODEntry& record, NameID* dest) {
    std::memset(dest, 0, sizeof *dest);
    ODFormatName(record, dest->name, 39);
    dest->number = record.homeVolume;
    dest->id = record.cid;
    dest->kind = record.kind;
}

namespace {
// The forms closing now, by their open object: the file to read once it is written.
std::map<const kernel::OCB*, kernel::ObjSpec> gClosingForms;
// Processors of other subsystems' forms, by form number.
std::map<int, FormFileProcessor> gFormProcessors;
}  // namespace

void SetFormFileProcessor(int form, FormFileProcessor processor) {
    if (processor)
        gFormProcessors[form] = processor;
    else
        gFormProcessors.erase(form);
}

Result DirectoryObjectServices::CloseProcessor(kernel::OCB& ocb, int, bool*, bool*, int* form) {
    // A changed access list's form goes back into its container's header: only its writer's.
    if (ocb.objType == kernel::kObjAccessList)
        return ocb.fieldsChanged && ocb.ofr && ocb.ofr->writer == &ocb ? GetAFSHeaderFields(ocb) : 0;
    // A group's model folder closing is applied to the group's users.
    if (ocb.objType == kernel::kObjFolder && ocb.ofr)
        if (const int group = FindPrivGroupByFID(ocb.ofr->volume, ocb.ofr->fileNumber); group >= 0)
            QueueModelApplication(group);
    if (ocb.objType != kernel::kObjFormDoc || !ocb.ofr || FillingUserForm()) return 0;
    const int id = kernel::DocHeaderOf(ocb.ofr).formId;
    if (id != kFormRegistration && id != kFormPrivGroup && id != kFormPrivGroupOld && !IsUserForm(id) &&
        !gFormProcessors.count(id))
        return 0;
    gClosingForms[&ocb] = ocb.ofr->spec;
    *form = id;
    return 0;
}

Result DirectoryObjectServices::FormProcessor(kernel::OCB& ocb, int form) {
    auto it = gClosingForms.find(&ocb);
    if (it == gClosingForms.end()) return 0;
    const kernel::ObjSpec spec = it->second;
    gClosingForms.erase(it);
    if (auto other = gFormProcessors.find(form); other != gFormProcessors.end()) return other->second(spec);
    if (form == kFormRegistration) return ProcessRegistrationForm(spec, nullptr);
    if (form == kFormPrivGroup || form == kFormPrivGroupOld) return ProcessPrivGroupForm(spec);
    return ProcessUserForm(spec);
}

void DirectoryObjectServices::OpenRights(kernel::OCB& ocb, const kernel::OCB* parent) { SetOCBRights(ocb, parent); }

void InstallDirectory() {
    gOldHooks = kernel::SetDirectoryHooks(&gHooks);
    gOldServices = kernel::SetObjectServices(&gServices);
    // The built-in search walks the folders of the store.
    static StoreSearchSource storeFolders;
    SetSearchSource(&storeFolders);
}

void RemoveDirectory() {
    kernel::SetDirectoryHooks(gOldHooks);
    kernel::SetObjectServices(gOldServices);
    gOldHooks = nullptr;
    gOldServices = nullptr;
    SetSearchSource(nullptr);
}

Result FindOrgDirFolder(std::int16_t volume, std::uint32_t* folder) {
    std::uint32_t root = 0;
    if (volume > 0) {
        if (Result r = kernel::FidQueryVolume(volume, &root)) return r;
    } else {
        root = kernel::kFidPostOfficeNumber;
    }
    return FileNumberOf(volume, root, kOrgDirName, folder);
}

Result CreateOrgDirectory(std::int16_t volume, std::uint32_t rootFolder, const char* adminPassword,
                          std::string* madePassword) {
    if (Result r = ODCreate(volume, rootFolder, kOrgDirName)) return r;
    std::uint32_t folder;
    if (Result r = FileNumberOf(volume, rootFolder, kOrgDirName, &folder)) return r;
    // New ids come from the system profile's counter, which is stored back afterwards.
    kernel::SysProfile profile;
    if (Result r = kernel::SysProfileReadWrite(std::uint16_t(volume), rootFolder, nullptr, &profile, true)) return r;
    std::uint32_t next = kernel::RecordGet32(profile.bytes, 346);
    if (next == 0) next = 1;
    SetCidSource([&next](std::uint32_t* cid) {
        *cid = next++;
        return Result(0);
    });
    ODClose();
    Result r = ODOpen(volume, folder);
    if (r == 0) r = PrivGroupTableInit(0);
    if (r == 0) r = PrivGroupTableLoad();
    if (r == 0) {
        // Everyone of a new post office may log in, locally and remotely, look up the
        // directory and create items; the administrator narrows it per group.
        const int everyone = BuiltInGroupIndex(kGroupEveryone);
        if (PrivGroup* g = PrivGroupAt(everyone)) {
            g->rights.word4 |= kNewPostOfficeRights;
            r = SavePrivGroup(everyone);
        }
    }
    if (r == 0) {
        char id[64] = "";
        kernel::LookupMessage(0, kAdminNameString, id, sizeof id);
        if (!id[0]) std::strcpy(id, "ADMIN");
        ODEntry admin;
        std::memset(&admin, 0, sizeof admin);
        admin.kind = kODKindUser;
        admin.privileges = kPrivAdministrator;
        admin.homeVolume = 1;
        ODSetText(admin.lastName, kODNameMax, kAdminLastName);
        ODSetText(admin.userId, 15, id);
        // The administrator is a user like any other, with a home, a mailbox and a profile;
        // without a given password one is made up.
        // Homes are made on volume 1 of the volume table, which the server reads at start;
        // the new one serves while the administrator's is made.
        kernel::UserProfile profile{};
        std::uint8_t* p = reinterpret_cast<std::uint8_t*>(&profile);
        if (adminPassword) ODSetText(p + kProfPassword, kPasswordMax, adminPassword);
        kernel::VolumeTable volumes;
        kernel::VolumeTable* before = kernel::ServerVolumeTable();
        r = kernel::VolumeTableReadWrite(volume, rootFolder, true, &volumes, false);
        if (r == 0) {
            kernel::SetServerVolumeTable(&volumes);
            r = CreateUser(admin, profile, 0);
            kernel::SetServerVolumeTable(before);
        }
        delete[] volumes.entries;
        if (r == 0 && madePassword)
            madePassword->assign(reinterpret_cast<const char*>(p + kProfPassword + 1), p[kProfPassword]);
    }
    SetCidSource(nullptr);
    ODClose();
    if (r == 0) {
        kernel::RecordPut32(profile.bytes, 346, next);
        r = kernel::SysProfileReadWrite(std::uint16_t(volume), rootFolder, nullptr, &profile, false);
    }
    return r;
}

}  // namespace tw::directory
