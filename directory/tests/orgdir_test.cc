// The directory's files against the independent reader and writer, and the
// look-ups by CID, user id text and name query.
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "DirFixture.h"

namespace tw::directory {
namespace {

using OrgDirTest = DirTest;

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

TEST_F(OrgDirTest, ANewDirectoryHasThirtyEmptyPagesPerIndexThatTheReaderFinds) {
    EXPECT_EQ(Reader("index " + po), "NameIdx 30 2.7\nUserIdx 30 2.7\nCIDIdx 30 2.7\n");
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "");
}

TEST_F(OrgDirTest, EntriesWrittenHereAndByTheReaderAreByteForByteTheSame) {
    ODEntry e = Entry(kODKindUser, "Van der Berg", "Anna Maria", "q.", "avdb");
    ASSERT_EQ(ODWriteRecord(e, 4242, 0), 0);
    EXPECT_EQ(+e.cid, 4242u);
    EXPECT_EQ(Text(e.firstName), "AnnaMaria");
    EXPECT_EQ(Text(e.initials), "q");
    // A second directory, filled by the reader's writer with the same entry.
    ASSERT_EQ(ODCreate(kTestVolume, poFolder, "Other"), 0);
    Reader("insert " + po + "/Other 4242 1 'Van der Berg' 'Anna Maria' q avdb");
    int files = 0;
    for (const char* idx : {"NameIdx", "UserIdx", "CIDIdx"})
        for (int d = 0; d < 5; ++d)
            for (int n = 0; n < 6; ++n) {
                std::string leaf = std::string("/") + idx + "/PD" + std::to_string(d) + "/" + std::to_string(n);
                auto mine = FileBytes(po + "/OrgDir" + leaf);
                EXPECT_EQ(mine, FileBytes(po + "/Other" + leaf)) << leaf;
                files += mine.empty() ? 0 : 1;
            }
    EXPECT_EQ(files, 6);  // three last-name words, the first name, the user id, the CID
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "4242 1 0 avdb|Van der Berg|AnnaMaria|q\n");
}

TEST_F(OrgDirTest, EntriesTheReaderWroteAreFoundByEveryLookUp) {
    Reader("insert " + po + "/OrgDir 77 1 Müller Jürgen '' jm");
    Reader("insert " + po + "/OrgDir 78 5 Muller Hans '' hm");
    OpenDir();
    int status = -1;
    ODEntry out;
    ASSERT_EQ(ODFindByUserID(77, &status, &out, 0), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Text(out.lastName), "M\xFCller");
    ASSERT_EQ(ODFindByName(U(P("HM")), &status, &out, 0), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(+out.cid, 78u);
    // Accents fold away: both are found by a prefix, in key order.
    EXPECT_EQ(Query("mull"), (std::vector<std::uint32_t>{77, 78}));
    EXPECT_EQ(Query("Jurgen Muller"), std::vector<std::uint32_t>{77});
    EXPECT_EQ(Query("mull", kODFlagKind5), std::vector<std::uint32_t>{78});
}

TEST_F(OrgDirTest, ADirectorySetAsideComesBackAsItWas) {
    ODEntry mine = Entry(kODKindUser, "Kept", "", "", "kept");
    ASSERT_EQ(ODWriteRecord(mine, 5, 0), 0);
    ODSavedIndexesPtr saved = ODSaveIndexes();
    EXPECT_FALSE(ODIsOpen());
    // A second directory is built meanwhile.
    ASSERT_EQ(ODCreate(kTestVolume, poFolder, "Second"), 0);
    std::uint32_t second;
    ASSERT_EQ(FileNumberOf(kTestVolume, poFolder, "Second", &second), 0);
    ASSERT_EQ(ODOpen(kTestVolume, second), 0);
    ODEntry other = Entry(kODKindUser, "Built", "", "", "built");
    ASSERT_EQ(ODWriteRecord(other, 6, 0), 0);
    ODRestoreIndexes(std::move(saved));
    int status = -1;
    ODEntry out;
    ASSERT_EQ(ODFindByUserID(5, &status, &out, 0), 0);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(ODFindByUserID(6, &status, &out, 0), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Reader("dump " + po + "/Second"), "6 1 0 built|Built||\n");
}

}  // namespace
}  // namespace tw::directory
