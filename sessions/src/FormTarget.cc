#include "tw/sessions/FormTarget.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "WireFields.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/GroupModels.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/UserForms.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/DirectoryAccounts.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SystemProfileForm.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

constexpr std::uint8_t kAdministrator = 0x80;
constexpr int kLogGetInfo = 28;
// A user form's flags word (the form object's rights, the open reply's word at 30): as an
// administrator who may edit it gets it, with a bit more for the full administrator; a viewer
// who may only look keeps the bits of the view mask; one bit always.
constexpr std::uint32_t kEditableUserForm = 0x15764;
constexpr std::uint32_t kFullAdministratorForm = 0x40000;
constexpr std::uint32_t kViewOnlyForm = 0x1DF80;
constexpr std::uint32_t kUserFormAlways = 0x20000;

std::uint32_t UserFormFlags(bool editable, bool full) {
    const std::uint32_t word = kEditableUserForm | (full ? kFullAdministratorForm : 0);
    return (editable ? word : word & kViewOnlyForm) | kUserFormAlways;
}
// The first client version that shows a user's password in the form.
constexpr std::uint32_t kPasswordShownFrom = 2496;

// The session-log names of the actions, by action.
constexpr const char* kActionNames[] = {"Profile", "Mailbox", "DirEntry"};

// The form number of the stored form document: 0 or the open's code.
Result FormOf(const kernel::ObjSpec& spec, int* form) {
    OCB* doc = nullptr;
    if (Result r = kernel::ObjOpen(spec, &doc, 3, 0, 0)) return r;
    *form = doc->ofr ? kernel::DocHeaderOf(doc->ofr).formId : 0;
    kernel::CloseObjDefault(doc, kernel::kUnlinkNone);
    return 0;
}

// The directory entry the form names (its id field): 0 with *e, 1003 when the form names no
// entry or a privilege group (whose form is its own), or the store's code.
Result FormUser(const kernel::ObjSpec& form, directory::ODEntry* e) {
    directory::ODEntry named{};
    int stored = 0;
    if (Result r = directory::GetObjectFields(form, -1,
                                              directory::FieldTarget{&named, sizeof named, directory::DirRecordFields()},
                                              directory::FieldTarget{}, &stored))
        return r;
    int status = 0;
    if (named.cid == 0 || !directory::ODIsOpen() || directory::ODFindByUserID(named.cid, &status, e, 0) != 0 ||
        status == 0 || e->kind == directory::kODKindGroup)
        return 1003;
    return 0;
}

// Opens the item list ("ENInfo") of the container kept in folder (volume, folder) as an object
// of type kind into *ocb, with the session's rights: 0 or the store's code.
Result OpenContainerFolder(const kernel::SessionRecord& s, std::int16_t volume, std::uint32_t folder, int kind,
                           OCB** ocb) {
    kernel::ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    static constexpr char kInfo[] = "ENInfo";
    spec.name[0] = sizeof kInfo - 1;
    std::memcpy(spec.name + 1, kInfo, sizeof kInfo - 1);
    spec.kind = std::int16_t(kind);
    if (Result r = kernel::ObjOpen(spec, ocb, 3, 0, 0)) return r;
    GrantContainerRights(s, **ocb, nullptr);
    return 0;
}

// Opens the mailbox of the user e into *ocb: 0 or the store's code.
Result OpenUserMailbox(const kernel::SessionRecord& s, const directory::ODEntry& e, OCB** ocb) {
    std::uint32_t folder = 0;
    if (Result r = MailboxFolder(std::int16_t(e.homeVolume), e.link, &folder)) return r;
    return OpenContainerFolder(s, std::int16_t(e.homeVolume), folder, kernel::kObjConference, ocb);
}

// Fills the form with the user's entry and profile as they are now and opens it into *ocb as
// the item it is; closing it applies what the administrator changed. The password shows to
// the full administrator of a client that shows it.
Result OpenUserProfile(const kernel::SessionRecord& s, const kernel::ObjSpec& spec, const directory::ODEntry& e,
                       OCB& parent, std::int16_t index, const kernel::ItemRec& item, OCB** ocb) {
    const bool full = kernel::IsAdminName(s.userName, nullptr) == 1;
    if (Result r = directory::WriteUserProfileForm(spec, e.cid, full && s.clientVersion >= kPasswordShownFrom))
        return r;
    if (Result r = kernel::ObjOpen(spec, ocb, 3, 0, 0)) return r;
    LinkToParent(**ocb, parent, index, item);
    (*ocb)->rightsWord = UserFormFlags(true, full);
    return 0;
}

// The form of an entry of a directory list the session has open, filled afresh in memory into
// *ocb: a user's form for an administrator (to edit) and for the user himself (to look at, his
// password shown), a privilege group's form for an administrator, and the form of any other
// entry by its kind (a remote name's and a route's with their address) for an administrator.
// Closing an editable one applies it. 0, 1030 for another viewer, 1003 for an entry gone, or
// the code.
Result OpenEntryForm(const kernel::SessionRecord& s, const directory::NameID& entry, OCB** ocb) {
    const bool admin = (s.privileges & kAdministrator) != 0;
    const bool full = kernel::IsAdminName(s.userName, nullptr) == 1;
    int form = 0, group = -1;
    bool own = false;
    if (entry.kind == directory::kODKindGroup) {
        if (!admin) return 1030;
        PString name;
        name[0] = std::uint8_t(std::min<int>(entry.name[0], directory::kODNameMax));
        std::memcpy(name + 1, entry.name + 1, name[0]);
        group = directory::FindPrivGroup(name);
        if (group < 0) return 1003;
        form = directory::kFormPrivGroup;
    } else if (directory::ODIsUserKind(entry.kind)) {
        own = entry.id == s.userId;
        if (!admin && !own) return 1030;
        form = directory::UserFormOfKind(entry.kind);
    } else {
        if (!admin) return 1030;
        form = directory::UserFormOfKind(entry.kind);
    }
    if (Result r = OpenMemoryForm(form, ocb)) return r;
    Result r = group >= 0 ? directory::FillPrivGroupForm(**ocb, group)
                          : directory::FillUserForm(**ocb, entry.id, (full || own) && s.clientVersion >= kPasswordShownFrom);
    if (r != 0) {
        // A form that never reached its viewer is no edit to apply.
        kernel::DocHeaderOf((*ocb)->ofr).formId = 0;
        kernel::CloseObj(*ocb, (*ocb)->list, 0, 0);
        *ocb = nullptr;
        return r;
    }
    const int n = std::min<int>(entry.name[0], int(sizeof (*ocb)->name) - 1);
    (*ocb)->name[0] = std::uint8_t(n);
    std::memcpy((*ocb)->name + 1, entry.name + 1, std::size_t(n));
    (*ocb)->rightsWord = UserFormFlags(admin, full);
    return 0;
}

// Request 57 on an entry of an open directory list: only its form (action 0) opens.
Result EntryFormTarget(kernel::SessionRecord& s, std::int16_t objId, std::int16_t index, std::uint8_t action) {
    directory::NameID entry{};
    OCB* ocb = nullptr;
    Result r = action != kFormTargetProfile ? 1017 : GetDirListEntry(objId, index, &entry);
    if (r == 0) r = OpenEntryForm(s, entry, &ocb);
    if (r == 0) r = QueueNewOCB(*ocb);
    std::uint8_t reply[kBodySize] = {};
    Put16(reply + 6, index);
    if (r != 0) {
        if (ocb) {
            kernel::DocHeaderOf(ocb->ofr).formId = 0;
            kernel::CloseObj(ocb, ocb->list, 0, 0);
        }
        Put16(reply, r);
        return SendReplyLength(LinkOf(s), 57, kOpenReplySize, reply);
    }
    SessionLog& log = SessionLog::Server();
    if (log.Wants(kLogGetInfo)) log.Write(kLogGetInfo, "%#s,%ld,%s", entry.name, long(ocb->objID), kActionNames[action]);
    reply[2] = ToldObjType(kernel::kObjFormDoc, s.clientVersion, false);
    Put16(reply + 4, ocb->objID);
    PutOpenInfo(*ocb, reply);
    Put32(reply + 30, ocb->rightsWord);
    return SendReplyLength(LinkOf(s), 57, kOpenReplySize, reply);
}

// A user's or a privilege group's form kept in memory closed: one its viewer could only look at
// applies nothing.
Result MemoryUserFormClosed(OCB& ocb) {
    if (!(ocb.rightsWord & kernel::kRightWriteData)) return 0;
    return directory::ProcessOpenUserForm(ocb);
}

Result MemoryGroupFormClosed(OCB& ocb) {
    if (!(ocb.rightsWord & kernel::kRightWriteData)) return 0;
    return directory::ProcessOpenPrivGroupForm(ocb);
}

// Opens the model folder of the privilege group a group's form item names (made with the first
// open) into *ocb: 0, 1003 when the group is missing, or the store's code. Closing it applies
// the model to the group's users.
Result OpenGroupModel(const kernel::SessionRecord& s, const kernel::ItemRec& item, OCB** ocb) {
    const int group = directory::FindPrivGroup(item.name);
    if (group < 0) return 1003;
    kernel::ObjSpec model{};
    if (Result r = directory::CreateGroupModel(group, &model)) return r;
    return OpenContainerFolder(s, model.volume, model.fileNumber, kernel::kObjFolder, ocb);
}

constexpr int kFormGateway = 126;
// A gateway's form asked to stop or run its gateway: done, with nothing opened.
constexpr Result kDoneNothingOpened = 1068;
// The session-log names of a gateway form's actions.
constexpr const char* kGatewayActionNames[] = {"Account", "Mailbox", "Stop", "Run"};

// What a gateway's form stands for, by action: the gateway (the item's name) is stopped or asked
// to run (kDoneNothingOpened), or its mailbox account's directory entry or mailbox opens.
Result GatewayTarget(const kernel::SessionRecord& s, const kernel::ItemRec& item, std::uint8_t action, OCB** ocb) {
    if (action >= std::size(kGatewayActionNames)) return 1017;
    char name[32];
    const int n = std::min<int>(item.name[0], int(sizeof name) - 1);
    std::memcpy(name, item.name + 1, std::size_t(n));
    name[n] = 0;
    if (action == kFormTargetStop || action == kFormTargetRun) {
        // A name always: an empty one would ask every gateway to run.
        if (n == 0) return 1003;
        Result r = kernel::MailTransfer().GatewaySetStopFlag(name, action == kFormTargetRun);
        return r ? r : kDoneNothingOpened;
    }
    std::uint32_t account = 0;
    if (Result r = kernel::MailTransfer().GatewayAccountOf(item.name, &account)) return r;
    directory::ODEntry e{};
    int status = 0;
    if (account == 0 || !directory::ODIsOpen() || directory::ODFindByUserID(account, &status, &e, 0) != 0 || status == 0)
        return 1003;
    return action == kFormTargetMailbox ? OpenUserMailbox(s, e, ocb) : OpenDirectoryEntry(e, ocb);
}

// The remote-access configuration's form: what it asks of the remote-access gateway (1 the run
// going finishes, 2 the next run now, 3 its schedule starts over) is done with nothing opened.
constexpr int kFormRemoteAccess = 89;

Result RemoteAccessTarget(std::uint8_t action) {
    if (action < 1 || action > 3) return 1017;
    Result r = kernel::MailTransfer().RemoteAccessAction(action);
    return r ? r : kDoneNothingOpened;
}

}  // namespace

void InstallEntryForms() {
    // The forms of the entries by kind: users, remote names, routes, objects and the others.
    for (int kind : {directory::kODKindUser, directory::kODKindGateway, directory::kODKindTelecom,
                     directory::kODKindRemoteName, directory::kODKindRoute, directory::kODKindObject,
                     directory::kODKindNone})
        SetServerFormProcessor(directory::UserFormOfKind(kind), MemoryUserFormClosed);
    SetServerFormProcessor(directory::kFormPrivGroup, MemoryGroupFormClosed);
}

Result SessFormTarget(const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    const std::int16_t objId = in.Word(0), index = in.Word(2);
    const std::uint8_t action = in.Byte(4);
    if (const OCB* list = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
        list && (list->objType == kObjDirList || list->objType == kObjUserList))
        return EntryFormTarget(*s, objId, index, action);
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* parent = nullptr;
    OCB* ocb = nullptr;
    int form = 0;
    Result r = ResolveItemRef(objId, index, &spec, &parent, &item);
    if (r == 0 && spec.kind != kernel::kObjFormDoc) r = 1014;
    if (r == 0 && !(s->privileges & kAdministrator)) r = 1030;
    if (r == 0) r = FormOf(spec, &form);
    const bool group = form == directory::kFormPrivGroupOld || form == directory::kFormPrivGroup;
    const bool gateway = form == kFormGateway;
    if (r == 0 && group) {
        r = OpenGroupModel(*s, item, &ocb);
    } else if (r == 0 && gateway) {
        r = GatewayTarget(*s, item, action, &ocb);
    } else if (r == 0 && form == kFormRemoteAccess) {
        r = RemoteAccessTarget(action);
    } else {
        if (r == 0 && (!directory::IsUserForm(form) || action >= std::size(kActionNames))) r = 1017;
        directory::ODEntry user{};
        if (r == 0) r = FormUser(spec, &user);
        // Only a user has a mailbox.
        if (r == 0 && action == kFormTargetMailbox && !directory::ODIsUserKind(user.kind)) r = 1003;
        if (r == 0) {
            switch (action) {
                case kFormTargetProfile: r = OpenUserProfile(*s, spec, user, *parent, index, item, &ocb); break;
                case kFormTargetMailbox: r = OpenUserMailbox(*s, user, &ocb); break;
                default: r = OpenDirectoryEntry(user, &ocb); break;
            }
        }
    }
    // A list is queued as it is made; the others now.
    const bool list = !group && (gateway ? action == kFormTargetProfile : action == kFormTargetEntry);
    if (r == 0 && !list) r = QueueNewOCB(*ocb);
    std::uint8_t reply[kBodySize] = {};
    Put16(reply + 6, index);
    if (r != 0) {
        if (ocb) kernel::CloseObj(ocb, ocb->list, 0, 0);
        Put16(reply, r);
        return SendReplyLength(LinkOf(*s), 57, kOpenReplySize, reply);
    }
    SessionLog& log = SessionLog::Server();
    if (log.Wants(kLogGetInfo))
        log.Write(kLogGetInfo, "%#s,%ld,%s", item.name, long(ocb->objID),
                  group ? "Model" : gateway ? kGatewayActionNames[action] : kActionNames[action]);
    reply[2] = ToldObjType(ocb->objType, s->clientVersion, false);
    Put16(reply + 4, ocb->objID);
    PutOpenInfo(*ocb, reply);
    // A user's form tells its whole flags word; the others their object's flags.
    const bool userForm = !group && !gateway && action == kFormTargetProfile;
    Put32(reply + 30, userForm ? ocb->rightsWord : ocb->flags);
    return SendReplyLength(LinkOf(*s), 57, kOpenReplySize, reply);
}

}  // namespace tw::sessions
