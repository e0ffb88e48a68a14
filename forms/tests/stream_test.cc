#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Helpers.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CBox.h"
#include "tw/forms/CPropertyStream.h"

namespace tw::forms {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::Unhex;

struct Seen {
    std::uint32_t id, type;
    std::string data;
};

int Collect(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type, void* ctx) {
    static_cast<std::vector<Seen>*>(ctx)->push_back({id, type, std::string(static_cast<const char*>(value), length)});
    return 0;
}

TEST(PropertyStream, GoldenRecords) {
    CPropertyStream s;
    EXPECT_EQ(Hex(s.Bytes(), s.Length()), "04fd020001");
    EXPECT_TRUE(s.IsEmpty());
    const std::int16_t id = 7;
    const std::int32_t attrs = 0x800;
    const Rect bounds{0, 10, 100, 50};
    const std::string text(300, 'x');
    ASSERT_EQ(s.WriteProperty(pid::kID, &id, 2, kTypeShort), 0);
    EXPECT_FALSE(s.IsEmpty());
    ASSERT_EQ(s.WriteProperty(pid::kAttrs, &attrs, 4, kTypeLong), 0);
    ASSERT_EQ(s.WriteProperty(pid::kBounds, &bounds, sizeof bounds, kTypeRect), 0);
    ASSERT_EQ(s.WriteProperty(0x1234, &id, 2, kTypeShort), 0);
    ASSERT_EQ(s.WriteProperty(pid::kText, text.data(), std::uint32_t(text.size()), kTypeLBTextHandle), 0);
    ASSERT_EQ(s.WriteMarker251(), 0);
    ASSERT_EQ(s.WriteMarker252(), 0);
    ASSERT_EQ(s.WriteEnd(), 0);
    const std::string want = "04fd020001"
                             "04010200" "07"
                             "0603030000" "0800"
                             "0a020c" "000a" "0000" "0032" "0064"  // top, left, bottom, right
                             "0800" "00001234" "02" "0007"          // a long id: 0, then 32 bits
                             "00" "0000012e" "090d" + Hex(text.data(), text.size()) +  // L = 302
                             "02fb00" "02fc00" "02ff00";
    EXPECT_EQ(Hex(s.Bytes(), s.Length()), want);

    std::vector<Seen> seen;
    ASSERT_EQ(s.Translate(Collect, &seen), 0);
    ASSERT_EQ(seen.size(), 8u);  // the walk stops at 255 without calling for it
    Rect back;
    std::memcpy(&back, seen[3].data.data(), sizeof back);
    EXPECT_EQ(back, bounds);
    EXPECT_EQ(seen[4].id, 0x1234u);
    EXPECT_EQ(seen[5].data, text);
    EXPECT_EQ(seen[7].id, std::uint32_t(pid::kListEnd));
}

TEST(PropertyStream, WalkRefusesRecordsThatDoNotFit) {
    // Each stream is the version record, then one bad record; the walk stops with an error before it.
    const char* cases[] = {
        "0502020000",        // L 5 runs past the end of the stream
        "0402030000",        // a long with 2 bytes of data
        "050202000000",      // a short with 3 bytes
        "090c02" "00000000000000",  // a Rect of 7 bytes... L 9 = id + type + 7
        "050907" "0561",     // a Pascal string whose length byte says 5, with 1 byte
        "00000000",          // a five-byte length cut short
        "0100",              // L 1 leaves no room for the type byte
        "0600ffffffff",      // a long id cut short by L
    };
    for (const char* bad : cases) {
        CPropertyStream s;
        const std::string bytes = Unhex(std::string("04fd020001") + bad);
        ASSERT_EQ(s.LoadFromBytes(bytes.data(), std::uint32_t(bytes.size())), 0);
        std::vector<Seen> seen;
        EXPECT_EQ(s.Translate(Collect, &seen), kErrBadStream) << bad;
        EXPECT_EQ(seen.size(), 1u) << bad;
    }
}

TEST(PropertyStream, UntypedStreamPassesDataAsItIs) {
    // 3 250 then the code 17 as it stands; a five-byte length and a five-byte id, big-endian as in every
    // stream.
    const std::string bytes = Unhex("03fa1100" "00" "00000003" "01" "0102" "00" "00000006" "00" "00000001" "09" "02ff00");
    CPropertyStream s;
    ASSERT_EQ(s.LoadFromBytes(bytes.data(), std::uint32_t(bytes.size())), 0);
    std::vector<Seen> seen;
    ASSERT_EQ(s.Translate(Collect, &seen), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, 0u);
    EXPECT_EQ(seen[0].data, Unhex("1100"));
    EXPECT_EQ(seen[1].id, 1u);
    EXPECT_EQ(seen[1].data, Unhex("0102"));
    EXPECT_EQ(seen[2].id, 1u);  // a five-byte id
    EXPECT_EQ(seen[2].data, Unhex("09"));
}

TEST(PropertyStream, ChecksumAgreesWithCrcHqx) {
    CPropertyStream s;
    const std::int16_t zero = 0, v = 300;
    s.WriteProperty(pid::kChecksum, &zero, 2, kTypeShort);
    s.WriteProperty(pid::kID, &v, 2, kTypeShort);
    s.WriteProperty(pid::kText, "abc", 3, kTypeLBTextHandle);
    s.WriteEnd();
    // From after the checksum value (5 + 3 + 2) to the end record's data (its three bytes included).
    const std::string range = Bytes(s).substr(10);
    EXPECT_EQ(s.Checksum(), std::stoul(testing::Python("crc " + Hex(range.data(), range.size()))));
}

TEST(PropertyRoot, DynamicPropertiesAndTypes) {
    CBox box;
    const char data[] = "payload";
    EXPECT_EQ(box.SetProperty(77, data, 7, kTypeLBHandle), 0);
    char out[16] = {};
    std::uint32_t n = sizeof out;
    EXPECT_EQ(box.GetProperty(77, out, &n, kTypeLBHandle), 0);
    EXPECT_EQ(std::string(out, n), "payload");
    n = 0;
    EXPECT_EQ(box.GetProperty(77, out, &n, kTypeLBHandle), 0);
    EXPECT_EQ(n, 7u);
    n = 3;
    EXPECT_EQ(box.GetProperty(77, out, &n, kTypeLBHandle), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(box.GetProperty(77, out, &n, kTypeShort), kErrPropertyType);
    EXPECT_EQ(box.GetProperty(78, out, &n, kTypeShort), kErrNoProperty);
    // The stream's own ids never become properties.
    for (std::uint32_t id = 249; id <= 255; ++id) {
        EXPECT_EQ(box.SetProperty(id, data, 2, kTypeShort), kErrPropertyType);
        EXPECT_EQ(box.FindDynamicProperty(id), nullptr);
    }
    // Table properties: numbers cut to their width, a rectangle only into a rectangle, room checked.
    const std::int32_t big = 0x12345;
    EXPECT_EQ(box.SetProperty(pid::kID, &big, 4, kTypeLong), 0);
    EXPECT_EQ(box.GetID(), 0x2345);
    const Rect r{1, 2, 3, 4};
    EXPECT_EQ(box.SetProperty(pid::kID, &r, sizeof r, kTypeRect), kErrPropertyType);
    std::int16_t small;
    n = 1;
    EXPECT_EQ(box.GetProperty(pid::kID, &small, &n, kTypeShort), kErrPropertyType);
    n = 2;
    EXPECT_EQ(box.GetProperty(pid::kID, &small, &n, kTypeShort), 0);
    EXPECT_EQ(small, 0x2345);
}

TEST(PropertyRoot, EmptyValuesAreNotWritten) {
    CBox box;
    CPropertyStream s;
    ASSERT_EQ(box.WriteProperties(s), 0);
    // 250 with code 10, then the Bounds alone.
    EXPECT_EQ(Hex(s.Bytes(), s.Length()), "04fd020001" "04fa02000a" "0a020c0000000000000000");
}

}  // namespace
}  // namespace tw::forms
