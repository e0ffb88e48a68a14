/*
 * Checks item records from their bytes up to the searches made over them: the stored and wire
 * layouts, reads and writes at computed offsets, filtered searches through a container, and the
 * text of durations and numbered names. Records are filled field by field and then go through an
 * in-memory file or container, and the tests compare result codes, bytes and console text. The
 * searches also depend on state shared through the fixture, such as type flags, the current
 * session and the unread list, so that is set up before the calls.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/OpenFile.h"

namespace tw::kernel {
namespace {

using ItemRecTest = KernelTest;

// Writes a length byte and then the characters, with no closing null. The text must fit the field,
// since nothing here knows the field's size.
void SetP(std::uint8_t* field, const char* text) {
    field[0] = std::uint8_t(std::strlen(text));
    std::memcpy(field + 1, text, field[0]);
}

// The stored layout, read back by an independent reader (Python's struct module).
TEST_F(ItemRecTest, StoredAndWireLayoutsMatchAnOutsideReader) {
    ItemRec rec{};
    rec.kind = 22;
    rec.typeHigh = 0;
    // The bytes of this value all differ, so a swapped or shifted field shows in the printed
    // number: 0x11223344 reads back as 287454020. The size of -7 and the file number above 2^31 do
    // the same for signed and unsigned fields.
    rec.value6 = 0x11223344;
    rec.flags = 0x0812;
    rec.value16 = 0xA0B0C0D0;
    rec.value20 = 0x5566;
    rec.size = -7;
    SetP(rec.name, "Budget 1998");
    SetP(rec.text, "From Anne");
    rec.objVolume = 3;
    rec.objFile = 4000000000u;
    SetP(rec.objName, "Obj");
    rec.id = 123456;
    rec.unreadBit = 41;
    rec.value142 = 9;
    rec.value150 = 0xFEEDBEEF;
    WireItemRec wire{};
    ItemRecToWire(rec, wire);

    // mkstemp writes the final name into this array, so it can't be a pointer to a literal.
    char path[] = "/tmp/tw_itemrec_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The two forms are written back to back, and the reader splits them at byte 184.
    ASSERT_EQ(write(fd, &rec, sizeof rec), ssize_t(sizeof rec));
    ASSERT_EQ(write(fd, &wire, sizeof wire), ssize_t(sizeof wire));
    close(fd);
    // The < in each format means little-endian without padding, so every offset is the true byte
    // position. The wire form packs its numbers into 15 bytes, so its name starts at 15 and its
    // text at 47.
    std::string cmd = std::string("/usr/bin/python3 -c \"\nimport struct,sys\nb=open('") + path +
                      "','rb').read()\nr,w=b[:184],b[184:]\n"
                      "p=lambda s,o:s[o+1:o+1+s[o]].decode()\n"
                      "print(len(r),len(w))\n"
                      "print(r[0],*struct.unpack_from('<I',r,6),*struct.unpack_from('<HIHh',r,14))\n"
                      "print(p(r,24),p(r,56),*struct.unpack_from('<hI',r,98),p(r,104))\n"
                      "print(*struct.unpack_from('<IHII',r,136),*struct.unpack_from('<I',r,150))\n"
                      "print(*struct.unpack_from('<BIHIHh',w,0),p(w,15),p(w,47))\n\"";
    FILE* py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, py)) out += buf;
    // pclose waits for the reader to finish, so the file is removed only after it has been read.
    pclose(py);
    unlink(path);
    EXPECT_EQ(out,
              "184 89\n"
              "22 287454020 2066 2695938256 21862 -7\n"
              "Budget 1998 From Anne 3 4000000000 Obj\n"
              "123456 41 9 0 4276993775\n"
              "22 287454020 2066 2695938256 21862 -7 Budget 1998 From Anne\n");
}

TEST_F(ItemRecTest, RecordsLieAtTheHeaderOffsetPlusTheirIndexTimes184) {
    MemoryFile file(2048);
    OFR ofr;
    ofr.file = &file;
    ofr.itemOffset = 966;
    for (std::int32_t n : {0, 3}) {
        // Byte 6 of a record is the low byte of value6. For n = 3 the record starts at 966 + 3 *
        // 184 = 1518, and the byte at 1524 is set to 13.
        file.bytes[966 + n * 184 + 6] = std::uint8_t(n + 10);
        ItemRec rec{};
        std::uint32_t offset = 0;
        ASSERT_EQ(ReadItemRec(ofr, n, &offset, rec), 0);
        EXPECT_EQ(offset, 966u + 184u * std::uint32_t(n));
        EXPECT_EQ(std::uint32_t{rec.value6}, std::uint32_t(n + 10));
        // A read must leave no lock behind, whether it succeeds or, as below, fails.
        EXPECT_EQ(ofr.lock, 0u);
    }
    ItemRec rec{};
    std::uint32_t offset = 0;
    // Record 10 would start at 966 + 1840 = 2806, past the 2048 bytes of the file.
    EXPECT_EQ(ReadItemRec(ofr, 10, &offset, rec), 4107);  // the read's code passes through
    EXPECT_EQ(ofr.lock, 0u);
    SetDebugLevel(4);
    ReadItemRec(ofr, 1, &offset, rec);
    // Record 1 starts at 966 + 184 = 1150. The line is looked for only once the debug level has
    // been raised.
    EXPECT_NE(console.find("Reading 184 bytes at offset 1150\n"), std::string::npos);
}

// A record is written only in its own place after the header: with the place of the items not
// known (no header read) or at an offset outside the records, the write is refused and logged,
// and the file is left as it was. A lock the caller holds (an add takes it before the write) is
// cleared whether the write is made or refused.
TEST_F(ItemRecTest, AWriteOutsideTheItemRecordsIsRefusedAndTheFileKeptAsItWas) {
    // An accepted offset is itemOffset plus a whole number of records. 5 * 184 = 920 is a multiple
    // of 184 but lies before 966, and 966 + 100 falls inside the first record. An itemOffset of 0
    // means the place isn't known, so nothing fits it.
    struct Case {
        std::uint32_t itemOffset, offset;
        Result rc;
    } cases[] = {
        {966, 966, 0},
        {966, 966 + 2 * 184, 0},
        {1014, 1014 + 184, 0},  // a header with access-list entries after it
        {0, 0, 4125},
        {0, 3 * 184, 4125},
        {966, 5 * 184, 4125},
        {966, 0, 4125},
        {966, 966 + 100, 4125},
    };
    for (const Case& c : cases)
    for (bool locked : {false, true}) {
        SCOPED_TRACE(testing::Message() << "items at " << c.itemOffset << ", write at " << c.offset
                                        << (locked ? ", the caller's lock held" : ""));
        MemoryFile file(2048);
        // The record is mostly zeros, so a stray write would go unnoticed in a zeroed file;
        // against 0xA5 it shows.
        std::fill(file.bytes.begin(), file.bytes.end(), std::uint8_t(0xA5));
        OFR ofr;
        ofr.file = &file;
        ofr.itemOffset = c.itemOffset;
        ItemRec rec{};
        rec.value6 = 7;
        if (locked) {
            bool taken = false;
            ASSERT_EQ(LockForItemAdd(ofr, &taken), 0);
            ASSERT_TRUE(taken);
            ASSERT_NE(ofr.lock, 0u);
        }
        // Cleared after the lock is taken, so the text compared below comes from the write alone.
        console.clear();
        EXPECT_EQ(WriteItemRec(ofr, c.offset, rec), c.rc);
        EXPECT_EQ(ofr.lock, 0u);
        if (c.rc == 0) {
            // Exactly one write, starting at the record's own offset.
            EXPECT_EQ(file.writes, (std::vector<std::uint32_t>{c.offset}));
            EXPECT_EQ(file.bytes[c.offset + 6], 7);
            EXPECT_EQ(console, "");
        } else {
            EXPECT_TRUE(file.writes.empty());
            EXPECT_EQ(std::count(file.bytes.begin(), file.bytes.end(), std::uint8_t(0xA5)), 2048);
            EXPECT_NE(console.find("Item record write at offset " + std::to_string(c.offset) +
                                   " outside the item records Error 4125"),
                      std::string::npos)
                << console;
        }
    }
}

// A container of items in memory.
class Container : public ItemContainer {
public:
    std::int32_t ItemCount() override { return std::int32_t(items.size()); }
    Result ReadItem(std::int32_t n, ItemRec& rec) override {
        // Noted before the failure check, so a read that fails is in the list too.
        reads.push_back(n);
        if (n == failAt) return 4101;
        rec = items[std::size_t(n)];
        return 0;
    }
    // Volume 2 and file 500 are the first two values of the unread entries for this container's
    // items.
    std::int16_t Volume() override { return 2; }
    std::uint32_t FileNumber() override { return 500; }
    // The id is the index plus one. The reference points into the vector, so it must be used
    // before the next Add, which may move the records.
    ItemRec& Add(int type, const char* name, std::uint16_t flags = 0) {
        ItemRec rec{};
        rec.kind = std::uint8_t(type);
        rec.flags = flags;
        SetP(rec.name, name);
        rec.id = std::uint32_t(items.size() + 1);
        items.push_back(rec);
        return items.back();
    }
    std::vector<ItemRec> items;
    std::vector<std::int32_t> reads;
    // No index is -1, so no read fails until a test sets this.
    std::int32_t failAt = -1;
};

TEST_F(ItemRecTest, FindNextItemFilters) {
    // Type 4: a message (flag 0x20 stored item, 0x01 shown); type 2: a folder (0x02);
    // type 6: flag 0x40 (an unread item of it is found); type 1: a conference.
    sessions.typeFlags = {{4, 0x21}, {2, 0x03}, {6, 0x61}, {1, 0x00}};
    SessionRecord session;
    session.state = kSessLoggedIn;
    // The same volume and file are given to the conference below, which makes it the user's own.
    session.mailboxVolume = 7;
    session.mailboxFolder = 70;
    session.afterUserId = 12345;
    currentSession = &session;

    Container c;
    c.Add(4, "alpha");                              // 0
    c.Add(4, "Beta", 0x0010);                       // 1 hidden
    c.Add(2, "beta").value142 = 31;                 // 2 folder linking 31
    c.Add(6, "gamma");                              // 3 unread, flag 0x40
    c.Add(4, "BETA", 0x0001);                       // 4 hidden
    c.Add(4, "delta");                              // 5 unread, noted
    ItemRec& conf = c.Add(1, "conf");               // 6 conference: user's own, unread
    conf.objVolume = 7;
    conf.objFile = 70;
    ItemRec& linked = c.Add(4, "epsilon");          // 7 pair 5/6
    linked.value142 = 5;
    linked.value150 = 6;
    ItemRec& placed = c.Add(4, "zeta", 0x1008);     // 8 object place, byte 15 bit 0x10
    placed.objVolume = 9;
    placed.objFile = 90;
    SetP(placed.objName, "Z");
    // The entries give volume, file and id. Ids 4 and 6 are the items at index 3 and 5, and 7/70
    // is the place the conference refers to.
    transfer.unread = {{2, 500, 4}, {2, 500, 6}, {7, 70, 0}};
    c.items[3].id = 4;
    c.items[5].id = 6;

    // One reference serves every filter: its name, id, link and place each match something in the
    // container, and the filter decides which of them is compared.
    ItemRec ref{};
    SetP(ref.name, "BeTa");
    ref.id = 1;
    ref.value142 = 31;
    ref.objVolume = 9;
    ref.objFile = 90;
    SetP(ref.objName, "Z");

    // The search tests the start index itself before it moves on. From 4, the unread item 5 is
    // passed over because type 4 lacks flag 0x40, and the conference at 6 is found. Item 8 has
    // flags 0x1008: its 0x0008 rules it out when flag 8 must be clear, and its 0x1000 is bit 0x10
    // of byte 15.
    struct Case {
        const char* what;
        std::int32_t start;
        bool forward;
        std::uint32_t filter;
        std::int32_t found;
    } cases[] = {
        {"past the end reads nothing", 9, true, kFindShown, -1},
        {"shown", 1, true, kFindShown, 2},
        {"name backward, case-blind, hidden skipped", 8, false, kFindName, 2},
        {"name forward", 3, true, kFindName, -1},
        {"id not above the reference's", 0, true, kFindNotNewer, 0},
        {"id not above, from 3", 3, true, kFindNotNewer, -1},
        {"unread of a type with flag 0x40", 0, true, kFindUnread, 3},
        {"the user's own conference with unread items", 4, true, kFindUnread, 6},
        {"conference test switched off", 4, true, kFindUnread | kFindNoConfUnread, -1},
        {"object place", 0, true, kFindPlace, 8},
        {"object place, needs flag 8 clear", 0, true, kFindPlace | kFindPlaceNotFlag8, -1},
        {"object place, needs byte 15 bit 0x10", 0, true, kFindPlace | kFindPlaceFlagged, 8},
        {"container link", 0, true, kFindContainerLink, 2},
        {"pair from a first item without one", 0, true, kFindLinked, -1},
    };
    // reads and noted are emptied for each case, so traces of one search can't count for the next.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.reads.clear();
        transfer.noted.clear();
        std::int32_t index = k.start;
        EXPECT_EQ(FindNextItem(c, k.forward, &index, ref, k.filter), 0);
        EXPECT_EQ(index, k.found);
        if (k.start >= std::int32_t(c.items.size())) {
            EXPECT_TRUE(c.reads.empty());
        }
    }

    // Unread items of other flagged types are noted, not found; a refusal is printed.
    transfer.noteResult = 1002;
    std::int32_t index = 4;
    EXPECT_EQ(FindNextItem(c, true, &index, ref, kFindUnread | kFindNoConfUnread), 0);
    EXPECT_EQ(index, -1);
    // The noted value is the id 6 of the item at index 5. The refusal code is printed, yet the
    // search goes on and still returns 0.
    EXPECT_EQ(transfer.noted, (std::vector<std::uint32_t>{6}));
    EXPECT_NE(console.find("CCU: 1002\n"), std::string::npos);

    // The size limit keeps a large unread item out.
    c.items[3].size = 40;
    ref.size = 30;
    index = 0;
    EXPECT_EQ(FindNextItem(c, true, &index, ref, kFindUnread | kFindSizeLimit | kFindNoConfUnread), 0);
    EXPECT_EQ(index, -1);

    // The pair of the first visible item is looked for in later items of flag 0x20.
    c.items[0].value142 = 5;
    c.items[0].value150 = 6;
    index = 0;
    EXPECT_EQ(FindNextItem(c, true, &index, ref, kFindLinked), 0);
    EXPECT_EQ(index, 7);

    // A failed read is returned with the index unchanged.
    c.failAt = 2;
    index = 0;
    // Item 1 has the wanted name but is hidden, so the search goes on to item 2, where the read
    // fails.
    EXPECT_EQ(FindNextItem(c, true, &index, ref, kFindName | 0), 4101);
    EXPECT_EQ(index, 0);
}

TEST_F(ItemRecTest, DurationsAndNumberedNames) {
    // 3661 is 3600 + 60 + 1 and 7322 is twice that, so each unit appears once in the singular and
    // once in the plural. Zero takes the plural.
    struct {
        std::uint32_t seconds;
        const char* text;
    } durations[] = {
        {0, "0 hours 0 minutes 0 seconds"},
        {3661, "1 hour 1 minute 1 second"},
        {7322, "2 hours 2 minutes 2 seconds"},
    };
    char out[80];
    for (const auto& d : durations) {
        FormatDuration(d.seconds, out, sizeof out);
        EXPECT_STREQ(out, d.text);
    }
    // Supplies the two prefixes the cases below choose by index; for other entries the output is
    // left untouched.
    SetMessageLookup([](int list, int index, char* o, std::size_t size) {
        if (list == 1090 && index == 2) std::snprintf(o, size, "Copy of");
        if (list == 1090 && index == 3) std::snprintf(o, size, "A very long prefix for copies!!");
    });
    // The number goes up only when the old name is the prefix followed by a number in brackets;
    // otherwise counting starts at 1, as for (x). A long prefix is cut and not the number: 27
    // characters plus " (1)" make 31.
    struct {
        int prefix;
        const char* old;
        const char* expected;
    } names[] = {
        {2, "Report", "Copy of (1)"},
        {2, "Copy of (1)", "Copy of (2)"},
        {2, "Copy of (99)", "Copy of (100)"},
        {2, "Copy of (x)", "Copy of (1)"},
        {3, "Report", "A very long prefix for copi (1)"},
    };
    for (const auto& n : names) {
        unsigned char old[256], result[256];
        SetP(old, n.old);
        MakeNumberedName(n.prefix, old, result);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(result + 1), result[0]), n.expected);
        // 31 is what the record's name field holds: it runs from byte 24 to byte 56, and its first
        // byte is the length.
        EXPECT_LE(result[0], 31);
    }
}

}  // namespace
}  // namespace tw::kernel
