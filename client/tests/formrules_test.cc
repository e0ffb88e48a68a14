/*
 * Checks the byte layouts and choice rules of the client's form code through plain function calls,
 * with no window or server. Encoded messages are read back with HostWord at fixed offsets. A
 * record built by ItemRecordFor is handed on to the send and forward encoders, so both depend on
 * its layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tw/client/FormRules.h"

namespace tw::client {
namespace {

// Copies the bytes rather than casting the pointer, so odd offsets work, and reads them in the
// machine's own order. Nothing checks bounds: at + 2 must not exceed the vector's size.
std::int16_t HostWord(const std::vector<std::uint8_t>& m, int at) {
    std::int16_t v;
    std::memcpy(&v, m.data() + at, 2);
    return v;
}

// The kind can decide the type: property 11 gives 7, 14 or 0 for kinds 2, 11 and 13, but -1 for
// kind 5, which property 10 accepts. Property 40 becomes 1000 + 40, yet 28 gives -1.
TEST(FormRules, FieldTypesByPropertyAndKind) {
    struct Case {
        int prop, kind;
        bool check;
        std::int32_t type;
    } cases[] = {
        {9, 0, false, 0},    {10, 5, false, 0},   {11, 2, false, 7},  {12, 3, false, 14}, {11, 11, false, 14},
        {12, 7, false, 0},   {11, 13, false, 0},  {11, 5, false, -1}, {13, 0, false, 101}, {14, 0, false, 110},
        {28, 0, false, -1},  {40, 0, false, 1040}, {9, 0, true, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(PropToFldType(c.prop, c.kind, c.check), c.type) << c.prop << "/" << c.kind;
}

// The five leading words are in host order, but the tail is high byte first: the type, then the
// value, so -2 as a short is 0, 7, 0xFF, 0xFE. An enum shrinks when it fits: 300 goes out as type
// 7 with 1, 0x2C, while 0x10000 needs type 14 and four bytes.
TEST(FormRules, FieldUpdatesCarryTheirValueAsTheObjectStoresIt) {
    struct Case {
        const char* what;
        std::int32_t type;
        FieldValue value;
        std::vector<std::uint8_t> tail;   // length word onwards is checked as: length, then these bytes
        std::size_t following;
    } cases[] = {
        {"text", kFldText, {"Hi", 0, false, {}}, {0, 0, 2, 'H', 'i'}, 0},
        {"check", kFldCheck, {"", 1, false, {}}, {0, 6, 0, 1}, 0},
        {"short", kFldShort, {"", -2, false, {}}, {0, 7, 0xFF, 0xFE}, 0},
        {"enum fits 16 bits", kFldLong, {"", 300, true, {}}, {0, 7, 1, 0x2C}, 0},
        {"long", kFldLong, {"", 300, false, {}}, {0, 14, 0, 0, 1, 0x2C}, 0},
        {"enum past 16 bits", kFldLong, {"", 0x10000, true, {}}, {0, 14, 0, 1, 0, 0}, 0},
        {"none", kFldNone, {}, {0, 110}, 0},
        {"data", kFldData, {"", 0, false, std::vector<std::uint8_t>(500, 7)}, {0, 101}, 500},
        {"long text", kFldText, {std::string(229, 'x'), 0, false, {}}, {0, 0, 229}, 229},
    };
    for (const auto& c : cases) {
        FieldUpdate u;
        ASSERT_EQ(EncodeFieldUpdate(42, 1007, 3, c.type, c.value, u), 0) << c.what;
        ASSERT_EQ(u.message.size(), 10 + c.tail.size()) << c.what;
        EXPECT_EQ(HostWord(u.message, 0), 42);
        EXPECT_EQ(HostWord(u.message, 2), 1007);
        EXPECT_EQ(HostWord(u.message, 4), 3);
        EXPECT_EQ(HostWord(u.message, 6), 0);
        // The length word leaves out followingData: for the 229-character text it is 3, the type
        // and the length byte, and the characters travel separately.
        EXPECT_EQ(HostWord(u.message, 8), std::int16_t(c.tail.size())) << c.what;
        EXPECT_EQ(std::vector<std::uint8_t>(u.message.begin() + 10, u.message.begin() + 10 + std::ptrdiff_t(c.tail.size())),
                  c.tail)
            << c.what;
        EXPECT_EQ(u.followingData.size(), c.following) << c.what;
    }
    // text of 228 characters still fits the message (228 + 3 < 232)
    FieldUpdate u;
    ASSERT_EQ(EncodeFieldUpdate(1, 1000, 0, kFldText, {std::string(228, 'y'), 0, false, {}}, u), 0);
    EXPECT_EQ(HostWord(u.message, 8), 231);
    EXPECT_TRUE(u.followingData.empty());
    // data over 65,000 bytes sends nothing
    EXPECT_EQ(EncodeFieldUpdate(1, 1000, 0, kFldData, {"", 0, false, std::vector<std::uint8_t>(65001)}, u), 4058);
    EXPECT_TRUE(u.message.empty());
    EXPECT_EQ(EncodeFieldUpdate(1, 1000, 0, 55, {}, u), 1017);
}

TEST(FormRules, EachOptionCommandSetsItsBits) {
    struct Case {
        std::int32_t command;
        std::uint8_t first, second;
    } cases[] = {
        {300, 0x00, 0}, {301, 0x20, 0}, {302, 0x40, 0}, {308, 0x00, 0}, {309, 0x04, 0}, {310, 0x08, 0},
        {311, 0x0C, 0}, {316, 0x01, 0}, {317, 0x02, 0}, {318, 0, 0x80}, {319, 0, 0x20}, {320, 0, 0x40},
        {321, 0, 0x08}, {322, 0, 0x10},
    };
    for (const auto& c : cases) {
        MessageOptions o;
        ASSERT_TRUE(ApplyOptionCommand(c.command, o));
        EXPECT_EQ(o.first, c.first) << c.command;
        EXPECT_EQ(o.second, c.second) << c.command;
        // A group's value must be compared whole, not bit by bit: 311 leaves 0x0C, which contains
        // the 0x04 of 309 and the 0x08 of 310, yet neither may read as checked.
        EXPECT_TRUE(OptionChecked(c.command, o)) << c.command;
        // every other command of the groups is unchecked, except the zero values that coincide
        for (const auto& d : cases)
            if (d.command != c.command && (d.first | d.second) && OptionChecked(d.command, o))
                ADD_FAILURE() << d.command << " checked after " << c.command;
    }
    // a priority replaces the one before it and keeps the other bits; toggles toggle back
    MessageOptions o{0x1F, 0xFF};
    ApplyOptionCommand(302, o);
    EXPECT_EQ(o.first, 0x5F);
    // Clearing the old value must reach 0x10 too, a bit no listed command uses: 0x5F without 0x1C
    // is 0x43, and adding 0x04 gives 0x47.
    ApplyOptionCommand(309, o);
    EXPECT_EQ(o.first, 0x47);
    ApplyOptionCommand(322, o);
    ApplyOptionCommand(322, o);
    EXPECT_EQ(o.second, 0xFF);
    EXPECT_FALSE(ApplyOptionCommand(303, o));

    auto m = EncodeOptionUpdate(12, MessageOptions{0x25, 0x80});
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(HostWord(m, 0), 12);
    EXPECT_EQ(HostWord(m, 2), 3);
    EXPECT_EQ(m[6], 0x25);
    EXPECT_EQ(m[7], 0x80);
}

TEST(FormRules, ItemRecordRequestsNameTheRightObject) {
    std::uint8_t info[70];
    for (int i = 0; i < 70; ++i) info[i] = std::uint8_t(i + 1);
    auto r = ItemRecordFor(info, 17);
    ASSERT_EQ(r.size(), 126u);
    EXPECT_EQ(std::memcmp(r.data(), info, 70), 0);
    EXPECT_EQ(HostWord(r, 120), -1);
    EXPECT_EQ(HostWord(r, 122), 17);
    // The record's own id wins over the message id passed in, so 17 is sent, not 5. The last
    // argument becomes the third word: 0 to send, 1 to unsend.
    auto send = EncodeSendRequest(r, 5, 0);
    EXPECT_EQ(HostWord(send, 0), 17);
    EXPECT_EQ(HostWord(send, 2), -1);
    EXPECT_EQ(HostWord(send, 4), 0);
    auto unsend = EncodeSendRequest(ItemRecordFor(info, 0), 5, 1);
    EXPECT_EQ(HostWord(unsend, 0), 5);  // no id in the record: the message's own
    EXPECT_EQ(HostWord(unsend, 4), 1);
    auto fwd = EncodeForwardRequest(r, 5);
    ASSERT_EQ(fwd.size(), 4u);
    EXPECT_EQ(HostWord(fwd, 0), 17);
}

// Form id 0 stands for 141. For one id TWuf comes before TWfs, and TWft/95 is the last resort, so
// 200 takes TWfs/200 even when TWft/95 is present.
TEST(FormRules, TemplateChoiceFallsBackInOrder) {
    struct Case {
        std::int32_t formId;
        std::set<std::string> present;
        bool found;
        std::string type;
        std::int32_t id;
    } cases[] = {
        {0, {"TWuf/141"}, true, "TWuf", 141},
        {200, {"TWuf/200", "TWfs/200"}, true, "TWuf", 200},
        {8005, {"TWft/8005"}, true, "TWft", 8005},
        {90, {"TWft/90"}, true, "TWft", 90},
        {200, {"TWfs/200", "TWft/95"}, true, "TWfs", 200},
        {200, {"TWft/95"}, true, "TWft", 95},
        {0, {"TWfs/141"}, true, "TWfs", 141},
        {200, {}, false, "", 0},
    };
    for (const auto& c : cases) {
        std::string type;
        std::int32_t id = 0;
        bool found = ChooseTemplate(
            c.formId, [&](const char* t, std::int32_t i) { return c.present.count(std::string(t) + "/" + std::to_string(i)) > 0; },
            type, id);
        EXPECT_EQ(found, c.found) << c.formId;
        if (found) {
            EXPECT_EQ(type, c.type) << c.formId;
            EXPECT_EQ(id, c.id) << c.formId;
        }
    }
    EXPECT_EQ(FormIdForStyle(0, 5), 96);
    EXPECT_EQ(FormIdForStyle(0, 22), 96);
    EXPECT_EQ(FormIdForStyle(0, 11), 0);
    EXPECT_EQ(FormIdForStyle(130, 5), 130);
}

TEST(FormRules, SplitQuoteAndAttachmentBounds) {
    // The values fit a count from one: (99 + 1) * 100 / (199 + 1) is 50, where 99 * 100 / 199
    // would truncate to 49. Results may pass 100.
    EXPECT_EQ(SplitPercent(99, 199), 50);
    EXPECT_EQ(SplitPercent(0, 0), 101);   // no height: no division
    EXPECT_EQ(SplitPercent(10, -1), 101);
    EXPECT_EQ(SplitPercent(300, 199), 150);

    struct Q {
        std::int32_t s, e, len;
        bool quote;
        std::pair<std::int32_t, std::int32_t> range;
    } qs[] = {
        {0, 0, 50, true, {0, 50}},   // empty selection with quote: the whole body
        {7, 7, 50, false, {0, 0}},   // empty selection without: nothing
        {5, 9, 50, true, {5, 9}},
        {5, 90, 50, false, {5, 50}},
    };
    for (const auto& q : qs) EXPECT_EQ(QuoteRange(q.s, q.e, q.len, q.quote), q.range) << q.s << "-" << q.e;
    EXPECT_EQ(QuoteHeader("Alice"), "Alice writes:\r");

    std::uint8_t body[242] = {}, entry[64];
    body[8] = 0xAB;
    body[71] = 0xCD;
    // The entry is the 64 bytes from offset 8, so its last byte is at 8 + 63 = 71 and the body
    // needs at least 72 bytes.
    ASSERT_TRUE(AttachmentEntry(body, sizeof body, entry));
    EXPECT_EQ(entry[0], 0xAB);
    EXPECT_EQ(entry[63], 0xCD);
    EXPECT_FALSE(AttachmentEntry(body, 71, entry));
}

}  // namespace
}  // namespace tw::client
