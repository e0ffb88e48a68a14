// A real post office on disk for mail transfer outside the server program: the
// FID store of a home folder, users with a home and a "MailBox" folder each, the
// queue's journal beside the system profile, and messages made in the volume's
// top folder as a client leaves them before it sends.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tw/directory/DirectoryServices.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Users.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MailTransfer.h"
#include "tw/platform/HostPath.h"
#include "tw/sessions/SysIDTable.h"

namespace tw::mta {

class MailPostOffice {
public:
    // Opens the post office of home, creating it first with create; ok() says whether it worked.
    MailPostOffice(const std::string& home, bool create) : home_(home) {
        setenv("TW_HOME", home_.c_str(), 1);
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            // The post office's folder, and the batch-administration mailbox's name.
            std::snprintf(out, size, "%s", list != 0 ? "" : index == 2702 ? "PPO" : index == 2725 ? "Batch Admin" : "");
        });
        kernel::ResetDataPathCache();
        platform::ForgetFolderListings();
        // Ids (SysIDs, the directory's CIDs) count from 1000; 0 is no id.
        const std::uint32_t first = 1000;
        std::memcpy(ids_ + 338, &first, 4);
        std::memcpy(ids_ + 346, &first, 4);
        kernel::UniqueIdsStart(ids_, [](void*) -> Result { return 0; }, nullptr);
        ok_ = (!create || kernel::CreatePostOffice(home_, {}) == 0) && kernel::FidInit(0) == 0;
        kernel::FidNode* root = nullptr;
        ok_ = ok_ && kernel::FidGetNode(&root, kernel::kFidPrimaryVolume, kernel::kFidPostOfficeNumber) == 0;
        ok_ = ok_ && kernel::VolumeTableReadWrite(std::int16_t(kernel::kFidPrimaryVolume), root->number, true, &table_,
                                                  false) == 0;
        if (!ok_) return;
        rootFolder_ = root->number;
        kernel::SetServerVolumeTable(&table_);
        kernel::FindVolumes(&table_);
        kernel::SetSystemVolume(std::int16_t(kernel::FindVolumeByRef(std::int16_t(kernel::kFidPrimaryVolume))),
                                root->number);
        ok_ = kernel::MakeVolumeContainer(1, &top_) == 0;
    }
    ~MailPostOffice() {
        ServerQueue().Initialize(100, nullptr);
        if (directory::ODIsOpen()) directory::ODClose();
        kernel::SetServerVolumeTable(nullptr);
        kernel::FreeVolumeTable(&table_);
        kernel::FidForget();
        kernel::SetMessageLookup(nullptr);
        kernel::SetConsoleSink(nullptr, nullptr);
    }
    bool ok() const { return ok_; }
    // The post office's root folder, where the server keeps its system tables.
    std::uint32_t RootFolder() const { return rootFolder_; }

    // Takes the queue up from its journal: 0 or the journal's code.
    Result OpenQueue(int capacity) {
        std::unique_ptr<kernel::OFRFile> journal;
        if (Result r = sessions::OpenFidSystemFile(std::int16_t(kernel::kFidPrimaryVolume), rootFolder_,
                                                   kQueueJournalName, true, &journal))
            return r;
        return ServerQueue().Initialize(capacity, std::move(journal));
    }

    // Opens the post office's user directory (users then come from it): 0 or the code.
    Result OpenDirectory() {
        const std::int16_t volume = std::int16_t(kernel::kFidPrimaryVolume);
        std::uint32_t folder = 0;
        Result r = directory::FindOrgDirFolder(volume, &folder);
        if (r == 0) r = directory::ODOpen(volume, folder);
        if (r == 4105) {
            // A new post office has no directory yet: the server's start-up makes it.
            r = directory::CreateOrgDirectory(volume, rootFolder_);
            if (r == 0) r = directory::FindOrgDirFolder(volume, &folder);
            if (r == 0) r = directory::ODOpen(volume, folder);
        }
        if (r) return r;
        if (Result r = directory::PrivGroupTableInit(0)) return r;
        return directory::PrivGroupTableLoad();
    }
    // A user made by the directory (home, mailbox, profile, entry); *entry is its recipient entry
    // as a client addresses it (no home folder in it).
    Result DirectoryUser(const char* last, const char* id, NameID* entry) {
        directory::ODEntry record{};
        record.kind = directory::kODKindUser;
        directory::ODSetText(record.lastName, directory::kODNameMax, last);
        directory::ODSetText(record.userId, directory::kODUserIdMax, id);
        kernel::UserProfile profile{};
        if (Result r = directory::CreateUser(record, profile, 0)) return r;
        directory::ODEntry made{};
        if (Result r = directory::FindUserEntry(record.userId, &made)) return r;
        directory::FillDirEntryInfo(made, entry);
        return 0;
    }

    // User n's recipient entry; with create its home and mailbox are made (user ids from 1).
    Result User(int n, bool create, NameID* entry) {
        char name[16];
        std::snprintf(name, sizeof name, "U%05d", n);
        std::uint32_t home = 0;
        kernel::FidNode* top = nullptr;
        if (Result r = kernel::FidGetNode(&top, kernel::kFidPrimaryVolume, top_.fileNumber)) return r;
        if (kernel::FidNode* found = kernel::FidFindChild(top, name)) {
            home = found->number;
        } else {
            if (!create) return 4105;
            unsigned char p[32];
            p[0] = std::uint8_t(std::strlen(name));
            std::memcpy(p + 1, name, p[0]);
            if (Result r = kernel::FidCreateFolder(1, top_.fileNumber, p, &home)) return r;
            std::uint32_t box = 0;
            if (Result r = kernel::FidCreateFolder(1, home, reinterpret_cast<const unsigned char*>("\x07MailBox"), &box))
                return r;
        }
        RecipientEntryInit(name, kRcptPerson, *entry);
        entry->id = std::uint32_t(n);
        entry->number = 1;
        SetEntryLink(*entry, home);
        return 0;
    }

    // A message in the top folder from author (null: a sender without an id), with link count 0:
    // 0 with *spec.
    Result Message(const char* subject, const std::vector<NameID>& to, const std::string& body, kernel::ObjSpec* spec,
                   const NameID* author = nullptr) {
        kernel::OCB* ocb = nullptr;
        // Names of an earlier run in the same second are taken: the next one is tried.
        for (int tries = 0;; ++tries) {
            *spec = top_;
            spec->kind = kernel::kObjMessage;
            kernel::MakeObjFileName(kernel::kObjMessage, spec->name);
            Result r = kernel::ObjCreateNew(*spec, nullptr, &ocb, nullptr, false, 0);
            if (r == 0) break;
            if (r != 4106 || tries >= 512) return r;
        }
        kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
        NameID from;
        RecipientEntryInit("Sender", kRcptPerson, from);
        if (author) from = *author;
        std::memcpy(h.author, &from, sizeof from);
        h.subject[0] = std::uint8_t(std::strlen(subject));
        std::memcpy(h.subject + 1, subject, h.subject[0]);
        h.count4 = std::uint16_t(to.size());
        h.length6 = std::uint32_t(body.size());
        kernel::SetMsgLinkCount(h, 0);
        ocb->ofr->headerChanged = true;
        Result r = kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 4, true),
                                      std::int32_t(to.size() * sizeof(NameID)), to.data());
        if (r == 0)
            r = kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 6, true), std::int32_t(body.size()), body.data());
        *spec = ocb->ofr->spec;
        Result c = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
        if (r == 0) r = c;
        if (r == 0) r = kernel::FidSaveAll();
        return r;
    }

    // The subjects of the items in the user's mailbox.
    Result Subjects(const NameID& user, std::vector<std::string>* out) {
        MailboxTarget target;
        if (Result r = Services().UserMailbox(user, &target)) return r;
        kernel::OCB* c = nullptr;
        if (Result r = kernel::ObjOpen(target.container, &c, 1, 0, 0)) return r;
        const kernel::DirHeader& dh = kernel::DirHeaderOf(c->ofr);
        Result r = 0;
        for (int i = 0; r == 0 && i < dh.count1 + dh.count2; ++i) {
            kernel::ItemRec rec;
            std::uint32_t offset;
            r = kernel::ReadItemRec(*c->ofr, i, &offset, rec);
            if (r == 0) out->emplace_back(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]);
        }
        kernel::CloseObjDefault(c, kernel::kUnlinkNone);
        return r;
    }

private:
    std::string home_;
    std::uint8_t ids_[1194] = {};
    kernel::VolumeTable table_;
    kernel::ObjSpec top_{};
    std::uint32_t rootFolder_ = 0;
    bool ok_ = false;
};

}  // namespace tw::mta
