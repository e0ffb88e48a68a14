/*
 * Exercises the pool allocator through its own calls and the malloc-like Mem calls, checking
 * contents, sizes, alignment and error reports. The fixture gives each test a new pool and an
 * error handler that notes codes and answers ignore, so a bad request returns its failure value
 * and the test compares the noted codes with those it expects. Codes gather in order across a
 * test, so a test clears them before a new stage. Two tests depend on the build: one needs the
 * address sanitizer, the other an address-space limit that cannot be combined with it.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/Pool.h"

namespace tw::kernel {
namespace {

// Fixture holding one pool and the error codes reported so far, in order of arrival. The handler
// writes to this object through its context pointer, so TearDown removes it after the pool is
// destroyed and before the fixture goes.
class PoolTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        PoolSetErrorHandler(
            [](int code, const char*, void* ctx) {
                static_cast<PoolTest*>(ctx)->errors.push_back(code);
                return kPoolAnswerIgnore;
            },
            this);
        pool = PoolCreate(0, 0);
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        // A test that destroys the pool itself must set the pointer to null, or it would be
        // destroyed twice.
        if (pool) PoolDestroy(pool);
        PoolSetErrorHandler(nullptr, nullptr);
        KernelTest::TearDown();
    }
    Pool* pool = nullptr;
    std::vector<int> errors;
};

// Random allocate, resize and free against the C library's allocator holding the
// same contents: every pool block must keep exactly what its twin holds.
TEST_F(PoolTest, RandomSequencesKeepTheSameContentsAsMalloc) {
    struct Twin {
        unsigned char* pooled;
        unsigned char* reference;
        std::size_t size;
    };
    std::vector<Twin> live;
    // The seed is fixed and the standard defines the generator's output, so a failing step can be
    // reproduced.
    std::mt19937 rng(12345);
    auto randomSize = [&]() -> std::size_t {
        switch (rng() % 10) {
        case 0: return rng() % 3;                // 0, 1, 2
        case 1: return 4097 + rng() % 70000;     // large
        case 2: case 3: return 257 + rng() % 3840;  // medium
        default: return 1 + rng() % 256;         // small
        }
    };
    auto fill = [&](Twin& t, std::size_t from) {
        for (std::size_t i = from; i < t.size; ++i) t.pooled[i] = t.reference[i] = std::uint8_t(rng());
    };
    auto same = [](const Twin& t) { return std::memcmp(t.pooled, t.reference, t.size) == 0; };
    for (int step = 0; step < 20000; ++step) {
        // Values 0 to 4 allocate, 5 and 6 resize, 7 to 9 free. With nothing live the step must
        // allocate, which also keeps the later modulo by live.size() from dividing by zero.
        unsigned op = rng() % 10;
        if (op < 5 || live.empty()) {
            Twin t{};
            t.size = randomSize();
            t.pooled = static_cast<unsigned char*>(PoolAllocate(pool, t.size, 0));
            t.reference = static_cast<unsigned char*>(std::malloc(t.size ? t.size : 1));
            ASSERT_NE(t.pooled, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(t.pooled) % 16, 0u);
            ASSERT_GE(PoolSize(t.pooled), t.size ? t.size : 1);
            fill(t, 0);
            live.push_back(t);
        } else if (op < 7) {
            Twin& t = live[rng() % live.size()];
            std::size_t size = randomSize();
            // Size 0 is avoided because what realloc does with it varies between C libraries, so
            // the twins could no longer be compared.
            if (size == 0) size = 1;
            t.pooled = static_cast<unsigned char*>(PoolResize(t.pooled, size, 0));
            t.reference = static_cast<unsigned char*>(std::realloc(t.reference, size));
            ASSERT_NE(t.pooled, nullptr);
            // Just the bytes that both sizes share are defined after a resize. Growing from 100 to
            // 300 compares 100 bytes, then fill writes the same new values to bytes 100 to 299 of
            // both blocks.
            std::size_t kept = t.size < size ? t.size : size;
            ASSERT_EQ(std::memcmp(t.pooled, t.reference, kept), 0) << "step " << step;
            std::size_t old = t.size;
            t.size = size;
            if (size > old) fill(t, old);
        } else {
            std::size_t i = rng() % live.size();
            ASSERT_TRUE(same(live[i])) << "step " << step;
            EXPECT_EQ(PoolFree(live[i].pooled), 1);
            std::free(live[i].reference);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 1000 == 0) {
            // Looks at blocks the latest steps did not touch, so that an operation on one block
            // that damages another is noticed.
            for (const Twin& t : live) ASSERT_TRUE(same(t)) << "step " << step;
        }
    }
    for (const Twin& t : live) {
        EXPECT_TRUE(same(t));
        PoolFree(t.pooled);
        std::free(t.reference);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(PoolTest, TheStandardEntryPointsAtTheirEdges) {
    void* zero = MemAlloc(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_GE(PoolSize(zero), 1u);
    void* grown = MemResize(nullptr, 100);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(PoolSize(grown), 100u);
    // Resizing to 0 frees the block and returns null, so null is no failure here and the old
    // pointer is dead.
    EXPECT_EQ(MemResize(grown, 0), nullptr);
    EXPECT_EQ(MemFreeResult(grown), 0);  // already freed by the resize to 0
    EXPECT_EQ(errors, (std::vector<int>{kPoolBadFreeBlock}));
    errors.clear();
    MemFree(nullptr);
    EXPECT_EQ(MemFreeResult(nullptr), 1);
    MemFree(zero);
    auto* zeroed = static_cast<unsigned char*>(MemAllocZero(300, 7));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 2100; ++i) ASSERT_EQ(zeroed[i], 0);
    MemFree(zeroed);
    EXPECT_EQ(MemAllocZero(SIZE_MAX / 2, 3), nullptr);  // count * size overflows
    EXPECT_TRUE(errors.empty());
}

TEST_F(PoolTest, BadPointersPoolsAndRequestsAreReportedAndNeverFollowed) {
    int onStack = 0;
    void* fromMalloc = std::malloc(64);
    auto* small = static_cast<char*>(PoolAllocate(pool, 40, 0));
    auto* medium = static_cast<char*>(PoolAllocate(pool, 1000, 0));
    auto* large = static_cast<char*>(PoolAllocate(pool, 100000, 0));
    alignas(16) unsigned char garbage[2048];
    std::memset(garbage, 0x5A, sizeof garbage);
    Pool* fake = reinterpret_cast<Pool*>(garbage);
    // The pool calls run while the table is being built. A braced list is evaluated from left to
    // right, so the codes arrive in row order, and the inside-a-block rows must stay ahead of the
    // rows that free those blocks. In a freed-twice row the comma drops the first result and keeps
    // that of the second free.
    struct Case {
        const char* what;
        int result;
        int error;
    } cases[] = {
        {"stack pointer", PoolFree(&onStack), kPoolBadPointer},
        {"malloc block", PoolFree(fromMalloc), kPoolBadPointer},
        {"inside a small block", PoolFree(small + 16), kPoolBadBlock},
        {"inside a medium block", PoolFree(medium + 16), kPoolBadBlock},
        {"inside a large block", PoolFree(large + 4096), kPoolBadBlock},
        {"far inside a large block", PoolFree(large + 70000), kPoolBadPointer},
        {"small freed twice", (PoolFree(small), PoolFree(small)), kPoolBadFreeBlock},
        {"medium freed twice", (PoolFree(medium), PoolFree(medium)), kPoolBadFreeBlock},
        {"large freed twice", (PoolFree(large), PoolFree(large)), kPoolBadPointer},
        {"allocation from a bad pool", PoolAllocate(fake, 10, 0) != nullptr, kPoolBadMemPool},
        {"size of a foreign block", int(PoolSize(fromMalloc)), kPoolBadPointer},
        {"resize of a foreign block", PoolResize(&onStack, 10, 0) != nullptr, kPoolBadPointer},
        {"small limit above 1000", int(PoolSetSmallBlockSize(pool, 1001) != ~0u), kPoolBlockTooBig},
        {"fixed size above the page", int(PoolSetFixedSize(pool, 20000) != ~0u), kPoolBlockTooBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, 0);
    }
    std::vector<int> expected;
    for (const Case& c : cases) expected.push_back(c.error);
    EXPECT_EQ(errors, expected);
    std::free(fromMalloc);

    errors.clear();
    void* block = PoolAllocate(pool, 3000, 0);
    // A live second block takes the space behind the first, so the first cannot grow from 3000 to
    // 8000 where it stands.
    void* blocker = PoolAllocate(pool, 3000, 0);
    EXPECT_EQ(PoolResize(block, 8000, kPoolResizeInPlace), nullptr);
    EXPECT_EQ(errors, (std::vector<int>{kPoolResizeFailed}));
    PoolFree(blocker);
    PoolFree(block);

    struct {
        int code;
        const char* text;
    } texts[] = {
        {2, "Out of memory.  Please free some memory, then choose retry."},
        {3, "POOL_BLOCK_TOO_BIG"},  {10, "POOL_BAD_MEM_POOL"}, {14, "POOL_BAD_POINTER"},
        {0, "POOL_INTERNAL_ERROR"}, {15, "POOL_INTERNAL_ERROR"},
    };
    for (const auto& t : texts) EXPECT_STREQ(PoolErrorText(t.code), t.text);
}

TEST_F(PoolTest, MediumBlocksJoinTheirFreeNeighboursAndGrowInPlace) {
    auto* a = static_cast<char*>(PoolAllocate(pool, 1000, 0));
    auto* b = static_cast<char*>(PoolAllocate(pool, 1000, 0));
    auto* c = static_cast<char*>(PoolAllocate(pool, 1000, 0));
    // Stays allocated, so that the space joined from a, b and c ends here.
    auto* guard = static_cast<char*>(PoolAllocate(pool, 1000, 0));
    ASSERT_EQ(b - a, c - b);  // carved one after the other
    PoolFree(a);
    PoolFree(c);
    PoolFree(b);  // joins both neighbours
    // No single freed block of 1000 can hold 3000 bytes, so getting a's address back shows that
    // the three were joined.
    auto* big = static_cast<char*>(PoolAllocate(pool, 3000, kPoolExactFit));
    EXPECT_EQ(big, a);

    // Growing into a free block after it keeps the block where it is.
    PoolFree(big);
    auto* d = static_cast<char*>(PoolAllocate(pool, 500, 0));
    std::memset(d, 0x77, 500);
    auto* grown = static_cast<char*>(PoolResize(d, 2500, kPoolZeroInit | kPoolResizeInPlace));
    ASSERT_EQ(grown, d);
    EXPECT_EQ(grown[499], 0x77);
    // Starts at 520 rather than 500, since a block may be larger than asked for and the zeroing
    // concerns the space the resize adds.
    for (int i = 520; i < 2500; ++i) ASSERT_EQ(grown[i], 0) << i;
    PoolFree(grown);
    PoolFree(guard);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PoolTest, FixedBlocksSettingsAndDestroyGiveEverythingBack) {
    const std::uint32_t empty = PoolTotalSize(pool);
    std::vector<void*> fixed;
    for (int i = 0; i < 5000; ++i) fixed.push_back(PoolAllocFixed(pool));  // more than one page
    for (void* p : fixed) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PoolSize(p), 16u);
    }
    EXPECT_GT(PoolTotalSize(pool), empty);
    EXPECT_EQ(PoolSetFixedSize(pool, 32), ~0u);  // pages of the old size exist
    for (void* p : fixed) EXPECT_EQ(PoolFreeFixed(p), 1);
    EXPECT_EQ(PoolTotalSize(pool), empty);
    // The setter returns the old size, 16, and rounds 30 up to 32, as the next line shows.
    EXPECT_EQ(PoolSetFixedSize(pool, 30), 16u);
    EXPECT_EQ(PoolSize(PoolAllocFixed(pool)), 32u);

    // An accepted setting returns the value it replaces, and ~0u means refused. The reserve may
    // not pass the ceiling: with 0x10000 reserved a ceiling of 0x8000 fails, and with a ceiling of
    // 0x20000 a reserve of 0x30000 fails.
    EXPECT_EQ(PoolSetReserve(pool, 0x10000), 0x40000u);
    EXPECT_EQ(PoolSetCeiling(pool, 0x8000), ~0u);   // below the reserve
    EXPECT_EQ(PoolSetCeiling(pool, 0x20000), 0xFFFFFFFEu);
    EXPECT_EQ(PoolSetReserve(pool, 0x30000), ~0u);  // above the ceiling
    errors.clear();
    // The ceiling of 0x20000 is 131072 bytes, so a request for 200000 would pass it.
    EXPECT_EQ(PoolAllocate(pool, 200000, 0), nullptr);
    EXPECT_EQ(errors, (std::vector<int>{kPoolExceededCeiling}));

    void* kept = PoolAllocate(pool, 100, 0);
    ASSERT_TRUE(PoolDestroy(pool));
    pool = nullptr;
    errors.clear();
    EXPECT_EQ(PoolFree(kept), 0);  // its page went back with the pool
    EXPECT_EQ(errors, (std::vector<int>{kPoolBadPointer}));
    EXPECT_EQ(PoolCreate(kPoolShared, 0), nullptr);
    EXPECT_EQ(PoolCreate(kPoolSerialised, 0), nullptr);
}

#if defined(TW_SANITIZE)
// Freed pool memory is poisoned for the address sanitizer, small and medium alike.
TEST_F(PoolTest, UseAfterFreeOfPoolMemoryIsCaughtUnderTheSanitizer) {
    for (std::size_t size : {std::size_t(64), std::size_t(2000)}) {
        // Volatile keeps the compiler from dropping a write whose result is never read.
        auto* block = static_cast<volatile char*>(PoolAllocate(pool, size, 0));
        PoolFree(const_cast<char*>(block));
        EXPECT_DEATH(block[24] = 1, "use-after-poison");
    }
}
#endif

#if !defined(TW_SANITIZE)
// Runs in a child: the address space is limited so that a large request fails.
void AllocateBeyondTheLimit() {
    // Takes out the fixture's handler, so that the default one runs and its retry offers land in
    // out, where they are counted.
    PoolSetErrorHandler(nullptr, nullptr);
    std::string out;
    SetConsoleSink([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &out);
    // The limit is 256 MiB and the request 1 GiB, so each retry fails again until the handler
    // gives up.
    rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    Pool* p = PoolCreate(0, 0);
    void* block = PoolAllocate(p, std::size_t(1) << 30, 0);
    const std::string offer = "Heap Library: Out of memory.  Please free some memory, then choose retry.";
    int offers = 0;
    for (std::size_t at = 0; (at = out.find(offer, at)) != std::string::npos; ++at) ++offers;
    // Code 7 needs both a null block and exactly kPoolMaxRetries offers, and cannot be mistaken
    // for an ordinary exit with 0 or 1.
    _exit(block == nullptr && offers == kPoolMaxRetries ? 7 : 1);
}
#endif

TEST_F(PoolTest, OutOfMemoryAsksTheDefaultHandlerToRetryABoundedNumberOfTimes) {
#if defined(TW_SANITIZE)
    GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizers";
#else
    // The call runs in a child process, so neither the limit nor the removed handler reaches later
    // tests.
    EXPECT_EXIT(AllocateBeyondTheLimit(), ::testing::ExitedWithCode(7), "");
#endif
}

}  // namespace
}  // namespace tw::kernel
