/*
 * Keeps the fixed-size entry lists stored inside object files and works out the rights a session
 * gets on an open object. Access lists and link lists share one editor, which shifts the bytes
 * behind an entry with MakeHole and then writes back the header with its new count. For rights,
 * SetOCBRights gathers the facts about session, parent and access list, takes the first list entry
 * that fits, and hands them to ComputeOCBRights, which does no I/O. The result goes into the OCB,
 * whose write bits OCBClaimWriter may take away again so that a single OCB writes. Back links are
 * also checked against the desktop they name, and stale ones are deleted.
 */
#include "tw/directory/Rights.h"

#include <cstring>
#include <vector>

#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/SessionRecord.h"

namespace tw::directory {

namespace {

using kernel::OFR;

constexpr Result kErrNoMemory = 1002;
constexpr Result kErrNotFound = 1003;
constexpr Result kErrUnsupported = 1017;
constexpr Result kErrPastEnd = 1020;
constexpr Result kErrLocked = 1021;
constexpr Result kErrDamaged = 1050;
// MakeHole moves a file's tail in pieces of at most this size, so its memory use does not grow
// with the file.
constexpr std::int32_t kMovePiece = 8192;
// The access list starts right behind this header: entry i lies at 966 + 16 * i, so entry 2 is at
// 998.
constexpr std::int32_t kDirHeaderSize = 966;
// An item record's deleted flag (bit 4 of its second flags byte).
constexpr std::uint16_t kItemDeleted = 0x1000;

// A list of fixed-size entries after a header: the access list of a container, the links of a
// back-link object.
struct EntryList {
    std::int32_t headerSize;
    std::int32_t entrySize;
    // The count as stored, and the header bytes to write back after a change.
    std::uint32_t (*count)(OFR& ofr);
    // delta is the signed number of bytes by which the data behind the list has moved. The
    // callback changes memory only; EditList writes the header to the file.
    void (*setCount)(OFR& ofr, std::uint32_t count, std::int32_t delta);
};

std::uint32_t AclCount(OFR& ofr) { return kernel::DirHeaderOf(&ofr).aclCount; }
// The items lie behind the list, so their offset moves with it: +16 for an inserted entry, -16 for
// a deleted one. The sum is made in 64 bits because the offset is unsigned and delta may be
// negative. The OFR's own copies of count and offset must be kept equal to the header.
void AclSetCount(OFR& ofr, std::uint32_t count, std::int32_t delta) {
    kernel::DirHeader& h = kernel::DirHeaderOf(&ofr);
    h.aclCount = std::uint16_t(count);
    h.firstItem = std::uint32_t(std::int64_t(h.firstItem) + delta);
    ofr.aclCount = std::int16_t(count);
    ofr.itemOffset = h.firstItem;
}
// The count is the first four bytes of the header, copied with memcpy so that the buffer needs no
// particular alignment.
std::uint32_t LinkCount(OFR& ofr) {
    std::uint32_t n;
    std::memcpy(&n, ofr.header, 4);
    return n;
}
void LinkSetCount(OFR& ofr, std::uint32_t count, std::int32_t) { std::memcpy(ofr.header, &count, 4); }

const EntryList kAcl{kDirHeaderSize, 16, AclCount, AclSetCount};
const EntryList kLinks{kBackLinkHeader, kBackLinkEntrySize, LinkCount, LinkSetCount};
// Same header and count handling as kLinks; the entry size alone differs, so the two lists must
// not be edited through each other's descriptor.
const EntryList kModelLinks{kBackLinkHeader, std::int32_t(sizeof(ModelLinkEntry)), LinkCount, LinkSetCount};

// The stored count, checked against the file: a count the file cannot hold is damage.
Result CheckedCount(OFR& ofr, const EntryList& list, std::int32_t* count) {
    std::int32_t size = 0;
    if (Result r = kernel::ObjGetFileSize(&ofr, &size)) return r;
    const std::uint32_t n = list.count(ofr);
    // The first test keeps n * entrySize within 32 bits, which the offset sums elsewhere rely on;
    // the second checks that the list ends inside the file. With 16-byte access entries and a file
    // of 1000 bytes, two entries end at 998 and pass, while three would end at 1014 and are
    // damage.
    if (n > std::uint32_t(0x7FFFFFFF / list.entrySize) ||
        std::int64_t(list.headerSize) + std::int64_t(n) * list.entrySize > size)
        return kErrDamaged;
    *count = std::int32_t(n);
    return 0;
}

// One routine for insert, replace, delete and read on the three list kinds. The index is in and
// out: the position really used is written back. Read and replace return from the switch, since
// they leave the count and the header as they are.
Result EditList(OFR* ofr, const EntryList& list, std::int32_t* index, void* entry, int op) {
    if (!ofr || !index || !entry) return kErrUnsupported;
    if (op < kEntryInsert || op > kEntryRead) return kErrUnsupported;
    // Held until the return, so the count, the shift of the tail and the header write happen under
    // one lock. MakeHole takes no lock of its own.
    kernel::FileLockGuard lock(*ofr);
    if (!lock.Taken()) return kErrLocked;
    std::int32_t count;
    if (Result r = CheckedCount(*ofr, list, &count)) return r;
    if (*index < 0) *index = 0;
    // An insert past the end becomes an append, which lets a caller pass a huge index to mean "at
    // the end". The other operations need an existing entry and answer kErrPastEnd.
    if (op == kEntryInsert && *index > count) *index = count;
    if (op != kEntryInsert && *index >= count) return kErrPastEnd;
    const std::int32_t at = list.headerSize + *index * list.entrySize;
    switch (op) {
    case kEntryRead:
        return kernel::ObjReadAt(ofr, at, list.entrySize, entry);
    case kEntryReplace:
        return kernel::ObjWriteAt(ofr, at, list.entrySize, entry);
    case kEntryInsert:
        // The count is raised after both the hole and the entry have succeeded, so a failure here
        // leaves the old count in the header.
        if (Result r = MakeHole(ofr, at, list.entrySize)) return r;
        if (Result r = kernel::ObjWriteAt(ofr, at, list.entrySize, entry)) return r;
        list.setCount(*ofr, std::uint32_t(count + 1), list.entrySize);
        break;
    default:
        // A negative size closes the gap over the entry. The entries behind it move down by one,
        // so the same index then names the next entry.
        if (Result r = MakeHole(ofr, at, -list.entrySize)) return r;
        list.setCount(*ofr, std::uint32_t(count - 1), -list.entrySize);
        break;
    }
    // The whole header goes back, not just the count, because an access list edit also changes the
    // offset of the first item.
    if (Result r = kernel::ObjWriteAt(ofr, 0, list.headerSize, ofr->header)) return r;
    return kernel::ObjFileFlush(ofr);
}

}  // namespace

// Opens n bytes at the given offset when n is positive, or removes -n bytes from there when it is
// negative. An opened hole still holds old bytes until the caller writes it. For a file of 20000
// bytes, at = 1000 and n = 16, the 19000 bytes of tail move in pieces of 8192, 8192 and 2616, the
// last part of the file first.
Result MakeHole(OFR* ofr, std::int32_t at, std::int32_t n) {
    if (!ofr) return kErrUnsupported;
    std::int32_t size = 0;
    if (Result r = kernel::ObjGetFileSize(ofr, &size)) return r;
    if (n == 0) return 0;
    // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const std::int64_t gap = n > 0 ? n : -std::int64_t(n);
    if (at < 0 || at > size || (n < 0 && at + gap > size) || (n > 0 && size + gap > 0x7FFFFFFF)) return kErrPastEnd;
    std::vector<std::uint8_t> buffer;
    // The buffer is obtained before the file is touched, so running out of memory leaves the file
    // unchanged.
    try {
        buffer.resize(kMovePiece);
    } catch (...) {
        return kErrNoMemory;
    }
    bool moved = false;
    Result r = 0;
    if (n > 0) {
        // Grow first, then move the tail up from its end.
        r = kernel::ObjSetEOF(ofr, std::int32_t(size + gap));
        // The target lies above the source and may overlap it; starting at the front would
        // overwrite bytes not yet read.
        for (std::int64_t end = size; r == 0 && end > at;) {
            const std::int32_t piece = std::int32_t(end - at < kMovePiece ? end - at : kMovePiece);
            end -= piece;
            r = kernel::ObjReadAt(ofr, std::int32_t(end), piece, buffer.data());
            if (r == 0) r = kernel::ObjWriteAt(ofr, std::int32_t(end + gap), piece, buffer.data());
            moved = true;
        }
    } else {
        // Move the tail down from its start, then shrink.
        for (std::int64_t from = at + gap; r == 0 && from < size;) {
            const std::int32_t piece = std::int32_t(size - from < kMovePiece ? size - from : kMovePiece);
            r = kernel::ObjReadAt(ofr, std::int32_t(from), piece, buffer.data());
            if (r == 0) r = kernel::ObjWriteAt(ofr, std::int32_t(from - gap), piece, buffer.data());
            from += piece;
            moved = true;
        }
        // Cutting the file comes last and only after a complete move, because the end still holds
        // bytes to be moved until then.
        if (r == 0) r = kernel::ObjSetEOF(ofr, std::int32_t(size - gap));
    }
    if (r == 0) r = kernel::ObjFileFlush(ofr);
    // Once a move has been tried, an error can leave the tail partly shifted, so the file is
    // reported as bad. A failure to grow the file comes before that and is just returned.
    if (r != 0 && moved) kernel::ReportBadFID(ofr->spec, "MakeHole", r);
    return r;
}

Result InsertACLEntry(OFR* ofr, std::int32_t* index, ACLEntry* entry, int op) {
    return EditList(ofr, kAcl, index, entry, op);
}

Result InsertBackLink(OFR* ofr, std::int32_t* index, BackLinkEntry* entry, int op) {
    return EditList(ofr, kLinks, index, entry, op);
}

Result InsertModelLink(OFR* ofr, std::int32_t* index, ModelLinkEntry* entry, int op) {
    return EditList(ofr, kModelLinks, index, entry, op);
}

// With by == 0 both ids must agree; any other value compares the item index. The first match wins,
// and the caller's entry is then replaced by the stored one. Without a match, entry and index stay
// as they were.
Result FindBackLink(OFR* ofr, BackLinkEntry* entry, std::int32_t* index, int by) {
    if (!ofr || !entry || !index) return kErrUnsupported;
    std::int32_t count;
    if (Result r = CheckedCount(*ofr, kLinks, &count)) return r;
    for (std::int32_t i = 0; i < count; ++i) {
        BackLinkEntry e;
        if (Result r = kernel::ObjReadAt(ofr, kBackLinkHeader + i * kBackLinkEntrySize, kBackLinkEntrySize, &e))
            return r;
        const bool hit = by == 0 ? (e.id == entry->id && e.id2 == entry->id2) : e.itemIndex == entry->itemIndex;
        if (hit) {
            *index = i;
            *entry = e;
            return 0;
        }
    }
    return kErrNotFound;
}

// Adds or removes one link in the "BackLink" object, whose spec is the object's own with another
// name and kind. Insert creates that object when needed; delete opens it without creating.
Result OpenBackLinkObj(const kernel::ObjSpec& object, const BackLinkEntry& entry, int op) {
    if (op != kEntryInsert && op != kEntryDelete) return kErrUnsupported;
    kernel::ObjSpec spec = object;
    kernel::SetObjSpecName(spec, "BackLink");
    spec.kind = kernel::kObjType18;
    kernel::OCB* ocb = nullptr;
    Result r = op == kEntryInsert ? kernel::ObjOpenOrCreate(spec, &ocb, 3, 0, 1) : kernel::ObjOpen(spec, &ocb, 3, 0, 1);
    // The session's own open one is in use: it is left as it is.
    if (r == 1702) return r;
    if (r == 4105) return 0;
    if (r != 0) return r;
    BackLinkEntry e = entry;
    // For an insert this index is beyond the end and EditList turns it into an append.
    std::int32_t index = 0x7FFFFFFF;
    if (op == kEntryDelete) {
        // The user's link at that index: several links of one user differ by their index.
        std::int32_t count = 0;
        r = CheckedCount(*ocb->ofr, kLinks, &count);
        // -1 stands for "not found": the edit below is then skipped, so deleting a link that is
        // not there succeeds.
        index = -1;
        for (std::int32_t i = 0; r == 0 && i < count; ++i) {
            BackLinkEntry at;
            r = kernel::ObjReadAt(ocb->ofr, kBackLinkHeader + i * kBackLinkEntrySize, kBackLinkEntrySize, &at);
            if (r == 0 && at.id == entry.id && at.itemIndex == entry.itemIndex) {
                index = i;
                break;
            }
        }
    }
    if (r == 0 && index >= 0) r = InsertBackLink(ocb->ofr, &index, &e, op);
    // Closed even when the edit failed; the edit's error takes precedence over one from closing.
    Result closed = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    return r ? r : closed;
}

// Reads the link at the index and deletes it when it no longer leads back to this object. After a
// deletion the same index names the following link.
Result CheckBackLink(const kernel::ObjSpec& object, std::int32_t index) {
    kernel::ObjSpec spec = object;
    kernel::SetObjSpecName(spec, "BackLink");
    spec.kind = kernel::kObjType18;
    OpenObject links;
    if (Result r = kernel::ObjOpen(spec, &links.ocb, 3, 0, 0)) return r;
    BackLinkEntry e{};
    if (Result r = InsertBackLink(links.ocb->ofr, &index, &e, kEntryRead)) return r;
    // Where the link should be: the user's desktop, the item at the link's index.
    bool dead = false, gone = false;
    ODEntry user{};
    int status = 0;
    OpenObject desktop;
    if (ODFindByUserID(e.id, &status, &user, 0) != 0 || status == 0 ||
        OpenUserDesktop(std::int16_t(user.homeVolume), user.link, &desktop) != 0) {
        dead = true;
    } else {
        const kernel::DirHeader& h = kernel::DirHeaderOf(desktop.ocb->ofr);
        kernel::ItemRec item{};
        std::uint32_t at = 0;
        // The index is compared with the sum of both counts before the record is read. The item
        // must then exist, not be deleted, and point to this object's volume and file.
        gone = e.itemIndex >= std::uint32_t(h.count1) + h.count2 ||
               kernel::ReadItemRec(*desktop.ocb->ofr, std::int32_t(e.itemIndex), &at, item) != 0 ||
               (item.flags & kItemDeleted) || item.objVolume != object.volume ||
               item.objFile != object.fileNumber;
    }
    if (dead) kernel::ErrorLog("Dead back link", 0);
    if (gone) kernel::ConsolePrintf("Back link was not subscribed\n");
    if (!dead && !gone) return 0;
    return InsertBackLink(links.ocb->ofr, &index, &e, kEntryDelete);
}

// Built-in groups follow from the user's kind and the connection; other groups come from the
// member list. A connection kind other than 2, 3, 4 or 8 falls under kGroupConn1.
bool ACLMatchGroup(int groupIndex, const ACLSubject& who) {
    auto is = [&](BuiltInGroup g) { return BuiltInGroupIndex(g) == groupIndex; };
    if (is(kGroupEveryone)) return true;
    if (who.user) {
        const int kind = who.user->kind;
        if ((kind == 1 && is(kGroupNetwork)) || (kind == 5 && is(kGroupTelecom)) ||
            ((kind == 4 || kind == 10) && is(kGroupRemote)))
            return true;
    }
    switch (who.connectionKind) {
    case 2: if (is(kGroupConn2)) return true; break;
    case 3: if (is(kGroupConn3)) return true; break;
    case 4: if (is(kGroupConn4)) return true; break;
    case 8: if (is(kGroupConn8)) return true; break;
    default: if (is(kGroupConn1)) return true; break;
    }
    if (who.memberGroups) {
        // Element 0 is the number of groups that follow; the limit keeps a larger number from
        // running past the list.
        const int n = who.memberGroups[0] < kMaxMembers ? who.memberGroups[0] : kMaxMembers;
        for (int i = 1; i <= n; ++i)
            if (who.memberGroups[i] == groupIndex) return true;
    }
    return false;
}

// The first matching entry decides and later ones are not read, so the order of the list matters:
// a group entry ahead of a user's own entry wins for that user. Without a match *rights is
// untouched, and hit tells that apart from an entry granting nothing.
Result ACLLookup(OFR* ofr, const ACLSubject& who, std::uint32_t* rights, bool* hit) {
    if (hit) *hit = false;
    if (!ofr || !rights) return kErrUnsupported;
    std::int32_t count;
    if (Result r = CheckedCount(*ofr, kAcl, &count)) return r;
    for (std::int32_t i = 0; i < count; ++i) {
        ACLEntry e;
        if (Result r = kernel::ObjReadAt(ofr, kDirHeaderSize + i * 16, 16, &e)) return r;
        // A zero user id matches no one, so a guest's cleared record cannot fit a user entry.
        const bool match = (e.flags & kACLGroup) ? ACLMatchGroup(e.groupIndex, who)
                                                 : (who.user && e.userId == who.user->cid && e.userId != 0);
        if (match) {
            *rights = e.rights;
            if (hit) *hit = true;
            return 0;
        }
    }
    return 0;
}

// Works on its input alone, so the order of the steps is the rule: a later step overrides what an
// earlier one gave.
OCBRights ComputeOCBRights(const OCBRightsInput& in) {
    OCBRights out;
    out.rights = in.rights;
    // Run last on every path. The read-only mask for type 10 follows the system extras and so cuts
    // them too.
    auto finish = [&] {
        if (in.system) out.rights |= kRightsSystemExtra;
        if (in.objType == 10) {
            out.rights &= kRightsReadOnly;
            if (in.volume == kVolumeListVolume) out.rights &= ~kRightDatabase;
        }
        return out;
    };
    if (in.ownObject && in.objType == 1) {
        out.rights = kRightsOwnObject;
        return finish();
    }
    if (in.hasParent) {
        out.rights = in.parentRights;
        if (in.parentReadOnly) out.rights &= kRightsReadOnly;
        // A matching list entry replaces the parent's rights, it does not add to them, so it can
        // also take rights away.
        if (in.container && in.aclHit) {
            out.rights = in.aclRights;
        } else if (in.objType == kernel::kObjConference) {
            // A conference is shared by its members. One whom its list does not name takes the
            // rights he has where it is linked without the write bits: he reads it, posts to it
            // and changes what he wrote himself, never another member's items or its list.
            out.rights &= ~std::uint32_t(kOCBWriteBits);
        }
        // After the access list, so a list cannot cut an administrator's rights; the limit on the
        // next line still applies to him.
        if (in.administrator) out.rights |= kRightsAll;
        if (in.limited) out.rights &= ~kRightUnlimited;
        // Bit 0x08 turns the narrowing off unless 0x20 is set as well: type flags 0x48 skip it,
        // 0x68 do not.
        const bool skip = !(in.typeFlags & 0x20) && (in.typeFlags & 0x08);
        if (!skip && (in.typeFlags & 0x40) && in.objType != 31 && in.objType != 32) {
            // Set even when kRightPostAny then spares the rights from being cut.
            out.narrowed = true;
            if (!(out.rights & kRightPostAny)) out.rights &= kRightsNarrow;
        }
    } else if (in.administrator) {
        out.rights = kRightsAll;
    } else if (in.objType == 0) {
        out.rights = kRightsTopLevel;
    }
    return finish();
}

// The first OCB that still has write bits takes the writer slot and keeps them; a later one loses
// them while the slot is taken. Claiming again with the same OCB changes nothing. The refusal is
// reported to clients from version 2402 on.
void OCBClaimWriter(kernel::OCB& ocb, kernel::OCB*& writer, int clientVersion, bool* refused) {
    if (refused) *refused = false;
    if (!(ocb.rights[0] & kOCBWriteBits)) return;
    if (!writer || writer == &ocb) {
        writer = &ocb;
        return;
    }
    ocb.rights[0] &= std::uint8_t(~kOCBWriteBits);
    if (refused && clientVersion >= 2402) *refused = true;
}

// Gathers the inputs, reads the access list where one applies, and stores the computed rights. The
// parent's rightsWord must be set before, since the child starts from it.
void SetOCBRights(kernel::OCB& ocb, const kernel::OCB* parent) {
    const kernel::SessionRecord* s = kernel::currentSession;
    OCBRightsInput in;
    in.objType = ocb.objType;
    in.rights = kernel::kOpenRights;
    in.system = s == nullptr;
    in.typeFlags = kernel::Sessions().ObjTypeFlags(ocb.objType);
    OFR* ofr = ocb.ofr;
    if (ofr) {
        in.volume = ofr->spec.volume;
        in.ownObject = kernel::IsCurrentUser(std::uint16_t(ofr->spec.volume), ofr->spec.fileNumber) != 0;
    }
    if (s) in.administrator = (s->privileges & kPrivAdministrator) != 0;
    if (parent) {
        in.hasParent = true;
        in.parentRights = parent->rightsWord;
    }
    // Only a stored container has an access list; a list of a volume's folder has none.
    in.container = parent && ofr && ofr->file && ocb.objType != kernel::kObjExternalFolder &&
                   kernel::ObjTypeHas(ocb.objType, kernel::kTypeContainer);
    // An empty list (and the header of a container still being made) names nobody.
    if (in.container && !in.ownObject && kernel::DirHeaderOf(ofr).aclCount != 0) {
        ODEntry user;
        std::memset(&user, 0, sizeof user);
        if (s) {
            int status = 0;
            if (!(s->userId && ODIsOpen() && ODFindByUserID(s->userId, &status, &user, kODFlagExtended) == 0 && status != 0)) {
                // A guest: no entry names it, its groups are those of its kind and line.
                std::memset(&user, 0, sizeof user);
                user.kind = s->userKind;
            }
        }
        ACLSubject who;
        // Without a session there is no user and no member list, so apart from kGroupEveryone only
        // the group of connection kind 1 can match.
        who.user = s ? &user : nullptr;
        who.connectionKind = s ? s->platform : 1;
        who.memberGroups = s ? user.attributes : nullptr;
        // Marking the failure as a hit makes the zero replace the parent's rights; otherwise the
        // parent's rights would stand.
        if (Result r = ACLLookup(ofr, who, &in.aclRights, &in.aclHit)) {
            kernel::ReportBadFID(ofr->spec, "ACL", r);
            // A list that cannot be read grants nothing.
            in.aclHit = true;
            in.aclRights = 0;
        }
    }
    const OCBRights out = ComputeOCBRights(in);
    ocb.rightsWord = out.rights;
    // The low two bytes of the word are kept separately, lowest first: 0x1234 gives 0x34 and 0x12.
    ocb.rights[0] = std::uint8_t(out.rights);
    ocb.rights[1] = std::uint8_t(out.rights >> 8);
}

}  // namespace tw::directory
