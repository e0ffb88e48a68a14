#include "tw/sessions/ListRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "WireFields.h"
#include "tw/comm/ObjectWire.h"
#include "tw/directory/AccessListFields.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Rights.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/AddressBookSearch.h"
#include "tw/sessions/ContainerRequests.h"
#include "tw/sessions/Login.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SessionStats.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;
using kernel::SessionRecord;
namespace wire = comm::wire;

namespace {

constexpr std::uint8_t kDirectoryRight = 0x04;  // the session's first rights byte
constexpr std::uint8_t kAdministrator = 0x80;
constexpr int kLogWhosOnline = 25;
constexpr int kLogDirectory = 26;
constexpr int kLogPermissions = 21;

// One entry of a list as it was taken at the open.
struct Hit {
    std::uint8_t kind = 0;
    bool online = false;
    int sessionState = kUserOffline;  // UserSessionState at the open
    std::uint32_t id = 0;
    std::uint16_t volume = 0;  // its home volume
    PString name = {0};       // the display name
    PString userId = {0};
    PString last = {0}, first = {0}, initials = {0};
    std::uint8_t groups[directory::kODAttrMax + 1] = {0};  // the entry's group list: count, indexes
};

// What a list OCB sends, by the OCB (checked against its session and ObjID on every use).
struct ListState {
    SessionRecord* session = nullptr;
    std::uint16_t objId = 0;
    std::uint16_t dataType = wire::kDirectoryEntry;  // of a directory list's entries
    std::vector<Hit> hits;
    // A list of every name of the directory: the search flags it was made with, which a new
    // entry must pass to join it; 0 for a search of some names (it only sees its entries change).
    std::uint32_t everyName = 0;
    std::uint16_t kindMask = 0;  // a directory list's kind mask and group (request 41), which a
    int group = -1;              // new entry must pass as well
};
std::map<const OCB*, ListState> gLists;

bool Administrator(const SessionRecord& s) { return (s.privileges & kAdministrator) != 0; }

void CopyP(StringPtr out, const unsigned char* in, int max) {
    int n = std::min<int>(in[0], max);
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, in + 1, std::size_t(n));
}

bool OCBAlive(const OCB* ocb, const SessionRecord* s) {
    if (!s) return false;
    for (void* head : {s->openList, s->sendQueue})
        for (const OCB* o = static_cast<const OCB*>(head); o; o = o->next)
            if (o == ocb) return true;
    return false;
}

// Forgets the lists whose OCB has gone.
void DropStaleLists() {
    for (auto it = gLists.begin(); it != gLists.end();) {
        const OCB* ocb = it->first;
        bool alive = OCBAlive(ocb, it->second.session) && ocb->objID == it->second.objId;
        it = alive ? std::next(it) : gLists.erase(it);
    }
}

ListState* StateOf(const OCB& ocb) {
    auto it = gLists.find(&ocb);
    if (it == gLists.end() || it->second.session != ocb.session || it->second.objId != ocb.objID) return nullptr;
    return &it->second;
}

Hit HitOf(const directory::ODEntry& e, ConstStringPtr extra = nullptr) {
    Hit h;
    h.kind = e.kind;
    h.id = e.cid;
    h.volume = e.homeVolume;
    h.sessionState = directory::ODIsUserKind(e.kind) ? UserSessionState(e.cid) : kUserOffline;
    h.online = h.sessionState != kUserOffline;
    PString name = {0};
    directory::ODFormatName(e, name, wire::kNameEntryNameMax);
    NameEntryText(e.kind, name, extra, h.name);
    CopyP(h.userId, e.userId, 23);
    CopyP(h.last, e.lastName, 23);
    CopyP(h.first, e.firstName, 23);
    CopyP(h.initials, e.initials, 3);
    // a user's attribute text is its privilege-group list
    if ((e.flags & directory::kODExtended) && directory::ODIsUserKind(e.kind))
        std::memcpy(h.groups, e.attributes, std::min<std::size_t>(sizeof h.groups, std::size_t(e.attributes[0]) + 1));
    return h;
}

// The query a search runs: the one given (at most 41 characters), or every name.
void NameQuery(ConstStringPtr query, StringPtr q) {
    if (query[0] == 0) {
        q[0] = 1;
        q[1] = '*';
    } else {
        CopyP(q, query, 41);
    }
}

// Splits a query "name,extra" at its first comma: the name part stays in query, the extra
// text (blanks trimmed, at most 39 characters) goes to extra; no comma leaves extra empty.
void SplitQuery(StringPtr query, StringPtr extra) {
    extra[0] = 0;
    const int n = query[0];
    int comma = 0;
    for (int i = 1; i <= n && !comma; ++i)
        if (query[i] == ',') comma = i;
    if (!comma) return;
    int from = comma + 1, to = n;
    while (from <= to && query[from] == ' ') ++from;
    while (to >= from && query[to] == ' ') --to;
    const int e = std::min(to - from + 1, int(wire::kNameEntryNameMax));
    if (e > 0) {
        extra[0] = std::uint8_t(e);
        std::memcpy(extra + 1, query + from, std::size_t(e));
    }
    int end = comma - 1;
    while (end >= 1 && query[end] == ' ') --end;
    query[0] = std::uint8_t(end);
}

// The entries of a name query over the kinds of flags, at most kListLimit.
Result SearchDirectory(ConstStringPtr query, std::uint32_t flags, std::vector<Hit>* hits,
                       ConstStringPtr extra = nullptr) {
    if (!directory::ODIsOpen()) return 1019;
    directory::ODRetrieval state;
    directory::ODEntry e{};
    int status = 0;
    PString q = {0};
    NameQuery(query, q);
    Result r = directory::ODParseNameQuery(q, &status, &e, state, flags);
    while (r == 0 && status != 0 && int(hits->size()) < kListLimit) {
        hits->push_back(HitOf(e, extra));
        if (status == 1) break;
        r = directory::ODRetrieveNext(state, &status, &e);
    }
    directory::ODAbortRetrieval(state);
    // A query the directory finds nothing for is an empty list.
    return r == 1003 ? 0 : r;
}

// The hits of a name query in the user's address book, else in the directory, at most
// kListLimit.
Result SearchWithAddressBook(SessionRecord& s, ConstStringPtr query, std::uint32_t flags, std::vector<Hit>* hits,
                             ConstStringPtr extra) {
    if (!directory::ODIsOpen()) return 1019;
    directory::AddressBook book;
    if (Result r = LoadSessionAddressBook(s, &book)) return r;
    PString q = {0};
    NameQuery(query, q);
    directory::AddrBookSearch state;
    directory::ODEntry e{};
    int status = 0;
    Result r = directory::ODSearchWithAddrBook(q, state, &status, &e, &book, flags | directory::kODFlagAddressBook,
                                               MayUseAddressBook(s));
    while (r == 0 && status != 0 && int(hits->size()) < kListLimit) {
        hits->push_back(HitOf(e, extra));
        if (status == 1) break;
        r = directory::ODSearch(state, &status, &e);
    }
    if (state.mode == 0) directory::ODAbortRetrieval(state.directory);
    return r == 1003 ? 0 : r;
}

// The users who have a session now, each once, in session order.
void UsersOnline(std::vector<Hit>* hits) {
    for (int i = 0; i < kernel::sessionCount && int(hits->size()) < kListLimit; ++i) {
        const SessionRecord* s = kernel::SessionAt(i).record;
        if (!s || s->state < kernel::kSessLoggedIn || s->userId == 0 || s->autoRegister) continue;
        bool seen = std::any_of(hits->begin(), hits->end(), [&](const Hit& h) { return h.id == s->userId; });
        if (seen) continue;
        directory::ODEntry e{};
        int status = 0;
        if (directory::ODIsOpen() && directory::ODFindByUserID(s->userId, &status, &e, 0) == 0 && status != 0) {
            hits->push_back(HitOf(e));
        } else {
            Hit h;
            h.kind = directory::kODKindUser;
            h.id = s->userId;
            h.sessionState = UserSessionState(s->userId);
            h.online = true;
            CopyP(h.name, s->userName, wire::kNameEntryNameMax);
            CopyP(h.userId, s->userName, 23);
            hits->push_back(h);
        }
    }
}

// A new in-memory list OCB of type, queued to be sent, holding hits; everyName: the flags of
// a list of the whole directory (0: another list).
Result OpenList(int type, std::vector<Hit> hits, OCB** out, std::uint32_t everyName = 0) {
    *out = nullptr;
    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.kind = std::int16_t(type);
    static std::uint32_t lastList = 0;
    spec.fileNumber = ++lastList;
    OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(spec, &ocb, 3, 1, 0)) return r;
    if (Result r = QueueNewOCB(*ocb)) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return r;
    }
    DropStaleLists();
    ListState& st = gLists[ocb];
    st.session = ocb->session;
    st.objId = ocb->objID;
    st.hits = std::move(hits);
    st.everyName = everyName;
    *out = ocb;
    return 0;
}

Result ReplyOpened(int code, Result r, const OCB* ocb, std::uint32_t count) {
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, ocb ? ocb->objID : 0);
    int length = 4;
    if (code == 41) {
        Put32(reply + wire::kDirListCount, count);
        length = wire::kDirListCount + 4;
    }
    return SendReplyLength(LinkOf(*currentSession), code, length, reply);
}

// Whether a query asks for every name ("*" or nothing); the flags of such a list, else 0.
std::uint32_t EveryNameFlags(ConstStringPtr query, std::uint32_t flags) {
    const bool every = query[0] == 0 || (query[0] == 1 && query[1] == '*');
    return every ? flags : 0;
}

// Whether the session may search and list the directory.
bool MaySearch(const SessionRecord& s) { return (s.rights[0] & kDirectoryRight) || Administrator(s); }

// The directory's kinds a search lists: users, conferences, lists and gateways, or the privilege
// groups; hidden entries for administrators only.
std::uint32_t SearchFlags(const SessionRecord& s, bool groups) {
    std::uint32_t flags = groups ? directory::kODFlagKind11
                                 : directory::kODFlagKind1 | directory::kODFlagKind5 | directory::kODFlagKind4 |
                                       directory::kODFlagKind2 | directory::kODFlagKind3_12_13;
    return Administrator(s) ? flags | directory::kODFlagHidden : flags;
}

// Requests 30 and 59.
Result DirectorySearch(int code, const std::uint8_t* body) {
    SessionRecord& s = *currentSession;
    BodyReader in(body);
    std::vector<Hit> hits;
    Result r = 0;
    std::uint32_t every = 0;
    if (!MaySearch(s)) {
        r = 1030;
    } else if (code == 59) {
        UsersOnline(&hits);
    } else {
        PString query = {0};
        in.HostText(wire::kSearchQuery, 42, query);
        // "name,extra": the extra text goes with the gateways and routes found.
        PString extra = {0};
        SplitQuery(query, extra);
        std::uint32_t flags = SearchFlags(s, false);
        if (std::uint16_t(in.Word(wire::kSearchMode)) & wire::kSearchAddressBook) {
            r = SearchWithAddressBook(s, query, flags, &hits, extra);
        } else {
            r = SearchDirectory(query, flags, &hits, extra);
            if (extra[0] == 0) every = EveryNameFlags(query, flags);
        }
        if (r == 0) StatCount(s, kernel::kStatDirSearches);
    }
    OCB* ocb = nullptr;
    if (r == 0) r = OpenList(kObjDirList, std::move(hits), &ocb, every);
    SessionLog& log = SessionLog::Server();
    int event = code == 59 ? kLogWhosOnline : kLogDirectory;
    if (log.Wants(event)) log.Write(event, "%d", int(r));
    return ReplyOpened(code, r, ocb, 0);
}

// Request 41.
Result DirectoryList(const std::uint8_t* body) {
    SessionRecord& s = *currentSession;
    BodyReader in(body);
    std::vector<Hit> hits;
    Result r = 1030;
    const std::uint16_t mask = std::uint16_t(in.Word(wire::kDirListKinds));
    const int group = in.Word(wire::kDirListGroup);
    std::uint32_t every = 0;
    if (MaySearch(s)) {
        PString query = {0};
        in.HostText(wire::kDirListQuery, 42, query);
        // A group filter reads the entries' group lists, which come with their extended texts.
        std::uint32_t flags = SearchFlags(s, in.Byte(wire::kDirListForm) == 1);
        if (mask != 0 && !(mask & wire::kDirAnyGroup) && group >= 0) flags |= directory::kODFlagExtended;
        r = SearchDirectory(query, flags, &hits);
        std::erase_if(hits, [&](const Hit& h) { return !DirListEntryPasses(h.kind, h.groups, mask, group); });
        every = EveryNameFlags(query, flags);
    }
    std::uint32_t count = std::uint32_t(hits.size());
    OCB* ocb = nullptr;
    if (r == 0) r = OpenList(kObjUserList, std::move(hits), &ocb, every);
    if (r == 0) {
        gLists[ocb].kindMask = mask;
        gLists[ocb].group = group;
    }
    if (r == 0 && (in.Byte(wire::kDirListOptions) & wire::kDirListSecondForm)) gLists[ocb].dataType = wire::kDirectoryEntry2;
    return ReplyOpened(41, r, ocb, r == 0 ? count : 0);
}

}  // namespace

bool DirListEntryPasses(int kind, const std::uint8_t* groups, std::uint16_t mask, int group) {
    if (mask == 0) return true;
    std::uint16_t bit = wire::kDirKindOther;
    switch (kind) {
        case directory::kODKindUser: bit = wire::kDirKindUser; break;
        case directory::kODKindConference: bit = wire::kDirKindConference; break;
        case directory::kODKindGateway: case directory::kODKindRoute: bit = wire::kDirKindGateway; break;
        case directory::kODKindTelecom: bit = wire::kDirKindTelecom; break;
        case directory::kODKindRemoteName: bit = wire::kDirKindRemote; break;
        default: break;
    }
    if (!(mask & bit)) return false;
    if ((mask & wire::kDirAnyGroup) || group < 0) return true;
    const int n = std::min<int>(groups[0], directory::kODAttrMax);
    for (int i = 1; i <= n; ++i)
        if (groups[i] == group) return true;
    return false;
}

Result OpenDirectoryEntry(const directory::ODEntry& entry, OCB** ocb) {
    return OpenList(kObjUserList, std::vector<Hit>{HitOf(entry)}, ocb);
}

namespace {

// Request 55: the access list of a container item, as an object of type 11.
Result OpenAccessList(const std::uint8_t* body) {
    SessionRecord& s = *currentSession;
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    std::int16_t index = in.Word(2);
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* parent = nullptr;
    OCB* ocb = nullptr;
    Result r = ResolveItemRef(objId, index, &spec, &parent, &item);
    if (r == 0 && !HasItemRecords(spec.kind)) r = 1014;
    std::uint8_t reply[kBodySize] = {};
    // An item that cannot be had is the request's own answer.
    if (r != 0) {
        Put16(reply, r);
        Put16(reply + 2, objId);
        Put16(reply + 4, index);
        return SendReplyLength(LinkOf(s), 55, 6, reply);
    }
    // The session has this list open already: the open one is named, and no second one made.
    if (kernel::OFR* open = kernel::FindOFR(spec, 0))
        for (void* head : {s.openList, s.sendQueue})
            for (OCB* o = static_cast<OCB*>(head); o; o = o->next)
                if (o->objType == kObjAccessList && o->ofr == open) {
                    Put16(reply, 1702);
                    Put16(reply + 2, o->objID);
                    Put16(reply + 4, std::int16_t(o->itemIndex));
                    return SendReplyLength(LinkOf(s), 62, 6, reply);
                }
    r = kernel::ObjOpen(spec, &ocb, 3, 0, 0, parent);
    if (r == 0) {
        GrantContainerRights(s, *ocb, parent);
        // Only the container's owner and administrators see and change who may use it.
        if (!(ocb->rights[0] & kernel::kRightCreate) && !Administrator(s)) r = 1030;
    }
    // One session at a time changes a list: the others read it (told 1084 when they can hear it).
    bool notWriter = false;
    if (r == 0) directory::OCBClaimWriter(*ocb, ocb->ofr->writer, int(s.clientVersion), &notWriter);
    if (r == 0) {
        ocb->objType = kObjAccessList;
        ocb->parentOfr = parent->ofr;
        ++parent->ofr->refs;
        ocb->itemIndex = index;
        std::memcpy(ocb->name, item.name, sizeof ocb->name);
        // The container's settings go out first, as the list's form.
        r = directory::PutAFSHeaderFields(*ocb);
        if (r == 0) r = QueueNewOCB(*ocb);
    }
    if (r != 0) {
        if (ocb) kernel::CloseObj(ocb, ocb->list, 0, 0);
        Put16(reply, r);
        Put16(reply + 6, index);
        return SendReplyLength(LinkOf(s), 7, kOpenReplySize, reply);
    }
    SessionLog& log = SessionLog::Server();
    if (log.Wants(kLogPermissions)) log.Write(kLogPermissions, "%#s,%s", item.name, "open");
    StatCount(s, kernel::kStatOpens);
    if (notWriter) Put16(reply, 1084);
    reply[2] = std::uint8_t(kObjAccessList);
    Put16(reply + 4, ocb->objID);
    Put16(reply + 6, index);
    Put32(reply + 30, ocb->rightsWord);
    return SendReplyLength(LinkOf(s), 7, kOpenReplySize, reply);
}

Result SendNameEntryAt(OCB& ocb, const ListState& st, std::int32_t n, bool* done);

Result SendNameEntry(OCB& ocb, const ListState& st, bool* done) {
    return SendNameEntryAt(ocb, st, ocb.blockCounter++, done);
}

Result SendNameEntryAt(OCB& ocb, const ListState& st, std::int32_t n, bool* done) {
    std::uint8_t body[kBodySize] = {};
    Put16(body, ocb.objID);
    Put16(body + 2, wire::kNameEntry);
    Put16(body + 4, n + 1);
    Put16(body + 6, 0);
    int length = wire::kNameEntryName + 1;
    if (st.hits.empty()) {
        body[wire::kNameEntryFlags] = 0;
        *done = true;
    } else {
        const Hit& h = st.hits[std::size_t(n)];
        bool last = n + 1 >= std::int32_t(st.hits.size());
        body[wire::kNameEntryFlags] = NameEntryFlags(last ? 1 : 2, h.sessionState, currentSession->clientVersion);
        body[wire::kNameEntryKind] = h.kind;
        PutWireText(body + wire::kNameEntryName, h.name, wire::kNameEntryNameMax);
        length += body[wire::kNameEntryName];
        *done = last;
    }
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Sending name %#s\n", body + wire::kNameEntryName);
    return SendUnmapped(kReplyData, body, length);
}

Result SendDirectoryEntryAt(const OCB& ocb, const ListState& st, std::int32_t n) {
    const Hit& h = st.hits[std::size_t(n)];
    std::uint8_t body[kBodySize] = {};
    Put16(body, ocb.objID);
    Put16(body + 2, st.dataType);
    Put16(body + 4, n);
    Put16(body + 6, 0);
    Put16(body + wire::kDirEntryKind, h.kind);
    Put32(body + wire::kDirEntryId, h.id);
    PutWireText(body + wire::kDirEntryUserId, h.userId, 15);
    PutWireText(body + wire::kDirEntryLast, h.last, 20);
    PutWireText(body + wire::kDirEntryFirst, h.first, 20);
    PutWireText(body + wire::kDirEntryInitials, h.initials, 3);
    return SendUnmapped(kReplyData, body, wire::kDirEntrySize);
}

Result SendDirectoryEntry(OCB& ocb, const ListState& st, bool* done) {
    if (ocb.blockCounter >= std::int32_t(st.hits.size())) {
        *done = true;
        return 0;
    }
    const std::int32_t n = ocb.blockCounter++;
    *done = ocb.blockCounter >= std::int32_t(st.hits.size());
    return SendDirectoryEntryAt(ocb, st, n);
}

// Hit n of a list sent whole, sent again (it changed) or for the first time (it joined the
// list), at its own index.
Result ResendHit(OCB& ocb, const ListState& st, std::int32_t n) {
    bool ignored = false;
    if (ocb.objType == kObjDirList) return SendNameEntryAt(ocb, st, n, &ignored);
    return SendDirectoryEntryAt(ocb, st, n);
}

// The status byte of a session in the list.
// The status byte of the console's entry in the session list.
constexpr std::uint8_t kConsoleStatus = 0;

std::uint8_t SessionStatus(const SessionRecord& s) {
    if (s.lineKind == kernel::kLineNetwork) {
        switch (s.protocol) {
            case 1: return 3;
            case 5: return 5;
            case 8: return 6;
            case 15: return 2;
            default: break;
        }
    }
    if (s.connType == 3) return 4;
    return s.gateway ? 2 : 1;
}

// The server's console, listed after the last session: status 0, logged in, numbered one past
// the last session, under the administrator's name (its operator works as the administrator).
Result SendConsoleEntry(OCB& ocb, std::int32_t index) {
    std::uint8_t body[kBodySize] = {};
    Put16(body, ocb.objID);
    Put16(body + 2, wire::kSessionList);
    Put16(body + 4, index);
    Put16(body + 6, 0);
    body[8] = kConsoleStatus;
    body[9] = std::uint8_t(kernel::kSessLoggedIn);
    Put16(body + 10, std::int16_t(kernel::sessionCount));
    body[16] = 0x40;
    const unsigned char* name = kernel::AdministratorName();
    PutWireText(body + 18, name, 23);
    PutWireText(body + 42, name, 15);
    return SendUnmapped(kReplyData, body, wire::kSessionObjectCount + 1);
}

Result SendSessionEntry(OCB& ocb, bool* done) {
    const int count = kernel::sessionCount;
    std::int32_t i = ocb.blockCounter;
    const SessionRecord* s = nullptr;
    while (i < count && !(s = kernel::SessionAt(i).record)) ++i;
    if (!s) {
        // Past the last session: the console counts as one more.
        *done = true;
        ocb.blockCounter = i + 1;
        return i == count ? SendConsoleEntry(ocb, i) : 0;
    }
    std::uint8_t body[kBodySize] = {};
    Put16(body, ocb.objID);
    Put16(body + 2, wire::kSessionList);
    Put16(body + 4, i);
    Put16(body + 6, 0);
    body[8] = SessionStatus(*s);
    body[9] = std::uint8_t(s->state);
    Put16(body + 10, s->number);
    std::uint8_t flags = 0;
    if (s->state >= kernel::kSessConnected) flags |= 0x40;
    if (s->state >= kernel::kSessLogoutWarn) flags |= 0x20;
    if (s->lineKind != kernel::kLineNetwork) flags |= 0x10;
    // The field mode the session logged in with: 3 and 2 each have a bit, and the mode stands
    // in the next byte's bits 3 to 7.
    if (s->fieldMode == 3) flags |= 0x08;
    if (s->fieldMode == 2) flags |= 0x80;
    body[16] = flags;
    body[17] = std::uint8_t(s->fieldMode << 3);
    const bool in = s->state >= kernel::kSessLoggedIn;
    if (in) {
        PutWireText(body + 18, s->userName, 23);
        PutWireText(body + 42, s->userName, 15);
        const OCB* first = static_cast<const OCB*>(s->openList);
        int objects = 0;
        for (void* head : {s->sendQueue, s->openList})
            for (const OCB* o = static_cast<const OCB*>(head); o && objects < 24; o = o->next) {
                if (!first) first = o;
                bool own = o == s->mailboxOCB;
                body[wire::kSessionObjectCount + 1 + objects++] = own ? 152 : std::uint8_t(o->objType | 0x80);
            }
        body[wire::kSessionObjectCount] = std::uint8_t(objects);
        if (first) {
            PutWireText(body + wire::kSessionObjectName, first->name, 31);
            // the first open object's number beside its name
            Put16(body + 14, first->objID);
        }
    } else if (s->loginFailures > 0) {
        // A line whose caller has not logged in yet says how often it tried.
        char tries[16];
        const int n = std::snprintf(tries, sizeof tries, "%d tries", int(s->loginFailures));
        body[42] = std::uint8_t(std::clamp(n, 0, 15));
        std::memcpy(body + 43, tries, body[42]);
    }
    ocb.blockCounter = i + 1;
    return SendUnmapped(kReplyData, body, wire::kSessionObjectCount + 1 + body[wire::kSessionObjectCount]);
}

// The form's fields (data type 20), the access records (replies 29), then the back links
// (replies 30). The phase is kept in the data offset, the position in the block counter.
enum : std::int32_t { kAccessPhaseFields = 0, kAccessPhaseRecords = 1, kAccessPhaseLinks = 2 };

Result SendAccessStep(OCB& ocb, bool* done) {
    int finished = 0;
    std::int32_t index = ocb.blockCounter;
    if (ocb.dataOffset == kAccessPhaseFields) {
        bool fieldsDone = false;
        Result r = SendMapFields(ocb, ocb.privateSM, &index, &fieldsDone);
        ocb.blockCounter = index;
        if (r == 0 && fieldsDone) {
            ocb.dataOffset = kAccessPhaseRecords;
            ocb.blockCounter = 0;
        }
        return r;
    }
    if (ocb.dataOffset == kAccessPhaseRecords) {
        Result r = kernel::SendACLRec(ocb, &index, &finished);
        ocb.blockCounter = index;
        if (r == 0 && finished) {
            ocb.dataOffset = kAccessPhaseLinks;
            ocb.blockCounter = 0;
        }
        return r;
    }
    Result r = kernel::SendBackLinkRec(ocb, &index, &finished);
    ocb.blockCounter = index;
    *done = finished != 0;
    return r;
}

// Who may use the container is changed with its change right (the owner of a mailbox, an
// administrator, one whom its access list gives the right), through the list's writer: the
// writer claim took the write bits from every other open of the list.
bool MayChangeAccessList(const OCB& ocb) { return (ocb.rights[0] & kRightChange) != 0; }

OCB* AccessListOf(std::int32_t objId) {
    OCB* ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    return ocb && ocb->objType == kObjAccessList ? ocb : nullptr;
}

Result ReplyEntry(int code, Result r, std::int16_t objId, std::int32_t index) {
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, objId);
    Put16(reply + 4, std::int16_t(index));
    return SendReplyLength(LinkOf(*currentSession), code, 6, reply);
}

// The entry at the index (at 4) keeps its user or group and takes the rights word at 8: 0,
// 1020 for an index past the last entry, or the list's code.
Result ChangeAccessRights(OCB& ocb, const std::uint8_t* body) {
    BodyReader in(body);
    std::int32_t index = in.Word(4);
    if (index < 0) return 1020;
    directory::ACLEntry entry{};
    if (Result r = directory::InsertACLEntry(ocb.ofr, &index, &entry, directory::kEntryRead)) return r;
    entry.rights = std::uint32_t(in.Long(kAccessUpdateRights));
    return directory::InsertACLEntry(ocb.ofr, &index, &entry, directory::kEntryReplace);
}

// Kind 18: the entry at the index (at 4) names someone else, as the access records tell it: the
// entry's flags byte at 6 (bit 0 a privilege group; the purged mark the server sets goes), the
// group's index at 7, the user's id at 8 (0 for a group). Its rights stay. 0; 1020 for an index
// past the last entry or other flag bits; 1003 for a user the directory does not know or a group
// that does not exist; the list's code.
Result ChangeAccessOwner(OCB& ocb, const std::uint8_t* body) {
    BodyReader in(body);
    std::int32_t index = in.Word(4);
    const std::uint8_t flags = body[kAccessOwnerFlags], group = body[kAccessOwnerFlags + 1];
    const std::uint32_t id = std::uint32_t(in.Long(kAccessUpdateRights));
    if (index < 0 || (flags & ~directory::kACLGroup)) return 1020;
    directory::ACLEntry entry{};
    if (Result r = directory::InsertACLEntry(ocb.ofr, &index, &entry, directory::kEntryRead)) return r;
    if (flags & directory::kACLGroup) {
        if (!directory::PrivGroupAt(group)) return 1003;
        entry.userId = 0;
    } else {
        std::uint8_t kind = 0;
        PString name = {0};
        if (DirectoryUser(id, &kind, name) != 1 || !directory::ODIsUserKind(kind)) return 1003;
        entry.userId = id;
    }
    entry.flags = flags;
    entry.groupIndex = flags & directory::kACLGroup ? group : 0;
    return directory::InsertACLEntry(ocb.ofr, &index, &entry, directory::kEntryReplace);
}

}  // namespace

int UserSessionState(std::uint32_t userId) {
    if (userId == 0) return kUserOffline;
    for (int i = 0; i < kernel::sessionCount; ++i) {
        const SessionRecord* s = kernel::SessionAt(i).record;
        if (s && s->state >= kernel::kSessLoggedIn && s->userId == userId && !s->autoRegister)
            return s->mailOnly ? kUserMailOnly : kUserOnline;
    }
    return kUserOffline;
}

std::uint8_t NameEntryFlags(int hitState, int sessionState, std::uint32_t clientVersion) {
    std::uint8_t flags = std::uint8_t(hitState & wire::kNameEntryStateMask);
    if (clientVersion >= 1487) {
        if (sessionState != kUserOffline) flags |= wire::kNameEntryOnline;
        if (sessionState == kUserMailOnly) flags |= kNameEntryMailOnly;
    }
    return flags;
}

void NameEntryText(int kind, ConstStringPtr name, ConstStringPtr extra, StringPtr out) {
    CopyP(out, name, wire::kNameEntryNameMax);
    if (!extra || extra[0] == 0 || (kind != directory::kODKindGateway && kind != directory::kODKindRoute)) return;
    PString joined = {0};
    CopyP(joined, name, wire::kNameEntryNameMax);
    AppendCommaName(extra, joined, false);
    CopyP(out, joined, wire::kNameEntryNameMax);
}

int DirectoryUser(std::uint32_t userId, std::uint8_t* kind, StringPtr name) {
    if (!directory::ODIsOpen()) return -1;
    directory::ODEntry e{};
    int status = 0;
    if (directory::ODFindByUserID(userId, &status, &e, 0) != 0) return -1;
    if (status == 0) return 0;
    *kind = e.kind;
    CopyP(name, e.userId, 23);
    return 1;
}

Result GetDirListEntry(std::int32_t objId, std::int32_t n, directory::NameID* entry, OCB** out) {
    if (out) *out = nullptr;
    OCB* ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    if (!ocb) return 1005;
    if (ocb->objType != kObjDirList && ocb->objType != kObjUserList) return 1014;
    const ListState* st = StateOf(*ocb);
    // A search list numbers its entries from 1, a directory list from 0.
    const std::int32_t at = ocb->objType == kObjUserList ? n : n - 1;
    if (!st || at < 0 || at >= std::int32_t(st->hits.size())) return 1020;
    const Hit& h = st->hits[std::size_t(at)];
    *entry = directory::NameID{};
    CopyP(entry->name, h.name, wire::kNameEntryNameMax);
    entry->number = h.volume;
    entry->id = h.id;
    entry->kind = h.kind;
    if (out) *out = ocb;
    return 0;
}

bool IsListType(int type) {
    return type == kObjDirList || type == kObjUserList || type == kObjAccessList || type == kObjSessionList;
}

Result SessListRequest(int code, const std::uint8_t* body) {
    if (!currentSession) return comm::kLinkFailed;
    switch (code) {
        case 30:
        case 59:
            return DirectorySearch(code, body);
        case 41:
            return DirectoryList(body);
        case 55:
            return OpenAccessList(body);
        case 15:
            return SessMoveItem(body);
        case 29:
            return SessSubscribe(body);
        default:
            return SendResultReply(code, 1001);
    }
}

Result OpenSessionList(OCB** ocb) {
    *ocb = nullptr;
    if (!currentSession || !Administrator(*currentSession)) return 1030;
    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.fileNumber = 1;
    kernel::SetObjSpecName(spec, "SysInfo");
    spec.kind = kObjSessionList;
    return kernel::ObjOpen(spec, ocb, 3, 1, 0);
}

Result SendListStep(OCB& ocb, bool* done) {
    *done = false;
    switch (ocb.objType) {
        case kObjSessionList: {
            Result r = SendSessionEntry(ocb, done);
            if (*done) SetOCBRefresh(ocb, kSessionListRefresh);
            return r;
        }
        case kObjAccessList:
            return SendAccessStep(ocb, done);
        default:
            break;
    }
    const ListState* st = StateOf(ocb);
    if (!st) {
        *done = true;
        return 0;
    }
    if (ocb.objType == kObjDirList) {
        Result r = SendNameEntry(ocb, *st, done);
        if (*done && kernel::DebugLevel() >= 5) kernel::DBPrint("OD Retrieval done (%d)\n", int(r));
        return r;
    }
    return SendDirectoryEntry(ocb, *st, done);
}

bool IsAccessListTarget(std::int32_t objId) { return AccessListOf(objId) != nullptr; }

Result SessAccessInsert(const std::uint8_t* body) {
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    std::int16_t dataType = in.Word(2);
    std::int32_t index = in.Word(4);
    OCB* ocb = AccessListOf(objId);
    if (!ocb) return ReplyEntry(10, 1005, objId, index);
    if (dataType != wire::kAccessEntry) return ReplyEntry(10, 1017, objId, index);
    if (!MayChangeAccessList(*ocb)) return ReplyEntry(10, 1030, objId, index);
    PString name = {0};
    in.HostText(wire::kAccessInsertName, 24, name);
    directory::ODEntry e{};
    int status = 0;
    Result r = directory::ODIsOpen() ? directory::ODFindByName(name, &status, &e, 0) : 1019;
    // A name of a user, or of a privilege group, whose members the entry then names.
    const int group = r == 0 && status == 1 && e.kind == directory::kODKindGroup ? directory::FindPrivGroup(name) : -1;
    if (r == 0 && (status != 1 || (!directory::ODIsUserKind(e.kind) && group < 0))) r = 1003;
    if (r == 0) {
        directory::ACLEntry entry{};
        entry.userId = e.cid;
        if (group >= 0) {
            entry.flags = directory::kACLGroup;
            entry.groupIndex = std::uint8_t(group);
        }
        entry.rights = std::uint32_t(in.Long(wire::kAccessInsertRights));
        index = std::max<std::int32_t>(index, 0);
        r = directory::InsertACLEntry(ocb->ofr, &index, &entry, directory::kEntryInsert);
    }
    return ReplyEntry(10, r, objId, index);
}

Result SessAccessUpdate(OCB& ocb, int kind, const std::uint8_t* body) {
    if (!MayChangeAccessList(ocb)) return 1030;
    if (kind == wire::kAccessEntry) return ChangeAccessRights(ocb, body);
    if (kind == kAccessOwnerKind) return ChangeAccessOwner(ocb, body);
    if (kind < kFirstFormField || kind >= kLastFormField) return 1017;
    BodyReader in(body);
    const std::int32_t n = std::uint16_t(in.Word(8));
    // The value lies in the request from 10: what the request cannot hold was not sent.
    if (n > kFormFieldMax || 10 + n > kBodySize) return 1020;
    if (!kernel::smLoaded(ocb.privateSM)) return 1008;
    std::int32_t run = std::int32_t(ocb.privateSM.length);
    if (Result r = kernel::smEdit(&ocb.privateSM, 0, &run, std::uint16_t(kind), 0, n, 0, false, body + 10)) return r;
    ocb.fieldsChanged = true;
    return 0;
}

Result SessAccessDelete(const std::uint8_t* body) {
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    std::int32_t index = in.Word(4);
    OCB* ocb = AccessListOf(objId);
    Result r = 0;
    if (!ocb) {
        r = 1005;
    } else if (std::uint16_t(in.Word(2)) != wire::kAccessEntry && std::uint16_t(in.Word(2)) != wire::kBackLinkEntry) {
        r = 1017;
    } else if (!MayChangeAccessList(*ocb)) {
        r = 1030;
    } else if (std::uint16_t(in.Word(2)) == wire::kBackLinkEntry) {
        // A back link is checked: one whose link is gone goes too.
        r = directory::CheckBackLink(ocb->ofr->spec, index);
    } else {
        directory::ACLEntry entry{};
        r = directory::InsertACLEntry(ocb->ofr, &index, &entry, directory::kEntryDelete);
    }
    return ReplyEntry(11, r, objId, index);
}


void TellDirectoryChange(std::uint32_t id, bool created) {
    std::uint8_t data[5];
    std::memcpy(data, &id, 4);
    data[4] = created ? 1 : 0;
    for (int i = 0; i < kernel::sessionCount; ++i) {
        SessionRecord* s = kernel::SessionAt(i).record;
        if (s && s->state >= kernel::kSessLoggedIn && !s->autoRegister)
            QueueControl(*s, kNoticeDirectoryEntry, data, sizeof data);
    }
}

void RunDirectoryNotice(const std::uint8_t* data, std::size_t size) {
    SessionRecord* s = currentSession;
    if (!s || size < 5 || !directory::ODIsOpen()) return;
    std::uint32_t id = 0;
    std::memcpy(&id, data, 4);
    const bool created = data[4] != 0;
    directory::ODEntry e{};
    int status = 0;
    if (directory::ODFindByUserID(id, &status, &e, directory::kODFlagExtended) != 0 || status == 0) return;
    // The session's own user: it takes the entry as it is now.
    if (s->userId == id) RefreshSessionDirEntry(*s, e.userId);
    DropStaleLists();
    for (auto& [key, st] : gLists) {
        if (st.session != s) continue;
        OCB& ocb = *const_cast<OCB*>(key);
        if (ocb.objType != kObjDirList && ocb.objType != kObjUserList) continue;
        auto it = std::find_if(st.hits.begin(), st.hits.end(), [&](const Hit& h) { return h.id == id; });
        // A list still being sent sends what it holds as it goes; the client takes an entry
        // sent again only from a list it has whole.
        const bool sentWhole = ocb.blockCounter >= std::int32_t(st.hits.size());
        Result r = 0;
        if (it != st.hits.end()) {
            // An entry the list shows is shown as it is now, at its place.
            *it = HitOf(e);
            if (sentWhole) r = ResendHit(ocb, st, std::int32_t(it - st.hits.begin()));
        } else if (created && st.everyName && int(st.hits.size()) < kListLimit &&
                   (directory::ODKindMask(st.everyName) & (e.kind < 16 ? 1u << e.kind : 0)) &&
                   (!(e.flags & directory::kODHidden) || (st.everyName & directory::kODFlagHidden)) &&
                   (ocb.objType != kObjUserList || DirListEntryPasses(e.kind, HitOf(e).groups, st.kindMask, st.group))) {
            // A list of the whole directory takes a new entry at its end.
            const std::int32_t n = std::int32_t(st.hits.size());
            st.hits.push_back(HitOf(e));
            if (sentWhole) {
                r = ResendHit(ocb, st, n);
                ocb.blockCounter = std::max(ocb.blockCounter, n + 1);
            }
        }
        if (r) kernel::ErrorLog("Sending a directory change", r);
    }
}

}  // namespace tw::sessions
