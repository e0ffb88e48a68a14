/*
 * Reads, writes and searches fixed-size item records in a container file, and formats durations
 * and numbered names. Record n lies n record sizes past itemOffset, and reads and writes take the
 * container's lock. An add can lock early with LockForItemAdd; WriteItemRec then works under that
 * lock and releases it. FindNextItem searches through an ItemContainer by filter bits, while
 * ForEachVisibleItem walks an open file with ReadItemRec; both skip records that have a hidden bit
 * set.
 */
#include "tw/kernel/ItemRec.h"

#include <cstdio>
#include <cstring>

#include "tw/foundation/PStr.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/Task.h"

namespace tw::kernel {
namespace {

constexpr Result kErrItemLocked = 1021;
constexpr Result kErrBadItemPlace = 4125;

// Copies a Pascal string into a field of size bytes, cutting it to fit.
void CopyPString(std::uint8_t* dst, std::size_t size, const std::uint8_t* src) {
    // size must be at least 1, since size - 1 would wrap at zero. A 32-byte field keeps up to 31
    // characters, and the bytes after them are zeroed.
    std::size_t n = src[0];
    if (n > size - 1) n = size - 1;
    std::memset(dst, 0, size);
    dst[0] = std::uint8_t(n);
    std::memcpy(dst + 1, src + 1, n);
}

std::uint16_t TypeFlags(const ItemRec& rec) { return Sessions().ObjTypeFlags(rec.Type()); }

// A failure here is just printed, so a search goes on regardless. Without a session, table 0 is
// used.
void NoteItem(const ItemRec& rec, ItemContainer& c, std::int32_t i) {
    SessionRecord* s = currentSession;
    int flag = 0;
    Result rc = Transfer().UnreadTableNote(s ? s->unreadTable : 0, c.Volume(), c.FileNumber(),
                                           rec.id, rec.unreadBit, &flag, nullptr, i);
    if (rc != 0) DBPrint("CCU: %d\n", int(rc));
}

int UnreadTest(ItemContainer& c, const ItemRec& rec) {
    SessionRecord* s = currentSession;
    return Transfer().UnreadTableTest(s ? s->unreadTable : 0, c.Volume(), c.FileNumber(), rec.id,
                                      rec.unreadBit, 0, -1);
}

bool SamePlace(const ItemRec& a, const ItemRec& b) {
    return a.objVolume == b.objVolume && a.objFile == b.objFile &&
           foundation::PStrEqual(a.objName, b.objName);
}

}  // namespace

void ItemRecToWire(const ItemRec& rec, WireItemRec& wire) {
    wire.kind = rec.kind;
    wire.value6 = rec.value6;
    // The stored unread bit is masked out, so a wire record starts with it clear.
    wire.flags = std::uint16_t(rec.flags & ~kWireUnread);
    wire.value16 = rec.value16;
    wire.value20 = rec.value20;
    wire.size = rec.size;
    CopyPString(wire.name, sizeof wire.name, rec.name);
    CopyPString(wire.text, sizeof wire.text, rec.text);
}

bool ItemTypeHasFlag(const ItemRec& rec) {
    std::uint16_t flags = TypeFlags(rec);
    return (rec.flags & 0x08) ? (flags & 0x80) != 0 : (flags & 0x01) != 0;
}

Result ReadItemRec(OFR& ofr, std::int32_t n, std::uint32_t* offsetOut, ItemRec& rec) {
    if (!WaitLock(ofr)) return kErrItemLocked;
    // n is not checked against the item count; that is up to the caller. The offset is handed out
    // before the read, so it is set even when the read fails, and it is the form WriteItemRec
    // expects.
    std::uint32_t offset = std::uint32_t(n) * kItemRecSize + ofr.itemOffset;
    if (offsetOut) *offsetOut = offset;
    if (DebugLevel() >= 4) {
        ConsolePrintf("Reading %ld bytes at offset %ld\n", long(kItemRecSize), long(offset));
    }
    Result rc = ofr.file ? ofr.file->ReadAt(offset, &rec, kItemRecSize) : 4104;
    Unlock(ofr);
    return rc;
}

// Whatever the result, a caller that held the lock no longer holds it on return, so a second write
// must lock again.
Result WriteItemRec(OFR& ofr, std::uint32_t offset, const ItemRec& rec) {
    // Item records lie after the container's header, each in its own place. A write anywhere
    // else (the header not read, so the place of the items unknown, or a stray offset) would
    // overwrite the header or another record: it is refused.
    if (ofr.itemOffset == 0 || offset < ofr.itemOffset || (offset - ofr.itemOffset) % kItemRecSize != 0) {
        ErrorLogf("Item record write at offset %ld outside the item records", long(offset), kErrBadItemPlace);
        // The caller's own lock (an add holds it from the raised count) is cleared as a write clears it.
        if (ofr.lock != 0 && ofr.lockOwner == CurrentTask()) Unlock(ofr);
        return kErrBadItemPlace;
    }
    // The caller's own lock is used as it is; otherwise take it for the write, so
    // that the write never clears a lock that another task holds.
    bool own = ofr.lock != 0 && ofr.lockOwner == CurrentTask();
    if (!own && !WaitLock(ofr)) return kErrItemLocked;
    Result rc = ofr.file ? ofr.file->WriteAt(offset, &rec, kItemRecSize) : 4104;
    Unlock(ofr);
    return rc;
}

// taken is true just when this call took the lock, so a caller can tell a new lock from one it
// already held.
Result LockForItemAdd(OFR& ofr, bool* taken) {
    *taken = !(ofr.lock != 0 && ofr.lockOwner == CurrentTask());
    if (*taken && !WaitLock(ofr)) {
        *taken = false;
        return kErrItemLocked;
    }
    return 0;
}

// The search begins at *index itself, so to continue after a match the caller must step past it
// first. Passing one of the requested tests is enough. Both a match and no match return 0; *index
// is -1 when nothing was found. A read error leaves *index as it was.
Result FindNextItem(ItemContainer& c, bool forward, std::int32_t* index, const ItemRec& ref,
                    std::uint32_t filter) {
    const std::int32_t count = c.ItemCount();
    if (count <= 0 || *index < 0 || *index >= count) {
        *index = -1;
        return 0;
    }
    std::int32_t i = *index;
    bool pairSet = false;
    std::uint32_t pair142 = 0, pair150 = 0;
    ItemRec rec;
    for (;;) {
        Result rc = c.ReadItem(i, rec);
        if (rc != 0) return rc;
        const std::uint8_t low = std::uint8_t(rec.flags);
        const std::uint8_t high = std::uint8_t(rec.flags >> 8);
        bool pass = false;
        if (!(low & kItemHiddenMask)) {
            const std::uint16_t type = rec.Type();
            const std::uint16_t tflags = TypeFlags(rec);
            // Once a test passes, the later ones are skipped, and with them their NoteItem calls.
            if (!pass && (filter & kFindShown)) pass = ItemTypeHasFlag(rec);
            if (!pass && (filter & kFindNotNewer)) {
                if (tflags & 0x20) {
                    pass = std::int32_t(rec.id) <= std::int32_t(ref.id);
                } else if (ItemTypeHasFlag(rec)) {
                    UnreadTest(c, rec);  // marks an unseen item; does not pass
                }
            }
            if (!pass && (filter & kFindUnread)) {
                if ((tflags & 0x20) && ItemTypeHasFlag(rec)) {
                    if (high & 0x08) {
                        NoteItem(rec, c, i);
                    } else if (UnreadTest(c, rec) != 0) {
                        // A zero ref.size means no limit. With 1000, an item of 1000 is accepted
                        // and one of 1001 is not; a rejected item is not noted either.
                        bool tooBig = (filter & kFindSizeLimit) && ref.size != 0 && rec.size > ref.size;
                        if ((low & 0x02) || tooBig) {
                            // not passed
                        } else if ((tflags & 0x40) || type == 22 || type == 33 || type == 34) {
                            pass = true;
                        } else {
                            NoteItem(rec, c, i);
                        }
                    }
                } else if (!(filter & kFindNoConfUnread) && type == 1) {
                    SessionRecord* s = currentSession;
                    std::int32_t own = IsCurrentUser(std::uint16_t(rec.objVolume), rec.objFile) && s
                                           ? std::int32_t(s->afterUserId)
                                           : -1;
                    // The test uses the place stored in the item, not that of the container being
                    // searched.
                    pass = Transfer().UnreadTableTest(s ? s->unreadTable : 0, rec.objVolume,
                                                      rec.objFile, 0, 0, 1, own) != 0;
                }
            }
            if (!pass && (filter & kFindName)) {
                pass = foundation::PStrCompareNoCase(rec.name, ref.name) == 0;
            }
            if (!pass && (filter & kFindPlace) && SamePlace(rec, ref)) {
                // If both place bits are set, this one decides.
                if (filter & kFindPlaceFlagged) pass = (high & 0x10) != 0;
                else if (filter & kFindPlaceNotFlag8) pass = (low & 0x08) == 0;
                else pass = true;
            }
            if (!pass && (filter & kFindLinked)) {
                // The first visible item to get here supplies the pair and does not pass itself.
                // Starting at item 4 with pair 7, 9, a later item 6 with 7, 9 matches if its type
                // has bit 0x20. A first value of zero means no links, so the search ends.
                if (!pairSet) {
                    pairSet = true;
                    pair142 = rec.value142;
                    pair150 = rec.value150;
                    if (pair142 == 0) {
                        *index = -1;
                        return 0;
                    }
                } else {
                    pass = rec.value142 == pair142 && rec.value150 == pair150 && (tflags & 0x20);
                }
            }
            if (!pass && (filter & kFindContainerLink)) {
                pass = (tflags & 0x02) && rec.value142 == ref.value142;
            }
        }
        if (pass) {
            *index = i;
            return 0;
        }
        if (forward) {
            if (i == count - 1) break;
            ++i;
        } else {
            if (i == 0) break;
            --i;
        }
    }
    *index = -1;
    return 0;
}

void FormatDuration(std::uint32_t seconds, char* out, std::size_t size) {
    // 7325 seconds gives "2 hours 2 minutes 5 seconds".
    long h = long(seconds / 3600), m = long(seconds / 60 % 60), s = long(seconds % 60);
    std::snprintf(out, size, "%ld hour%s %ld minute%s %ld second%s", h, h == 1 ? "" : "s", m,
                  m == 1 ? "" : "s", s, s == 1 ? "" : "s");
}

// An old name of the prefix plus " (4)" yields " (5)"; a name of another form yields " (1)".
// newName needs 32 bytes.
void MakeNumberedName(int prefixIndex, const unsigned char* oldName, unsigned char* newName) {
    char prefix[256] = {0};
    LookupMessage(1090, prefixIndex, prefix, sizeof prefix);
    std::size_t plen = std::strlen(prefix);
    // Does oldName read "prefix (n)"?
    long number = 1;
    std::size_t olen = oldName[0];
    const char* o = reinterpret_cast<const char*>(oldName + 1);
    // The length test comes first: it leaves room for the space, both brackets and one digit, and
    // keeps the reads below inside the name.
    if (olen > plen + 3 && std::memcmp(o, prefix, plen) == 0 && o[plen] == ' ' &&
        o[plen + 1] == '(' && o[olen - 1] == ')') {
        long n = 0;
        bool digits = olen - 1 > plen + 2;
        for (std::size_t k = plen + 2; k < olen - 1; ++k) {
            // Stopping above 100000000 keeps the next multiplication within a 32-bit long. A
            // number that long counts as no match, so numbering restarts at 1.
            if (o[k] < '0' || o[k] > '9' || n > 100000000) {
                digits = false;
                break;
            }
            n = n * 10 + (o[k] - '0');
        }
        if (digits) number = n + 1;
    }
    char suffix[32];
    int slen = std::snprintf(suffix, sizeof suffix, " (%ld)", number);
    std::size_t keep = plen;
    // The prefix is cut, not the number: 30 characters plus " (12)" keeps 26 of them, 31 in total.
    if (keep + std::size_t(slen) > 31) keep = 31 - std::size_t(slen);
    newName[0] = std::uint8_t(keep + std::size_t(slen));
    std::memcpy(newName + 1, prefix, keep);
    std::memcpy(newName + 1 + keep, suffix, std::size_t(slen));
}

// visit returns true to stop early, which still counts as success. It runs after ReadItemRec has
// released the lock. The item count is taken once, so items added during the walk are not reached.
Result ForEachVisibleItem(OFR& ofr, const std::function<bool(const ItemRec&)>& visit) {
    const DirHeader& h = DirHeaderOf(&ofr);
    const std::int32_t n = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t offset = 0;
        ItemRec rec;
        if (Result r = ReadItemRec(ofr, i, &offset, rec)) return r;
        if (rec.flags & kItemHiddenMask) continue;
        if (visit(rec)) break;
    }
    return 0;
}

}  // namespace tw::kernel
