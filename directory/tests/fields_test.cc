// Field tables: every record type against every wire type, round trips, the
// 32-bit field that goes out whole, and the stored field stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tw/directory/FieldTable.h"
#include "tw/directory/ObjectFields.h"
#include "tw/kernel/ObjHeaders.h"

namespace tw::directory {
namespace {

struct Record {
    std::uint8_t bytes[64];
};

TEST(FieldTable, EveryRecordTypeAgainstEveryWireType) {
    // The pairs that convert outgoing; a 32-bit field always goes out as wire type 14.
    const std::uint16_t wires[] = {kWireText, kWireShort, kWireShort7, kWireLong, kWireRaw};
    struct Row {
        std::uint16_t type, size;
        const char* converts;  // per wire type above
        std::uint16_t sentAs[5];
    } rows[] = {
        {kFieldText, 20, "10000", {0}},
        {kField16, 0, "01110", {0, 6, 7, 14, 0}},
        {kField32, 0, "01110", {0, 14, 14, 14, 0}},
        {kFieldBit16, 3, "01000", {0, 6, 0, 0, 0}},
        {kFieldByte, 0, "01110", {0, 6, 7, 14, 0}},
        {kFieldBit32, 30, "01000", {0, 6, 0, 0, 0}},
        {kFieldCounted, 0, "00001", {0, 0, 0, 0, 80}},
    };
    Record rec{};
    std::memcpy(rec.bytes + 8, "\x05\x00hello", 7);  // a text, and a counted field of 5 bytes
    for (const auto& row : rows) {
        for (int w = 0; w < 5; ++w) {
            FieldTableEntry e{7, row.type, wires[w], 8, row.size};
            std::uint8_t out[300];
            std::size_t n = 0;
            int ok = FieldToWire(&rec, sizeof rec, e, out, sizeof out, &n);
            EXPECT_EQ(ok, row.converts[w] == '1') << "type " << row.type << " wire " << wires[w];
            if (ok) { EXPECT_EQ(out[0] << 8 | out[1], row.sentAs[w]) << "type " << row.type << " wire " << wires[w]; }
        }
    }
}

TEST(FieldTable, RoundTripsKeepEveryValue) {
    struct Case {
        std::uint16_t type, wire, size;
        std::vector<std::uint8_t> field;
    } cases[] = {
        {kFieldText, kWireText, 20, {5, 'h', 'e', 'l', 'l', 'o'}},
        {kField16, kWireShort, 0, {0xFE, 0xFF}},
        {kField16, kWireLong, 0, {0x34, 0x12}},
        {kField32, kWireShort, 0, {0x78, 0x56, 0x34, 0x12}},  // above 32767: all 32 bits go
        {kField32, kWireLong, 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {kFieldByte, kWireShort, 0, {200}},
        {kFieldBit16, kWireShort, 9, {0x00, 0x02}},
        {kFieldBit32, kWireShort, 31, {0, 0, 0, 0x80}},
    };
    for (const auto& c : cases) {
        Record in{}, out{};
        std::memset(out.bytes, 0, sizeof out.bytes);
        std::memcpy(in.bytes + 4, c.field.data(), c.field.size());
        FieldTableEntry table[] = {{42, c.type, c.wire, 4, c.size}, {}};
        std::uint8_t wire[300];
        std::size_t n = 0;
        ASSERT_EQ(FieldToWire(&in, sizeof in, table[0], wire, sizeof wire, &n), 1) << c.type;
        ASSERT_EQ(WireToField(&out, sizeof out, table, wire, n, 42), 1) << c.type;
        EXPECT_EQ(std::memcmp(in.bytes, out.bytes, sizeof in.bytes), 0) << "type " << c.type << " wire " << c.wire;
    }
}

TEST(FieldTable, IncomingRules) {
    FieldTableEntry table[] = {{1, kField16, kWireShort, 0, 0}, {2, kField32, kWireShort, 4, 0},
                               {3, kFieldText, kWireText, 8, 4}, {4, kFieldByte, kWireShort, 20, 0},
                               {5, kFieldCounted, kWireRaw, 24, 0}, {}};
    Record r{};
    const std::uint8_t long32[] = {0, 14, 0x12, 0x34, 0x56, 0x78};
    const std::uint8_t minus2[] = {0, 6, 0xFF, 0xFE};
    const std::uint8_t text[] = {0, 0, 6, 'a', 'b', 'c', 'd', 'e', 'f'};
    const std::uint8_t raw[] = {0, 80, 1, 2};
    const std::uint8_t shortText[] = {0, 0, 9, 'a'};
    EXPECT_EQ(WireToField(&r, sizeof r, table, long32, sizeof long32, 1), 1);
    EXPECT_EQ(r.bytes[0] | r.bytes[1] << 8, 0x5678);  // the low 16 bits
    EXPECT_EQ(WireToField(&r, sizeof r, table, minus2, sizeof minus2, 2), 1);
    EXPECT_EQ(std::memcmp(r.bytes + 4, "\xFE\xFF\xFF\xFF", 4), 0);  // sign-extended
    EXPECT_EQ(WireToField(&r, sizeof r, table, text, sizeof text, 3), 1);
    EXPECT_EQ(std::memcmp(r.bytes + 8, "\x04" "abcd", 5), 0);
    EXPECT_EQ(WireToField(&r, sizeof r, table, long32, sizeof long32, 4), 1);
    EXPECT_EQ(r.bytes[20], 0x78);
    EXPECT_EQ(r.bytes[21], 0);  // a byte field takes one byte
    EXPECT_EQ(WireToField(&r, sizeof r, table, raw, sizeof raw, 1), 0);  // raw into 16 bits: ignored
    EXPECT_EQ(WireToField(&r, sizeof r, table, raw, sizeof raw, 5), 0);  // counted data: outgoing only
    EXPECT_EQ(WireToField(&r, sizeof r, table, shortText, sizeof shortText, 3), 0);  // text past its value
    EXPECT_EQ(WireToField(&r, sizeof r, table, minus2, sizeof minus2, 99), 0);
    FieldTableEntry outside[] = {{1, kField32, kWireLong, 62, 0}, {}};
    EXPECT_EQ(WireToField(&r, sizeof r, outside, long32, sizeof long32, 1), 0);
}

TEST(FieldTable, StoredStream) {
    FieldTableEntry table[] = {{1, kField32, kWireLong, 0, 0}, {2, kFieldText, kWireText, 4, 30}, {}};
    // A field of 500 bytes is read as its first 402; the next field is still found.
    std::vector<std::uint8_t> stream = {0, 9, 500 >> 8, 500 & 0xFF};
    stream.resize(stream.size() + 500, 'x');
    for (std::uint8_t b : {0, 1, 0, 6, 0, 14, 0, 1, 0, 2}) stream.push_back(b);
    Record r{};
    EXPECT_EQ(UnpackFieldList(stream.data(), stream.size(), &r, sizeof r, table), 1);
    EXPECT_EQ(r.bytes[0] | r.bytes[1] << 8 | r.bytes[2] << 16, 0x010002);
    // Packed and unpacked again; a buffer too small stops with 1002 after the fields that fit.
    std::memcpy(r.bytes + 4, "\x03" "abc", 4);
    std::uint8_t buf[64];
    std::size_t n = 0;
    ASSERT_EQ(PackFieldList(buf, &r, sizeof r, table, &n, sizeof buf), 0);
    EXPECT_EQ(n, 4u + 6 + 4 + 6);
    Record back{};
    EXPECT_EQ(UnpackFieldList(buf, n, &back, sizeof back, table), 2);
    EXPECT_EQ(std::memcmp(back.bytes, r.bytes, 8), 0);
    EXPECT_EQ(PackFieldList(buf, &r, sizeof r, table, &n, 15), 1002);
    EXPECT_EQ(n, 10u);
    // A length past the end stops the reading.
    const std::uint8_t cut[] = {0, 1, 0, 50, 0, 14};
    EXPECT_EQ(UnpackFieldList(cut, sizeof cut, &back, sizeof back, table), 0);
}

// A stored form's fields: into the first record, else the second; another form number reads
// nothing; a field part past the end of the document is refused.
// One field of a record goes out as the client shows it, with the field kept in a second
// place right after it; a field that does not convert sends nothing and says so; the sender's
// failure is the result.
TEST(FieldTable, SendObjectFieldsSendsTheFieldAsKept) {
    struct TW_PACKED Rec {
        std::uint8_t byte;
        std::uint16_t mirror;
        unsigned char text[8];
    } rec{44, 44, {3, 'a', 'b', 'c'}};
    const FieldTableEntry table[] = {
        {1507, kFieldByte, kWireShort, 0, 0},
        {1507, kField16, kWireShort, 1, 0},
        {1600, kFieldText, kWireText, 3, 7},
        {1700, kFieldText, kWireShort, 3, 7},  // a text asked for as a number does not convert
        {},
    };
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> sent;
    auto send = [&](std::uint16_t id, const std::uint8_t* v, std::size_t n) {
        sent.emplace_back(id, std::vector<std::uint8_t>(v, v + n));
        return Result(0);
    };
    ASSERT_EQ(SendObjectFields(&rec, sizeof rec, &table[0], send), 0);
    const std::vector<std::uint8_t> fortyFour = {0, kWireShort, 0, 44};
    EXPECT_EQ(sent, (decltype(sent){{1507, fortyFour}, {1507, fortyFour}}));
    sent.clear();
    ASSERT_EQ(SendObjectFields(&rec, sizeof rec, &table[2], send), 0);
    EXPECT_EQ(sent, (decltype(sent){{1600, {0, kWireText, 3, 'a', 'b', 'c'}}}));
    sent.clear();
    EXPECT_EQ(SendObjectFields(&rec, sizeof rec, &table[3], send), 1017);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(SendObjectFields(&rec, sizeof rec, &table[0], [](std::uint16_t, const std::uint8_t*, std::size_t) {
                  return Result(1027);
              }),
              1027);
}

TEST(FieldTable, ObjectFieldsOfAStoredForm) {
    FieldTableEntry first[] = {{1, kField32, kWireLong, 0, 0}, {}};
    FieldTableEntry second[] = {{2, kFieldText, kWireText, 4, 30}, {}};
    Record r1{};
    std::memcpy(r1.bytes + 4, "\x03" "abc", 4);
    r1.bytes[0] = 0x44, r1.bytes[1] = 0x33, r1.bytes[2] = 0x22, r1.bytes[3] = 0x11;
    std::uint8_t stream[64];
    std::size_t n = 0;
    FieldTableEntry both[] = {first[0], second[0], {}};
    ASSERT_EQ(PackFieldList(stream, &r1, sizeof r1, both, &n, sizeof stream), 0);
    const std::uint8_t unknown[] = {0, 9, 0, 4, 0, 6, 0, 1};
    kernel::DocHeader h{};
    h.version = 1;
    h.formatVersion = kernel::kFormatVersion35;
    h.formId = 125;
    h.length20 = std::uint32_t(n + sizeof unknown);
    std::vector<std::uint8_t> image(sizeof h + n + sizeof unknown);
    std::memcpy(image.data(), &h, sizeof h);
    std::memcpy(image.data() + sizeof h, stream, n);
    std::memcpy(image.data() + sizeof h + n, unknown, sizeof unknown);

    Record a{}, b{};
    int stored = -1;
    ASSERT_EQ(GetObjectFieldsFromImage(image, 125, {&a, sizeof a, first}, {&b, sizeof b, second}, &stored), 0);
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(std::memcmp(a.bytes, r1.bytes, 4), 0);  // all 32 bits
    EXPECT_EQ(std::memcmp(b.bytes + 4, "\x03" "abc", 4), 0);
    EXPECT_EQ(std::memcmp(a.bytes + 4, "\0\0\0\0", 4), 0);  // the text went to the second record only

    Record c{};
    ASSERT_EQ(GetObjectFieldsFromImage(image, 110, {&c, sizeof c, both}, {}, &stored), 0);
    EXPECT_EQ(stored, 0);
    ASSERT_EQ(GetObjectFieldsFromImage(image, -1, {&c, sizeof c, both}, {}, &stored), 0);
    EXPECT_EQ(stored, 2);

    image.resize(image.size() - 1);  // the part runs past the end
    EXPECT_EQ(GetObjectFieldsFromImage(image, -1, {&c, sizeof c, both}, {}, &stored), 1050);
    image.resize(100);
    EXPECT_EQ(GetObjectFieldsFromImage(image, -1, {&c, sizeof c, both}, {}, &stored), 1050);
}

}  // namespace
}  // namespace tw::directory
