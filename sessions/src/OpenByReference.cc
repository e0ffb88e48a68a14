#include "tw/sessions/OpenByReference.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tw/directory/NameID.h"
#include "tw/directory/ODRetrieval.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/Rights.h"
#include "tw/directory/Users.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ItemSend.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/UserObjects.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/LoginDirectory.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionLog.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

constexpr std::uint8_t kDirectoryRight = 0x04;  // bit 2 of the session's first rights byte
constexpr std::uint8_t kAdministrator = 0x80;
constexpr std::int32_t kSessionUserObjId = 3;   // the OCB number that names the session's own user
constexpr Result kNoSingleUser = 1043;
constexpr char kResumeName[] = "Resume";
constexpr int kLogResume = 13;  // the session log's "Resume" event
// A history record's user id, and the flag of a record only its user and the owner see.
constexpr int kHistoryUserAt = 30;
constexpr std::uint8_t kHistoryPrivate = 0x01;

bool IsUserKind(std::uint8_t kind) { return kind == 1 || kind == 4 || kind == 5; }

// The user of login name `name`: 0 with *account, or kNoSingleUser.
Result FindNamedUser(ConstStringPtr name, LoginAccount* account) {
    LoginDirectory* dir = GetLoginDirectory();
    if (!dir || name[0] == 0) return kNoSingleUser;
    if (dir->FindUser(name, account) != 0 || !IsUserKind(account->kind)) return kNoSingleUser;
    return 0;
}

// The login name of the user behind entry `index` of the session's open list objId: 0, 1020
// past the list, 1014 for an object that lists no users, kNoSingleUser for an entry that is
// no user.
Result ListedUserName(std::int32_t objId, std::int32_t index, StringPtr name) {
    directory::NameID entry{};
    if (Result r = GetDirListEntry(objId, index, &entry)) return r;
    std::uint8_t kind = 0;
    if (DirectoryUser(entry.id, &kind, name) != 1 || !IsUserKind(kind)) return kNoSingleUser;
    return 0;
}

// The user a name record names: 0 with the login name, kNoSingleUser when it is no user.
Result RecordUserName(const directory::NameID& record, StringPtr name) {
    std::uint8_t kind = 0;
    if (DirectoryUser(record.id, &kind, name) != 1 || !IsUserKind(kind)) return kNoSingleUser;
    return 0;
}

// The user behind entry `index` of an open message or form: 0 the author; then the two
// recipient lists and list 34, each entry in its order; then the names kept for the owner,
// which any other reader finds as the reader's own. 0 with the login name, 1020 past the lists.
Result MessageUserName(const OCB& ocb, std::int32_t index, const kernel::SessionRecord& s, StringPtr name) {
    if (!ocb.ofr) return 1014;
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    if (index <= 0) {
        directory::NameID author;
        std::memcpy(&author, h.author, sizeof author);
        return RecordUserName(author, name);
    }
    std::int32_t at = index - 1;
    const struct {
        int part;
        std::int32_t count;
    } lists[] = {{kPartNames1, h.count4}, {kPartNames2, h.count5}, {kPartNames3, h.count34}, {kPartNamesOwn, h.count14}};
    for (const auto& list : lists) {
        if (at >= list.count) {
            at -= list.count;
            continue;
        }
        if (list.part == kPartNamesOwn && h.ownerId != s.userId) {
            std::memcpy(name, s.userName, std::size_t(s.userName[0]) + 1);
            return 0;
        }
        directory::NameID record;
        if (Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, list.part, at * std::int32_t(sizeof record),
                                           sizeof record, &record))
            return r;
        return RecordUserName(record, name);
    }
    return 1020;
}

// The user behind entry `index` of an open history: 0 and 1 the document's author (its sending
// and its change), later ones the user of history record index - 2, as the history lists them;
// a private record (a blind recipient's) names its user only to that user and the document's
// owner. 0 with the login name, 1020 past the records, kNoSingleUser for a hidden record or one
// whose user the directory does not know.
Result HistoryUserName(const OCB& ocb, std::int32_t index, const kernel::SessionRecord& s, StringPtr name) {
    if (!ocb.ofr) return 1014;
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    if (index <= 1) {
        directory::NameID author;
        std::memcpy(&author, h.author, sizeof author);
        return RecordUserName(author, name);
    }
    if (index - 2 >= h.count21) return 1020;
    std::uint8_t rec[kernel::kHistoryRecSize];
    if (Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, kPartHistory, (index - 2) * std::int32_t(sizeof rec),
                                       sizeof rec, rec))
        return r;
    std::uint32_t user = 0;
    std::memcpy(&user, rec + kHistoryUserAt, sizeof user);
    if ((rec[1] & kHistoryPrivate) && h.ownerId != s.userId && user != s.userId) return kNoSingleUser;
    std::uint8_t kind = 0;
    if (user == 0 || DirectoryUser(user, &kind, name) != 1 || !IsUserKind(kind)) return kNoSingleUser;
    return 0;
}

bool IsMessageType(int type) { return type == 3 || type == 4 || type == 12 || type == 17 || type == 20; }

constexpr int kObjInvitation = 15;

// The user behind entry `index` of an open chat (its member there), an invitation (whoever sent
// it) or the session list (the session there, which must be logged in): 0 with the login name,
// 1020 outside the chat's members, kNoSingleUser for a session nobody is logged in on or a
// user the directory does not know, 1014 for other objects.
Result PeopleListUserName(const OCB& ocb, std::int32_t index, StringPtr name) {
    std::uint32_t id = 0;
    if (ocb.objType == kernel::kObjChat) {
        if (!ChatMemberUser(ocb, index, &id)) return 1020;
    } else if (ocb.objType == kObjInvitation) {
        if (!InvitationInviter(ocb, &id)) return 1014;
    } else if (ocb.objType == kObjSessionList) {
        const kernel::SessionRecord* other =
            index >= 0 && index < kernel::sessionCount ? kernel::SessionAt(index).record : nullptr;
        if (!other || other->state < kernel::kSessLoggedIn || other->autoRegister) return kNoSingleUser;
        id = other->userId;
    } else {
        return 1014;
    }
    std::uint8_t kind = 0;
    if (id == 0 || DirectoryUser(id, &kind, name) != 1 || !IsUserKind(kind)) return kNoSingleUser;
    return 0;
}

// How far up from a container's folder its owner's home is looked for: a home holds the
// desktop's items, the mailbox and the folders made on the desktop, which hold more folders.
constexpr int kHomeDepth = 16;

// The user entry whose home is one of the folders (nearest first): the first whose folder name
// is its login name (how homes are made), else, for a home made under a drawn name, the
// directory's users are walked. 0 with *entry, kNoSingleUser when none of them is a home.
Result HomeOwnerOf(std::int16_t volume, const std::vector<const kernel::FidNode*>& folders, directory::ODEntry* entry) {
    if (folders.empty() || !directory::ODIsOpen()) return kNoSingleUser;
    auto owns = [&](const directory::ODEntry& e, const kernel::FidNode* f) {
        return directory::ODIsUserKind(e.kind) && std::int16_t(e.homeVolume) == volume && e.link == f->number;
    };
    for (const kernel::FidNode* f : folders) {
        PString name = {0};
        const std::size_t n = std::strlen(f->name);
        if (n == 0 || n > std::size_t(directory::kODUserIdMax)) continue;
        name[0] = std::uint8_t(n);
        std::memcpy(name + 1, f->name, n);
        directory::ODEntry e{};
        if (directory::FindUserEntry(name, &e) == 0 && owns(e, f)) {
            *entry = e;
            return 0;
        }
    }
    directory::ODRetrieval walk;
    directory::ODInitRetrieval(walk);
    int status = 0;
    directory::ODEntry e{};
    const std::uint32_t users = directory::kODFlagHidden | directory::kODFlagKind1 | directory::kODFlagKind4 |
                                directory::kODFlagKind5;
    std::size_t best = folders.size();
    Result r = directory::ODBeginNameSearch(&status, &e, walk, users);
    while (r == 0 && status != 0) {
        for (std::size_t i = 0; i < best; ++i)
            if (owns(e, folders[i])) {
                best = i;
                *entry = e;
            }
        r = directory::ODRetrieveNext(walk, &status, &e);
    }
    directory::ODAbortRetrieval(walk);
    return best < folders.size() ? 0 : kNoSingleUser;
}

// The FID node of a stored folder, null when the store has none.
const kernel::FidNode* FolderNode(std::int16_t volume, std::uint32_t folder) {
    const std::int16_t ref = kernel::GetVolumeRef(volume);
    if (ref == kernel::kVolumeNotMounted) return nullptr;
    kernel::FidNode* node = nullptr;
    if (kernel::FidGetNode(&node, std::uint16_t(ref), folder) != 0) return nullptr;
    return node;
}

// The user behind entry `index` of an open desktop, conference or folder: a conference item
// (kind 1) names the user whose home holds its folder (a user's mailbox lies in the home);
// without an index (below 0) the container names the user whose home it is or lies in. The
// session's own user is no entry to resolve. 0 with the login name; 1014 for an item of
// another kind; 1020 past the items; kNoSingleUser when no user's home holds the folder.
Result ContainerUserName(OCB& ocb, std::int32_t index, const kernel::SessionRecord& s, StringPtr name) {
    if (!ocb.ofr) return 1014;
    directory::ODEntry owner{};
    if (index >= 0) {
        const kernel::DirHeader& h = kernel::DirHeaderOf(ocb.ofr);
        if (index >= std::int32_t(h.count1) + h.count2) return 1020;
        kernel::ItemRec item{};
        std::uint32_t offset = 0;
        if (Result r = kernel::ReadItemRec(*ocb.ofr, index, &offset, item)) return r;
        if ((item.flags & kItemDeleted) || item.kind != kernel::kObjConference) return 1014;
        if (Result r = FolderHomeOwner(item.objVolume, item.objFile, true, &owner)) return r;
    } else if (Result r = FolderHomeOwner(ocb.ofr->spec.volume, ocb.ofr->spec.fileNumber, false, &owner)) {
        return r;
    }
    if (owner.cid == s.userId) return kNoSingleUser;
    const std::uint8_t n = std::min<std::uint8_t>(owner.userId[0], directory::kODUserIdMax);
    name[0] = n;
    std::memcpy(name + 1, owner.userId + 1, n);
    return 0;
}

// The user behind entry `index` (from 1) of an open access list: its access entries first, then
// the back links of the object (the users whose desktops link it), read as the list shows
// them; nothing is added. 0 with the login name; 1020 outside the entries; kNoSingleUser for a
// group's entry or a user the directory no longer knows.
Result AccessListUserName(const OCB& ocb, std::int32_t index, StringPtr name) {
    if (!ocb.ofr) return 1014;
    if (index < 1) return 1020;
    std::int32_t at = index - 1;
    std::uint32_t id = 0;
    if (at < ocb.ofr->aclCount) {
        directory::ACLEntry entry{};
        if (Result r = directory::InsertACLEntry(ocb.ofr, &at, &entry, directory::kEntryRead)) return r;
        if (entry.flags & directory::kACLGroup) return kNoSingleUser;
        id = entry.userId;
    } else {
        at -= ocb.ofr->aclCount;
        kernel::ObjSpec spec = ocb.ofr->spec;
        kernel::SetObjSpecName(spec, "BackLink");
        spec.kind = kernel::kObjType18;
        directory::OpenObject links;
        Result r = kernel::ObjOpen(spec, &links.ocb, 1, 0, 0);
        if (r == 4105) return 1020;
        if (r != 0) return r;
        directory::BackLinkEntry entry{};
        if ((r = directory::InsertBackLink(links.ocb->ofr, &at, &entry, directory::kEntryRead))) return r;
        id = entry.id;
    }
    std::uint8_t kind = 0;
    if (id == 0 || DirectoryUser(id, &kind, name) != 1 || !IsUserKind(kind)) return kNoSingleUser;
    return 0;
}

bool IsContainerType(int type) {
    return type == kernel::kObjDeskTop || type == kernel::kObjConference || type == kernel::kObjFolder;
}

bool IsPeopleList(int type) { return type == kernel::kObjChat || type == kObjInvitation || type == kObjSessionList; }

}  // namespace

Result FolderHomeOwner(std::int16_t volume, std::uint32_t folder, bool parentOnly, directory::ODEntry* entry) {
    std::vector<const kernel::FidNode*> folders;
    const kernel::FidNode* at = FolderNode(volume, folder);
    if (at && parentOnly) {
        kernel::FidNode* parent = nullptr;
        if (kernel::FidGetParent(&parent, const_cast<kernel::FidNode*>(at)) != 0 || parent == at) return kNoSingleUser;
        folders.push_back(parent);
    } else {
        for (int depth = 0; at && depth < kHomeDepth; ++depth) {
            folders.push_back(at);
            kernel::FidNode* parent = nullptr;
            if (kernel::FidGetParent(&parent, const_cast<kernel::FidNode*>(at)) != 0 || parent == at) break;
            at = parent;
        }
    }
    return HomeOwnerOf(volume, folders, entry);
}

Result MailboxOwner(std::int16_t volume, std::uint32_t folder, directory::ODEntry* entry) {
    // A user's mailbox is the folder "MailBox" right in the home (as homes are made); any
    // other folder of a home (a conference made there, a folder) names no user.
    static constexpr char kMailboxFolder[] = "MailBox";
    const kernel::FidNode* at = FolderNode(volume, folder);
    if (!at || std::strcmp(at->name, kMailboxFolder) != 0) return kNoSingleUser;
    return FolderHomeOwner(volume, folder, true, entry);
}

Result ResolveUserResume(const std::uint8_t* body, kernel::ObjSpec* spec, std::uint32_t* owner) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return 1005;
    if (!(s->rights[0] & kDirectoryRight) && !(s->privileges & kAdministrator)) return 1030;
    BodyReader in(body);
    const std::int16_t objId = in.Word(kResumeObjIdAt);
    const std::int16_t index = in.Word(kResumeIndexAt);
    PString name = {0};
    if (objId <= 0) {
        in.HostText(kResumeNameAt, kResumeNameMax + 1, name);
    } else if (objId == kSessionUserObjId) {
        std::memcpy(name, s->userName, std::size_t(s->userName[0]) + 1);
    } else {
        OCB* list = FindOCBByNumber(objId, nullptr);
        if (!list) return 1005;
        Result r = IsMessageType(list->objType)       ? MessageUserName(*list, index, *s, name)
                   : list->objType == kObjHistory    ? HistoryUserName(*list, index, *s, name)
                   : IsPeopleList(list->objType)     ? PeopleListUserName(*list, index, name)
                   : IsContainerType(list->objType)  ? ContainerUserName(*list, index, *s, name)
                   : list->objType == kObjAccessList ? AccessListUserName(*list, index, name)
                                                     : ListedUserName(objId, index, name);
        if (r) return r;
    }
    LoginAccount account;
    Result found = FindNamedUser(name, &account);
    if (SessionLog& log = SessionLog::Server(); log.Wants(kLogResume))
        log.Write(kLogResume, "%#s,%ld,%d", name, long(found == 0 ? account.userId : 0), found == 0 ? 1 : 0);
    if (Result r = found) return r;
    // The resume lives beside the user's mailbox, where the user's own open of it (the fixed
    // ObjID 1) keeps it.
    std::uint32_t folder = 0;
    if (Result r = directory::MailboxFolder(account.homeVolume, account.profileFile, &folder)) return r;
    *spec = kernel::ObjSpec{};
    spec->volume = account.homeVolume;
    spec->fileNumber = folder;
    spec->name[0] = sizeof kResumeName - 1;
    std::memcpy(spec->name + 1, kResumeName, sizeof kResumeName - 1);
    spec->kind = kernel::kObjDocument;
    *owner = account.userId;
    return 0;
}

bool CheckAdminOrName(const kernel::SessionRecord& s, int objType, std::uint32_t ownerId) {
    if (s.privileges & kAdministrator) return true;
    return IsDocumentType(objType) && ownerId != 0 && ownerId == s.userId;
}

Result OpenObjectByPath(ConstStringPtr path, OCB** ocb) {
    *ocb = nullptr;
    kernel::SessionRecord* s = currentSession;
    if (!s) return 1005;
    const std::string text(reinterpret_cast<const char*>(path + 1), path[0]);
    if (text.empty()) return 1081;
    directory::OpenObject container;
    kernel::ItemRec item{};
    std::string missing;
    if (Result r = directory::OpenStorePath(text, &container, &item, &missing)) return r;
    kernel::ObjSpec spec = directory::ItemObjSpec(item);
    if (spec.kind < 0 || spec.kind >= kernel::kObjTypeCount) return 1014;
    if (Result r = kernel::ObjOpen(spec, ocb, 3, 0, 0, container.ocb)) return r;
    std::uint32_t owner = 0;
    if (IsDocumentType((*ocb)->objType) && (*ocb)->ofr) owner = kernel::DocHeaderOf((*ocb)->ofr).ownerId;
    if (!CheckAdminOrName(*s, (*ocb)->objType, owner)) {
        kernel::CloseObj(*ocb, (*ocb)->list, 0, 0);
        *ocb = nullptr;
        return 1030;
    }
    (*ocb)->itemRec = item;
    std::memcpy((*ocb)->name, item.name, sizeof (*ocb)->name);
    return 0;
}

}  // namespace tw::sessions
