// The directory's journal as the server runs it: writes stay in the journal
// (the reader sees them there) until it passes its limit or the directory is
// opened again, then the page files take them; a torn last record is dropped;
// pages large enough to be kept in runs give every look-up and deletion the
// same answers as the reader of the files.
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "DirFixture.h"

namespace tw::directory {
namespace {

class JournalTest : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        SetJournalLimit(-1);
        journal = po + "/OrgDir/Journal";
    }
    // The size of every page file of the directory, by path.
    std::map<std::string, std::uintmax_t> PageSizes() {
        std::map<std::string, std::uintmax_t> sizes;
        for (const auto& f : std::filesystem::recursive_directory_iterator(po + "/OrgDir"))
            if (f.is_regular_file() && f.path().parent_path().filename().string().rfind("PD", 0) == 0)
                sizes[f.path().string()] = f.file_size();
        return sizes;
    }
    bool Found(std::uint32_t cid) {
        int status = -1;
        ODEntry out;
        EXPECT_EQ(ODFindByUserID(cid, &status, &out, 0), 0);
        return status == 1;
    }
    std::string journal;
};

TEST_F(JournalTest, WritesStayInTheJournalUntilTheNextOpen) {
    const auto empty = PageSizes();
    ODEntry a = Entry(kODKindUser, "Okafor", "Chidi", "", "chidi");
    ODEntry b = Entry(kODKindUser, "Lindqvist", "Maja", "", "maja");
    ASSERT_EQ(ODWriteRecord(a, 0, 0), 0);
    ASSERT_EQ(ODWriteRecord(b, 0, 0), 0);
    ASSERT_EQ(ODDelete(a.cid, nullptr), 0);
    EXPECT_EQ(PageSizes(), empty);
    EXPECT_GT(std::filesystem::file_size(journal), 0u);
    const std::string both = "1001 1 0 maja|Lindqvist|Maja|\n";
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), both);
    EXPECT_EQ(Query("maja lindqvist"), std::vector<std::uint32_t>{1001});
    OpenDir();
    EXPECT_NE(PageSizes(), empty);
    EXPECT_EQ(std::filesystem::file_size(journal), 0u);
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), both);
    EXPECT_TRUE(Found(1001));
    EXPECT_FALSE(Found(1000));
}

TEST_F(JournalTest, ATornLastRecordIsDropped) {
    ODEntry a = Entry(kODKindUser, "Okafor", "Chidi", "", "chidi");
    ASSERT_EQ(ODWriteRecord(a, 0, 0), 0);
    const auto one = std::filesystem::file_size(journal);
    ODEntry b = Entry(kODKindUser, "Lindqvist", "Maja", "", "maja");
    ASSERT_EQ(ODWriteRecord(b, 0, 0), 0);
    const auto two = std::filesystem::file_size(journal);
    for (std::uintmax_t cut : {two - 1, one + 5, one + 3}) {
        std::filesystem::resize_file(journal, cut);
        EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "1000 1 0 chidi|Okafor|Chidi|\n") << cut;
    }
    OpenDir();
    EXPECT_TRUE(Found(1000));
    EXPECT_FALSE(Found(1001));
    // The next write goes after the last whole record and stays.
    ODEntry c = Entry(kODKindUser, "Ruiz", "Ana", "", "ana");
    ASSERT_EQ(ODWriteRecord(c, 0, 0), 0);
    OpenDir();
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "1000 1 0 chidi|Okafor|Chidi|\n1002 1 0 ana|Ruiz|Ana|\n");
}

TEST_F(JournalTest, PastItsLimitThePagesTakeTheJournal) {
    SetJournalLimit(600);
    std::set<std::uintmax_t> sizes;
    for (int i = 0; i < 12; ++i) {
        const std::string id = "user" + std::to_string(i);
        ODEntry e = Entry(kODKindUser, ("Name" + std::to_string(i)).c_str(), "", "", id.c_str());
        ASSERT_EQ(ODWriteRecord(e, 0, 0), 0);
        sizes.insert(std::filesystem::file_size(journal));
        EXPECT_LE(std::filesystem::file_size(journal), 600u + 400u);
    }
    EXPECT_TRUE(sizes.count(0)) << "the journal never started again";
    EXPECT_FALSE(std::filesystem::exists(po + "/OrgDir/Pending"));
    const std::string dump = Reader("dump " + po + "/OrgDir");
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(Found(std::uint32_t(1000 + i))) << i << dump;
}

// Enough entries under one page's keys that the page is kept in many runs: each look-up,
// each deletion and the reader agree, before and after the pages are written.
TEST_F(JournalTest, LargePagesAnswerAsTheirFiles) {
    std::vector<int> order(1600);
    for (int i = 0; i < int(order.size()); ++i) order[std::size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    // Last names of the same page with many keys shared ("Smithers" + a letter pair).
    auto last = [](int i) { return "Smithers" + std::string(1, char('a' + i % 7)) + char('a' + i / 7 % 3); };
    auto userId = [](int i) { return "sm" + std::to_string(i); };
    std::map<int, std::uint32_t> cids;
    for (int i : order) {
        ODEntry e = Entry(kODKindUser, last(i).c_str(), "Pat", "", userId(i).c_str());
        ASSERT_EQ(ODWriteRecord(e, 0, 0), 0);
        cids[i] = e.cid;
    }
    for (int i = 0; i < int(order.size()); i += 3) ASSERT_EQ(ODDelete(cids[i], nullptr), 0) << i;
    auto check = [&](const char* when) {
        for (int i = 0; i < int(order.size()); i += 5) {
            EXPECT_EQ(Found(cids[i]), i % 3 != 0) << when << " " << i;
            int status = -1;
            ODEntry out;
            ASSERT_EQ(ODFindByName(U(P(userId(i).c_str())), &status, &out, 0), 0);
            EXPECT_EQ(status == 1, i % 3 != 0) << when << " " << i;
        }
        // A name query finds exactly the live entries of one last name.
        std::set<std::uint32_t> want, got;
        for (int i = 0; i < int(order.size()); ++i)
            if (last(i) == last(1) && i % 3 != 0) want.insert(cids[i]);
        for (std::uint32_t c : Query(last(1))) got.insert(c);
        EXPECT_EQ(got, want) << when;
    };
    check("in the journal");
    OpenDir();
    check("from the files");
    std::set<std::uint32_t> dumped;
    const std::string dump = Reader("dump " + po + "/OrgDir");
    for (std::size_t at = 0; at < dump.size(); at = dump.find('\n', at) + 1) dumped.insert(std::uint32_t(std::stoul(dump.substr(at))));
    std::set<std::uint32_t> live;
    for (const auto& [i, c] : cids)
        if (i % 3 != 0) live.insert(c);
    EXPECT_EQ(dumped, live);
}

}  // namespace
}  // namespace tw::directory
