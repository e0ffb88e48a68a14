#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/MultiSiteObject.h"

#include <cstring>

#include "WireFields.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/ObjectWire.h"
#include "tw/comm/TransferRecords.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/ChatRequests.h"
#include "tw/sessions/DBObjects.h"
#include "tw/sessions/DirectoryItems.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/OpenByReference.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/UserIdentity.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SessionStats.h"
#include "tw/sessions/Transfer.h"
#include "tw/sessions/UnreadTable.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

constexpr std::uint8_t kAdministratorPrivilege = 0x80;

// The types a client is told differently, by version: below minVersion the client gets older.
struct ToldRow {
    std::int16_t type;
    std::uint32_t minVersion;
    std::uint8_t told;
    std::uint8_t older;
};
constexpr ToldRow kToldTypes[] = {
    {kernel::kObjExternalFolder, 2600, 10, 2},
    {kernel::kObjFormDoc, 1672, 17, 12},
    {kernel::kObjMemoryForm, 1672, 17, 12},
    {kernel::kObjPermStationery, 1672, 17, 12},
    {kernel::kObjTempStationery, 1672, 17, 12},
    {kernel::kObjDocument, 1915, 22, 5},
    {33, 0, 4, 4},
    {34, 0, 4, 4},
};

}  // namespace

void PutOpenInfo(const OCB& ocb, std::uint8_t* reply) {
    std::int32_t length = 0, header = 0;
    if (kernel::ObjDataLength(ocb.ofr, &length, &header) != 0) length = 0;
    if (HasItemRecords(ocb.objType) && ocb.ofr) {
        const kernel::DirHeader& h = kernel::DirHeaderOf(ocb.ofr);
        Put16(reply + 8, h.count1);
        Put16(reply + 10, h.count2);
        // the view and the sort order a client chose for the container (update kind 17)
        Put16(reply + 18, ocb.ofr->header[kDirViewAt]);
        Put16(reply + 20, ocb.ofr->header[kDirSortAt]);
        return;
    }
    // the session list's window where the session's client last placed it
    if (ocb.objType == kObjSessionList && ocb.session)
        for (int i = 0; i < 4; ++i) Put16(reply + 18 + 2 * i, ocb.session->sessionListPlacement[i]);
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Document size = %ld bytes\n", long(length));
    // the form a document is shown on, so that the client loads its template
    if (IsDocumentType(ocb.objType) && ocb.ofr) {
        const kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
        Put16(reply + 10, h.formId);
        // where a client last placed the document's window (all zero: never)
        for (int i = 0; i < 4; ++i) Put16(reply + 18 + 2 * i, h.placement[i]);
    }
    Put32(reply + 12, std::uint32_t(length));
}

OCB* ContainerOfItem(const OCB& ocb) {
    kernel::SessionRecord* s = currentSession;
    if (!s || !ocb.parentOfr) return nullptr;
    for (void* head : {s->openList, s->sendQueue})
        for (auto* o = static_cast<OCB*>(head); o; o = o->next)
            if (o != &ocb && o->ofr == ocb.parentOfr && HasItemRecords(o->objType)) return o;
    return nullptr;
}

std::uint32_t OpenReplyFlags(const OCB& ocb, const OCB* parent) {
    std::uint32_t flags = ocb.flags;
    if (!IsDocumentType(ocb.objType)) return flags;
    flags |= ocb.rightsWord & kernel::kRightWriteData;
    // deleting the item is the container's business: its rights decide, as for a delete there
    if (parent && HasItemRecords(parent->objType) && (parent->rightsWord & kernel::kRightDeleteItem) &&
        currentSession && CheckItemWritable(*parent, ocb.itemRec, currentSession->userId) == 0)
        flags |= kernel::kRightDeleteItem;
    // an item held for approval in a conference, opened by one who may post unheld there: that
    // one may approve it
    if (parent && parent->objType == kernel::kObjConference && (ocb.itemRec.flags & kItemHeld) &&
        (parent->rightsWord & kRightPostUnheld))
        flags |= kOpenMayApprove;
    return flags;
}

void LinkToParent(OCB& ocb, OCB& parent, std::int32_t index, const kernel::ItemRec& item) {
    ocb.parentOfr = parent.ofr;
    ++parent.ofr->refs;
    ocb.itemIndex = index;
    ocb.itemRec = item;
    std::memcpy(ocb.name, item.name, sizeof ocb.name);
}

void GrantContainerRights(const kernel::SessionRecord& s, OCB& ocb, const OCB* parent) {
    if (!HasItemRecords(ocb.objType)) return;
    const OCB* mailbox = static_cast<const OCB*>(s.mailboxOCB);
    // The user's own containers: the desktop and the mailbox. What is opened from them has the
    // rights its open gave it (the parent's, or its access list's).
    bool own = &ocb == s.desktopOCB || (mailbox && mailbox->ofr == ocb.ofr);
    if (own || (s.privileges & kAdministratorPrivilege)) ocb.rights[0] |= kernel::kRightCreate;
    // Where it may create, a user with the privilege of making conferences may make them.
    if ((ocb.rights[0] & kernel::kRightCreate) && ((s.rights[0] & kPrivChat) || (s.privileges & kAdministratorPrivilege)))
        ocb.rights[1] |= kernel::kRightCreateConf;
    // A conference with a directory entry whose access carries the addressing right (bit 3 of
    // its second byte) gives a message written in it the conference as its recipient.
    if (ocb.objType == kernel::kObjConference && ocb.ofr && kernel::DirHeaderOf(ocb.ofr).autoAddress != 0 &&
        ((ocb.rightsWord >> 8) & kernel::kRightAutoAddress))
        ocb.rights[1] |= kernel::kRightAutoAddress;
    // The bytes are the word's low bytes: what is opened from here inherits them.
    ocb.rightsWord |= std::uint32_t(ocb.rights[0]) | std::uint32_t(ocb.rights[1]) << 8;
}

void SetDocumentWriteRight(const kernel::SessionRecord& s, OCB& ocb, const OCB* parent, const kernel::ItemRec& item,
                           std::uint32_t writer) {
    if (!IsDocumentType(ocb.objType)) return;
    bool may = false;
    if (parent) {
        may = CheckItemWritable(*parent, item, s.userId) == 0 && (ocb.rightsWord & (kWriteRights | kernel::kRightCreate));
    } else {
        may = (writer != 0 && writer == s.userId) || (s.privileges & kAdministratorPrivilege);
    }
    if (may) {
        ocb.rightsWord |= kernel::kRightWriteData;
        ocb.rights[0] |= std::uint8_t(kernel::kRightWriteData);
    } else {
        ocb.rightsWord &= ~kernel::kRightWriteData;
        ocb.rights[0] &= std::uint8_t(~kernel::kRightWriteData);
    }
}

std::uint8_t ToldObjType(int type, std::uint32_t version, bool ownMailbox) {
    if (type == kernel::kObjConference) return ownMailbox && version >= 1675 ? 24 : 1;
    for (const ToldRow& r : kToldTypes)
        if (r.type == type) return version >= r.minVersion ? r.told : r.older;
    return std::uint8_t(type);
}

namespace {

// An object that stands for an item of its container: documents and texts, forms and types
// 12 to 30.
bool IsItemObject(int type) {
    return IsDocumentType(type) || type == kernel::kObjText || (type >= 12 && type <= 30);
}

}  // namespace

OCB* OpenParentOf(const OCB& ocb) {
    kernel::SessionRecord* s = currentSession;
    if (!s || !ocb.parentOfr) return nullptr;
    for (void* head : {s->openList, s->sendQueue})
        for (auto* o = static_cast<OCB*>(head); o; o = o->next)
            if (o != &ocb && o->ofr == ocb.parentOfr) return o;
    return nullptr;
}

namespace {

// The item an object stands for and its object's specifier.
Result TakeItem(const kernel::ItemRec& rec, kernel::ObjSpec* spec, kernel::ItemRec* item) {
    if (rec.flags & (kernel::kItemHiddenMask | kItemDeleted)) return 1005;
    *item = rec;
    *spec = kernel::ObjSpec{};
    spec->volume = rec.objVolume;
    spec->fileNumber = rec.objFile;
    std::uint8_t n = rec.objName[0] > 31 ? 31 : rec.objName[0];
    spec->name[0] = n;
    std::memcpy(spec->name + 1, rec.objName + 1, n);
    spec->kind = rec.kind;
    return 0;
}

// Item index of a search result: its hits, kept as the result sent them. The built-in search
// numbers its hits from 0, so index 0 is the first hit when the result holds one there; an
// index 0 without a hit is 1030, any other index without one 1068.
Result HitOf(OCB& result, std::int32_t index, kernel::ObjSpec* spec, kernel::ItemRec* item) {
    const Result none = index == 0 ? 1030 : 1068;
    if (index < 0 || kernel::ReadOCBItemRec(result, index) != 0) return none;
    const kernel::ItemRec& rec = result.itemRec;
    if (rec.objFile == 0 && rec.objName[0] == 0) return none;  // a gap the result never filled
    return TakeItem(rec, spec, item);
}

// Whether objId is a search result whose hit at index is a file.
bool IsFileHit(std::int32_t objId, std::int32_t index) {
    OCB* result = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    if (!result || result->objType != kernel::kObjSearchResult) return false;
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    return HitOf(*result, index, &spec, &item) == 0 &&
           (spec.kind == kernel::kObjFile || spec.kind == kernel::kObjFile35);
}

// How many parents a reference may pass through before it is taken as a loop.
constexpr int kParentDepth = 16;

}  // namespace

Result ResolveItemRef(std::int32_t objId, std::int32_t* index, kernel::ObjSpec* spec, OCB** parent,
                      kernel::ItemRec* item) {
    *parent = nullptr;
    // ObjID 0 names the user's desktop, which login opened.
    OCB* ocb = objId == 0 ? static_cast<OCB*>(currentSession ? currentSession->desktopOCB : nullptr)
                          : FindOCBByNumber(objId, nullptr);
    for (int depth = 0; ocb && depth < kParentDepth; ++depth) {
        if (HasItemRecords(ocb->objType)) {
            if (*index < 0) return 1005;
            if (ocb->objType != kernel::kObjExternalFolder && ocb->ofr) {
                const kernel::DirHeader& h = kernel::DirHeaderOf(ocb->ofr);
                if (*index >= std::int32_t(h.count1) + h.count2) return 1020;
            }
            if (Result r = kernel::ReadOCBItemRec(*ocb, *index)) return r;
            if (Result r = TakeItem(ocb->itemRec, spec, item)) return r;
            *parent = ocb;
            return 0;
        }
        // A search result's items are its hits; what is opened from one has no container here.
        if (ocb->objType == kernel::kObjSearchResult) return HitOf(*ocb, *index, spec, item);
        // An object that is itself an item stands, with index -1, for the item it was opened
        // from; the container, when the session has it open, is the parent.
        if (*index == -1 && IsItemObject(ocb->objType) && ocb->itemIndex >= 0) {
            if (Result r = TakeItem(ocb->itemRec, spec, item)) return r;
            *index = ocb->itemIndex;
            *parent = ContainerOfItem(*ocb);
            return 0;
        }
        // Any other reference goes through the parent: the object's own index there.
        if (ocb->itemIndex < 0) return 1005;
        *index = ocb->itemIndex;
        ocb = OpenParentOf(*ocb);
    }
    return 1005;
}

Result ResolveItemRef(std::int32_t objId, std::int32_t index, kernel::ObjSpec* spec, OCB** parent,
                      kernel::ItemRec* item) {
    OCB* container = nullptr;
    std::int32_t at = index;
    Result r = ResolveItemRef(objId, &at, spec, &container, item);
    // The callers act on item index of the container: only an item listed there is theirs.
    if (r == 0 && (!container || at != index)) r = 1005;
    if (parent) *parent = r == 0 ? container : nullptr;
    return r;
}

namespace {

// The session-log events of an open, and of an open by path.
constexpr int kLogOpen = 1020;
constexpr int kLogOpenByPath = 33;

// The passes of a partner server's gateway run: the one that takes the mail waiting for it,
// the one that takes this site's directory synchronisation and the one that takes the sites
// this site reaches.
constexpr std::int16_t kGatewayMailPass = 4;
constexpr std::int16_t kGatewaySyncPass = 3;
constexpr std::int16_t kGatewayRouteSyncPass = 5;

// A calling server's walk (open-special of ObjID 1, index = its pass): the mail pass opens the
// session's own mailbox, where the mail for that partner waits; the sync passes open the
// directory's (3) and the sites' (5) sync conference, whose sync item is new to the partner
// after every sync here; other passes find nothing here.
Result OpenGatewayPass(const kernel::SessionRecord& s, std::int16_t pass, OCB** ocb) {
    *ocb = nullptr;
    if (pass == kGatewaySyncPass || pass == kGatewayRouteSyncPass) {
        kernel::ObjSpec sync{};
        if (kernel::MailTransfer().MSGetSyncRef(pass == kGatewaySyncPass ? 1 : 2, &sync) != 0) return 1020;
        Result r = kernel::ObjOpen(sync, ocb, 3, 0, 0);
        if (r == 0) (*ocb)->state |= kernel::kOCBGatewaySync;
        return r;
    }
    if (pass != kGatewayMailPass) return 1020;
    const OCB* mailbox = static_cast<const OCB*>(s.mailboxOCB);
    if (!mailbox || !mailbox->ofr) return 1014;
    Result r = kernel::ObjOpen(mailbox->ofr->spec, ocb, 3, 0, 0);
    if (r == 0) (*ocb)->state |= kernel::kOCBGatewayMail;
    return r;
}

// The history of a document as an object of its own (type 13): only its history records go
// out, and its end of data always. Anything else has no history: 1014.
Result MakeHistoryObject(OCB& ocb) {
    if (!IsDocumentType(ocb.objType)) return 1014;
    ocb.objType = kObjHistory;
    ocb.readState |= 0x80;
    return 0;
}

}  // namespace

Result DoObjOpen(int code, const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    // Request 52 names the entry whose user's resume it opens at 42 and 44; request 61 has
    // the index its reply echoes at 2 and its path at 4.
    const bool byResume = code == kOpenUserResume, byPath = code == kOpenByPath;
    std::int16_t objId = byResume ? in.Word(kResumeObjIdAt) : byPath ? 0 : in.Word(0);
    std::int16_t index = byResume ? in.Word(kResumeIndexAt) : in.Word(byPath ? kPathIndexAt : 2);
    int replyCode = code == 63 ? 63 : 7;
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("ObjOpen ObjID=%d Index=%d\n", int(objId), int(index));
    // The pseudo-object -3 is the user's identity, opened for its fields.
    if (code == 7 && objId == kIdentityObjID) return OpenUserIdentity(replyCode, index);
    std::uint8_t reply[kBodySize] = {};
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* parent = nullptr;
    OCB* ocb = nullptr;
    std::int32_t itemIndex = index;  // the item's index in parent, as resolved
    Result r = 0;
    // The user who wrote the object opened, when the open names an item or a resume: its
    // contents are changed as the item is (SetDocumentWriteRight).
    std::uint32_t writer = 0;
    bool judged = false;
    // The gateway's mail pass opens the session's own mailbox afresh: it is told as that.
    const bool gatewayPass = code == 63 && objId == 1 && s->clientGateway;
    const bool historyOnly = code == 7 && (in.Word(comm::wire::kOpenFlags) & comm::wire::kOpenHistoryOnly);
    if (byPath) {
        PString path = {0};
        in.HostText(kPathAt, 256, path);
        r = OpenObjectByPath(path, &ocb);
        if (SessionLog& log = SessionLog::Server(); log.Wants(kLogOpenByPath)) log.Write(kLogOpenByPath, "%#s", path);
        if (r == 0) r = QueueNewOCB(*ocb);
    } else if (byResume) {
        r = ResolveUserResume(body, &spec, &writer);
        judged = true;
        if (r == 0) r = kernel::ObjOpen(spec, &ocb, 3, 0, 0);
        if (r == 0) r = QueueNewOCB(*ocb);
    } else if (gatewayPass) {
        r = OpenGatewayPass(*s, index, &ocb);
        if (r == 0) r = QueueNewOCB(*ocb);
    } else if (objId == kMultiSiteObjID) {
        r = OpenMultiSiteObject(index, &ocb);
        if (r == 0) r = QueueNewOCB(*ocb);
    } else if (objId == kGatewayQueryObjID) {
        r = OpenGatewayQuery(&ocb);
        if (r == 0) r = QueueNewOCB(*ocb);
    } else if (IsFixedObjID(objId)) {
        r = OpenFixedObject(objId, &ocb);
        if (r == 0) r = QueueNewOCB(*ocb);
    } else if (OpenInvitedChat(objId, &ocb, &r)) {
        // An invitation opens the chat it names.
    } else if (OpenDBRecord(objId, index, &ocb, &r)) {
        // A record of a database result opens as the result of the query for it.
        if (r == 0) r = QueueNewOCB(*ocb);
    } else if (IsFileHit(objId, index)) {
        // A file found by a search has no open of its own: it is downloaded.
        if (kernel::DebugLevel() >= 5) kernel::DBPrint("DB: Coerce to download\n");
        comm::DownloadRequest download{};
        download.objId = objId;
        download.index = index;
        std::uint8_t request[kBodySize] = {};
        std::memcpy(request, &download, sizeof download);
        return SessDownload(comm::kDownload, request);
    } else {
        std::int32_t at = index;
        r = ResolveItemRef(objId, &at, &spec, &parent, &item);
        itemIndex = at;
        writer = item.author;
        judged = true;
        // A message the calling server confirmed by marking it read (a personal server's copy
        // stays with its main server) waits no longer: offered again, it would be taken again.
        if (r == 0 && parent && (parent->state & kernel::kOCBGatewayMail) && (item.flags & kItemRead)) r = 1005;
        // The sync pass takes only the sync item (no post of the conference), and only when the
        // partner has not read it since this site's last sync.
        if (r == 0 && parent && (parent->state & kernel::kOCBGatewaySync) && parent->ofr &&
            (item.objVolume != kernel::kNoFileVolume ||
             !SessionUnread(*s).Test(parent->ofr->spec.volume, parent->ofr->spec.fileNumber, item.id, item.unreadBit,
                                     UnreadTable::kItem, 0)))
            r = 1005;
        if (r == 0 && (spec.kind < 0 || spec.kind >= kernel::kObjTypeCount)) r = 1014;
        // The history alone reads its document, which it leaves to its writer.
        if (r == 0) r = kernel::ObjOpen(spec, &ocb, historyOnly ? 1 : 3, 0, 0, parent);
        if (r == 0 && historyOnly) r = MakeHistoryObject(*ocb);
        // An item the session has no container of open (a search's hit, a document's own item
        // whose container was closed) is sent without one.
        if (r == 0 && !parent) r = QueueNewOCB(*ocb);
    }
    // Opening needs the read right (any right of the object), and for some types the write right.
    if (r == 0 && (ocb->rightsWord == 0 || (kernel::OpenNeedsWrite(ocb->objType) && !(ocb->rightsWord & kWriteRights))))
        r = 1030;
    if (r == 0) GrantContainerRights(*s, *ocb, parent);
    if (r == 0 && judged) SetDocumentWriteRight(*s, *ocb, parent, item, writer);
    // The open request's third word asks for a document's history after its contents.
    if (r == 0 && (in.Word(comm::wire::kOpenFlags) & comm::wire::kOpenWithHistory) && IsDocumentType(ocb->objType)) ocb->readState |= 0x80;
    if (r == 0 && parent) {
        // The parent reference: the child holds one of the parent's file and keeps its item.
        LinkToParent(*ocb, *parent, itemIndex, item);
        r = OpenDBForm(*ocb, *parent);
        if (r == 0) r = QueueNewOCB(*ocb);
        // A calling server learns a message's name (the subject's first characters) only from
        // its item record: it goes first.
        if (r == 0 && s->clientGateway && IsDocumentType(ocb->objType)) ocb->sendState = kSendCurrentItem;
    }
    if (r != 0) {
        if (ocb) CloseDBResult(*ocb);
        if (ocb) kernel::CloseObj(ocb, ocb->list, 0, 0);
        Put16(reply, r);
        Put16(reply + 4, 0);
        Put16(reply + 6, index);
        return SendReplyLength(LinkOf(*s), replyCode, kOpenReplySize, reply);
    }
    const OCB* mailbox = static_cast<const OCB*>(s->mailboxOCB);
    bool own = (mailbox && mailbox->ofr == ocb->ofr) || (gatewayPass && index == kGatewayMailPass);
    reply[2] = ToldObjType(ocb->objType, s->clientVersion, own);
    Put16(reply + 4, ocb->objID);
    Put16(reply + 6, index);
    PutOpenInfo(*ocb, reply);
    // An extension's result list is shown on its form, filled with the result's parts.
    if (std::uint16_t form = 0; DBResultShownOnForm(*ocb, &form)) {
        reply[2] = ToldObjType(kernel::kObjFormDoc, s->clientVersion, false);
        Put16(reply + 10, form);
    }
    Put32(reply + 30, OpenReplyFlags(*ocb, parent));
    StatCount(*s, kernel::kStatOpens);
    if (SessionLog& log = SessionLog::Server(); log.Wants(kLogOpen)) {
        static const unsigned char kNoName[1] = {0};
        log.Write(kLogOpen, "%#s,%#s,%s", parent ? parent->name : kNoName, ocb->name, FormatOCBFid(*ocb));
    }
    return SendReplyLength(LinkOf(*s), replyCode, kOpenReplySize, reply);
}

}  // namespace tw::sessions
