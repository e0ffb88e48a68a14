// New item records by kind, object file names and the extension map.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "KernelFixture.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"

namespace tw::kernel {
namespace {

// Turns a string with a leading length byte into a std::string. The length comes from p[0], so no
// closing null is needed.
std::string P(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p) + 1, p[0]); }
// Reads by byte offset, so the test checks the record's layout and not just its field names.
// memcpy avoids an unaligned access, and the value is in the machine's byte order.
std::uint16_t U16(const ItemRec& r, int offset) {
    std::uint16_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&r) + offset, 2);
    return v;
}
std::uint32_t U32(const ItemRec& r, int offset) {
    std::uint32_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&r) + offset, 4);
    return v;
}
std::uint8_t U8(const ItemRec& r, int offset) { return reinterpret_cast<const std::uint8_t*>(&r)[offset]; }

class ItemTest : public KernelTest {
protected:
    // The fixture's clock moves only when a test advances it, so the time read here equals the
    // stamps made later in the test.
    void SetUp() override {
        KernelTest::SetUp();
        for (int t = 0; t < kObjTypeCount; ++t) sessions.typeFlags[t] = StandardObjTypeFlags(t);
        now = platform::NowServerTime();
        char hex[16];
        // Upper-case hex without leading zeros, the form in which object file names carry the
        // time.
        std::snprintf(hex, sizeof hex, "%X", now);
        nowHex = hex;
    }
    std::uint32_t now = 0;
    std::string nowHex;
};

TEST_F(ItemTest, DefaultsByKind) {
    SetDefaultItemSettings(0x11, 0x22);
    struct Case {
        int kind;
        const char* name;
        std::uint8_t status;
        std::int16_t icon;
        const char* wantName;
        std::uint16_t at10;
        std::uint8_t flags14, flags15;
        // -1 leaves the setting unchecked for that kind. Of the two defaults, 0x11 belongs to kind
        // 1 and 0x22 to kinds 4 and 12.
        int setting;
    } cases[] = {
        {1, "", 0, -8, "L1100/1", 0, 0, 0, 0x11},
        {2, "", 0, 26093, "L1100/2", 0, 0, 0, -1},
        {2, "", 2, 23016, "L0/2730", 0, 0, 0, -1},
        {2, "", 7, 23014, "L0/2726", 0, 0, 0, -1},
        {2, "Mine", 7, 26093, "Mine", 0, 0, 0, -1},
        {3, "", 0, 9471, "L1100/3", 1, 0, 0, -1},
        {4, "", 0, 23032, "L1100/4", 1, 0x08, 0, 0x22},
        {6, "A name of forty characters, give or take", 0, 17044, "A name of forty charact", 1, 0x02, 0x04, -1},
        {12, "", 0, 7014, "L1100/12", 1, 0x08, 0, 0x22},
        {14, "", 0, 150, "L1100/14", 0, 0, 0, -1},
        {22, "", 0, 17044, "L1100/22", 0, 0, 0, -1},
        {33, "", 0, 0, "L1100/33", 0, 0, 0, -1},
    };
    // An unnamed item gets a name ending in its kind, but status 2 or 7 gives kind 2 another name
    // and icon. With a name of its own, kind 2 keeps icon 26093 even at status 7. The
    // forty-character name of kind 6 is cut to 23.
    for (const Case& c : cases) {
        unsigned char name[64] = {std::uint8_t(std::strlen(c.name))};
        std::memcpy(name + 1, c.name, name[0]);
        ItemRec rec;
        std::uint8_t setting = 0xFF;
        ASSERT_EQ(InitItemRec(c.kind, name, nullptr, nullptr, rec, &setting, c.status), 0) << c.kind;
        EXPECT_EQ(rec.Type(), c.kind);
        // The icon is stored in 16 bits and U16 reads it unsigned, so the cast is needed for -8,
        // which would otherwise come back as 65528.
        EXPECT_EQ(std::int16_t(U16(rec, 20)), c.icon) << c.kind << " " << c.status;
        EXPECT_EQ(P(rec.name), c.wantName) << c.kind << " " << c.status;
        EXPECT_EQ(U16(rec, 10), c.at10) << c.kind;
        EXPECT_EQ(U8(rec, 14), c.flags14) << c.kind;
        EXPECT_EQ(U8(rec, 15), c.flags15) << c.kind;
        EXPECT_EQ(U16(rec, 22), 1);
        EXPECT_EQ(U32(rec, 2), now);
        EXPECT_EQ(U32(rec, 6), now);
        if (c.setting >= 0) { EXPECT_EQ(setting, c.setting) << c.kind; }
    }
    ItemRec rec;
    // The literal is split because a hex escape takes in all hex digits that follow, and the a of
    // the text is one. The length byte 0x24 is 36.
    const unsigned char text[] = "\x24" "a second text of thirty-six letters.";
    ASSERT_EQ(InitItemRec(6, nullptr, text, nullptr, rec, nullptr, 0), 0);
    // The text is cut to 29 characters. Without one, the default name is used in its place, as the
    // next call shows.
    EXPECT_EQ(P(rec.text), "a second text of thirty-six l");
    ASSERT_EQ(InitItemRec(6, nullptr, nullptr, nullptr, rec, nullptr, 0), 0);
    EXPECT_EQ(P(rec.text), "L1100/6");
    // Kinds below zero, gaps in the numbering and kinds past the end are all refused with the same
    // code.
    for (int kind : {-1, 7, 11, 36, 1000}) EXPECT_EQ(InitItemRec(kind, nullptr, nullptr, nullptr, rec, nullptr, 0), 1014);
}

TEST_F(ItemTest, ObjectFileNames) {
    // 511 is 0x1FF, and only its low byte goes into the name, so the first name ends in FF and the
    // next wraps to 00.
    SetObjFileNameCounter(511);
    unsigned char name[32];
    MakeObjFileName(kObjMessage, name);
    EXPECT_EQ(P(name), nowHex + ".MFF");
    MakeObjFileName(kObjMessage, name);
    EXPECT_EQ(P(name), nowHex + ".M00");
    struct Case {
        int type;
        char letter;
    } cases[] = {{3, 'M'}, {5, 'T'}, {6, 'U'}, {12, 'F'}, {17, 'F'}, {22, 'F'}, {31, 'F'}, {32, 'F'},
                 {14, 'H'}, {35, 'D'}, {18, 'O'}, {33, 'O'}};
    for (const Case& c : cases) {
        MakeObjFileName(c.type, name);
        // The name is the hex time, a dot, a letter and two hex digits, so four characters follow
        // the time. Byte 0 is the length, which puts the letter at the size of the time plus 2.
        ASSERT_EQ(name[0], nowHex.size() + 4);
        EXPECT_EQ(name[nowHex.size() + 2], c.letter) << c.type;
    }
    // These types have no object file, which shows as a name of length zero.
    for (int type : {0, 1, 2, 24}) {
        MakeObjFileName(type, name);
        EXPECT_EQ(name[0], 0) << type;
    }
    // A later second: the time part follows the clock.
    clock.AdvanceMs(1000);
    char later[16];
    std::snprintf(later, sizeof later, "%X.T", platform::NowServerTime());
    MakeObjFileName(kObjText, name);
    // The comparison stops at the letter, because the two digits after it depend on how many names
    // were made before.
    EXPECT_EQ(P(name).substr(0, std::strlen(later)), later);
}

TEST_F(ItemTest, ExtensionsAndTheirTypes) {
    struct Case {
        const char* name;
        int found;
        const char* ext;
    } cases[] = {
        {"page.html", 0, "    "}, {"prog.c", 1, ".c  "}, {"a.b.gif", 1, ".gif"}, {"noext", 0, "    "},
        {"trailing.", 1, ".   "}, {"", 0, "    "},
    };
    // An extension is the last dot and what follows, at most four characters in all and padded
    // with blanks: .html has five and counts as none, while a dot at the very end counts by
    // itself.
    for (const Case& c : cases) {
        unsigned char name[64] = {std::uint8_t(std::strlen(c.name))};
        std::memcpy(name + 1, c.name, name[0]);
        char ext[4];
        EXPECT_EQ(ExtensionOf(name, ext), c.found) << c.name;
        // ext has no closing null, so its length must be given.
        EXPECT_EQ(std::string(ext, 4), c.ext) << c.name;
    }
    // Big-endian count, then type, creator, 4 unused bytes, extension.
    const std::uint8_t map[] = {
        0, 3,
        'G', 'I', 'F', 'f', 'o', 'g', 'l', 'e', 0, 0, 0, 0, '?', 'g', 'i', 'f',
        'G', 'I', 'F', 'f', 'V', 'I', 'E', 'W', 0, 0, 0, 0, '.', 'G', 'I', 'F',
        'T', 'E', 'X', 'T', 't', 't', 'x', 't', 0, 0, 0, 0, '.', 't', 'x', 't',
    };
    ASSERT_EQ(LoadExtensionMap(map, sizeof map), 0);
    std::uint32_t type = 0, creator = 0;
    ASSERT_EQ(ExtensionToTypeCreator(reinterpret_cast<const unsigned char*>("\x07" "pic.gif"), &type, &creator), 0);
    EXPECT_EQ(type, FourCC("GIFf"));
    // The first map entry also holds gif but starts with a question mark, so it must not match;
    // the second does, although it's in upper case.
    EXPECT_EQ(creator, FourCC("VIEW"));
    ASSERT_EQ(ExtensionToTypeCreator(reinterpret_cast<const unsigned char*>("\x05" "A.TXT"), &type, &creator), 0);
    EXPECT_EQ(creator, FourCC("ttxt"));
    EXPECT_EQ(ExtensionToTypeCreator(reinterpret_cast<const unsigned char*>("\x05" "a.doc"), &type, &creator), 4105);
    // A count of 3 needs 2 + 3 * 16 = 50 bytes, and one byte less makes the whole map refused.
    EXPECT_EQ(LoadExtensionMap(map, sizeof map - 1), 4118);
    // The map outlives the test, so it's dropped to keep later tests from finding these entries.
    ForgetExtensionMap();
}

TEST_F(ItemTest, SmallFormats) {
    unsigned char hex[9];
    FormatHex8(0xABC, hex);
    EXPECT_EQ(P(hex), "00000ABC");
    clock.AdvanceTicks(5);
    unsigned char s[13] = {2, 'a', 'b'};
    FillRandomTail(s, 12);
    std::uint8_t start = s[3];
    // Each byte is the one before plus 773, and 773 is 3 * 256 + 5, so the low bytes climb by 5.
    // The casts make the difference wrap at 256 as the bytes do.
    for (int i = 4; i <= 12; ++i) EXPECT_EQ(std::uint8_t(s[i] - s[i - 1]), std::uint8_t(773 & 0xFF));
    // The first filled byte is the low byte of the tick count, so the tail can be predicted under
    // a fixed clock.
    EXPECT_EQ(start, std::uint8_t(clock.Ticks()));
}

}  // namespace
}  // namespace tw::kernel
