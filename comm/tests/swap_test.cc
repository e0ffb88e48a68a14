#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Bytes.h"
#include "tw/comm/Charset.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/MessagePack.h"
#include "tw/comm/MessageSwap.h"
#include "tw/foundation/CharTables.h"

namespace tw::comm {
namespace {

using namespace detail;
using Bytes = std::vector<std::uint8_t>;

// A record whose byte i holds i (mod 256), so every move shows.
struct Numbered {
    std::uint8_t r[kMaxMessage];
    Numbered() {
        for (int i = 0; i < kMaxMessage; ++i) r[i] = std::uint8_t(i);
    }
};

// The numbered record with the given fields swapped ('w' 16-bit, 'l' 32-bit).
Bytes Expect(std::initializer_list<std::pair<char, int>> fields, const std::uint8_t* base = nullptr) {
    Numbered n;
    if (base) std::memcpy(n.r, base, kMaxMessage);
    for (auto [k, off] : fields) {
        if (k == 'w')
            Swap16(n.r + off);
        else
            Swap32(n.r + off);
    }
    return Bytes(n.r, n.r + kMaxMessage);
}

Bytes Of(const std::uint8_t* r) { return Bytes(r, r + kMaxMessage); }

TEST(ByteOrder, TableRows) {
    struct Case {
        const char* what;
        bool packed;
        int type;
        std::initializer_list<std::pair<char, int>> fields;
    };
    const Case cases[] = {
        {"packed 5", true, 5, {{'w', 0}, {'l', 2}, {'l', 6}, {'l', 10}}},
        {"packed 9 has no row: w0", true, 9, {{'w', 0}}},
        {"packed 51, the answer", true, 51, {{'w', 0}, {'w', 10}, {'w', 12}, {'w', 14}, {'l', 16}, {'w', 20}}},
        {"packed 41", true, 41, {{'w', 0}, {'w', 2}, {'l', 6}, {'l', 10}, {'l', 14}, {'l', 18}}},
        {"packed 64, a reply's result", true, 64, {{'w', 0}}},
        {"packed 66, a reply's result", true, 66, {{'w', 0}}},
        {"packed 67 is past the table", true, 67, {}},
        {"laid-out 11, the delete request", false, 11, {{'w', 0}, {'w', 4}}},
        {"laid-out 51, the request", false, 51, {{'w', 10}, {'w', 12}, {'l', 14}, {'w', 18}}},
        {"laid-out 7, the open request", false, 7, {{'w', 0}, {'w', 2}, {'w', 4}}},
        {"laid-out 20", false, 20, {{'w', 0}, {'w', 2}, {'l', 4}, {'l', 8}, {'l', 12}}},
        {"laid-out 66", false, 66, {{'w', 0}, {'w', 2}, {'w', 4}, {'w', 6}, {'w', 8}, {'w', 10}}},
        {"laid-out 3 has no row", false, 3, {}},
        {"laid-out 67 is past the table", false, 67, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Numbered n;
        if (c.packed)
            SwapRequestBody(n.r, c.type, SwapDir::kToWire);
        else
            SwapReplyBody(n.r, c.type, SwapDir::kToWire);
        EXPECT_EQ(Of(n.r), Expect(c.fields));
        // A swap is its own inverse.
        if (c.packed)
            SwapRequestBody(n.r, c.type, SwapDir::kToHost);
        else
            SwapReplyBody(n.r, c.type, SwapDir::kToHost);
        EXPECT_EQ(Of(n.r), Expect({}));
    }
}

// The update request by kind: attribute fields for kinds without data; the data of a
// field (1000 and above), of a part (6, 20, 32), a comment (9) and a header name (8010) travel
// as they are.
TEST(ByteOrder, LaidOutType9ByKind) {
    using Fields = std::initializer_list<std::pair<char, int>>;
    struct Case {
        int kind;
        Fields fields;
    };
    const Case cases[] = {
        {1, {{'w', 0}, {'w', 4}, {'l', 8}, {'w', 14}, {'w', 16}, {'w', 18}, {'w', 20}, {'w', 2}}},
        {1000, {{'w', 0}, {'w', 4}, {'w', 6}, {'w', 8}, {'w', 2}}},
        {6, {{'w', 0}, {'w', 4}, {'l', 6}, {'w', 10}, {'w', 2}}},
        {9, {{'w', 0}, {'w', 4}, {'w', 2}}},
        {8010, {{'w', 0}, {'w', 4}, {'w', 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Numbered n;
        PutH16(n.r + 2, std::uint16_t(c.kind));
        Bytes start = Of(n.r);
        SwapReplyBody(n.r, 9, SwapDir::kToWire);
        SwapLaidOutSpecial(n.r, 9, SwapDir::kToWire);
        EXPECT_EQ(Of(n.r), Expect(c.fields, start.data()));
        EXPECT_EQ(GetBE16(n.r + 2), c.kind) << "the kind word travels big-endian";
        SwapLaidOutSpecial(n.r, 9, SwapDir::kToHost);
        SwapReplyBody(n.r, 9, SwapDir::kToHost);
        EXPECT_EQ(Of(n.r), start);
    }
}

// A delete of an item, of a range of body text and of its style runs, and a header name, as a peer lays them out
// big-endian: every number arrives as written, the name's length byte before its characters.
TEST(ByteOrder, DeleteAndHeaderNameFromTheWire) {
    struct Case {
        int kind, index;
        std::int32_t offset;
    };
    for (const Case c : {Case{1, 0x0102, 0}, Case{6, 40, 0x01020304}, Case{32, 24, 0x00010203}}) {
        SCOPED_TRACE(c.kind);
        std::uint8_t wire[kMaxMessage] = {};
        PutBE16(wire + 0, 12);
        PutBE16(wire + 2, std::uint16_t(c.kind));
        PutBE16(wire + 4, std::uint16_t(c.index));
        PutBE32(wire + 6, std::uint32_t(c.offset));
        SwapLaidOutSpecial(wire, 11, SwapDir::kToHost);
        SwapReplyBody(wire, 11, SwapDir::kToHost);
        EXPECT_EQ(GetH16(wire + 0), 12);
        EXPECT_EQ(GetH16(wire + 2), c.kind);
        EXPECT_EQ(GetH16(wire + 4), c.index);
        if (c.kind == 6 || c.kind == 32) {
            EXPECT_EQ(GetH32(wire + 6), std::uint32_t(c.offset));
        }
    }
    std::uint8_t wire[kMaxMessage] = {};
    PutBE16(wire + 0, 12);
    PutBE16(wire + 2, kUpdateHeaderName);
    PutBE16(wire + 4, 0);
    std::memcpy(wire + 6, "\x05Notes", 6);
    SwapLaidOutSpecial(wire, 9, SwapDir::kToHost);
    SwapReplyBody(wire, 9, SwapDir::kToHost);
    EXPECT_EQ(GetH16(wire + 2), kUpdateHeaderName);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(wire + 6), 6), std::string("\x05Notes", 6));
}

// A field's text written by a peer that knows only the record's layout arrives as written.
TEST(ByteOrder, UpdateAndOpenRequestsFromTheWire) {
    std::uint8_t wire[kMaxMessage] = {};
    PutBE16(wire + 0, 12);
    PutBE16(wire + 2, 1003);
    PutBE16(wire + 4, 2);
    PutBE16(wire + 6, 1003);
    PutBE16(wire + 8, 11);
    std::memcpy(wire + 10, "Hello there", 11);
    SwapLaidOutSpecial(wire, 9, SwapDir::kToHost);
    SwapReplyBody(wire, 9, SwapDir::kToHost);
    EXPECT_EQ(GetH16(wire + 0), 12);
    EXPECT_EQ(GetH16(wire + 2), 1003);
    EXPECT_EQ(GetH16(wire + 4), 2);
    EXPECT_EQ(GetH16(wire + 8), 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(wire + 10), 11), "Hello there");

    std::uint8_t open[kMaxMessage] = {};
    PutBE16(open + 0, 10);
    PutBE16(open + 2, 3);
    SwapReplyBody(open, 7, SwapDir::kToHost);
    EXPECT_EQ(GetH16(open + 0), 10) << "the object number";
    EXPECT_EQ(GetH16(open + 2), 3) << "the index";
}

TEST(ByteOrder, PackedType8HeadAndVersionRule) {
    for (int version : {2440, 2441}) {
        std::uint8_t wire[kMaxMessage] = {};
        PutBE16(wire + 0, 7);     // object number
        PutBE16(wire + 2, 6);     // data type: one of the kinds with a word at 8
        PutBE16(wire + 4, 1);
        PutBE16(wire + 6, 0x55);
        PutBE16(wire + 8, 0x0102);
        UnpackMessage(8, wire, 10, version);
        EXPECT_EQ(GetH16(wire + 0), 7);
        EXPECT_EQ(GetH16(wire + 2), 6);
        EXPECT_EQ(GetH16(wire + 4), 1);
        EXPECT_EQ(GetH16(wire + 6), 0x55);
        EXPECT_EQ(GetH16(wire + 8), version >= 2441 ? 0x0102 : 0x0201);
    }
}

// Data replies sent without a length take it from their data type's layout; what goes on
// the wire is the head in network order, the piece length at 8 in network order, the rest as
// the record holds it.
TEST(MessageLengths, PackedType8ByDataType) {
    struct Case {
        const char* what;
        int version;
        int kind;
        Bytes after;  // the record from byte 8
        int length;
    };
    auto p = [](const char* s) {
        Bytes b{std::uint8_t(std::strlen(s))};
        b.insert(b.end(), s, s + std::strlen(s));
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& x : parts) b.insert(b.end(), x.begin(), x.end());
        return b;
    };
    const Bytes date{0x44, 0x33, 0x22, 0x11}, counts{2, 0, 1, 0}, tail{0x7C, 0x00, 0x00, 0x01, 0x05, 0x00};
    const Case cases[] = {
        // date, the two list counts, kind and flag bytes from 1670, the author, the second
        // date (most significant byte first) and the option word.
        {"envelope from 1670", 1670, 3, cat({date, counts, {9, 0x80}, p("Anne Lee"), tail}), 18 + 9 + 6},
        {"envelope before 1670", 1669, 3, cat({date, counts, p("Anne Lee"), tail}), 16 + 9 + 6},
        {"names from 1656", 1656, 4, cat({{2, 0}, {1, 0}, p("bo"), {2, 0x40}, p("cyd")}), 10 + 5 + 6},
        {"names before 1656", 1655, 5, cat({{2, 0}, p("bo"), p("cyd")}), 10 + 3 + 4},
        {"names of list 34", 2500, 34, cat({{1, 0}, {1, 0}, p("")}), 10 + 3},
        {"subject tail", 2200, 9, p("of the year"), 8 + 12},
        {"attachment record", 2463, 7, Bytes(234, 0), 242},
        {"history record", 2200, 21, cat({{2, 0, 1, 2, 3, 4}, p("anne")}), 14 + 5},
        {"directory name entry", 2200, 10, cat({{0x81, 1, 0}, p("Lee, Anne")}), 11 + 10},
        {"directory list entry", 2200, 11, Bytes(82, 0), 90},
        {"item record", 2200, 1, Bytes(90, 0), 98},
        {"session list", 2200, 26, cat({Bytes(82, 0), {3, 1, 2, 24}}), 90 + 4},
        {"end of data", 1675, 24, {}, 8},
        {"data type without a layout", 2200, 2, {}, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t rec[kMaxMessage] = {}, out[kMaxMessage] = {};
        PutH16(rec + 0, 12);
        PutH16(rec + 2, std::int16_t(c.kind));
        PutH16(rec + 4, 3);
        if (!c.after.empty()) std::memcpy(rec + 8, c.after.data(), c.after.size());
        ASSERT_EQ(PackMessage(8, rec, -1, c.version, out), c.length);
        EXPECT_EQ(GetBE16(out + 0), 12);
        EXPECT_EQ(GetBE16(out + 2), c.kind);
        EXPECT_EQ(GetBE16(out + 4), 3);
        EXPECT_EQ(Bytes(out + 8, out + 8 + c.after.size()), c.after);
    }
}

// A piece of data carries its length in 15 bits with bit 15 on the last piece, most
// significant byte first: a peer below 2400 reads the same two bytes as a flag byte (0x80
// on the last piece) and a length byte, which holds every piece of its packet sizes (at most
// 232 unless it asks for more). A part numbered from 1000 (a single field, a database part)
// has the same form.
TEST(MessageLengths, PackedType8PiecesForEveryPeer) {
    struct Case {
        int kind, length;
        bool last;
    } cases[] = {{6, 0, true}, {6, 232, false}, {6, 255, true}, {32, 1, true}, {35, 100, false},
                 {12, 200, true}, {20, 17, true}, {1202, 42, true}, {6, 512, true}};
    for (const Case& c : cases) {
        for (int version : {2200, 2399, 2400, 2500}) {
            SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.length) + " " + std::to_string(version));
            std::uint8_t rec[kMaxMessage] = {}, out[kMaxMessage] = {};
            PutH16(rec + 0, 10);
            PutH16(rec + 2, std::int16_t(c.kind));
            PutH16(rec + 8, std::int16_t(c.length | (c.last ? 0x8000 : 0)));
            for (int i = 0; i < c.length; ++i) rec[10 + i] = std::uint8_t(i * 3);
            const Bytes sent = Of(rec);  // packing converts the record in place
            ASSERT_EQ(PackMessage(8, rec, -1, version, out), 10 + c.length);
            EXPECT_EQ(GetBE16(out + 8) & 0x7FFF, c.length);
            if (c.length <= 255) {
                EXPECT_EQ(out[8], c.last ? 0x80 : 0) << "the flag byte";
                EXPECT_EQ(out[9], c.length) << "the length byte";
            }
            for (int i = 0; i < c.length; ++i) ASSERT_EQ(out[10 + i], std::uint8_t(i * 3)) << i;
            // The receiver of that version reads back the record.
            UnpackMessage(8, out, 10 + c.length, 3500);
            EXPECT_EQ(Bytes(out, out + 10 + c.length), Bytes(sent.begin(), sent.begin() + 10 + c.length));
        }
    }
}

// Database parts below 1000 (800 to 999) are not among the kinds whose word at 8 the link
// turns: their length word travels as the sending machine holds it, least significant byte
// first as every peer writes and reads it, for senders and receivers of every version.
TEST(MessageLengths, PackedType8DatabasePartsBelow1000KeepTheirWord) {
    for (int kind : {800, 850, 999}) {
        for (int version : {2200, 2441, 2500, 3500}) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(version));
            std::uint8_t rec[kMaxMessage] = {}, out[kMaxMessage] = {};
            PutH16(rec + 0, 10);
            PutH16(rec + 2, std::int16_t(kind));
            PutH16(rec + 8, std::int16_t(0x8000 | 300));
            for (int i = 0; i < 300; ++i) rec[10 + i] = std::uint8_t(i);
            const Bytes sent = Of(rec);
            ASSERT_EQ(PackMessage(8, rec, -1, version, out), 10 + 300);
            EXPECT_EQ(GetBE16(out + 2), kind);
            EXPECT_EQ(out[8], 300 & 0xFF) << "least significant byte first";
            EXPECT_EQ(out[9], 0x80 | (300 >> 8));
            UnpackMessage(8, out, 10 + 300, version);
            EXPECT_EQ(Bytes(out, out + 310), Bytes(sent.begin(), sent.begin() + 310));
        }
    }
}

// A name list longer than a message is refused rather than cut.
TEST(MessageLengths, PackedType8NameListPastTheMessage) {
    std::uint8_t rec[kMaxMessage] = {}, out[kMaxMessage] = {};
    PutH16(rec + 2, 4);
    PutH16(rec + 8, 600);
    for (int at = 10; at + 1 < kMaxMessage; at += 2 + 1 + 30) rec[at + 2] = 30;
    EXPECT_GT(PackMessage(8, rec, -1, 2500, out), kMaxMessage);
}

TEST(MessageLengths, LaidOutSpecialCases) {
    struct Case {
        const char* what;
        int type;
        std::vector<std::pair<int, int>> words;  // host 16-bit values to set
        std::vector<std::pair<int, int>> bytes;
        int length;
    };
    const Case cases[] = {
        {"type 4 fixed", 4, {}, {}, 36},
        {"type 50 fixed", 50, {}, {}, 225},
        {"type 9 kind 6 by count", 9, {{2, 6}, {10, 40}}, {}, 52},
        {"type 9 kind 9 by byte 6", 9, {{2, 9}}, {{6, 20}}, 27},
        {"type 9 kind 15", 9, {{2, 15}}, {}, 8},
        {"type 9 kind 17", 9, {{2, 17}}, {}, 16},
        {"type 9 kind 29", 9, {{2, 29}}, {}, 10},
        {"type 9 kind 1000 by count at 8", 9, {{2, 1000}, {8, 100}}, {}, 110},
        {"type 9 other kind", 9, {{2, 3}}, {}, 244},
        {"type 10 kind 12, bit 15 cleared", 10, {{2, 12}, {6, std::int16_t(0x8005)}}, {}, 13},
        {"type 10 kind 32", 10, {{2, 32}, {10, 7}}, {}, 19},
        {"type 20 fixed", 20, {}, {}, 32},
        {"type 30 by byte 10", 30, {}, {{10, 5}}, 16},
        {"type 58 by byte 4", 58, {}, {{4, 9}}, 14},
        {"type 63 by byte 14", 63, {}, {{14, 3}}, 18},
        {"type 12 from the table", 12, {}, {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t rec[kMaxMessage] = {};
        std::uint8_t out[kMaxMessage] = {};
        for (auto [off, v] : c.words) PutH16(rec + off, std::int16_t(v));
        for (auto [off, v] : c.bytes) rec[off] = std::uint8_t(v);
        EXPECT_EQ(LayOutMessage(c.type, rec, out), c.length);
    }
    // Type 4 carries the value 13 at 30, big-endian on the wire.
    std::uint8_t rec[kMaxMessage] = {}, out[kMaxMessage] = {};
    LayOutMessage(4, rec, out);
    EXPECT_EQ(GetBE16(out + 30), 13);
}

TEST(MessageLengths, Type9Kind1CompactsItsTwoNamesAndExpandsThemBack) {
    std::uint8_t rec[kMaxMessage] = {};
    PutH16(rec + 2, 1);
    const unsigned char first[] = "\x05" "Ren\xE9" "e";   // host text: e acute
    const unsigned char second[] = "\x03" "Bob";
    std::memcpy(rec + 22, first, 6);
    std::memcpy(rec + 46, second, 4);
    std::uint8_t out[kMaxMessage] = {};
    ASSERT_EQ(LayOutMessage(9, rec, out), 24 + 5 + 3);
    EXPECT_EQ(out[22], 5);
    EXPECT_EQ(out[26], HostToWireChar(0xE9));
    EXPECT_EQ(out[28], 3) << "the second name follows the first at once";
    ConvertLaidOutIn(9, out, 32);
    EXPECT_EQ(GetH16(out + 2), 1);
    EXPECT_EQ(std::memcmp(out + 22, first, 6), 0);
    EXPECT_EQ(std::memcmp(out + 46, second, 4), 0);
}

// A field update carries its value as the object stores it; whatever its length, the value
// arrives whole, also when a converted word would be cut by the message's end.
TEST(MessageLengths, Type9FieldUpdatesOfEveryLengthArriveWhole) {
    for (int valueLength = 2; valueLength <= 16; ++valueLength) {
        std::uint8_t rec[kMaxMessage] = {};
        PutH16(rec + 0, 30);
        PutH16(rec + 2, 1001);
        PutH16(rec + 8, valueLength);
        for (int i = 0; i < valueLength; ++i) rec[10 + i] = std::uint8_t(0xA0 + i);
        Bytes sent(rec, rec + kMaxMessage);
        std::uint8_t out[kMaxMessage] = {};
        int length = LayOutMessage(9, rec, out);
        ASSERT_EQ(length, 10 + valueLength);
        // what the peer receives: the message's bytes and nothing after them
        std::uint8_t in[kMaxMessage] = {};
        std::memcpy(in, out, std::size_t(length));
        ConvertLaidOutIn(9, in, length);
        EXPECT_EQ(Bytes(in, in + length), Bytes(sent.begin(), sent.begin() + length)) << "value of " << valueLength;
    }
}

// String fields are converted by direction: host to wire when sending,
// wire to host when receiving, in both tables.
TEST(Charset, StringFieldsGoByDirection) {
    for (bool packed : {true, false}) {
        std::uint8_t rec[kMaxMessage] = {};
        int type = packed ? 30 : 58;
        int at = packed ? 9 : 4;
        rec[at] = 2;
        rec[at + 1] = 0xE9;  // e acute in the host set
        rec[at + 2] = 0x80;  // euro sign in the host set
        if (packed)
            SwapRequestBody(rec, type, SwapDir::kToWire);
        else
            SwapReplyBody(rec, type, SwapDir::kToWire);
        EXPECT_EQ(rec[at + 1], 0x8E) << "e acute in the wire set";
        EXPECT_EQ(rec[at + 2], 0xDB) << "euro sign in the wire set";
        if (packed)
            SwapRequestBody(rec, type, SwapDir::kToHost);
        else
            SwapReplyBody(rec, type, SwapDir::kToHost);
        EXPECT_EQ(rec[at + 1], 0xE9);
        EXPECT_EQ(rec[at + 2], 0x80);
    }
}

// Every character the two sets share maps as Python's codecs map it.
TEST(Charset, AgreesWithPythonCodecs) {
    const char* script =
        "import sys\n"
        "for b in range(128, 256):\n"
        "    try:\n"
        "        print(b, bytes([b]).decode('cp1252').encode('mac_roman')[0])\n"
        "    except Exception:\n"
        "        pass\n";
    std::string path = testing::TempDir() + "charset_check.py";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(script, f);
    std::fclose(f);
    FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
    ASSERT_TRUE(p);
    int host = 0, wire = 0, count = 0;
    while (std::fscanf(p, "%d %d", &host, &wire) == 2) {
        EXPECT_EQ(HostToWireChar(std::uint8_t(host)), wire) << host;
        EXPECT_EQ(WireToHostChar(std::uint8_t(wire)), host) << wire;
        ++count;
    }
    EXPECT_EQ(pclose(p), 0);
    EXPECT_GT(count, 90);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(WireToHostChar(HostToWireChar(std::uint8_t(c))), c);
}

}  // namespace
}  // namespace tw::comm

namespace tw::comm {
namespace {

// The program's own character tables, once loaded, take precedence
// (NOTRANSLATE loads identity tables).
TEST(Charset, LoadedTablesTakePrecedence) {
    unsigned char s[] = {2, 0xE9, 0x80};
    ASSERT_TRUE(foundation::LoadCharTables(1));
    TranslatePStrOut(s);
    EXPECT_EQ(s[1], 0xE9);
    EXPECT_EQ(s[2], 0x80);
    foundation::UnloadCharTables();
    TranslatePStrOut(s);
    EXPECT_EQ(s[1], 0x8E);
    EXPECT_EQ(s[2], 0xDB);
}

}  // namespace
}  // namespace tw::comm
