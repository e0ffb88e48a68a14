/*
 * Gives out memory blocks through integer handles that are checked against a table on each use, so
 * a stale or malformed handle is refused instead of followed. Table methods reach an entry through
 * Find, and the free functions forward to one process-wide table or build copies and edits from
 * those calls. Data is reached by locking, using the pointer, then handing the saved state back to
 * unlock. Resizing must happen while the handle is unlocked, because the block may move. Purging
 * drops a block but keeps its entry, which must be reallocated before it can be locked again.
 */
#include "tw/foundation/Handles.h"

#include <cstdlib>
#include <cstring>

#include "HandleTable.h"

namespace tw::foundation {

namespace {

// Handle value: 0x5 in the top nibble, the low 12 bits of the sequence
// number in bits 27-16, the table index in bits 15-0.
constexpr LBHandle kTagMask = 0xF0000000;
constexpr LBHandle kTag = 0x50000000;
// A live entry stores all 16 bits of its sequence number, but the handle carries only these 12, so
// comparisons must mask both sides.
constexpr LBHandle kSeqMask = 0x0FFF0000;

// What HLock gives for a handle whose block is null (size 0).
alignas(16) const unsigned char kEmptyData[16] = {};

void* RuntimeAlloc(std::size_t size) { return std::malloc(size); }
void* RuntimeResize(void* block, std::size_t size) { return std::realloc(block, size); }
void RuntimeRelease(void* block) { std::free(block); }

}  // namespace

const BlockAllocator kRuntimeAllocator = {RuntimeAlloc, RuntimeResize, RuntimeRelease};

HandleTable& HandleTable::Process() {
    // Never destroyed: handles may be disposed of during static destruction.
    static HandleTable* table = new HandleTable();
    return *table;
}

HandleTable::~HandleTable() {
    // Blocks go before the table, because the table holds the only pointers to them.
    for (std::uint32_t i = 0; i < capacity_; ++i) {
        if (!(table_[i].flags & kFree) && table_[i].data) alloc_.release(table_[i].data);
    }
    if (table_) alloc_.release(table_);
}

// Returns null unless the tag, the index, the in-use flag and the sequence bits all agree. The
// sequence check is what rejects an old handle whose slot has since been given to a new one. The
// pointer is good only until the table grows, since growing can move the entries.
HandleTable::Entry* HandleTable::Find(LBHandle h) const {
    std::uint32_t index = h & 0xFFFF;
    if ((h & kTagMask) != kTag || index >= capacity_) return nullptr;
    Entry* e = &table_[index];
    if (e->flags & kFree) return nullptr;
    if ((LBHandle(e->seq) << 16 & kSeqMask) != (h & kSeqMask)) return nullptr;
    return e;
}

bool HandleTable::ResizeBlock(void** block, std::uint32_t oldSize, std::uint32_t newSize) {
    // The null test must come before the size comparison: a purged entry has no block but still
    // records its old size, and asking for that same size has to allocate again.
    if (!*block) {
        if (newSize == 0) return true;
        void* p = alloc_.alloc(newSize);
        if (!p) return false;
        *block = p;
        return true;
    }
    if (newSize == oldSize) return true;
    if (newSize == 0) {
        alloc_.release(*block);
        *block = nullptr;
        return true;
    }
    // On failure the old block stays valid and *block is untouched, so callers lose nothing.
    void* p = alloc_.resize(*block, newSize);
    if (!p) return false;
    *block = p;
    return true;
}

bool HandleTable::Grow() {
    std::uint32_t newCapacity = std::uint32_t(capacity_) + kHandleTableStep;
    // The limit keeps the table index within the handle's low 16 bits.
    if (newCapacity >= kHandleTableLimit) return false;
    void* block = table_;
    if (!ResizeBlock(&block, capacity_ * sizeof(Entry), newCapacity * sizeof(Entry))) return false;
    table_ = static_cast<Entry*>(block);
    for (std::uint32_t i = capacity_; i < newCapacity; ++i) {
        // While an entry is free, seq holds the index of the next free entry; once it is in use,
        // seq holds the sequence number. New slots are chained in ascending order and the last one
        // ends the list.
        table_[i] = Entry{0, 0, nullptr, kFree, std::uint16_t(i + 1)};
    }
    table_[newCapacity - 1].seq = kEndOfList;
    // Overwriting the head loses no slots, because New calls Grow only when the free list is
    // empty.
    freeHead_ = capacity_;
    capacity_ = std::uint16_t(newCapacity);
    return true;
}

LBHandle HandleTable::New(std::uint32_t size) {
    if (freeHead_ == kEndOfList && !Grow()) return 0;
    if (freeHead_ >= capacity_) return 0;
    std::uint16_t index = freeHead_;
    Entry& e = table_[index];
    if (!(e.flags & kFree)) return 0;
    void* block = nullptr;
    // The block is allocated before the slot leaves the free list, so a failed allocation leaves
    // the table unchanged.
    if (size != 0 && !(block = alloc_.alloc(size))) return 0;
    // The next free index must be read out of seq before the entry is overwritten below.
    freeHead_ = e.seq;
    std::uint16_t seq = nextSeq_++;
    e = Entry{size, size, block, 0, seq};
    ++inUse_;
    // With sequence 0x1234 and index 5 this gives 0x50000000 + 0x02340000 + 5 = 0x52340005.
    return kTag + ((LBHandle(seq) << 16) & kSeqMask) + index;
}

// Reports through state whether the handle was already locked, then locks it. Locks are a flag,
// not a count, so a nested user must pass that state to Unlock to leave the outer lock in place.
void* HandleTable::Lock(LBHandle h, HandleState* state) {
    Entry* e = Find(h);
    if (state) *state = e && (e->flags & kLocked) ? 1 : 0;
    if (!e || (e->flags & kPurged)) return nullptr;
    e->flags |= kLocked;
    // An empty handle still yields a non-null pointer, so null means an invalid or purged handle.
    // No bytes may be written through it.
    return e->data ? e->data : const_cast<unsigned char*>(kEmptyData);
}

void HandleTable::Unlock(LBHandle h, HandleState state) {
    if (Entry* e = Find(h)) {
        if (state)
            e->flags |= kLocked;
        else
            e->flags &= ~kLocked;
    }
}

HandleState HandleTable::GetState(LBHandle h) const {
    Entry* e = Find(h);
    return e && (e->flags & kLocked) ? 1 : 0;
}

// Zero or null counts as already disposed. Success clears the caller's variable, while other
// copies of the handle are left to Find to reject. A lock does not prevent disposal.
Result HandleTable::Dispose(LBHandle* h) {
    if (!h || *h == 0) return 0;
    Entry* e = Find(*h);
    if (!e) return kErrInvalidHandle;
    if (e->data) alloc_.release(e->data);
    std::uint16_t index = std::uint16_t(*h & 0xFFFF);
    *e = Entry{0, 0, nullptr, kFree, freeHead_};
    // The slot goes to the head of the list, so the next New reuses it first.
    freeHead_ = index;
    --inUse_;
    *h = 0;
    return 0;
}

Result HandleTable::SetSize(LBHandle h, std::uint32_t size) {
    Entry* e = Find(h);
    if (!e) return kErrInvalidHandle;
    // Resizing may move the block and leave the lock holder with a dangling pointer.
    if (e->flags & kLocked) return kErrHandleLocked;
    if (!ResizeBlock(&e->data, e->allocSize, size)) return kErrHandleNoMemory;
    e->allocSize = e->dataSize = size;
    return 0;
}

std::uint32_t HandleTable::GetSize(LBHandle h) const {
    Entry* e = Find(h);
    return e ? e->dataSize : 0;
}

Result HandleTable::Realloc(LBHandle h, std::uint32_t size) {
    Result r = SetSize(h, size);
    // SetSize leaves the purged flag alone, so only this route makes a purged handle lockable
    // again. Its old contents are not restored. Find cannot return null here, as SetSize has just
    // succeeded.
    if (r == 0) Find(h)->flags &= ~kPurged;
    return r;
}

void HandleTable::SetPurgeable(LBHandle h, bool purgeable) {
    if (Entry* e = Find(h)) {
        if (purgeable)
            e->flags |= kPurgeable;
        else
            e->flags &= ~kPurgeable;
    }
}

int HandleTable::IsLocked(LBHandle h) const {
    Entry* e = Find(h);
    return e && (e->flags & kLocked) ? 1 : 0;
}

int HandleTable::IsPurged(LBHandle h) const {
    Entry* e = Find(h);
    return e && (e->flags & kPurged) ? 1 : 0;
}

// Releases every eligible block, without stopping at bytesWanted, and returns 1 when the total
// reaches it. A request for 0 bytes therefore returns 1.
int HandleTable::Purge(std::uint32_t bytesWanted) {
    std::uint64_t freed = 0;
    for (std::uint32_t i = 0; i < capacity_; ++i) {
        Entry& e = table_[i];
        // Of the low four flag bits, kPurgeable must be the only one set.
        if ((e.flags & 0xF) != kPurgeable) continue;
        if (e.data) alloc_.release(e.data);
        e.data = nullptr;
        e.flags |= kPurged;
        // The recorded sizes stay as they were, so GetSize still reports the old size after a
        // purge.
        freed += e.allocSize;
    }
    return freed >= bytesWanted ? 1 : 0;
}

// The free functions work on the process table.

LBHandle NewHandle(std::uint32_t size) { return HandleTable::Process().New(size); }

LBHandle NewHandleClear(std::uint32_t size) {
    LBHandle h = NewHandle(size);
    if (!h) return 0;
    HandleState state;
    void* p = HLock(h, &state);
    if (!p) {
        DisposeHandle(&h);
        return 0;
    }
    if (size) std::memset(p, 0, size);
    HUnlock(h, state);
    return h;
}

void* HLock(LBHandle h, HandleState* state) { return HandleTable::Process().Lock(h, state); }
void HUnlock(LBHandle h, HandleState state) { HandleTable::Process().Unlock(h, state); }
HandleState HGetState(LBHandle h) { return HandleTable::Process().GetState(h); }
Result DisposeHandle(LBHandle* h) { return HandleTable::Process().Dispose(h); }
Result SetHandleSize(LBHandle h, std::uint32_t size) { return HandleTable::Process().SetSize(h, size); }
std::uint32_t GetHandleSize(LBHandle h) { return HandleTable::Process().GetSize(h); }
Result ReallocHandle(LBHandle h, std::uint32_t size) { return HandleTable::Process().Realloc(h, size); }
void HPurge(LBHandle h) { HandleTable::Process().SetPurgeable(h, true); }
void HNoPurge(LBHandle h) { HandleTable::Process().SetPurgeable(h, false); }
int HIsLocked(LBHandle h) { return HandleTable::Process().IsLocked(h); }
int HIsPurged(LBHandle h) { return HandleTable::Process().IsPurged(h); }
int PurgeHandles(std::uint32_t bytesWanted) { return HandleTable::Process().Purge(bytesWanted); }

// A purged or invalid source gives 0. The copy starts unlocked and without the purgeable flag,
// whatever the source had.
LBHandle CopyHandle(LBHandle h) {
    HandleState srcState;
    void* src = HLock(h, &srcState);
    if (!src) return 0;
    std::uint32_t size = GetHandleSize(h);
    LBHandle copy = NewHandle(size);
    HandleState copyState;
    void* dst = copy ? HLock(copy, &copyState) : nullptr;
    if (!dst) {
        DisposeHandle(&copy);
        HUnlock(h, srcState);
        return 0;
    }
    if (size) std::memcpy(dst, src, size);
    HUnlock(copy, copyState);
    HUnlock(h, srcState);
    return copy;
}

// A null src asks for size zero bytes instead of a copy.
Result PtrToHand(const void* src, LBHandle* result, std::uint32_t size) {
    *result = NewHandle(size);
    if (!*result) return kErrHandleNoMemory;
    HandleState state;
    void* dst = HLock(*result, &state);
    if (!dst) {
        DisposeHandle(result);
        *result = 0;
        return kErrInvalidHandle;
    }
    if (size) {
        if (src)
            std::memcpy(dst, src, size);
        else
            std::memset(dst, 0, size);
    }
    HUnlock(*result, state);
    return 0;
}

Result PtrToXHand(const void* src, LBHandle h, std::uint32_t size) {
    // The resize has to come before the lock, since SetSize refuses a locked handle.
    if (Result r = SetHandleSize(h, size)) return r;
    HandleState state;
    void* dst = HLock(h, &state);
    if (!dst) return kErrInvalidHandle;
    if (size) std::memmove(dst, src, size);
    HUnlock(h, state);
    return 0;
}

Result PtrAndHand(const void* src, LBHandle h, std::uint32_t size) {
    std::uint32_t old = GetHandleSize(h);
    // Tested by subtraction because old + size could wrap. Appending 4 bytes to 10 resizes to 14
    // and writes at offsets 10 to 13.
    if (size > UINT32_MAX - old) return kErrHandleNoMemory;
    if (Result r = SetHandleSize(h, old + size)) return r;
    HandleState state;
    auto* dst = static_cast<unsigned char*>(HLock(h, &state));
    if (!dst) return kErrInvalidHandle;
    if (size) std::memmove(dst + old, src, size);
    HUnlock(h, state);
    return 0;
}

Result GetHandleData(LBHandle h, void* dst, std::uint32_t* capacity) {
    HandleState state;
    const void* src = HLock(h, &state);
    if (!src) return kErrInvalidHandle;
    std::uint32_t size = GetHandleSize(h);
    // Copies what fits: a 10-byte handle with a capacity of 4 gives the first 4 bytes and still
    // returns 0.
    std::uint32_t n = size < *capacity ? size : *capacity;
    if (n) std::memcpy(dst, src, n);
    HUnlock(h, state);
    return 0;
}

Result DeleteFromHandle(LBHandle h, std::uint32_t offset, std::uint32_t count) {
    // A locked handle cannot shrink: refuse before moving any byte.
    if (HIsLocked(h)) return kErrHandleLocked;
    HandleState state;
    auto* p = static_cast<unsigned char*>(HLock(h, &state));
    if (!p) return -1;
    std::uint32_t size = GetHandleSize(h);
    // Checking offset first keeps size - offset from wrapping, and the subtraction keeps a huge
    // count from overflowing a sum.
    if (offset > size || count > size - offset) {
        HUnlock(h, state);
        return -1;
    }
    // With size 10, offset 3 and count 4, the 3 bytes at offset 7 move down to 3 and the handle
    // shrinks to 6.
    std::memmove(p + offset, p + offset + count, size - offset - count);
    // Must be unlocked before the shrink, or SetHandleSize would refuse it.
    HUnlock(h, state);
    return SetHandleSize(h, size - count);
}

// malloc(0) may return null, so a request for 0 takes one byte and null keeps meaning failure.
void* NewPtr(std::uint32_t size) { return std::malloc(size ? size : 1); }
void* NewClearPtr(std::uint32_t size) { return std::calloc(size ? size : 1, 1); }
void DisposePtr(void* p) { std::free(p); }

}  // namespace tw::foundation
