/*
 * Exercises relocatable memory blocks that are named by handle values instead of pointers, first
 * through separate HandleTable objects and then through the free functions, which share one
 * process table. A value carries 5 in its top nibble, a table index in its low 16 bits and a
 * sequence number between them, which is how a stale value is told from a live one. Callers lock a
 * handle to get a pointer and unlock it with the state the lock gave them. The failure tests count
 * down g_failures, so it must be back at 0 before unrelated allocations are made.
 */
#include "tw/foundation/Handles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "HandleTable.h"

namespace tw::foundation {
namespace {

// An allocator over malloc that can be told to fail, so that blocks of either
// allocator stay interchangeable.
int g_failures = 0;  // refuse this many requests, then succeed again
void* MaybeAlloc(std::size_t n) {
    if (g_failures > 0) { --g_failures; return nullptr; }
    return std::malloc(n);
}
// Like realloc, a refusal leaves the old block valid, which the tests of failed growth rely on.
void* MaybeResize(void* p, std::size_t n) {
    if (g_failures > 0) { --g_failures; return nullptr; }
    return std::realloc(p, n);
}
const BlockAllocator kFailing = {MaybeAlloc, MaybeResize, std::free};

// Makes the process table's next `count` allocations fail.
struct FailNext {
    explicit FailNext(int count) {
        g_failures = count;
        HandleTable::Process().set_allocator(kFailing);
    }
    // Clears any refusals not used up and restores the normal allocator when the scope ends, so
    // keep the scope to the calls that should fail.
    ~FailNext() {
        g_failures = 0;
        HandleTable::Process().set_allocator(kRuntimeAllocator);
    }
};

// The caller owns the handle and has to dispose of it. If PtrToHand fails, the test is marked as
// failed but goes on with whatever h holds.
LBHandle MakeHandle(const std::string& bytes) {
    LBHandle h = 0;
    EXPECT_EQ(PtrToHand(bytes.data(), &h, bytes.size()), 0);
    return h;
}

// Copies by the handle's size, so zero bytes inside survive. Unlocking with the saved state leaves
// a handle that was already locked still locked, so this can be called at any point of a test.
std::string Contents(LBHandle h) {
    HandleState state;
    auto* p = static_cast<const char*>(HLock(h, &state));
    if (!p) return "<unlockable>";
    std::string s(p, GetHandleSize(h));
    HUnlock(h, state);
    return s;
}

TEST(HandleTableTest, FirstHandlesTakeIndexAndSequenceFromAnEmptyTable) {
    HandleTable t;
    // Nothing is allocated for the table until the first handle is made; then it gets 256 entries
    // at once.
    EXPECT_EQ(t.capacity(), 0u);
    EXPECT_EQ(t.New(10), 0x50000000u);
    EXPECT_EQ(t.capacity(), 256u);
    LBHandle second = t.New(0);
    // Index 1 in the low half, sequence 1 above it.
    EXPECT_EQ(second, 0x50010001u);
    // The entry freed last is reused first, with a fresh sequence number.
    ASSERT_EQ(t.Dispose(&second), 0);
    // The index is 1 again but the sequence has moved on to 2, so the value disposed of above does
    // not match.
    EXPECT_EQ(t.New(0), 0x50020001u);
    EXPECT_EQ(t.inUse(), 2u);
}

// Size 0 keeps the blocks small while every entry is taken. The limit of 61184 is 239 times 256.
TEST(HandleTableTest, HoldsAtMost61184HandlesAndReusesFreedEntries) {
    HandleTable t;
    LBHandle last = 0;
    for (std::uint32_t i = 0; i < kMaxHandles; ++i) {
        last = t.New(0);
        ASSERT_NE(last, 0u) << "handle " << i;
    }
    EXPECT_EQ(t.capacity(), 61184u);
    EXPECT_EQ(t.New(0), 0u);
    // Kept aside because Dispose is given the address of the variable, and the old value is needed
    // below to show that it is refused.
    LBHandle old = last;
    ASSERT_EQ(t.Dispose(&last), 0);
    LBHandle again = t.New(4);
    EXPECT_NE(again, 0u);
    EXPECT_EQ(again & 0xFFFF, old & 0xFFFF);
    EXPECT_EQ(t.GetSize(old), 0u);  // the old value is stale
    EXPECT_EQ(t.GetSize(again), 4u);
}

TEST(HandleTableTest, RunningOutOfMemoryChangesNothing) {
    HandleTable t(kFailing);
    // Only one request is refused, and the table's own memory is the first thing asked for.
    g_failures = 1;  // the table itself cannot be had
    EXPECT_EQ(t.New(8), 0u);
    EXPECT_EQ(t.capacity(), 0u);

    LBHandle a = t.New(0);
    ASSERT_NE(a, 0u);
    g_failures = 1;  // the block of a new handle cannot be had: its entry stays free
    EXPECT_EQ(t.New(8), 0u);
    LBHandle b = t.New(8);
    // The handle made before took index 0, so index 1 here shows that the failed call used up no
    // entry.
    EXPECT_EQ(b & 0xFFFF, 1u);
    EXPECT_EQ(t.inUse(), 2u);

    HandleState st;
    std::memcpy(t.Lock(b, &st), "12345678", 8);
    t.Unlock(b, st);
    // Growing to 1 MiB asks the allocator, which refuses. Size and bytes must then be those from
    // before the call.
    g_failures = 1;
    EXPECT_EQ(t.SetSize(b, 1 << 20), kErrHandleNoMemory);
    EXPECT_EQ(t.GetSize(b), 8u);
    EXPECT_EQ(std::memcmp(t.Lock(b, &st), "12345678", 8), 0);
    t.Unlock(b, st);
}

TEST(HandleTest, InvalidValuesAreRefusedByEveryOperation) {
    LBHandle live = NewHandle(16);
    ASSERT_NE(live, 0u);
    LBHandle disposed = NewHandle(16);
    // Disposing zeroes the variable it is given, so the value has to be copied first to be tried
    // afterwards.
    LBHandle staleCopy = disposed;
    ASSERT_EQ(DisposeHandle(&disposed), 0);
    EXPECT_EQ(disposed, 0u);
    LBHandle reuser = NewHandle(16);  // takes the freed entry
    ASSERT_EQ(reuser & 0xFFFF, staleCopy & 0xFFFF);

    // Made after reuser on purpose: the entry freed last is reused first, so another NewHandle
    // after this disposal would fill the entry and spoil the "free entry" case.
    LBHandle freed = NewHandle(0);  // its entry stays free below
    LBHandle freedCopy = freed;
    ASSERT_EQ(DisposeHandle(&freed), 0);

    // Each row breaks one part of a value. The first keeps the live handle's index and sequence
    // and changes only the top nibble; the last keeps nibble and index but is one sequence ahead.
    struct Case {
        const char* what;
        LBHandle value;
    } cases[] = {
        {"top nibble not 5", (live & 0x0FFFFFFF) | 0x40000000},
        {"index beyond the table", 0x5000FFFF},
        {"free entry", freedCopy},
        {"old sequence after reuse", staleCopy},
        {"sequence off by one", live + 0x10000},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value other than 0 to show that a failed HLock still writes the state.
        HandleState st = 7;
        EXPECT_EQ(HLock(c.value, &st), nullptr);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(GetHandleSize(c.value), 0u);
        EXPECT_EQ(SetHandleSize(c.value, 4), kErrInvalidHandle);
        EXPECT_EQ(ReallocHandle(c.value, 4), kErrInvalidHandle);
        // An invalid handle reads as unlocked, so this answer alone does not prove that a handle
        // is valid.
        EXPECT_EQ(HIsLocked(c.value), 0);
        EXPECT_EQ(HGetState(c.value), 0);
        EXPECT_EQ(CopyHandle(c.value), 0u);
        LBHandle var = c.value;
        EXPECT_EQ(DisposeHandle(&var), kErrInvalidHandle);
        // A refused disposal leaves the variable alone, unlike a successful one, which sets it to
        // 0.
        EXPECT_EQ(var, c.value);
    }
    // The refused calls on values that share an index with these two must not have touched them.
    EXPECT_EQ(GetHandleSize(live), 16u);
    EXPECT_EQ(GetHandleSize(reuser), 16u);
    for (LBHandle* h : {&live, &reuser}) EXPECT_EQ(DisposeHandle(h), 0);
}

TEST(HandleTest, SizeZeroHandleLocksAndGrows) {
    LBHandle h = NewHandle(0);
    ASSERT_NE(h, 0u);
    HandleState st;
    // Null is how a lock reports failure, so an empty block must still give a pointer.
    EXPECT_NE(HLock(h, &st), nullptr);
    HUnlock(h, st);
    EXPECT_EQ(GetHandleSize(h), 0u);
    ASSERT_EQ(SetHandleSize(h, 5), 0);
    std::memcpy(HLock(h, &st), "hello", 5);
    HUnlock(h, st);
    EXPECT_EQ(Contents(h), "hello");
    ASSERT_EQ(SetHandleSize(h, 0), 0);
    EXPECT_EQ(GetHandleSize(h), 0u);
    DisposeHandle(&h);
}

// HLock reports the state before the call and HUnlock puts back the state it is given, so there is
// no lock count. Here outer is 0 and inner is 1: unlocking with inner leaves the handle locked,
// unlocking with outer frees it. Unlocking in the wrong order would release the block while the
// outer user still holds its pointer.
TEST(HandleTest, NestedLocksKeepTheOuterLockUntilItIsReleased) {
    LBHandle h = MakeHandle("abc");
    HandleState outer, inner;
    ASSERT_NE(HLock(h, &outer), nullptr);
    EXPECT_EQ(outer, 0);
    ASSERT_NE(HLock(h, &inner), nullptr);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(HGetState(h), 1);
    HUnlock(h, inner);
    EXPECT_EQ(HIsLocked(h), 1);
    // Resizing could move the block under a pointer somebody holds, so it is refused while locked.
    EXPECT_EQ(SetHandleSize(h, 100), kErrHandleLocked);
    EXPECT_EQ(Contents(h), "abc");  // the inner work left the outer lock alone
    EXPECT_EQ(HIsLocked(h), 1);
    HUnlock(h, outer);
    EXPECT_EQ(HIsLocked(h), 0);
    EXPECT_EQ(SetHandleSize(h, 100), 0);
    // A locked handle is disposed of all the same.
    HLock(h, &outer);
    EXPECT_EQ(DisposeHandle(&h), 0);
    EXPECT_EQ(h, 0u);
}

// The result of Purge tells whether the wanted number of bytes was freed. Of the four blocks only
// the 300-byte one is both marked and unlocked, one byte short of 301, hence 0.
TEST(HandleTableTest, PurgeFreesOnlyPurgeableUnlockedBlocksAndReallocRevives) {
    HandleTable t;
    LBHandle plain = t.New(100), locked = t.New(1000), purgeable = t.New(300), unmarked = t.New(50);
    t.SetPurgeable(locked, true);
    t.SetPurgeable(purgeable, true);
    t.SetPurgeable(unmarked, true);
    t.SetPurgeable(unmarked, false);
    HandleState st;
    ASSERT_NE(t.Lock(locked, &st), nullptr);

    EXPECT_EQ(t.Purge(301), 0);  // only the 300-byte block goes
    EXPECT_EQ(t.IsPurged(purgeable), 1);
    for (LBHandle h : {plain, locked, unmarked}) EXPECT_EQ(t.IsPurged(h), 0);
    // A purged handle is still valid and keeps its size, but has no block to lock. Code that gets
    // null from Lock cannot take it to mean an invalid handle.
    EXPECT_EQ(t.Lock(purgeable, &st), nullptr);
    EXPECT_EQ(t.GetSize(purgeable), 300u);
    EXPECT_EQ(t.Purge(0), 1);  // nothing left to purge, and nothing was wanted

    ASSERT_EQ(t.Realloc(purgeable, 20), 0);
    EXPECT_EQ(t.IsPurged(purgeable), 0);
    EXPECT_EQ(t.GetSize(purgeable), 20u);
    EXPECT_NE(t.Lock(purgeable, &st), nullptr);
}

// The zero byte in the middle shows that copying goes by size and not by string length.
TEST(HandleTest, CopyHandleCopiesAndKeepsTheSourceLockState) {
    LBHandle src = MakeHandle(std::string("a\0b", 3));
    HandleState st;
    HLock(src, &st);
    LBHandle copy = CopyHandle(src);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(HIsLocked(src), 1);
    EXPECT_EQ(HIsLocked(copy), 0);
    HUnlock(src, st);
    EXPECT_EQ(Contents(copy), std::string("a\0b", 3));
    ASSERT_EQ(SetHandleSize(src, 1), 0);  // the copy is independent
    EXPECT_EQ(GetHandleSize(copy), 3u);
    DisposeHandle(&src);
    DisposeHandle(&copy);
}

TEST(HandleTest, PtrOperationsFillAndAppend) {
    LBHandle h = MakeHandle("abc");
    // PtrAndHand appends to what the handle holds; PtrToXHand replaces it, shrinking the handle if
    // need be.
    EXPECT_EQ(PtrAndHand("defg", h, 4), 0);
    EXPECT_EQ(Contents(h), "abcdefg");
    EXPECT_EQ(PtrToXHand("xy", h, 2), 0);
    EXPECT_EQ(Contents(h), "xy");

    LBHandle zeroed = 0;
    // A null source asks for a block of that size filled with zeros.
    ASSERT_EQ(PtrToHand(nullptr, &zeroed, 3), 0);
    EXPECT_EQ(Contents(zeroed), std::string(3, '\0'));

    HandleState st;
    HLock(h, &st);
    EXPECT_EQ(PtrAndHand("z", h, 1), kErrHandleLocked);
    EXPECT_EQ(PtrToXHand("z", h, 1), kErrHandleLocked);
    HUnlock(h, st);
    EXPECT_EQ(Contents(h), "xy");
    EXPECT_EQ(PtrAndHand("z", 0x5000FFFF, 1), kErrInvalidHandle);
    {
        // The braces bound the refusal, so the normal allocator is back before the next step.
        FailNext fail(1);
        EXPECT_EQ(PtrAndHand("z", h, 1), kErrHandleNoMemory);
    }
    {
        FailNext fail(1);
        // A value other than 0 at the start shows that a failed PtrToHand clears the variable.
        LBHandle none = 0x12345678;
        EXPECT_EQ(PtrToHand("z", &none, 1), kErrHandleNoMemory);
        EXPECT_EQ(none, 0u);
    }
    EXPECT_EQ(Contents(h), "xy");
    DisposeHandle(&h);
    DisposeHandle(&zeroed);
}

TEST(HandleTest, GetHandleDataCopiesAtMostTheCapacityAndLeavesItAsItWas) {
    LBHandle h = MakeHandle("abcdef");
    struct Case {
        std::uint32_t capacity, copied;
    } cases[] = {{3, 3}, {6, 6}, {100, 6}, {0, 0}};
    for (const Case& c : cases) {
        char buf[100];
        std::memset(buf, '.', sizeof buf);
        std::uint32_t cap = c.capacity;
        EXPECT_EQ(GetHandleData(h, buf, &cap), 0);
        // The capacity is input only. It is not changed to the number of bytes copied, so a caller
        // who needs that has to ask GetHandleSize.
        EXPECT_EQ(cap, c.capacity);
        // Takes one byte more than was copied: with capacity 3 the text is "abc.", where the dot
        // is the fill and shows that the copy stopped in time.
        EXPECT_EQ(std::string(buf, c.copied + 1), std::string("abcdef", c.copied) + ".");
    }
    std::uint32_t cap = 10;
    char buf[10];
    EXPECT_EQ(GetHandleData(0x5000FFFF, buf, &cap), kErrInvalidHandle);
    EXPECT_EQ(cap, 10u);
    DisposeHandle(&h);
}

// The range must lie within the block. Offset 6 with count 0 is the empty range at the end and
// passes, while 5+2 is one byte too far. In the row with count 0xFFFFFFFF, offset plus count wraps
// to 0 in 32 bits, so comparing that sum with the size would let it through.
TEST(HandleTest, DeleteFromHandleRemovesARangeOrRefusesIt) {
    struct Case {
        std::uint32_t offset, count;
        Result result;
        const char* after;
    } cases[] = {
        {0, 2, 0, "cdef"},       {2, 2, 0, "abef"},     {4, 2, 0, "abcd"},
        {6, 0, 0, "abcdef"},     {0, 6, 0, ""},         {5, 2, -1, "abcdef"},
        {7, 0, -1, "abcdef"},    {1, 0xFFFFFFFF, -1, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
        LBHandle h = MakeHandle("abcdef");
        EXPECT_EQ(DeleteFromHandle(h, c.offset, c.count), c.result);
        EXPECT_EQ(Contents(h), c.after);
        DisposeHandle(&h);
    }
    LBHandle h = MakeHandle("abcdef");
    HandleState st;
    HLock(h, &st);
    EXPECT_EQ(DeleteFromHandle(h, 0, 2), kErrHandleLocked);
    HUnlock(h, st);
    EXPECT_EQ(Contents(h), "abcdef");  // nothing moved
    // An invalid handle gives -1 here, the same as a bad range.
    EXPECT_EQ(DeleteFromHandle(0x5000FFFF, 0, 0), -1);
    DisposeHandle(&h);
}

TEST(HandleTest, NewHandleClearAndPlainBlocksAreZeroed) {
    LBHandle h = NewHandleClear(64);
    EXPECT_EQ(Contents(h), std::string(64, '\0'));
    DisposeHandle(&h);
    auto* p = static_cast<unsigned char*>(NewClearPtr(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
    DisposePtr(p);
    void* q = NewPtr(16);
    EXPECT_NE(q, nullptr);
    DisposePtr(q);
    // Disposing of null is allowed and does nothing.
    DisposePtr(nullptr);
}

}  // namespace
}  // namespace tw::foundation
