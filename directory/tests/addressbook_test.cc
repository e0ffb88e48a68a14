// The address book: names without case, renames that append, and a search
// that looks in the book before the directory.
#include <vector>

#include "DirFixture.h"
#include "tw/directory/AddressBook.h"
#include "tw/kernel/ObjTypes.h"

namespace tw::directory {
namespace {

class AddressBookTest : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        ASSERT_TRUE(book.New(4));
        book.SetFolder(kTestVolume, 77);
        for (auto [name, id] : {std::pair{"Smithers Team", 11u}, {"No Id", 0u}, {"Smith Family", 12u}, {"Jones", 13u}})
            ASSERT_EQ(book.Rename(U(P(name)), U(P(name)), id), 0);
    }
    AddressBook book;
};

TEST_F(AddressBookTest, NamesCompareWithoutCase) {
    EXPECT_EQ(book.Find(U(P("JONES"))), 3);
    ASSERT_EQ(book.Rename(U(P("jones")), U(P("Jones Bros")), 14), 0);
    EXPECT_EQ(book.Count(), 4u);
    EXPECT_EQ(+book.At(3).id, 14u);
    book.Delete(U(P("smithers team")));
    EXPECT_EQ(book.Find(U(P("Smithers Team"))), -1);
    EXPECT_EQ(book.Find(U(P("Smith Family"))), 1);
    EXPECT_FALSE(IsNotReservedName(U(P("address book"))));
    EXPECT_TRUE(IsNotReservedName(U(P("Address Books"))));
    EXPECT_TRUE(IsNotReservedName(U(P("Batch Admin")))) << "the program's string before the book's";
    // Only a folder of that name keeps it.
    EXPECT_FALSE(IsRenameableFolder(kernel::kObjFolder, U(P("Address Book"))));
    EXPECT_TRUE(IsRenameableFolder(kernel::kObjFolder, U(P("Projects"))));
    EXPECT_TRUE(IsRenameableFolder(kernel::kObjConference, U(P("Address Book"))));
    EXPECT_TRUE(IsNameListForm(118));
    EXPECT_FALSE(IsNameListForm(119));
}

TEST_F(AddressBookTest, SearchLooksInTheBookFirst) {
    AddrBookSearch s;
    int status = 0;
    ODEntry r;
    // Two partial matches: the first now, with more to come; the second on the next call.
    ASSERT_EQ(ODSearchWithAddrBook(U(P("smith")), s, &status, &r, &book, 128, true), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Text(r.lastName), "Smithers Team");
    EXPECT_EQ(r.kind, kODKindObject);
    EXPECT_EQ(+r.link, 77u);
    ASSERT_EQ(ODSearch(s, &status, &r), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Text(r.lastName), "Smith Family");
    EXPECT_EQ(+r.cid, 12u);
    ASSERT_EQ(ODSearch(s, &status, &r), 0);
    EXPECT_EQ(status, 0);
    // An exact match answers at once; an entry without an id is never found.
    ASSERT_EQ(ODSearchWithAddrBook(U(P("JONES")), s, &status, &r, &book, 128, true), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(+r.cid, 13u);
    // No match in the book, the flag missing, or the rights not allowing it: the directory answers.
    ODEntry jones = Entry(1, "Jones", "Ann", "", "ajones");
    ASSERT_EQ(ODWriteRecord(jones, 500, 0), 0);
    for (auto [flags, allowed] : {std::pair{0u, true}, {128u, false}}) {
        ASSERT_EQ(ODSearchWithAddrBook(U(P("jones")), s, &status, &r, &book, flags | (kODFlagAllKinds & ~0x80u), allowed), 0);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(+r.cid, 500u);
    }
    ASSERT_EQ(ODSearchWithAddrBook(U(P("no id")), s, &status, &r, &book, 128 | kODFlagAllKinds, true), 0);
    EXPECT_EQ(status, 0);
}

// A search that found more than one match in the book goes on, after the book's last match, to
// the directory's hits for the same query, and then ends.
TEST_F(AddressBookTest, SearchGoesOnFromTheBookIntoTheDirectory) {
    ASSERT_TRUE(book.Rename(U(P("Smithy")), U(P("Smithy")), 15) == 0);
    for (auto [last, cid] : {std::pair{"Smithson", 701u}, {"Smithwick", 702u}, {"Jones", 703u}}) {
        ODEntry e = Entry(1, last, "Pat", "", "");
        ASSERT_EQ(ODWriteRecord(e, cid, 0), 0) << last;
    }
    struct Case {
        const char* query;
        std::vector<std::uint32_t> ids;  // in the order found, book first
    };
    const Case cases[] = {
        {"smith", {11, 12, 15, 701, 702}},  // three in the book, two in the directory
        {"smithe", {11}},                   // one partial match in the book: it alone
        {"jo", {13}},                       // the book's match only
        {"smithw", {702}},                  // none in the book: the directory alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        AddrBookSearch s;
        int status = 0;
        ODEntry r{};
        std::vector<std::uint32_t> got;
        Result rc = ODSearchWithAddrBook(U(P(c.query)), s, &status, &r, &book, 128 | kODFlagAllKinds, true);
        for (int guard = 0; rc == 0 && status != 0 && guard < 20; ++guard) {
            got.push_back(std::uint32_t{r.cid});  // a copy: the record is packed
            if (status == 1) break;
            rc = ODSearch(s, &status, &r);
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(got, c.ids);
        EXPECT_EQ(s.mode, 2) << "the search is over";
    }
}

// Flag 128 asks for the book and for the directory's mail lists and objects (kinds 3, 12, 13)
// at once: when the book has no match the directory still answers with them.
TEST_F(AddressBookTest, DirectoryFallbackKeepsMailLists) {
    struct Case {
        const char* query;
        std::uint8_t kind;
        std::uint32_t cid;
    };
    const Case cases[] = {{"Sales List", kODKindList, 601}, {"Shared Notes", kODKindObject, 602}};
    for (const Case& c : cases) {
        ODEntry e = Entry(c.kind, c.query, "", "", "");
        ASSERT_EQ(ODWriteRecord(e, c.cid, 0), 0) << c.query;
    }
    AddrBookSearch s;
    int status = 0;
    ODEntry r;
    for (const Case& c : cases) {
        for (bool allowed : {true, false}) {
            SCOPED_TRACE(std::string(c.query) + (allowed ? " with the book" : " without the book"));
            ASSERT_EQ(ODSearchWithAddrBook(U(P(c.query)), s, &status, &r, &book, kODFlagAddressBook, allowed), 0);
            EXPECT_EQ(status, 1);
            EXPECT_EQ(+r.cid, c.cid);
            EXPECT_EQ(r.kind, c.kind);
        }
    }
}

}  // namespace
}  // namespace tw::directory

namespace tw::directory {
namespace {

// The entry of a list stands for the list object kept under its id in its folder.
TEST(ObjRefFromRecord, AnEntryNamesTheListKeptUnderItsId) {
    ODEntry record;
    const unsigned char name[] = "\x09Team list";
    MakeDirRecord(&record, name, 0xABCD, 3, 4711);
    kernel::ObjSpec spec;
    MakeObjRefFromRecord(record, &spec);
    const std::int16_t volume = spec.volume;  // copied: the record is packed
    const std::uint32_t number = spec.fileNumber;
    const std::int16_t kind = spec.kind;
    EXPECT_EQ(volume, 3);
    EXPECT_EQ(number, 4711u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]), "0000ABCD");
    EXPECT_EQ(kind, kernel::kObjFormDoc);
}

}  // namespace
}  // namespace tw::directory
