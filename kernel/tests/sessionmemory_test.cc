/*
 * Exercises memory charged to a session, the reserved id counters and the private heaps. The
 * memory tests point currentSession at a local record, allocate, and read memoryInUse back, so
 * that global pointer decides which session pays. Refusals and bad releases show up in return
 * values and in the captured console text. The id test hands over a raw profile buffer with a
 * write callback and follows the counters in that buffer from start to final.
 */
#include <cstring>
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/Pool.h"
#include "tw/kernel/SessionMemory.h"

namespace tw::kernel {
namespace {

using SessionMemoryTest = KernelTest;

TEST_F(SessionMemoryTest, BlocksAreChargedToTheSessionUpToItsQuota) {
    SessionRecord s;
    s.memoryQuota = 70000;
    s.memoryInUse = 69990;
    currentSession = &s;
    // 69990 + 10 is 70000, and reaching the quota is already refused; 69999 is the highest charge
    // that fits. The charge is the size asked for, with no header or rounding added.
    EXPECT_EQ(NewTWPtr(10), nullptr);  // would reach the quota
    EXPECT_EQ(s.memoryInUse, 69990);
    void* block = NewTWPtr(9);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(s.memoryInUse, 69999);
    EXPECT_EQ(CheckTWPtr(block), 9u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    // These two move the block's 9 bytes off and back onto the session without releasing it. They
    // have to balance before the dispose, which takes the 9 bytes off itself.
    SessUncountTWPtr(block);
    EXPECT_EQ(s.memoryInUse, 69990);
    SessCountTWPtr(block);
    EXPECT_EQ(s.memoryInUse, 69999);
    DisposeTWPtrNow(block);
    EXPECT_EQ(s.memoryInUse, 69990);

    void* kept = NewTWPtr(5);
    DisposeTWPtr(kept, 0);  // released without taking it off the session
    EXPECT_EQ(s.memoryInUse, 69995);

    currentSession = nullptr;
    void* free = NewTWPtr(100000);  // no session: granted, nothing counted
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(SessCharge(1 << 30), 1);
    DisposeTWPtrNow(free);
    EXPECT_EQ(s.memoryInUse, 69995);
    EXPECT_EQ(LiveTWPtrCount(), 0u);
    EXPECT_EQ(console, "");
}

TEST_F(SessionMemoryTest, AFailedAllocationGivesTheChargeBack) {
    SessionRecord s;
    s.memoryQuota = 1 << 30;
    currentSession = &s;
    // The quota is far above the request, so the refusal has to come from the pool: its ceiling
    // leaves 4096 bytes of growth for a request of 1 << 20.
    Pool* pool = DefaultPool();
    std::uint32_t oldReserve = PoolSetReserve(pool, 0);
    std::uint32_t old = PoolSetCeiling(pool, PoolTotalSize(pool) + 4096);
    ASSERT_NE(old, ~0u);
    EXPECT_EQ(NewTWPtr(1 << 20), nullptr);
    EXPECT_EQ(s.memoryInUse, 0);
    // The limits belong to the default pool and not to this test, so they are put back before
    // other code allocates from it.
    PoolSetCeiling(pool, old);
    PoolSetReserve(pool, oldReserve);
    EXPECT_NE(console.find("Heap Library: POOL_EXCEEDED_CEILING"), std::string::npos);
}

TEST_F(SessionMemoryTest, DamagedAndRepeatedReleasesAreReportedAndLeftAlone) {
    SessionRecord s;
    s.memoryQuota = 100000;
    currentSession = &s;
    void* block = NewTWPtr(64);
    ASSERT_NE(block, nullptr);
    DisposeTWPtrNow(block);
    EXPECT_EQ(console, "");
    DisposeTWPtrNow(block);
    EXPECT_NE(console.find("TWS: Dispos TWPtr"), std::string::npos);
    EXPECT_EQ(s.memoryInUse, 0);  // the second release took nothing off

    console.clear();
    DisposeTWPtrNow(nullptr);
    EXPECT_NE(console.find("TWS: NULL TWPtr"), std::string::npos);
    console.clear();
    int notABlock = 0;
    EXPECT_EQ(CheckTWPtr(&notABlock), 0u);
    EXPECT_NE(console.find("TWS: Bad TWPtr"), std::string::npos);
    console.clear();
    DisposeTWPtrNow(&notABlock);
    EXPECT_NE(console.find("TWS: Dispos TWPtr"), std::string::npos);
}

std::uint32_t Counter(const std::vector<std::uint8_t>& profile, std::size_t offset) {
    std::uint32_t v;
    // Copied rather than read through a pointer because the offsets in use, 338 and 346, are not
    // multiples of four.
    std::memcpy(&v, profile.data() + offset, 4);
    return v;
}

TEST_F(SessionMemoryTest, UniqueIdsAreReservedOnDiskInBlocksOfAHundred) {
    std::vector<std::uint8_t> profile(1194, 0);
    std::uint32_t first = 1000, second = 5000;
    std::memcpy(profile.data() + 346, &first, 4);
    std::memcpy(profile.data() + 338, &second, 4);
    struct Disk {
        int writes = 0;
        Result fail = 0;
        std::uint32_t saved346 = 0;
    } disk;
    // The counters are updated in place in the buffer, and the callback gets &disk back as ctx, so
    // both must stay put while ids are drawn. Starting moves the counters a hundred ahead without
    // calling the callback.
    UniqueIdsStart(
        profile.data(),
        [](void* ctx) -> Result {
            auto* d = static_cast<Disk*>(ctx);
            if (d->fail) return d->fail;
            ++d->writes;
            return 0;
        },
        &disk);
    EXPECT_EQ(Counter(profile, 346), 1100u);
    EXPECT_EQ(Counter(profile, 338), 5100u);

    std::uint32_t id = 0;
    for (std::uint32_t expected = 1000; expected < 1100; ++expected) {
        ASSERT_EQ(NextUniqueID(&id), 0);
        ASSERT_EQ(id, expected);
    }
    EXPECT_EQ(disk.writes, 0);
    disk.fail = 4102;  // the next block cannot be reserved: no id, nothing promised
    EXPECT_EQ(NextUniqueID(&id), 4102);
    EXPECT_EQ(Counter(profile, 346), 1100u);
    disk.fail = 0;
    // Id 1100 opens a new block, so the counter must reach 1200 and be written before the id is
    // given out. A stop without the final call then skips ids instead of repeating them.
    ASSERT_EQ(NextUniqueID(&id), 0);
    EXPECT_EQ(id, 1100u);
    EXPECT_EQ(disk.writes, 1);
    EXPECT_EQ(Counter(profile, 346), 1200u);

    ASSERT_EQ(NextUniqueID2(&id), 0);
    EXPECT_EQ(id, 5000u);
    // The unused rest is handed back: the next free ids, 1101 and 5001, replace 1200 and 5100.
    UniqueIdsFinal();
    EXPECT_EQ(Counter(profile, 346), 1101u);
    EXPECT_EQ(Counter(profile, 338), 5001u);
}

TEST_F(SessionMemoryTest, PrivateHeapsOfTheSessionAndTheServer) {
    SessionRecord s;
    currentSession = &s;
    auto* a = static_cast<char*>(CliAlloc(300));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(s.privateHeap, nullptr);
    EXPECT_EQ(PoolOf(a), s.privateHeap);
    std::memset(a, 1, 300);
    // With no session the block comes from a different heap. Both CliFree calls below run under
    // the same currentSession as the allocation they undo.
    currentSession = nullptr;
    void* global = CliAlloc(40);
    ASSERT_NE(global, nullptr);
    EXPECT_NE(PoolOf(global), s.privateHeap);
    EXPECT_EQ(PrivateHeapFree(s.privateHeap, global), 0);  // not a block of that heap
    CliFree(global);
    currentSession = &s;
    CliFree(a);
    void* heap = PrivateHeapCreate(0);
    void* b = PrivateHeapAlloc(heap, 5000);
    ASSERT_NE(b, nullptr);
    PrivateHeapDestroy(heap);  // takes its blocks with it
    PrivateHeapDestroy(s.privateHeap);
    s.privateHeap = nullptr;
}

}  // namespace
}  // namespace tw::kernel
