// The conference SysID table: its file checked against a reader written from the
// layout (sysidtab.py), growth, removal and hostile counts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tw/kernel/StoredObject.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/testsupport/MemObjStore.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::sessions {
namespace {

class SysIDTab : public ::testing::Test {
protected:
    tw::testing::MemObjStore store;
    tw::testing::TempFolder temp;
    SysIDTable t;
    void SetUp() override {
        using namespace std::placeholders;
        t.SetOpener(std::bind(&tw::testing::MemObjStore::OpenNamed, &store, _1, _2, _3, _4, _5));
    }
    std::vector<std::uint8_t>& File() { return store.files[{1, 5, "SysIDTab"}]; }
    std::string Python(const std::string& args) {
        int status = -1;
        std::string out = tw::testing::RunCommand(
            "/usr/bin/python3 " TW_SOURCE_DIR "/sessions/tests/sysidtab.py " + args, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
};

TEST_F(SysIDTab, WrittenTablesReadByTheOracleAndBack) {
    store.files[{1, 5, "SysIDTab"}] = {};
    ASSERT_EQ(t.ReadWrite(1, 5, true, false), 0);
    EXPECT_EQ(t.Entries().size(), 50u);  // an empty file: 50 free entries
    ASSERT_EQ(t.Update(1, 300, 17, true), 0);
    ASSERT_EQ(t.Update(2, 301, 0x80000001u, true), 0);
    ASSERT_EQ(t.Update(1, 302, 9, true), 0);
    ASSERT_EQ(t.Update(2, 301, 0xFFFFFFFFu, false), 0);  // removed: a free entry in the middle
    EXPECT_EQ(t.Lookup(2, 301), 0u);
    EXPECT_EQ(t.Lookup2(2, 301), -1);
    EXPECT_EQ(t.Lookup(1, 302), 9u);
    ASSERT_EQ(t.ReadWrite(1, 5, false, false), 0);
    // Written up to the last used entry, the free one kept in place.
    EXPECT_EQ(File().size(), 2u + 3 * 14);
    std::string path = temp / "table";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(File().data()), std::streamsize(File().size()));
    EXPECT_EQ(Python("read " + path), "1 300 17 00000000\n1 302 9 00000000\n");
    // The oracle's file read here: its entries plus 50 free ones.
    Python("write " + path + " 3,400,5 0,0,0 3,401,4294967294");
    std::ifstream in(path, std::ios::binary);
    File().assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(t.ReadWrite(1, 5, true, false), 0);
    ASSERT_EQ(t.Entries().size(), 53u);
    EXPECT_EQ(t.Lookup(3, 400), 5u);
    EXPECT_EQ(t.Lookup(3, 401), 4294967294u);
    EXPECT_EQ(t.Lookup(1, 300), 0u);
    // Discard empties the table.
    ASSERT_EQ(t.ReadWrite(1, 5, false, true), 0);
    EXPECT_TRUE(t.Entries().empty());
}

TEST_F(SysIDTab, CheckAllFreesTheEntriesOfConferencesThatAreGone) {
    ASSERT_EQ(t.ReadWrite(1, 5, true, false), 0);
    ASSERT_EQ(t.Update(1, 300, 17, true), 0);
    ASSERT_EQ(t.Update(2, 301, 4, true), 0);
    ASSERT_EQ(t.Update(1, 302, 9, true), 0);
    std::vector<std::pair<int, std::uint32_t>> asked;
    auto exists = [&](std::int16_t volume, std::uint32_t conf) {
        asked.push_back({volume, conf});
        return conf != 301;
    };
    EXPECT_EQ(t.CheckAll(exists), 1);
    // Only used entries are asked about.
    EXPECT_EQ(asked, (std::vector<std::pair<int, std::uint32_t>>{{1, 300}, {2, 301}, {1, 302}}));
    EXPECT_EQ(t.Lookup2(2, 301), -1);
    EXPECT_EQ(t.Lookup(1, 300), 17u);
    EXPECT_EQ(t.Lookup(1, 302), 9u);
    EXPECT_EQ(t.CheckAll(exists), 0);
    // The freed entry is written as a free one in place.
    ASSERT_EQ(t.ReadWrite(1, 5, false, false), 0);
    std::string path = temp / "table";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(File().data()), std::streamsize(File().size()));
    EXPECT_EQ(Python("read " + path), "1 300 17 00000000\n1 302 9 00000000\n");
}

TEST_F(SysIDTab, AFullTableGrowsThroughItsFile) {
    ASSERT_EQ(t.ReadWrite(1, 5, true, false), 0);  // missing file: empty
    for (std::uint32_t i = 0; i < 50; ++i) ASSERT_EQ(t.Update(1, 1000 + i, i + 1, true), 0);
    ASSERT_EQ(t.Update(1, 2000, 77, true), 0);
    EXPECT_EQ(t.Entries().size(), 100u);
    EXPECT_EQ(t.Lookup(1, 2000), 77u);
    EXPECT_EQ(t.Lookup(1, 1049), 50u);
}

TEST_F(SysIDTab, DamagedFilesKeepTheTable) {
    ASSERT_EQ(t.ReadWrite(1, 5, true, false), 0);
    ASSERT_EQ(t.Update(1, 300, 17, true), 0);
    struct Case {
        std::vector<std::uint8_t> bytes;
        Result result;
    } cases[] = {
        {{0xFF, 0xFF}, 1016},          // count that would wrap when grown
        {{0xCE, 0xFF}, 1016},          // 65,486
        {{0xCD, 0xFF}, 4118},          // 65,485 promised, none there
        {{0x02, 0x00, 1, 0, 0}, 4118}, // two entries promised, a few bytes there
    };
    for (const Case& c : cases) {
        File() = c.bytes;
        EXPECT_EQ(t.ReadWrite(1, 5, true, false), c.result);
        EXPECT_EQ(t.Lookup(1, 300), 17u);
    }
    File() = {0x7E};  // shorter than a count: empty
    EXPECT_EQ(t.ReadWrite(1, 5, true, false), 0);
    EXPECT_EQ(t.Lookup(1, 300), 0u);
}

}  // namespace
}  // namespace tw::sessions
