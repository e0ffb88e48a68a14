// Storage maps: writes and tagged-run edits checked against a plain model,
// edits at the edges, and refused edits that must leave the map unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/StorageMap.h"

namespace tw::kernel {
namespace {

// Returns a copy, so a snapshot taken before an edit stays valid when the map's storage moves. A
// map without storage gives an empty vector.
std::vector<std::uint8_t> Contents(const StorageMap& m) {
    const std::uint8_t* p = smBytes(&m);
    return p ? std::vector<std::uint8_t>(p, p + m.length) : std::vector<std::uint8_t>();
}

// The model of a tagged run: entries in order.
struct Entry {
    std::uint16_t key;
    std::vector<std::uint8_t> bytes;
};
// An entry is a four-byte header, key then length, both high byte first, followed by its bytes
// without padding. Key 3 holding AA BB becomes 00 03 00 02 AA BB. The 16-bit length is what limits
// an entry to 65,535 bytes.
std::vector<std::uint8_t> Serialise(const std::vector<Entry>& run) {
    std::vector<std::uint8_t> out;
    for (const Entry& e : run) {
        out.push_back(std::uint8_t(e.key >> 8));
        out.push_back(std::uint8_t(e.key));
        out.push_back(std::uint8_t(e.bytes.size() >> 8));
        out.push_back(std::uint8_t(e.bytes.size()));
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    return out;
}

class SMTest : public KernelTest {
protected:
    // The map is released before the base fixture is taken down. A test may have disposed of it
    // already, so a second smDispose on an unloaded map has to be harmless.
    void TearDown() override {
        smDispose(&map, 1);
        KernelTest::TearDown();
    }
    StorageMap map;
};

TEST_F(SMTest, WritesFollowTheModelAndGrowInPages) {
    ASSERT_EQ(smNew(0, 0, &map), 0);
    std::vector<std::uint8_t> model;
    // The fixed seed repeats the same sequence on each run, so the step number in a failure leads
    // back to the same write.
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        // The + 1 allows an offset equal to the size, which appends, and avoids a modulo by zero
        // while the model is empty. With 10 bytes and offset 4, replaced falls between 0 and 6.
        std::int32_t offset = std::int32_t(rng() % (model.size() + 1));
        std::int32_t replaced = std::int32_t(rng() % (model.size() - offset + 1));
        std::int32_t n = std::int32_t(rng() % 300);
        std::vector<std::uint8_t> src(static_cast<std::size_t>(n), 0);
        for (auto& b : src) b = std::uint8_t(rng());
        ASSERT_EQ(smWrite(&map, offset, n, replaced, src.data()), 0);
        model.erase(model.begin() + offset, model.begin() + offset + replaced);
        model.insert(model.begin() + offset, src.begin(), src.end());
        ASSERT_EQ(Contents(map), model) << "step " << i;
        ASSERT_EQ(map.capacity % 4096, 0u);
        ASSERT_GE(map.capacity, map.length);
    }
}

TEST_F(SMTest, WriteEdges) {
    ASSERT_EQ(smNew(0, 0, &map), 0);
    std::vector<std::uint8_t> big(5000, 0xAB);
    ASSERT_EQ(smWrite(&map, 0, 5000, 0, big.data()), 0);
    EXPECT_EQ(map.capacity, 8192u);
    // At the very end, and a zero-length replace that removes bytes.
    ASSERT_EQ(smWrite(&map, 5000, 3, 0, "xyz"), 0);
    // With no new bytes the source may be null. 5003 - 20 leaves 4983 bytes, and the trailing
    // "xyz" moves from offset 5000 to 4980.
    ASSERT_EQ(smWrite(&map, 10, 0, 20, nullptr), 0);
    EXPECT_EQ(map.length, 4983u);
    auto before = Contents(map);
    // The rows are computed from the present length, so the table has to follow the edits above.
    // Only the offset past the end answers 1020; negative values and an overlong replaced count
    // answer 1016.
    struct Case {
        std::int32_t offset, n, replaced;
        Result rc;
    } cases[] = {
        {-1, 1, 0, 1016},                                  // negative offset
        {std::int32_t(map.length) + 1, 1, 0, 1020},        // past the end
        {0, 1, std::int32_t(map.length) + 2, 1016},        // replaced > length + n
        {std::int32_t(map.length) - 2, 0, 3, 1016},        // replaced runs past the end
        {0, -1, 0, 1016},
        {0, 0, -1, 1016},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smWrite(&map, c.offset, c.n, c.replaced, big.data()), c.rc) << c.offset << " " << c.replaced;
        EXPECT_EQ(Contents(map), before);
    }
    char out[4];
    // Four bytes from offset 4980 would end at 4984, one past the map, and the read is refused
    // rather than shortened.
    EXPECT_EQ(smRead(&map, std::int32_t(map.length) - 3, 4, out), 1016);
    EXPECT_EQ(smRead(&map, std::int32_t(map.length) - 3, 3, out), 0);
    EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
}

TEST_F(SMTest, DamagedMapIsRefusedAndLogged) {
    SetDebugLevel(1);
    ASSERT_EQ(smNew(10, 100, &map), 0);
    map.tag = 0x12345678;
    char b[4] = {};
    EXPECT_EQ(smRead(&map, 0, 1, b), 1016);
    EXPECT_EQ(smWrite(&map, 0, 1, 0, b), 1016);
    std::int32_t run = 0;
    EXPECT_EQ(smEdit(&map, 0, &run, 1, 0, 1, 0, false, b), 1016);
    EXPECT_NE(console.find("SM integrity error"), std::string::npos);
    // The valid tag is restored before TearDown passes the map to smDispose.
    map.tag = kSMTag;
}

TEST_F(SMTest, QuotaRefusesGrowthAndDisposeGivesItBack) {
    SessionRecord s;
    s.memoryQuota = 10000;
    currentSession = &s;
    ASSERT_EQ(smNew(0, 4096, &map), 0);
    // The session pays for capacity, not for length: the map is still empty here.
    EXPECT_EQ(s.memoryInUse, 4096);
    std::vector<std::uint8_t> big(9000);
    // 9000 bytes need three pages, 12288, which is over the quota. The 5000-byte write below needs
    // two, 8192, and passes, so growing must not charge the old and new storage together.
    EXPECT_EQ(smWrite(&map, 0, 9000, 0, big.data()), 1002);
    EXPECT_EQ(map.length, 0u);
    EXPECT_EQ(map.capacity, 4096u);
    ASSERT_EQ(smWrite(&map, 0, 5000, 0, big.data()), 0);
    EXPECT_EQ(s.memoryInUse, 8192);
    smDispose(&map, 1);
    EXPECT_EQ(s.memoryInUse, 0);
    EXPECT_FALSE(smLoaded(map));
    // TearDown runs after s has gone out of scope, so the global pointer must not be left on it.
    currentSession = nullptr;
}

TEST_F(SMTest, EditsFollowTheModel) {
    // A prefix and a suffix around the run must never change.
    const std::vector<std::uint8_t> prefix(7, 0xEE), suffix(5, 0xDD);
    ASSERT_EQ(smNew(0, 0, &map), 0);
    ASSERT_EQ(smWrite(&map, 0, 7, 0, prefix.data()), 0);
    ASSERT_EQ(smWrite(&map, 7, 5, 0, suffix.data()), 0);
    // smEdit takes the run's length through this variable and updates it; the caller keeps it
    // between edits because the map itself does not mark where the run ends.
    std::int32_t runLength = 0;
    std::vector<Entry> model;
    std::mt19937 rng(11);
    for (int i = 0; i < 600; ++i) {
        // Six keys make repeated hits on existing entries likely. Even 600 edits of 39 bytes add
        // only 23400, so the entry limit cannot be reached and needs no place in the expected
        // results.
        std::uint16_t key = std::uint16_t(rng() % 6);
        bool append = rng() % 2;
        std::int32_t n = std::int32_t(rng() % 40);
        std::vector<std::uint8_t> src(static_cast<std::size_t>(n), 0);
        for (auto& b : src) b = std::uint8_t(rng());
        Entry* e = nullptr;
        for (Entry& x : model)
            if (x.key == key) e = &x;
        // The range goes one beyond the last valid position: for a 5-byte entry 5 appends at its
        // end and 6 is refused. Position matters only when appending to an existing entry; a
        // replace or a new entry ignores it.
        std::int32_t position = e ? std::int32_t(rng() % (e->bytes.size() + 2)) : 0;
        Result expect = 0;
        if (e && append && position > std::int32_t(e->bytes.size())) expect = 1020;
        Result rc = smEdit(&map, 7, &runLength, key, 0, n, position, append, src.data());
        ASSERT_EQ(rc, expect) << "step " << i;
        // A new key goes to the end of the run. Replacing with n = 0 empties the entry but keeps
        // its header in the run.
        if (rc == 0) {
            if (!e)
                model.push_back({key, src});
            else if (append)
                e->bytes.insert(e->bytes.begin() + position, src.begin(), src.end());
            else
                e->bytes = src;
        }
        std::vector<std::uint8_t> want = prefix;
        auto run = Serialise(model);
        want.insert(want.end(), run.begin(), run.end());
        want.insert(want.end(), suffix.begin(), suffix.end());
        ASSERT_EQ(Contents(map), want) << "step " << i;
        ASSERT_EQ(runLength, std::int32_t(run.size()));
    }
}

TEST_F(SMTest, RefusedEditsChangeNothing) {
    ASSERT_EQ(smNew(0, 0, &map), 0);
    std::int32_t run = 0;
    std::vector<std::uint8_t> big(70000, 1);
    ASSERT_EQ(smEdit(&map, 0, &run, 9, 0, 65000, 0, false, big.data()), 0);
    auto before = Contents(map);
    // One entry of 65000 bytes plus its header makes a run of 65004, and 536 more bytes would make
    // the entry 65536, one too many.
    std::int32_t runBefore = run;
    // In the last row the walk starts on the length bytes and reads FD E8 as a key and 01 01 as
    // length 257. The false entries that follow take 261 bytes each; 65002 is 249 of them plus 13,
    // so the last one overruns the run and the edit is refused.
    struct Case {
        const char* what;
        std::int32_t runStart, runLength;
        std::uint16_t key;
        std::int32_t mustBeZero, n, position;
        bool append;
        Result rc;
    } cases[] = {
        {"entry past 65,535", 0, runBefore, 9, 0, 536, 0, true, 1018},
        {"new entry past 65,535", 0, runBefore, 3, 0, 65536, 0, false, 1018},
        {"position past the entry", 0, runBefore, 9, 0, 1, 65001, true, 1020},
        {"negative position", 0, runBefore, 9, 0, 1, -1, true, 1020},
        {"mustBeZero", 0, runBefore, 9, 1, 1, 0, false, 1016},
        {"run past the map", 0, runBefore + 1, 9, 0, 1, 0, false, 1016},
        {"run start past the map", runBefore + 1, 0, 9, 0, 1, 0, false, 1016},
        {"run cutting an entry", 0, runBefore - 1, 9, 0, 1, 0, false, 1016},
        {"run starting inside an entry", 2, runBefore - 2, 7, 0, 1, 0, false, 1016},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, because smEdit could change the length through the pointer, and a
        // refused edit must not.
        std::int32_t len = c.runLength;
        EXPECT_EQ(smEdit(&map, c.runStart, &len, c.key, c.mustBeZero, c.n, c.position, c.append, big.data()), c.rc)
            << c.what;
        EXPECT_EQ(len, c.runLength) << c.what;
        EXPECT_EQ(Contents(map), before) << c.what;
    }
}

}  // namespace
}  // namespace tw::kernel
