/*
 * Checks what form fields do with their values, without painting: parsing, formatting, limits,
 * spinning and the placement of drop-down lists. Bytes and numbers go in through calls such as
 * AddExtraData, SetProperty, SetData and SetLong, and the tests read them back as text, numbers or
 * result codes. Rules with many edge cases are kept in tables of cases that a loop runs through.
 * Number formats and dates are compared with snprintf and Python, so the expected text does not
 * come from the code under test. The date test depends on order: the temporary home must exist
 * before the regional settings are loaded.
 */
#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "Helpers.h"
#include "tw/foundation/DateTime.h"
#include "tw/testsupport/TempHome.h"
#include "tw/forms/CFixedList.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"

namespace tw::forms {
namespace {

// Uses the length that GetText returns and does not look for a terminator; text beyond the 300
// bytes of the buffer is not seen.
std::string Text(CBox& f) {
    char buf[300];
    const std::int32_t n = f.GetText(buf, sizeof buf);
    return std::string(buf, std::size_t(n));
}

TEST(StringFields, InitFramesAndExtraText) {
    CStringField framed, plain;
    framed.Init(attr::kFramed, 1, Rect{0, 0, 100, 20});
    plain.Init(0, 1, Rect{0, 0, 100, 20});
    // A framed field grows by 2 on each side, and like the plain one by one more row at the
    // bottom: 20 + 2 + 1 = 23. A button keeps its rectangle.
    EXPECT_EQ(framed.GetBounds(), (Rect{-2, -2, 102, 23}));
    EXPECT_EQ(plain.GetBounds(), (Rect{0, 0, 100, 21}));
    CButton button;
    button.Init(0, 1, Rect{0, 0, 100, 20});
    EXPECT_EQ(button.GetBounds(), (Rect{0, 0, 100, 20}));
    // Key 100 sets the text and is not kept.
    plain.AddExtraData(key::kText, "new", 3);
    EXPECT_EQ(Text(plain), "new");
    EXPECT_EQ(plain.FindExtraData(key::kText), nullptr);
    // GetData never writes past the room it is given.
    char two[3] = {0, 0, '#'};
    EXPECT_EQ(plain.GetData(two, 2), 2);
    EXPECT_EQ(two[2], '#');
    char room[16];
    EXPECT_EQ(plain.GetData(room, sizeof room), 3);  // the bytes there are, not the room given
}

TEST(StringFields, ButtonAndCheckBoxSettings) {
    CButton b;
    // A command is exactly four bytes, high byte first: 00 01 00 02 gives 0x10002. Three bytes are
    // refused.
    EXPECT_EQ(b.AddExtraData(key::kCommand, "\x00\x00\x01", 3), kErrPropertyType);
    EXPECT_EQ(b.AddExtraData(key::kCommand, "\x00\x01\x00\x02", 4), 0);
    EXPECT_EQ(b.Cmd(), 0x10002);
    std::string icon(20, '\0');
    // The resource number sits in the last two of the 20 bytes, high byte first: 0x012c is 300.
    icon[18] = 0x01, icon[19] = 0x2c;
    EXPECT_EQ(b.AddExtraData(key::kIcon, icon.data(), 19), kErrPropertyType);
    EXPECT_EQ(b.AddExtraData(key::kIcon, icon.data(), 20), 0);
    EXPECT_EQ(b.ResourceID(), 300);

    CCheckBox c;
    const std::int16_t three = 3, two = 2;
    EXPECT_EQ(c.SetProperty(pid::kValue, &three, 2, kTypeShort), kErrNoProperty);
    EXPECT_EQ(c.SetProperty(pid::kValue, &two, 2, kTypeShort), 0);
    // A click takes the third state, 2, to 0, and the space key then takes 0 to 1.
    c.Click(false);
    EXPECT_EQ(c.Value(), 0);
    c.KeyDown(' ', 32);
    EXPECT_EQ(c.Value(), 1);
    // Starts at 0 so that the 1 found afterwards must have been written by GetData.
    std::int8_t one = 0;
    EXPECT_EQ(c.GetData(&one, 1), 1);
    EXPECT_EQ(one, 1);
    c.SetFlags(attr::kRadio);
    EXPECT_EQ(c.ImageSeries(true), 9140);
    c.SetFlags(0);
    EXPECT_EQ(c.ImageSeries(true), 9120);
    EXPECT_EQ(c.ImageSeries(false), 9180);
}

TEST(LongFields, ChoiceLists) {
    struct Case {
        const char* list;
        std::vector<std::pair<std::string, std::int32_t>> want;
    } cases[] = {
        {"Low;Medium;High=10;Max", {{"Low", 0}, {"Medium", 1}, {"High", 10}, {"Max", 11}}},
        {"A;-;B", {{"A", 0}, {"-", 1}, {"B", 2}}},
        {"Two words = 1 2;Next;", {{"Two words ", 12}, {"Next", 13}}},
        {"Neg=5-;X=-3", {{"Neg", -5}, {"X", -3}}},
        {"Big=99999999999;After", {{"Big", 2147483647}, {"After", 2147483647}}},
        {"Low=-99999999999", {{"Low", -2147483647 - 1}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // An entry without a number gets the one before it plus 1, starting at 0. Spaces between
        // digits are skipped, so "1 2" is 12, and a minus sign counts even after the digits.
        // Numbers stop at the 32-bit limits, and so does the count after them: the entry following
        // 2147483647 gets the same value. A semicolon at the end adds no entry.
        const auto got = ParseChoices(c.list);
        ASSERT_EQ(got.size(), c.want.size()) << c.list;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.want[i].first) << c.list;
            EXPECT_EQ(got[i].value, c.want[i].second) << c.list;
        }
    }
    CEnum e;
    e.AddExtraData(key::kChoices, "A;-;B", 5);
    // The "-" entry uses up number 1 but is no row that can be chosen, so row 1 is B with value 2.
    ASSERT_EQ(e.Rows().size(), 2u);
    EXPECT_TRUE(e.StoreRow(1));
    EXPECT_EQ(e.GetLong(), 2);
    EXPECT_EQ(Text(e), "B");
    EXPECT_FALSE(e.StoreRow(2));
    // The text is matched without regard to case, so "a" finds A.
    e.SetText("a", 1);
    EXPECT_EQ(e.GetLong(), 0);
    // A value that is not in the list is kept: no row is selected and the text is the plain
    // number.
    e.SetLong(7);
    EXPECT_EQ(e.SelectedRow(), -1);
    EXPECT_EQ(Text(e), "7");
}

TEST(LongFields, ChoicesFromABoxArrayParent) {
    CBoxArray array;
    const char list[] = "Off;On";
    // 6 is the length of the text without its terminator.
    array.SetProperty(pid::kEnums, list, 6, kTypeLBTextHandle);
    auto* f = new CLongField;
    array.InsertChild(f, -1);
    // The field has no list of its own, so the name can only come from the parent it was inserted
    // into.
    f->SetLong(1);
    EXPECT_EQ(f->FormatValue(), "On");
}

TEST(LongFields, FormatsAcceptedAgreeWithSnprintf) {
    // A format is accepted when it has exactly one integer conversion, with at most one l, beside
    // plain text and %%. A width taken from an argument and very large widths or precisions are
    // refused.
    struct Case {
        const char* format;
        bool accepted;
    } cases[] = {
        {"%d", true}, {"%ld KB", true}, {"%5.3d%%", true}, {"Total: %-8x!", true}, {"%+i", true},
        {"%o", true}, {"%X", true}, {"%u", true},
        {"%s", false}, {"%n", false}, {"%d %d", false}, {"%*d", false}, {"%1000d", false},
        {"%", false}, {"plain", false}, {"%lld", false}, {"%f", false}, {"%.9999d", false},
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    for (const auto& c : cases) {
        EXPECT_EQ(FormatAccepted(c.format), c.accepted) << c.format;
        for (std::int32_t v : {0, 1, -1, 2500, -123456, 2147483647}) {
            char want[300];
            if (c.accepted && std::strchr(c.format, 'l')) std::snprintf(want, sizeof want, c.format, long(v));
            else if (c.accepted) std::snprintf(want, sizeof want, c.format, v);
            else std::snprintf(want, sizeof want, "%d", v);
            // A refused format is not an error: the number then appears as with %d.
            EXPECT_EQ(FormatNumber(v, 1, c.format), want) << c.format << " " << v;
        }
    }
#pragma GCC diagnostic pop
    // The division drops the remainder: 2500 / 1000 gives 2.
    EXPECT_EQ(FormatNumber(2500, 1000, ""), "2");
    EXPECT_EQ(FormatNumber(-2147483647 - 1, -1, ""), "2147483648");  // no overflow trap
    // A divisor of 0 leaves the number as it is.
    EXPECT_EQ(FormatNumber(7, 0, ""), "7");
}

TEST(LongFields, PeriodsAndGauges) {
    // 90061 is 86400 + 3600 + 60 + 1. The days are left out when there are none, as the next value
    // shows.
    EXPECT_EQ(PeriodText(90061), "1 days 01:01:01");
    EXPECT_EQ(PeriodText(3661), "01:01:01");
    EXPECT_EQ(PeriodText(0), "00:00:00");
    CGauge g;
    // The range is 0 to 100 unless set, and values outside it are drawn as its ends: 150 fills all
    // 200 pixels, -5 none.
    for (auto [value, width] : {std::pair{150, 200}, {-5, 0}, {50, 100}}) {
        g.SetLong(value);
        EXPECT_EQ(g.BarWidth(200), width) << value;
    }
}

TEST(LongFields, DatesPast2To31AgreeWithPython) {
    TempHome home;  // the regional settings' defaults, whatever the working folder holds
    foundation::LoadIntlSettings();
    // The values lie on both sides of 2^31, where the sign bit of a 32-bit number comes in.
    const std::uint32_t secs[] = {0, 2147483647u, 2147483648u, 3000000000u, 4294967295u};
    std::string args = "date";
    for (auto s : secs) args += " " + std::to_string(s);
    const std::string out = testing::Python(args);
    std::istringstream lines(out);
    static const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};
    for (auto s : secs) {
        int y, mo, d, h, mi, se;
        // Python answers in the order of the arguments, six numbers for each, so this loop has to
        // walk secs in the same order.
        lines >> y >> mo >> d >> h >> mi >> se;
        CDate date;
        // From 2147483648 on the stored number is negative, and the field has to read it as
        // unsigned to get the right date.
        date.SetLong(std::int32_t(s));
        const std::string text = date.FormatValue();
        char day[8], clock[16];
        std::snprintf(day, sizeof day, "%02d", d);
        // Turns the 24-hour value into 1 to 12: 0 gives 12, 12 stays 12 and 13 gives 1.
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", (h + 11) % 12 + 1, mi, se);
        EXPECT_NE(text.find(months[mo - 1] + std::string(" ") + day + ", " + std::to_string(y)), std::string::npos)
            << s << ": " << text;
        EXPECT_NE(text.find(clock), std::string::npos) << s << ": " << text;
    }
}

TEST(LongFields, SpinArithmetic) {
    struct Case {
        std::int32_t value, increment, min, max;
        bool up, ctrl, moved;
        std::int32_t result;
    } cases[] = {
        {5, 1, 0, 10, true, false, true, 6},
        {10, 1, 0, 10, true, false, false, 10},         // at the maximum: nothing
        {8, 5, 0, 10, true, false, false, 8},           // a step past the range is not taken at all
        {3, 0, 0, 10, false, false, true, 2},           // increment 0 counts as 1
        {3, 1, 0, 10, true, true, true, 10},            // Ctrl: the limit
        {2147483647, 1, INT32_MIN, INT32_MAX, true, false, false, 2147483647},  // no wrap
        {-2147483647 - 1, 100, INT32_MIN, INT32_MAX, false, false, false, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        std::int32_t v = c.value;
        // SpinStep changes v in place and returns whether it moved; when it returns false, v must
        // be as before.
        EXPECT_EQ(SpinStep(&v, c.increment, c.min, c.max, c.up, c.ctrl), c.moved) << c.value;
        EXPECT_EQ(v, c.result) << c.value;
    }
    // Besides the limits, the value has to be a multiple of the last argument: 60 is, 61 is not.
    // With 0 there is no such rule.
    EXPECT_TRUE(SpinInRange(60, 0, 3600, 60));
    EXPECT_FALSE(SpinInRange(61, 0, 3600, 60));
    EXPECT_TRUE(SpinInRange(5, 0, 10, 0));
}

TEST(LongFields, NumericEditValues) {
    // The field shows the stored value divided by 60 and multiplies typed text by 60, while the
    // limits apply to the stored value. So "120" gives 7200 and is just allowed, and "121" gives
    // 7260 and is not.
    const NumEditValue minutes(0, 7200, 60, 0);
    EXPECT_EQ(minutes.TextOf(3600), "60");
    std::int32_t v = 0;
    ASSERT_TRUE(minutes.Store("2", &v));
    EXPECT_EQ(v, 120);
    struct Case {
        const char* text;
        bool commits;
    } cases[] = {{"120", true}, {"121", false}, {"-1", false}, {"0", true}, {"99999999999", false}, {"12abc", true}};
    for (const auto& c : cases) EXPECT_EQ(minutes.CanCommit(c.text), c.commits) << c.text;
    // Typed text times the multiplier leaves 32 bits: refused, not wrapped.
    const NumEditValue big(0, 0, 1000000, 0);
    // Minimum and maximum both 0 mean no limits here. 2000 times 1000000 still fits in 32 bits,
    // 3000 times does not.
    EXPECT_TRUE(big.CanCommit("2000"));
    EXPECT_FALSE(big.Store("3000", &v));
    EXPECT_FALSE(NumEditValue(0, 0, 2147483647, 0).Store("99999999999", &v));
    // Multiplier 0 counts as 1.
    EXPECT_EQ(NumEditValue(0, 0, 0, 0).TextOf(-2147483647 - 1), "-2147483648");
    // The character decides and not only the key: digits and the minus sign are taken, letters are
    // not.
    EXPECT_TRUE(NumEditValue::TakesKey('7', 55));
    EXPECT_TRUE(NumEditValue::TakesKey('-', 189));
    EXPECT_FALSE(NumEditValue::TakesKey('a', 65));
    EXPECT_FALSE(NumEditValue::TakesKey(0, 37));  // Left carries no character
    CNumeric n;
    const std::int32_t mx = 10;
    n.SetProperty(pid::kMax, &mx, 4, kTypeLong);
    n.SetLong(10);
    EXPECT_FALSE(n.Spin(true, false));
    // Down with Ctrl goes straight to the minimum, which is 0 because only the maximum was set.
    EXPECT_TRUE(n.Spin(false, true));
    EXPECT_EQ(n.GetLong(), 0);
}

TEST(LongFields, SpinRepeatOnAScriptedTickClock) {
    SpinRepeat r;
    std::vector<std::uint32_t> steps;
    // Part 1 answers 103 on a step, part 2 answers 104, and 0 means no step. Polling at every tick
    // shows the exact tick of each step.
    for (std::uint32_t t = 0; t <= 400; ++t)
        if (r.Poll(1, t) == 103) steps.push_back(t);
    // At once, then after 20 ticks, 19, 18, ... and at last every poll.
    ASSERT_GE(steps.size(), 25u);
    // The gaps run from 20 down to 1 over the first 21 steps, so the last of these falls on tick
    // 210.
    for (std::size_t i = 1; i < 21; ++i) EXPECT_EQ(steps[i] - steps[i - 1], 21 - i) << i;
    EXPECT_EQ(steps[23] - steps[22], 1u);
    // Outside the button nothing steps; the other half starts over at once.
    SpinRepeat s;
    EXPECT_EQ(s.Poll(1, 1000), 103);
    // Leaving the button ends the series, so the next press steps at once and waits the full 20
    // ticks again: 1031, then 1051.
    EXPECT_EQ(s.Poll(0, 1030), 0);
    EXPECT_EQ(s.Poll(2, 1031), 104);
    EXPECT_EQ(s.Poll(2, 1050), 0);
    EXPECT_EQ(s.Poll(2, 1051), 104);
    // The tick count wrapping past 2^32 keeps the rhythm.
    SpinRepeat w;
    EXPECT_EQ(w.Poll(1, 0xFFFFFFF0u), 103);
    EXPECT_EQ(w.Poll(1, 0xFFFFFFF0u + 19), 0);
    // 0xFFFFFFF0 + 20 wraps to 4, so the elapsed time has to be an unsigned difference.
    EXPECT_EQ(w.Poll(1, 4), 103);
}

TEST(LongFields, DropDownPlacement) {
    const Rect room{0, 0, 300, 200};
    // The list starts 2 pixels away from the field. In the first case that is 40 + 2 = 42, and 5 *
    // 16 + 6 = 86 pixels more end at 128.
    struct Case {
        Rect field;
        std::int32_t height, lines;
        Rect want;
    } cases[] = {
        {{10, 20, 110, 40}, 0, 5, {10, 42, 110, 128}},      // 5 lines of 16 below, with 6 for the frame
        {{10, 150, 110, 170}, 0, 5, {10, 62, 110, 148}},    // near the bottom: above
        {{10, 80, 110, 100}, 0, 12, {10, 102, 110, 194}},   // too long for either side: below loses less, cut at 194
        {{10, 90, 110, 110}, 0, 12, {10, 2, 110, 88}},      // a tie goes above, in whole lines: 5 of 16
        {{10, 110, 110, 130}, 0, 12, {10, 6, 110, 108}},    // above loses less: 6 whole lines
        {{10, 20, 110, 40}, 30, 0, {10, 42, 110, 78}},      // a height given
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceDropDown(c.field, 0, c.height, 16, c.lines, room), c.want) << c.field.top << " " << c.lines;
    // The second argument is a width for the list; with 0, as above, it is as wide as the field.
    EXPECT_EQ(PlaceDropDown({10, 20, 110, 40}, 50, 0, 16, 1, room).Width(), 50);
}

TEST(PictureFields, PictureDataCheck) {
    // Builds data with the size word in the first two bytes, high byte first, and the chosen last
    // byte. Size and length are separate so that they can disagree.
    auto pict = [](std::uint32_t size, std::uint32_t length, std::uint8_t last) {
        std::string d(length, '\0');
        if (length >= 2) d[0] = char(size >> 8), d[1] = char(size);
        if (length) d.back() = char(last);
        return d;
    };
    struct Case {
        std::string data;
        bool ok;
    } cases[] = {
        {pict(12, 12, 255), true},
        {pict(12, 12, 0), false},          // no end code
        {pict(13, 12, 255), false},        // size word differs
        {pict(70000 & 0xFFFF, 70000, 255), true},  // over 64 KB: the size word holds the length modulo 65536
        {pict(2, 2, 255), false},          // under 3 bytes
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictureDataOk(c.data.data(), std::uint32_t(c.data.size())), c.ok) << c.data.size();
        CPictField f;
        const Result rc = f.AddExtraData(key::kPicture, c.data.data(), std::uint32_t(c.data.size()));
        EXPECT_EQ(rc == 0, c.ok);
        EXPECT_EQ(f.HasPicture(), c.ok);
        EXPECT_FALSE(f.CanOpenWindow());  // a picture that came as key 101 (dropped) opens no window
    }
    CPictField f;
    const std::string data = pict(12, 12, 255);
    // SetData returns the number of bytes it took.
    ASSERT_EQ(f.SetData(data.data(), 12), 12);
    EXPECT_TRUE(f.CanOpenWindow());  // the form's own picture does
    std::uint32_t id, type;
    f.GetDataProperty(&id, &type);
    EXPECT_EQ(id, std::uint32_t(pid::kMacPicture));
    const std::int16_t res = 128;
    // Two bytes are taken as a resource number and not as picture data, and the picture held
    // before is dropped.
    EXPECT_EQ(f.SetData(&res, 2), 2);
    EXPECT_FALSE(f.HasPicture());
    EXPECT_EQ(f.ResourceID(), 128);
    // The frame needs the size word and four more words, 10 bytes in all; with 9 it is empty. The
    // words are top 50, left 80, bottom 114 and right 160, while Rect lists left first.
    EXPECT_EQ(PictFrame("\0\x0a\0\x32\0\x50\0\x72\0", 9), Rect{});
    EXPECT_EQ(PictFrame("\0\x0a\0\x32\0\x50\0\x72\0\xa0", 10), (Rect{80, 50, 160, 114}));
}

}  // namespace
}  // namespace tw::forms
