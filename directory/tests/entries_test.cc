// Adding, replacing and deleting entries in all four indexes; name queries;
// the lock; damaged pages; display names.
#include <vector>

#include "DirFixture.h"
#include "tw/platform/Clock.h"

namespace tw::directory {
namespace {

using EntriesTest = DirTest;
using Cids = std::vector<std::uint32_t>;

// A directory of nine entries whose names overlap on purpose: words shared between last names, a
// word that is both first and last name, prefixes of longer names, and several kinds. The CIDs are
// given explicitly so that the tests can name the hits they expect.
class NamesTest : public DirTest {
protected:
    void SetUp() override {
        // The base class goes first, because the writes below need the directory it sets up.
        DirTest::SetUp();
        struct Row {
            std::uint32_t cid;
            std::uint8_t kind;
            const char* last;
            const char* first;
            const char* initials;
            const char* userId;
        };
        const Row rows[] = {
            {1, 1, "Smith", "John", "Q", "jsmith"},
            {2, 1, "Smithers", "Wayland", "", "smithers"},
            {3, 5, "Garcia Marquez", "Gabriel", "J", "gabo"},
            {4, 1, "Marquez", "Ana", "", "amarquez"},
            {5, 1, "Smith", "Smith", "", "ss"},
            {6, 2, "Sales", "", "", "sales"},
            {7, 11, "Everyone", "", "", "Everyone"},
            {8, 1, "Smith Smithson", "Jo", "", "jss"},
            {9, 8, "Far Away", "", "", ""},
        };
        for (const Row& r : rows) {
            ODEntry e = Entry(r.kind, r.last, r.first, r.initials, r.userId);
            ASSERT_EQ(ODWriteRecord(e, r.cid, 0), 0) << r.last;
        }
    }
};

// Query words match as prefixes and without regard to case: "gab garcia" finds Gabriel Garcia
// Marquez. "smith" meets entry 5 by both its first and last name and entry 8 by two words of its
// last name, yet each may appear once only. The wanted lists are compared unsorted, so the order
// of the hits is tested too.
TEST_F(NamesTest, NameQueriesFollowTheWordRules) {
    struct Case {
        const char* query;
        std::uint32_t flags;
        Cids want;
    } cases[] = {
        {"smith", kODFlagAllKinds, {1, 5, 8, 2}},     // each entry once, in key order
        {"Smith", kODFlagKind1, {1, 5, 8, 2}},
        {"john smith", kODFlagAllKinds, {1}},
        {"j. smith", kODFlagAllKinds, {1}},           // a dotted first name loses the dot
        {"John Q Smith", kODFlagAllKinds, {1}},
        {"John X Smith", kODFlagAllKinds, {}},        // every template initial must be there
        {"marquez", kODFlagAllKinds, {3, 4}},         // the second word of a last name
        {"gab garcia", kODFlagAllKinds, {3}},
        {"marquez", kODFlagKind5, {3}},
        {"ev", kODFlagAllKinds, {7}},
        {"ev", kODFlagKind1, {}},
        {"far", kODFlagAllKinds, {9}},
        {"wayland", kODFlagAllKinds, {2}},            // a first name, in a one-word search
        {"wayland smithers", kODFlagAllKinds, {2}},
        {"nobody", kODFlagAllKinds, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Query(c.query, c.flags), c.want) << c.query;
    // No words lists every entry once.
    EXPECT_EQ(Query("*").size(), 9u);
    EXPECT_EQ(Query("").size(), 9u);
}

// Each row is looked up twice, by user id and by CID, and both must give the same status. "JSMITH"
// finds "jsmith", so case doesn't count, while "jsmit" finds nothing, so a prefix isn't enough.
// Not finding an entry is status 0 with result 0, not an error.
TEST_F(NamesTest, LookUpsByCidAndUserIdAreExactAndCountDuplicates) {
    struct Case {
        const char* userId;
        std::uint32_t cid;
        int status;
        std::uint32_t found;
    } cases[] = {
        {"JSMITH", 1, 1, 1}, {"jsmit", 0, 0, 0}, {"sales", 6, 1, 6}, {"none", 99, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1, a value no row expects, shows up a call that leaves the status unset.
        int status = -1;
        ODEntry out{};
        ASSERT_EQ(ODFindByName(U(P(c.userId)), &status, &out, 0), 0);
        EXPECT_EQ(status, c.status) << c.userId;
        if (status) {
            EXPECT_EQ(+out.cid, c.found);
        }
        status = -1;
        ASSERT_EQ(ODFindByUserID(c.cid, &status, &out, 0), 0);
        EXPECT_EQ(status, c.status) << c.cid;
        if (status) {
            EXPECT_EQ(+out.cid, c.found);
        }
    }
    // Two entries with one user id: the first with status 2, then the second.
    ODEntry twin = Entry(1, "Twin", "", "", "jsmith");
    ASSERT_EQ(ODWriteRecord(twin, 41, 0), 0);
    int status = -1;
    ODEntry out;
    ASSERT_EQ(ODFindByName(U(P("jsmith")), &status, &out, 0), 0);
    EXPECT_EQ(status, 2);
    ODRetrieval s;
    ODInitRetrieval(s);
    ODSetText(s.templ.userId, kODUserIdMax, "jsmith");
    ASSERT_EQ(ODFindFirst(kODUserId, s, &status, &out, false, true, 0, false), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(+out.cid, 1u);
    // The second twin also comes with status 2 although nothing follows it; the end shows only in
    // the next call, as status 0. A loop over hits must therefore accept both this ending and a
    // last hit with status 1.
    ASSERT_EQ(ODRetrieveNext(s, &status, &out), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(+out.cid, 41u);
    ASSERT_EQ(ODRetrieveNext(s, &status, &out), 0);
    EXPECT_EQ(status, 0);
    // A prefix of a user id is found by a prefix search, not by an exact one.
    ODInitRetrieval(s);
    ODSetText(s.templ.userId, kODUserIdMax, "smi");
    // Here the template is filled directly instead of being parsed from a query. "smi" is a prefix
    // of the user id "smithers", hence CID 2.
    ASSERT_EQ(ODBeginNameSearch(&status, &out, s, kODFlagAllKinds), 0);
    EXPECT_NE(status, 0);
    EXPECT_EQ(+out.cid, 2u);
    ODAbortRetrieval(s);
}

// Hiding changes what a search returns, not whether the entry exists: with kODFlagHidden masked
// out entry 4 disappears, while the default flags of Query still show it. Unhiding must bring it
// back with its names and user id intact, as the dump confirms. An unknown CID gives 1003.
TEST_F(NamesTest, HiddenEntriesAreFoundOnlyWhenAskedFor) {
    ASSERT_EQ(ODReplaceByUserID(4, true), 0);
    EXPECT_EQ(Query("marquez", kODFlagAllKinds & ~kODFlagHidden), Cids{3});
    EXPECT_EQ(Query("marquez"), (Cids{3, 4}));
    ASSERT_EQ(ODReplaceByUserID(4, false), 0);
    EXPECT_EQ(Query("marquez", kODFlagAllKinds & ~kODFlagHidden), (Cids{3, 4}));
    EXPECT_EQ(ODReplaceByUserID(404, true), 1003);
    EXPECT_NE(Reader("dump " + po + "/OrgDir").find("4 1 0 amarquez|Marquez|Ana|"), std::string::npos);
}

TEST_F(NamesTest, ResumingASearchContinuesAfterTheGivenEntry) {
    ODRetrieval s;
    ODInitRetrieval(s);
    int status = 0;
    ODEntry first;
    ASSERT_EQ(ODParseNameQuery(U(P("smith")), &status, &first, s, kODFlagAllKinds), 0);
    ASSERT_EQ(+first.cid, 1u);
    ODAbortRetrieval(s);
    // The first search was aborted after one hit, so this one starts over at entry 1 and the next
    // call yields entry 5.
    ASSERT_EQ(ODParseNameQuery(U(P("smith")), &status, &first, s, kODFlagAllKinds), 0);
    ODEntry second;
    ASSERT_EQ(ODRetrieveNext(s, &status, &second), 0);
    ASSERT_EQ(+second.cid, 5u);
    // Another search state resumes after the second hit and finds the rest.
    ODRetrieval t;
    ASSERT_EQ(ODParseNameQuery(U(P("smith")), &status, &first, t, kODFlagAllKinds), 0);
    // t has only delivered entry 1, but resuming at entry 5 moves it past both, so 8 and 2 remain
    // of the full order 1, 5, 8, 2.
    ASSERT_EQ(ODResumeAt(t, second), 0);
    Cids rest;
    ODEntry out;
    while (ODRetrieveNext(t, &status, &out) == 0 && status != 0) rest.push_back(+out.cid);
    EXPECT_EQ(rest, (Cids{8, 2}));
    // The names still match an existing entry; only the CID is unknown. That is enough for the
    // resume to be refused.
    ODEntry gone = second;
    gone.cid = 12345;
    EXPECT_EQ(ODResumeAt(t, gone), 1003);
}

TEST_F(EntriesTest, DeletingRemovesEveryIndexEntryAndReportsMissingOnes) {
    ODEntry e = Entry(1, "de la Cruz", "Maria", "", "mdlc");
    // A CID of 0 asks for a new one, which is written back into the entry: 1000 for the first and
    // 1001 for the next.
    ASSERT_EQ(ODWriteRecord(e, 0, kODFlagExtended), 0);
    EXPECT_EQ(+e.cid, 1000u);
    ODEntry f = Entry(1, "Cruz", "Pedro", "", "pc");
    ASSERT_EQ(ODWriteRecord(f, 0, 0), 0);
    // The user id is matched without regard to case. Both entries have "Cruz" as a word of the
    // last name, so the dump also shows that deleting one leaves the other's keys alone.
    ASSERT_EQ(ODDelete(0, U(P("MDLC"))), 0);
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "1001 1 0 pc|Cruz|Pedro|\n");
    EXPECT_EQ(ODDelete(1000, nullptr), 1003);
    // An entry whose first-name index entry is missing: the rest goes, the loss is reported.
    ODEntry g = Entry(1, "Ng", "Wei", "", "wng");
    for (std::uint32_t only : {0x10000u, 0x30000u, 0x40000u}) ASSERT_EQ(ODWriteRecord(g, 77, only), 0);
    // 1050 reports the inconsistency but doesn't mean that the delete was abandoned: the dump
    // below no longer holds entry 77.
    EXPECT_EQ(ODDelete(77, nullptr), 1050);
    EXPECT_NE(Printed().find("DelCR: First name index inconsistent."), std::string::npos) << Printed();
    EXPECT_NE(Printed().find("DelCR: Wei Ng CID=77,"), std::string::npos) << Printed();
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "1001 1 0 pc|Cruz|Pedro|\n");
}

TEST_F(EntriesTest, AReplacementKeepsItsCidAndTheExtendedTexts) {
    ODEntry e = Entry(1, "Okafor", "Chidi", "", "chidi");
    ODSetText(e.attributes, kODAttrMax, "AB");
    ODSetText(e.longText, kODLongMax, "Room 12");
    e.flags |= kODExtended;
    ASSERT_EQ(ODWriteRecord(e, 500, kODFlagExtended), 0);
    // The copy is taken after the write and differs from the stored entry only in its user id, so
    // any other change found below comes from the replacement.
    ODEntry r = e;
    ODSetText(r.userId, kODUserIdMax, "chidi.o");
    ASSERT_EQ(DelCR(500, nullptr, &r), 0);
    int status;
    ODEntry out;
    ASSERT_EQ(ODFindByUserID(500, &status, &out, kODFlagExtended), 0);
    EXPECT_EQ(Text(out.userId), "chidi.o");
    EXPECT_EQ(Text(out.longText), "Room 12");
    // Without kODFlagExtended the long text comes back empty although it is stored, so a caller
    // that needs it has to ask for it.
    ASSERT_EQ(ODFindByUserID(500, &status, &out, 0), 0);
    EXPECT_EQ(Text(out.longText), "");
    // The old user id must stop finding the entry, or the user id index would have kept a stale
    // key.
    ASSERT_EQ(ODFindByName(U(P("chidi")), &status, &out, 0), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "500 1 0 chidi.o|Okafor|Chidi|\n");
}

// The kind decides whether a user id is required: kind 1 needs one, kinds 8 and 10 pass without. A
// last name of spaces alone is refused, yet " . " passes, and so does one of twelve words.
TEST_F(EntriesTest, NamesAreValidatedByKindAndWordCount) {
    struct Case {
        std::uint8_t kind;
        const char* last;
        const char* first;
        const char* initials;
        const char* userId;
        Result want;
    } cases[] = {
        {1, "Lee", "Ann", "B", "al", 0},
        {1, "  ", "Ann", "", "al", 1028},
        {1, "Lee", "", "B", "al", 1028},        // initials without a first name
        {1, "Lee", "Ann", "", "", 1028},        // a user without a user id
        {8, "Remote Name", "", "", "", 0},
        {10, "Route", "", "", "", 0},
        {1, "a b c d e f g h i j k l", "", "", "x", 0},
        {1, " . ", "", "", "x", 0},
        {1, "Lee", " ", "", "  ", 1028},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ODValidateName(Entry(c.kind, c.last, c.first, c.initials, c.userId)), c.want) << c.last;
}

TEST_F(EntriesTest, AWriterWaitsForTheLockTenSecondsAndThenChangesNothing) {
    platform::ManualClock clock(0);
    platform::ScopedClock use(clock);
    int waits = 0;
    // The hook moves the manual clock on by one second per wait, so the ten-second limit is
    // reached without any real delay.
    SetLockYield([&](std::uint64_t) {
        ++waits;
        clock.AdvanceMs(1000);
    });
    Dir().lock = 1;
    ODEntry e = Entry(1, "Late", "", "", "late");
    EXPECT_EQ(ODWriteRecord(e, 7, 0), 1038);
    EXPECT_EQ(ODDelete(7, nullptr), 1038);
    // That is eleven one-second waits for each of the two calls: after ten the limit is reached
    // but not yet passed.
    EXPECT_EQ(waits, 22);
    // A lock that clears while the writer waits is taken.
    SetLockYield([&](std::uint64_t) {
        // The count goes on from 22, so the lock clears at this writer's third wait, well before
        // its limit. The writer must then release the lock itself, which the check for 0 below
        // shows.
        if (++waits == 25) Dir().lock = 0;
        clock.AdvanceMs(1000);
    });
    EXPECT_EQ(ODWriteRecord(e, 7, 0), 0);
    EXPECT_EQ(Dir().lock, 0u);
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "7 1 0 late|Late||\n");
}

// A page file damaged behind the server's back is read without reading past it, reported, and
// made again at the open from the entries the other indexes hold.
TEST_F(EntriesTest, DamagedPagesAreMadeAgainNeverOverread) {
    ODEntry e = Entry(1, "Zed", "", "", "zed");
    ASSERT_EQ(ODWriteRecord(e, 30, 0), 0);
    const std::string page = po + "/OrgDir/CIDIdx/PD0/0";
    std::vector<std::string> damage;
    {
        std::string good;
        std::FILE* f = std::fopen(page.c_str(), "rb");
        char buf[512];
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        good.assign(buf, n);
        // The offsets changed below go up to 30, and one is counted back from the end, so a
        // shorter page would make them invalid.
        ASSERT_GT(good.size(), 32u);
        auto with = [&](std::size_t at, char c) {
            std::string s = good;
            s[at] = c;
            return s;
        };
        // Five copies have a single byte changed, one lacks its last byte and one has a byte too
        // many, so both the contents and the length of the file are tested.
        damage = {with(0, 0), with(0, 31), with(1, char(0x80)), with(good.size() - 2, 1),
                  good.substr(0, good.size() - 1), with(30, 100), good + "\x01"};
    }
    for (const std::string& bytes : damage) {
        std::FILE* f = std::fopen(page.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // Opening is what finds the damage and rebuilds the page; the look-up below then has to
        // find the entry through the rebuilt index.
        OpenDir();
        EXPECT_NE(Printed().find("OrgDir: page file CIDIdx/PD0/0 was damaged"), std::string::npos) << Printed();
        int status = -1;
        ODEntry out;
        ASSERT_EQ(ODFindByUserID(30, &status, &out, 0), 0);
        EXPECT_NE(status, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.userId + 1), out.userId[0]), "zed");
        // Writing and deleting another entry shows that the rebuilt index accepts changes, and
        // leaves entry 30 alone again for the next round.
        ODEntry other = Entry(1, "New", "", "", "new");
        EXPECT_EQ(ODWriteRecord(other, 60, 0), 0);
        EXPECT_EQ(ODDelete(60, nullptr), 0);
    }
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), "30 1 0 zed|Zed||\n");
}

// The longest form that fits in n characters wins. The full form has 23, so 20 drops the middle
// initials and gives the 17 of "arthur Wellington", which still fits at n = 17. At 16 the first
// name shrinks to "A.", and at 11 only the last name is left. At 9 even that is too long, so
// initials take over. They are capitals even where the name is in lower case.
TEST(FormatName, CutsToTheRoomGiven) {
    ODEntry e{};
    ODSetText(e.lastName, kODNameMax, "Wellington");
    ODSetText(e.firstName, kODNameMax, "arthur");
    ODSetText(e.initials, kODInitialsMax, "CW");
    ODEntry bare{};
    ODSetText(bare.lastName, kODNameMax, "Wellington");
    struct Case {
        const ODEntry* entry;
        int n;
        const char* want;
    } cases[] = {
        {&e, 9, "A.C.W.W."},   // initials only
        {&e, 6, "A.W."},       // no room for the middle initials
        {&e, 3, "W."},
        {&e, 11, "Wellington"},
        {&e, 16, "A. Wellington"},
        {&e, 17, "arthur Wellington"},
        {&e, 30, "arthur C. W. Wellington"},
        {&e, 20, "arthur Wellington"},
        {&bare, 40, "Wellington"},
        {&bare, 4, "W."},
    };
    for (const Case& c : cases) {
        // A length byte and at most 255 characters, the most that a Pascal string can hold.
        unsigned char out[256];
        ODFormatName(*c.entry, out, c.n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), c.want) << c.n;
    }
}

}  // namespace
}  // namespace tw::directory
