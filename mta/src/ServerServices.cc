// What delivery asks of the running server: users' mailboxes and preferences in
// the FID store, access lists, and the sessions' notices.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

#include "MtaText.h"
#include "tw/directory/AddressBook.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/Rights.h"
#include "tw/directory/Users.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/UserProfile.h"
#include "tw/mta/AdminMail.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MultiSite.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/sessions/ConferenceSessions.h"
#include "tw/sessions/DirectoryAccounts.h"
#include "tw/sessions/NotifyTable.h"
#include "tw/sessions/SysIDTable.h"

namespace tw::mta {

namespace {

// A user's mailbox is made without its item list: the first delivery or login writes it.
Result MakeContainerFile(const kernel::ObjSpec& spec) {
    kernel::OFRFile* file = nullptr;
    Result r = kernel::ObjectStore().Open(spec, 1, 0, &file);
    if (r == 0) {
        delete file;
        return 0;
    }
    if (r != 4105) return r;
    if ((r = kernel::ObjectStore().CreateFile(spec))) return r;
    if ((r = kernel::ObjectStore().Open(spec, 3, 0, &file))) return r;
    kernel::DirHeader h{};
    h.version = 1;
    h.firstItem = kernel::kDirHeaderSize;
    h.formatVersion = kernel::kFormatVersion35;
    h.objType = kernel::kObjConference;
    h.flags559 = 0x0A;
    r = file->WriteAt(0, &h, sizeof h);
    if (r == 0) r = file->Flush();
    delete file;
    if (r) kernel::ObjectStore().DeleteFile(spec);
    return r;
}

// The directory's entry of the id: true when the directory is open and holds it.
bool DirectoryEntry(std::uint32_t id, directory::ODEntry* record, std::uint32_t flags = 0) {
    int status = 0;
    return directory::ODIsOpen() && directory::ODFindByUserID(id, &status, record, flags) == 0 && status != 0;
}

// The user's profile: the one a logged-in session holds, else the stored one.
Result Profile(const NameID& user, kernel::UserProfile* profile) {
    if (kernel::SessionRecord* s = kernel::FindSessionByUser(user.id); s && s->profile) {
        std::memcpy(profile, s->profile, sizeof *profile);
        return 0;
    }
    return directory::ReadUserProfile(std::int16_t(user.number), EntryLink(user), profile);
}

// The user's preferences object "UserPref" in the home folder, opened read-only.
Result OpenUserPref(const NameID& user, kernel::OCB** ocb) {
    kernel::ObjSpec spec{};
    spec.volume = std::int16_t(user.number);
    spec.fileNumber = EntryLink(user);
    SetPascal(spec.name, 31, "UserPref");
    spec.kind = kernel::kObjForm;
    return kernel::ObjOpen(spec, ocb, 1, 0, 0);
}

// Writes the mailbox and its newest SysID into the first 14 bytes of the user's profile (after
// its 32-bit version: volume, mailbox id, SysID), on disk and in a logged-in session's copy.
void RecordMailboxSysID(const NameID& user, const kernel::ObjSpec& mailbox, std::uint32_t sysId) {
    auto put = [&](std::uint8_t* b) {
        kernel::RecordPut16(b, kernel::kProfileMailboxAt, std::uint16_t(mailbox.volume));
        kernel::RecordPut32(b, kernel::kProfileMailboxAt + 2, mailbox.fileNumber);
        kernel::RecordPut32(b, kernel::kProfileMailboxAt + 6, sysId);
    };
    if (kernel::SessionRecord* s = kernel::FindSessionByUser(user.id); s && s->profile)
        put(static_cast<std::uint8_t*>(s->profile));
    directory::ODEntry record{};
    if (!DirectoryEntry(user.id, &record) || !record.link) return;
    kernel::UserProfile profile{};
    std::size_t size = sizeof profile;
    const std::int16_t volume = std::int16_t(record.homeVolume);
    Result r = kernel::SaveUserProfile(volume, record.link, true, &profile, nullptr, &size, false);
    if (r == 0) {
        put(reinterpret_cast<std::uint8_t*>(&profile));
        r = kernel::WriteProfileBytes(volume, record.link, profile);
    }
    if (r) kernel::ErrorLog("Update Profile", r);
}

}  // namespace

Result MTAServices::UserMailbox(const NameID& entry, MailboxTarget* target) {
    // The home comes from the directory when there is one: the entry is what a client wrote.
    NameID person = entry;
    if (directory::ODIsOpen()) {
        directory::ODEntry record{};
        if (!DirectoryEntry(entry.id, &record)) return 4105;
        // A name at another site (a remote name a sync announced, a route) has its mail wait in
        // the mailbox of the gateway that carries the site; that gateway's run sends it on.
        if (record.kind == directory::kODKindRemoteName || record.kind == directory::kODKindRoute) {
            // Its stamp (the site, the gateway that brought it) is in its attribute text.
            if (!DirectoryEntry(entry.id, &record, directory::kODFlagExtended)) return 4105;
            GatewayTable& table = ServerGateways().Table();
            const GatewayRecord* via = table.At(MSRouteCarrier(table, ServerRoutes(), record, nullptr));
            if (!via || !DirectoryEntry(via->accountUserId, &record)) return kReasonNoRoute;
        }
        if (!directory::ODIsUserKind(record.kind)) return 4105;
        person.id = record.cid;
        person.number = record.homeVolume;
        SetEntryLink(person, record.link);
    }
    if (!EntryLink(person)) return 4105;
    // The mailbox a session of the user opens at login: the folder "MailBox" of the home.
    std::uint32_t folder = 0;
    if (Result r = sessions::MailboxFolder(std::int16_t(person.number), EntryLink(person), &folder)) return r;
    *target = MailboxTarget{};
    target->ownerVolume = std::int16_t(person.number);
    target->ownerId = person.id;
    target->container.volume = std::int16_t(person.number);
    target->container.fileNumber = folder;
    SetPascal(target->container.name, 31, "ENInfo");
    target->container.kind = kernel::kObjConference;
    if (Result r = MakeContainerFile(target->container)) return r;
    kernel::UserProfile profile{};
    if (Profile(person, &profile) == 0) {
        std::uint8_t options = reinterpret_cast<const std::uint8_t*>(&profile)[kProfileMailOptions];
        target->autoReply = options & kProfileAutoReply;
        target->autoForward = options & kProfileAutoForward;
    }
    return 0;
}

Result MTAServices::MessageFolder(const NameID& recipient, kernel::ObjSpec* folder) {
    if (recipient.kind == kRcptPerson || recipient.kind == kRcptPerson5) {
        MailboxTarget target;
        if (UserMailbox(recipient, &target) == 0) {
            *folder = target.container;
            return 0;
        }
    }
    return kernel::MakeVolumeContainer(1, folder);
}

Result MTAServices::ConferenceFolder(const NameID& conference, kernel::ObjSpec* spec) {
    std::int16_t volume = std::int16_t(conference.number);
    std::uint32_t folder = conference.id;
    if (directory::ODIsOpen()) {
        directory::ODEntry record{};
        if (!DirectoryEntry(conference.id, &record) || record.kind != directory::kODKindConference) return 4105;
        volume = std::int16_t(record.homeVolume);
        folder = record.link;
    }
    *spec = kernel::ObjSpec{};
    spec->volume = volume;
    spec->fileNumber = folder;
    SetPascal(spec->name, 31, "ENInfo");
    spec->kind = kernel::kObjConference;
    return 0;
}

Result MTAServices::SenderRights(kernel::OCB& container, const NameID& sender, std::uint32_t* rights) {
    *rights = 8;
    if (!sender.id) return 0;
    directory::ODEntry record{};
    if (!DirectoryEntry(sender.id, &record)) return kReasonNoAccess;
    directory::ACLSubject who;
    who.user = &record;
    if (Result r = directory::ACLLookup(container.ofr, who, rights)) {
        kernel::ErrorLog("MTA/ACL", r);
        return r;
    }
    return 0;
}

Result MTAServices::BatchAdmin(kernel::OCB& message) {
    Result r = BatchAdminMail(message, SiteId());
    // A script may have added or deleted routes (a partner's route sync): the table follows.
    if (directory::ODIsOpen()) LoadRoutes(ServerRoutes());
    return r;
}

ContainerLimits MTAServices::Limits(kernel::OCB& container) {
    ContainerLimits limits;
    if (!container.ofr) return limits;
    const auto* b = reinterpret_cast<const std::uint8_t*>(&kernel::DirHeaderOf(container.ofr));
    limits.sizeLimitKB = kernel::RecordGet32(b, kContainerSizeLimitAt);
    limits.limitAction = b[kContainerLimitActionAt] & 7;
    limits.options = b[kContainerOptionsAt];
    limits.keepsSysID = b[kContainerKeepsSysIDAt] != 0;
    return limits;
}

void MTAServices::NewItem(const NameID& recipient, kernel::OCB& container, const kernel::ItemRec& item) {
    // The profile remembers the newest mail before any session hears of it: a reader told of
    // the mail finds the profile saying so.
    if (recipient.kind != kRcptConference) RecordMailboxSysID(recipient, container.ofr->spec, item.id);
    kernel::NewItemNotice notice{};
    notice.container = container.ofr->spec;
    notice.userId = recipient.kind == kRcptConference ? 0 : recipient.id;
    notice.item = item;
    // The recipient's sessions hear of new mail; any other session only when it has the
    // container open, where it shows the item.
    for (int i = 0; i < kernel::sessionCount; ++i) {
        kernel::SessionRecord* s = kernel::SessionAt(i).record;
        if (s && ((notice.userId && s->userId == notice.userId) || sessions::SessionHasConference(*s, notice.container)))
            kernel::AppendSessNotice(*s, kernel::kNoticeNewItem, &notice, sizeof notice);
    }
    if (recipient.kind == kRcptConference) {
        sessions::SysIDTable::Server().Update(container.ofr->spec.volume, container.ofr->spec.fileNumber, item.id, true);
    } else {
        sessions::NotifyTable::Server().NewItem(container.ofr->spec.volume, recipient.id, item);
    }
}

Result MTAServices::AutoReplyText(const NameID& user, std::string* text) {
    kernel::OCB* ocb = nullptr;
    if (Result r = OpenUserPref(user, &ocb)) return r;
    // The form's fields: 16-bit id, 16-bit length (big-endian), then the bytes.
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    std::vector<std::uint8_t> fields(h.length20);
    Result r = fields.empty() ? 0
                              : kernel::ObjReadData(ocb->ofr, kernel::kObjForm, 20, 0, std::int32_t(fields.size()),
                                                    fields.data());
    kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    if (r) return r;
    for (std::size_t at = 0; at + 4 <= fields.size();) {
        int id = fields[at] << 8 | fields[at + 1];
        std::size_t n = std::size_t(fields[at + 2] << 8 | fields[at + 3]);
        if (at + 4 + n > fields.size()) break;
        if (id == kAutoReplyField) {
            const std::uint8_t* p = fields.data() + at + 4;
            // A Pascal string field.
            std::size_t len = n ? std::min<std::size_t>(p[0], n - 1) : 0;
            text->assign(reinterpret_cast<const char*>(p + 1), len);
            return 0;
        }
        at += 4 + n;
    }
    return 1008;
}

Result MTAServices::ForwardingNames(const NameID& user, std::vector<NameID>* names,
                                    std::vector<std::vector<std::uint8_t>>* extended) {
    kernel::OCB* ocb = nullptr;
    if (Result r = OpenUserPref(user, &ocb)) return r;
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    names->resize(h.count4);
    extended->assign(names->size(), {});
    Result r = names->empty() ? 0
                              : kernel::ObjReadData(ocb->ofr, kernel::kObjForm, 4, 0,
                                                    std::int32_t(names->size() * sizeof(NameID)), names->data());
    for (std::size_t i = 0; r == 0 && i < names->size(); ++i) {
        const std::uint16_t index = (*names)[i].extendedName;
        if (index == 0) continue;
        // An index the preferences do not hold names nothing: the name goes without it.
        if (index > h.count28) continue;
        std::vector<std::uint8_t>& rec = (*extended)[i];
        rec.resize(kernel::kExtndNameSize);
        r = kernel::ObjReadData(ocb->ofr, kernel::kObjForm, 28, std::int32_t(index - 1) * std::int32_t(rec.size()),
                                std::int32_t(rec.size()), rec.data());
    }
    kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    return r;
}

Result MTAServices::MailListObject(const NameID& list, kernel::ObjSpec* spec) {
    *spec = kernel::ObjSpec{};
    spec->volume = std::int16_t(list.number);
    spec->fileNumber = EntryLink(list);
    // The folder comes from the directory when there is one: the entry is what a client wrote.
    if (directory::ODIsOpen()) {
        directory::ODEntry record{};
        if (!DirectoryEntry(list.id, &record) || record.kind != directory::kODKindObject) return 4105;
        directory::MakeObjRefFromRecord(record, spec);
        return 0;
    }
    kernel::FormatHex8(list.id, spec->name);
    spec->kind = kernel::kObjFormDoc;
    return 0;
}

}  // namespace tw::mta
