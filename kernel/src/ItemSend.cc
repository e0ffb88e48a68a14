// Sending item, access-list and back-link records to the current session's client.
#include "tw/kernel/ItemSend.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "tw/kernel/Locks.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

namespace {

// Used while nothing is installed, so Replies() has an object to return even when gReplies is
// null.
SessionReplies gStandIn;
SessionReplies* gReplies = nullptr;

// Entry n lies at 966 + 16 * n in the object, so entry 2 starts at 998.
constexpr std::uint32_t kACLStart = 966;  // the access list follows the DirHeader
constexpr std::uint32_t kACLEntrySize = 16;
constexpr std::uint8_t kACLGroup = 0x01;
constexpr std::uint8_t kACLPurged = 0x02;
// The object begins with a 32-bit entry count, and entry n lies at 64 + 12 * n, so entry 3 starts
// at 100.
constexpr std::uint32_t kBackLinkHeader = 64;
constexpr std::uint32_t kBackLinkEntrySize = 12;
constexpr std::uint8_t kKindUser = 1;
constexpr std::uint8_t kKindGroup = 11;
constexpr std::int16_t kObjBackLink = 18;
constexpr std::uint8_t kStatusReserved = 7;

// Read from and written back to the object as raw bytes, so the field order and packing are the
// stored format and must not change.
struct TW_PACKED ACLEntry {
    std::uint32_t userId;
    std::uint32_t rights;
    std::uint8_t reserved8[4];
    std::uint8_t flags;  // kACLGroup, kACLPurged
    std::uint8_t group;
    std::uint8_t reserved14[2];
};
TW_ASSERT_SIZE(ACLEntry, 16);

// Packing matters here: itemIndex sits at offset 6, where normal alignment would move it to 8 and
// break the stored 12-byte layout.
struct TW_PACKED BackLinkEntry {
    std::uint32_t id;
    std::uint16_t id2;
    std::uint32_t itemIndex;
    std::uint8_t reserved[2];
};
TW_ASSERT_SIZE(BackLinkEntry, 12);

// The back-link objects open for a list being sent, by the OCB whose list it is.
std::map<const OCB*, OCB*> gBackLinks;

// Copies a Pascal string cut to max characters. The field needs max + 1 bytes, and bytes past the
// name keep their old content.
void SetName(std::uint8_t* field, std::size_t max, ConstStringPtr name) {
    std::size_t n = std::min<std::size_t>(name[0], max);
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, name + 1, n);
}

bool IsContainerList(const OCB& ocb) {
    return ocb.objType == kObjExternalFolder || ocb.ofr->spec.volume == kVolumeListA ||
           ocb.ofr->spec.volume == kVolumeListB;
}

// A list record's reply for entry index of the object, naming id with its value.
ListRecMessage ListRec(const OCB& ocb, std::int32_t index, std::uint32_t id, std::uint32_t value) {
    // Zeroed first, so the fields a caller leaves alone, such as id2 in an access-list reply, go
    // out as zero.
    ListRecMessage m{};
    m.objNumber = ocb.objID;
    m.index = std::uint16_t(index);
    m.id = id;
    m.value = value;
    return m;
}

// Does nothing when no back-link object is held for ocb, so it can be called on any exit path.
void CloseBackLinks(const OCB& ocb) {
    auto it = gBackLinks.find(&ocb);
    if (it == gBackLinks.end()) return;
    // Out of the table before its close, which forgets it too.
    OCB* links = it->second;
    gBackLinks.erase(it);
    CloseObj(links, kUnlinkOpenList, 0, 0);
}

}  // namespace

SessionReplies& Replies() { return gReplies ? *gReplies : gStandIn; }

SessionReplies* SetSessionReplies(SessionReplies* replies) {
    SessionReplies* old = gReplies;
    gReplies = replies;
    return old;
}

// Replaces kinds the client is not to receive. A client of version 1800 gets kObjFormDoc unchanged
// but sees kObjDocument as kObjText. Callers pass 0 when there is no session, which selects both
// older kinds.
std::uint8_t WireKindFor(std::uint8_t kind, std::uint32_t version) {
    if (kind == kObjExternalFolder) return kObjFolder;
    if (kind == kObjFormDoc && version < 1700) return kObjForm;
    if (kind == kObjDocument && version < 1915) return kObjText;
    if (kind == kObjFile35) return kObjFile;
    return kind;
}

// Sends one item record under the list number given by the caller. A result of 0 also covers a
// hidden item and one dropped by DropItem, so it does not prove that a reply went out.
Result SendItemRecs(std::uint16_t objNumber, std::int32_t index, OCB& object, bool unread) {
    const ItemRec& rec = object.itemRec;
    if (rec.flags & kItemHiddenMask) {
        if (DebugLevel() >= 4) ConsolePrintf("Skip item   %#s\n", rec.name);
        return 0;
    }
    ItemRecMessage m{};
    m.objNumber = objNumber;
    m.code = 1;
    m.index = std::uint16_t(index);
    ItemRecToWire(rec, m.wire);
    m.wire.kind = WireKindFor(rec.kind, currentSession ? currentSession->clientVersion : 0);
    // Tests the stored kind, not the wire kind: an external folder is sent as kObjFolder but gets
    // no status here.
    if (rec.kind == kObjFolder) {
        // A folder's status; a top folder of the reserved name shows as reserved.
        m.status = std::uint8_t(rec.value142);
        if (!object.parentOfr && IsReservedName(rec.name)) m.status = kStatusReserved;
    }
    if (Replies().DropItem(object, m.wire)) return 0;
    // The bit is set or cleared explicitly, so the caller's argument overrides whatever
    // ItemRecToWire put there. FillWireFlags runs after this has been settled.
    if (unread)
        m.wire.flags |= kWireUnread;
    else
        m.wire.flags &= std::uint16_t(~kWireUnread);
    Replies().FillWireFlags(rec, m.wire);
    if (DebugLevel() >= 4) ConsolePrintf("Sending itemrec for %#s %d\n", rec.name, (rec.kind & 0x04) ? 1 : 0);
    return Replies().SendReply(kReplyItemRec, &m, sizeof m);
}

// Rereads the object's record from its parent and sends it, refreshing ocb.itemRec on the way. An
// object without a parent file or with a negative index has no such record and gets 1020.
Result SendCurrentItemRec(OCB& ocb) {
    if (!ocb.parentOfr || ocb.itemIndex < 0) return 1020;
    std::uint32_t offset = 0;
    if (Result rc = ReadItemRec(*ocb.parentOfr, ocb.itemIndex, &offset, ocb.itemRec)) return rc;
    // Has to follow the read, which has just overwritten ocb.itemRec.
    if (ocb.ofr && ObjTypeHas(ocb.objType, kTypeInMemory)) GetToName(ocb, ocb.itemRec);
    ItemRecMessage m{};
    m.objNumber = ocb.objID;
    m.code = kReplyCurrentItem;
    m.index = std::uint16_t(ocb.itemIndex);
    ItemRecToWire(ocb.itemRec, m.wire);
    m.wire.kind = WireKindFor(ocb.itemRec.kind, currentSession ? currentSession->clientVersion : 0);
    return Replies().SendReply(kReplyCurrentItem, &m, sizeof m);
}

// Sends one access-list entry per call, with *index as the caller's cursor. The caller repeats the
// call until *done is 1 or an error comes back. A locked list returns 0 with the cursor unmoved
// and *done at 0, which means call again.
Result SendACLRec(OCB& ocb, std::int32_t* index, int* done) {
    *done = 0;
    OFR* ofr = ocb.ofr;
    if (!ofr) return 4104;
    if (ofr->lock) return 0;  // another task is changing the list: try again later
    if (*index < 0) *index = 0;
    // Covers an empty list as well as a cursor already past the end: the list is finished and no
    // reply is sent.
    if (*index >= ofr->aclCount) {
        *done = 1;
        return 0;
    }
    const std::int32_t at = std::int32_t(kACLStart + kACLEntrySize * std::uint32_t(*index));
    ACLEntry e{};
    if (Result rc = ObjReadAt(ofr, at, sizeof e, &e)) return rc;
    ListRecMessage m = ListRec(ocb, *index, e.userId, e.rights);
    m.flags = e.flags;
    PString name = {0};
    if (e.flags & kACLGroup) {
        m.kind = kKindGroup;
        Replies().GroupName(e.group, name);
    } else {
        std::uint8_t kind = kKindUser;
        // A result of 0 means the user does not exist and 1 means the returned kind can be used.
        // Any other result leaves the entry untouched and sends it as a plain user.
        int known = Replies().LookupUser(e.userId, &kind, name);
        if (known == 0) {
            // The user is gone: the entry is marked purged and shown without a name.
            e.flags |= kACLPurged;
            m.flags = e.flags;
            name[0] = 0;
            // A failed write is just logged. The client still gets this entry with the purged flag
            // set.
            if (Result rc = ObjWriteAt(ofr, at, sizeof e, &e)) ErrorLog("Purge ACLRec", rc);
        }
        m.kind = known == 1 ? kind : kKindUser;
    }
    SetName(m.name, 23, name);
    if (DebugLevel() >= 5) ConsolePrintf("ACL Record: %#s\n", m.name);
    if (Result rc = Replies().SendReply(kReplyACLRec, &m, sizeof m)) return rc;
    // Moves on only after a successful send, so a failed reply leaves the cursor on the same
    // entry. With one entry, the first call sends index 0, sets *index to 1 and reports done.
    ++*index;
    if (*index >= ofr->aclCount) *done = 1;
    return 0;
}

// Sends one back link per call, using the same cursor scheme as SendACLRec. The back-link object
// stays open between calls in gBackLinks, and is closed on the last entry, a read error or a
// failed send.
Result SendBackLinkRec(OCB& ocb, std::int32_t* index, int* done) {
    *done = 0;
    if (!ocb.ofr) return 4104;
    if (ocb.ofr->lock) return 0;
    if (*index <= 0) {
        *index = 0;
        // Starting over at index 0 first closes an object left from an unfinished pass; otherwise
        // the table entry set below would overwrite the last reference to it.
        CloseBackLinks(ocb);
        // A copy of the object's own spec with name and kind replaced, so the open file's spec
        // stays as it was.
        ObjSpec spec = ocb.ofr->spec;
        SetObjSpecName(spec, "BackLink");
        spec.kind = kObjBackLink;
        OCB* links = nullptr;
        Result rc = ObjOpen(spec, &links, 1, 1, 0);
        // This open error is treated as an empty list, while other errors go to the caller.
        if (rc == 4105) {
            *done = 1;
            return 0;
        }
        if (rc != 0) return rc;
        gBackLinks[&ocb] = links;
    }
    auto it = gBackLinks.find(&ocb);
    // The cursor is past the start but no object is held, for instance after ForgetBackLinks, so
    // the list ends here without an error.
    if (it == gBackLinks.end()) {
        *done = 1;
        return 0;
    }
    OFR* ofr = it->second->ofr;
    std::uint32_t count = 0;
    // The count is read again on each call, so a list that has shrunk since the last one ends
    // normally instead of being read past its end.
    Result rc = ObjReadAt(ofr, 0, sizeof count, &count);
    BackLinkEntry e{};
    if (rc == 0 && std::uint32_t(*index) < count)
        rc = ObjReadAt(ofr, std::int32_t(kBackLinkHeader + kBackLinkEntrySize * std::uint32_t(*index)), sizeof e, &e);
    // Reached on a read error or at the end. *done is set just for the end, so the caller can tell
    // the two apart.
    if (rc != 0 || std::uint32_t(*index) >= count) {
        CloseBackLinks(ocb);
        if (rc == 0) *done = 1;
        return rc;
    }
    ListRecMessage m = ListRec(ocb, *index, e.id, e.itemIndex);
    m.id2 = e.id2;
    PString name = {0};
    std::uint8_t kind = kKindUser;
    if (Replies().LookupUser(e.id, &kind, name) != 1) {
        static const unsigned char kUnknown[] = {3, '?', '?', '?'};
        kind = kKindUser;
        std::memcpy(name, kUnknown, sizeof kUnknown);
    }
    m.kind = kind;
    SetName(m.name, 23, name);
    if (DebugLevel() >= 6) ConsolePrintf("BackLink: %#s\n", m.name);
    if ((rc = Replies().SendReply(kReplyBackLink, &m, sizeof m))) {
        CloseBackLinks(ocb);
        return rc;
    }
    ++*index;
    if (std::uint32_t(*index) >= count) {
        CloseBackLinks(ocb);
        *done = 1;
    }
    return 0;
}

// Handles both roles an OCB can have in the table. As the owner of a list, its back-link object is
// closed; as the back-link object itself, its entry is dropped without another close.
void ForgetBackLinks(const OCB& ocb) {
    CloseBackLinks(ocb);
    for (auto it = gBackLinks.begin(); it != gBackLinks.end();)
        it = it->second == &ocb ? gBackLinks.erase(it) : std::next(it);
}

// Loads record n into ocb.itemRec from the place that fits the object: the search result's own
// map, the container list reader or the object's file.
Result ReadOCBItemRec(OCB& ocb, std::int32_t n) {
    if (ocb.objType == kObjSearchResult) {
        // A search result keeps its item records in its own map (a database result has let
        // its file go).
        const std::int64_t at = std::int64_t(n) * kItemRecSize;
        // The offset is computed in 64 bits, so a large n cannot wrap round and pass the length
        // check.
        if (n < 0 || !smLoaded(ocb.privateSM) || at + kItemRecSize > std::int64_t(ocb.privateSM.length)) return 1020;
        return smRead(&ocb.privateSM, std::int32_t(at), kItemRecSize, &ocb.itemRec);
    }
    if (!ocb.ofr) return 4104;
    if (IsContainerList(ocb)) return ReadFolderItemRec(ocb, n, ocb.itemRec);
    std::uint32_t offset = 0;
    return ReadItemRec(*ocb.ofr, n, &offset, ocb.itemRec);
}

// Compares 16-bit numbers, so 65537 finds object 1. The open list is searched before the send
// queue and wins if both hold the number.
OCB* FindSessObject(std::int32_t number) {
    SessionRecord* s = currentSession;
    if (!s) return nullptr;
    const std::uint16_t wanted = std::uint16_t(number);
    for (void* head : {s->openList, s->sendQueue})
        for (OCB* o = static_cast<OCB*>(head); o; o = o->next)
            if (o->objID == wanted) return o;
    return nullptr;
}

}  // namespace tw::kernel
