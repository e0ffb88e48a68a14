/*
 * Checks the two byte formats that carry a styled body and a form's fields. The style tests build
 * a record from runs and styles with BuildCmpStyles, read it back with ReadStyleData, and then do
 * the same for a whole text through CollectBodyStyles and LoadStyledBody. They depend on the
 * global font table, which decides how fonts are written and read, so it must be set up before
 * either step. The field tests feed FieldDataStream in pieces and decode what it delivers with
 * DecodeFieldDatum.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tw/client/FieldData.h"
#include "tw/client/StyleData.h"
#include "tw/client/StyledBody.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CFontMapper.h"
#include "tw/framework/Grfx.h"

namespace tw::client {
namespace {

using framework::StyleEntry;
using framework::StyleRun;

// Gives each test a fresh global font table and drops it afterwards, because a table left over
// from another test would change the font bytes and names in a record.
class StyleData : public ::testing::Test {
protected:
    void SetUp() override {
        framework::Grfx::ResetGraphics();
        framework::Grfx::InitFonts();
        ASSERT_NE(framework::GlobalFontMapper(), nullptr);
    }
    void TearDown() override { framework::Grfx::ResetGraphics(); }
    // Copies the handle's bytes out and then disposes of it. The handle comes by value, so the
    // caller's own copy is stale after the call and must not be used again.
    static std::vector<std::uint8_t> Bytes(LBHandle h) {
        std::vector<std::uint8_t> b(foundation::GetHandleSize(h));
        std::uint32_t cap = std::uint32_t(b.size());
        foundation::GetHandleData(h, b.data(), &cap);
        foundation::DisposeHandle(&h);
        return b;
    }
};

// The starts lie on both sides of 65536 and 131072, where a two-byte field runs over. The last
// step, from 131072 to 300000, is 168928 characters, more than two such fields can span, so it
// needs several fillers in a row.
TEST_F(StyleData, RoundTripsRunsPastTheSixteenBitStarts) {
    std::vector<StyleRun> runs = {{0, 0}, {10, 1}, {65535, 2}, {65536, 0}, {131071, 1}, {131072, 2}, {300000, 0}};
    // Two of the styles have a colour and one does not, and 255 is the largest size the record
    // keeps. The faces must come back without the bit that marks a colour in the record.
    std::vector<StyleEntry> styles = {{1, 0x01, 12}, {0, 0x02, 9, 200, 0, 30}, {1, 0x05, 255, 0, 128, 0}};
    LBHandle h = BuildCmpStyles(runs, styles);
    ASSERT_NE(h, LBHandle(0));
    auto bytes = Bytes(h);
    DecodedStyles d;
    ASSERT_EQ(ReadStyleData(bytes.data(), bytes.size(), d), StyleDataError::kNone);
    // fillers keep the style that was running: collapse equal neighbours before comparing
    std::vector<StyleRun> got;
    // Neighbouring input runs differ in style, so collapsing equal neighbours removes just the
    // fillers. The closing entry at kRunTableEnd is kept whatever its style, which is why one more
    // run than went in is expected.
    for (const auto& r : d.runs)
        if (got.empty() || got.back().style != r.style || r.start == kRunTableEnd) got.push_back(r);
    ASSERT_EQ(got.size(), runs.size() + 1);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(got[i].start, runs[i].start) << i;
        EXPECT_EQ(got[i].style, runs[i].style) << i;
    }
    EXPECT_EQ(got.back().start, kRunTableEnd);
    ASSERT_EQ(d.styles.size(), styles.size());
    for (std::size_t i = 0; i < styles.size(); ++i) {
        EXPECT_EQ(d.styles[i].font, styles[i].font) << i;
        EXPECT_EQ(d.styles[i].face, styles[i].face) << i;
        EXPECT_EQ(d.styles[i].size, styles[i].size) << i;
        EXPECT_EQ(d.styles[i].red, styles[i].red) << i;
        EXPECT_EQ(d.styles[i].green, styles[i].green) << i;
        EXPECT_EQ(d.styles[i].blue, styles[i].blue) << i;
    }
}

// The record is 41 bytes, with counts high byte first. The header takes 0 to 9: version at 0,
// number of font names at 4, runs at 6 and 7, styles at 8 and 9. The name's length byte is at 10
// and its 12 characters at 11 to 22. Two runs of three bytes fill 23 to 28, and the styles start
// at 29. The offsets in the faulty cases below rest on this layout.
TEST_F(StyleData, ReadsColourOnlyWhenTheFaceSaysSoAndUnknownFontsAsFontOne) {
    // one font name "Nowhere Face", two runs, three styles: coloured, plain, naming font 40
    std::vector<std::uint8_t> d = {0, 9, 9, 9, 1, 9, 0, 2, 0, 3};
    const char name[] = "Nowhere Face";
    // The length byte counts 12 characters; the literal's terminating zero is not part of the
    // record.
    d.push_back(sizeof name - 1);
    d.insert(d.end(), name, name + sizeof name - 1);
    // Each run is a two-byte start and a one-byte style index: style 0 from 0, style 1 from 5.
    for (std::uint8_t b : {0, 0, 0, 0, 5, 1}) d.push_back(b);
    // The bit 0x80 in the face says that three colour bytes follow, so this style takes six bytes
    // and the next two take three each. A reader that missed the bit would find the later styles
    // at the wrong place.
    for (std::uint8_t b : {16, 0x81, 10, 1, 2, 3}) d.push_back(b);
    for (std::uint8_t b : {16, 0x02, 11}) d.push_back(b);
    for (std::uint8_t b : {40, 0x00, 12}) d.push_back(b);
    DecodedStyles out;
    ASSERT_EQ(ReadStyleData(d.data(), d.size(), out), StyleDataError::kNone);
    ASSERT_EQ(out.styles.size(), 3u);
    EXPECT_EQ(out.styles[0].face, 1);
    EXPECT_EQ(out.styles[0].blue, 3);
    EXPECT_EQ(out.styles[1].size, 11);
    EXPECT_EQ(out.styles[1].red, 0);
    for (const auto& s : out.styles) EXPECT_EQ(s.font, 1);  // an unknown name, a number not named
    EXPECT_EQ(out.fontNames, std::vector<std::string>{"Nowhere Face"});

    // every count is checked against the bytes there are
    struct Bad {
        // Each case spoils one part. Cutting at 15 ends inside the name, at 26 after the first
        // run, and at 33 after the red byte of the coloured style. Setting byte 9 to 4 promises a
        // style that has no bytes, and setting byte 28 to 3 names a style when only 0 to 2 exist.
        const char* what;
        std::size_t cut;              // keep this many bytes
        int at = -1, value = 0;       // and set one byte
        StyleDataError error;
    } bads[] = {
        {"header", 9, -1, 0, StyleDataError::kHeader},
        {"version", d.size(), 0, 1, StyleDataError::kVersion},
        {"font name", 15, -1, 0, StyleDataError::kFontNames},
        {"runs", 26, -1, 0, StyleDataError::kRuns},
        {"run count", d.size(), 7, 200, StyleDataError::kRuns},
        {"style count", d.size(), 9, 4, StyleDataError::kStyles},
        {"colour", 33, -1, 0, StyleDataError::kStyles},
        {"style index", d.size(), 28, 3, StyleDataError::kStyleIndex},
    };
    for (const auto& b : bads) {
        std::vector<std::uint8_t> x(d.begin(), d.begin() + std::ptrdiff_t(b.cut));
        if (b.at >= 0) x[std::size_t(b.at)] = std::uint8_t(b.value);
        DecodedStyles o;
        EXPECT_EQ(ReadStyleData(x.data(), x.size(), o), b.error) << b.what;
        // A failed read must hand back empty lists, so that a caller cannot apply half a record.
        EXPECT_TRUE(o.runs.empty() && o.styles.empty()) << b.what;
    }
}

TEST_F(StyleData, WrittenWithOrWithoutAFontTableTheRecordReadsTheDefaultFaceAlike) {
    // font 1 (the default face), and an installed font of the table
    framework::CFontMapper* table = framework::GlobalFontMapper();
    ASSERT_GE(table->Count(), 3);
    std::int32_t installed = -1;
    // Takes the first font in the table numbered above 1, since font 1 is also what an unknown
    // font reads as and would prove nothing.
    for (std::int32_t i = 0; i < table->Count() && installed < 0; ++i)
        if (table->GetNumberAt(framework::CFontMapper::kFirst, i) > 1) installed = table->GetNumberAt(framework::CFontMapper::kFirst, i);
    ASSERT_GT(installed, 1);
    const std::vector<StyleRun> runs = {{0, 0}, {5, 1}};
    const std::vector<StyleEntry> styles = {{1, 0x01, 12}, {std::int16_t(installed), 0, 10}};
    struct Case {
        const char* what;
        bool table;
        std::uint8_t names;              // font names in the header
        std::int16_t fonts[2];           // the fonts read back (with a table)
    } cases[] = {
        // without a table no name is written and every font byte is 0xFF: both read as font 1
        {"no table", false, 0, {1, 1}},
        // with one, the two names are written and each font reads back as itself
        {"table", true, 2, {1, std::int16_t(installed)}},
    };
    for (const auto& c : cases) {
        // The table is dropped, and for one case rebuilt, before writing; before reading it is
        // rebuilt in both cases. Any difference in the result therefore comes from the writing
        // side.
        framework::Grfx::ResetGraphics();
        if (c.table) framework::Grfx::InitFonts();
        auto bytes = Bytes(BuildCmpStyles(runs, styles));
        ASSERT_GE(bytes.size(), 10u) << c.what;
        EXPECT_EQ(bytes[4], c.names) << c.what;
        framework::Grfx::ResetGraphics();
        framework::Grfx::InitFonts();
        DecodedStyles d;
        ASSERT_EQ(ReadStyleData(bytes.data(), bytes.size(), d), StyleDataError::kNone) << c.what;
        ASSERT_EQ(d.styles.size(), 2u) << c.what;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(d.styles[std::size_t(i)].font, c.fonts[i]) << c.what << " style " << i;
            EXPECT_EQ(d.styles[std::size_t(i)].size, styles[std::size_t(i)].size) << c.what;
            EXPECT_EQ(d.styles[std::size_t(i)].face, styles[std::size_t(i)].face) << c.what;
        }
    }
}

// A run names its style in one byte, so 400 styles cannot all be numbered. Runs use styles 399
// down to 100, whose sizes repeat after 200 entries: 8 to 207, each used at least once. Style 7
// adds the size 900, clamped to 255, which makes 201.
TEST_F(StyleData, FitsTooManyStylesByKeepingThoseInUse) {
    // 400 styles, of which runs use 300 with 100 duplicates, sizes past 255
    std::vector<StyleEntry> styles;
    for (int i = 0; i < 400; ++i) styles.push_back(StyleEntry{1, 0, 8 + (i % 200), 0, 0, 0});
    styles[7].size = 900;
    std::vector<StyleRun> runs;
    for (int i = 0; i < 300; ++i) runs.push_back(StyleRun{std::uint32_t(i * 3), std::int16_t(399 - i)});
    runs.push_back(StyleRun{2000, 7});
    std::vector<StyleRun> r2 = runs;
    std::vector<StyleEntry> s2 = styles;
    FitStylesForRecord(r2, s2);
    EXPECT_EQ(s2.size(), 201u);  // 200 distinct sizes among those used, and the clamped one
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // The expected size is looked up through the untouched runs and styles, because r2 and s2
        // have been renumbered. Run i must still be run i after fitting.
        std::int32_t want = std::min(styles[std::size_t(runs[i].style)].size, 255);
        EXPECT_EQ(s2[std::size_t(r2[i].style)].size, want) << i;
    }
    // The first run used style 399, so that style becomes number 0.
    EXPECT_EQ(r2[0].style, 0);  // numbered by first use
    std::vector<StyleRun> r3 = runs;
    std::vector<StyleEntry> s3 = styles;
    FitStylesForRecord(r3, s3);
    EXPECT_EQ(r3.size(), r2.size());
    for (std::size_t i = 0; i < r3.size(); ++i) EXPECT_EQ(r3[i].style, r2[i].style);  // the same every time
    // The unfitted lists go in directly here: BuildCmpStyles must cope with too many styles
    // without the caller fitting them first.
    EXPECT_NE(BuildCmpStyles(runs, styles), LBHandle(0));
}

// A body typed with bold, italic and coloured words goes out as style data and comes back
// into a fresh store with the same text and the same style at every character.
TEST_F(StyleData, BodyStylesSurviveTheRecord) {
    styled::CStyledText sent;
    // The words before the tail take 51 characters, so the z's run from 51 to 70050 and the whole
    // text is 70055 long. The last styled range, 70040 to 70045, thus lies inside the z's and
    // beyond a 16-bit start.
    const std::string text = "plain bold italic red plain again, and a long tail " + std::string(70000, 'z') + " end";
    ASSERT_EQ(sent.InsertTextAt(0, text.data(), std::int32_t(text.size())), 1);
    // The end of a range is exclusive: 6 to 10 covers the four letters of "bold" and leaves the
    // space at 10 plain.
    ASSERT_EQ(sent.SetStyleRange(6, 10, styled::MakeStyle(1, styled::kFaceBold, 12), styled::kMaskAll), 0);
    ASSERT_EQ(sent.SetStyleRange(11, 17, styled::MakeStyle(1, styled::kFaceItalic, 12), styled::kMaskAll), 0);
    ASSERT_EQ(sent.SetStyleRange(18, 21, styled::MakeStyle(0, 0, 14, 255, 0, 0), styled::kMaskAll), 0);
    ASSERT_EQ(sent.SetStyleRange(70040, 70045, styled::MakeStyle(1, styled::kFaceBold | styled::kFaceItalic, 18),
                                 styled::kMaskAll), 0);
    std::vector<StyleRun> runs;
    std::vector<StyleEntry> styles;
    CollectBodyStyles(sent, runs, styles);
    LBHandle h = BuildCmpStyles(runs, styles);
    ASSERT_NE(h, LBHandle(0));
    auto data = Bytes(h);

    styled::CStyledText got;
    bool styledIn = false;
    ASSERT_EQ(LoadStyledBody(got, text.data(), std::int32_t(text.size()), data.data(), data.size(), &styledIn), 0);
    EXPECT_TRUE(styledIn);
    // Checked before the styles, since the positions below mean the same characters only if the
    // text is the same.
    ASSERT_EQ(got.Substring(0, got.nText()), text);
    // The positions sit on both sides of the range ends, such as 9 and 10 or 70039 and 70040,
    // where a run shifted by one character would show.
    for (std::int32_t at : {0, 6, 9, 10, 11, 16, 18, 20, 21, 30, 65600, 70039, 70040, 70044, 70045, std::int32_t(text.size()) - 1}) {
        const styled::StyleRec& a = sent.StyleAt(at);
        const styled::StyleRec& b = got.StyleAt(at);
        EXPECT_EQ(styled::CompareStyles(a, b), 0) << "at " << at << ": face " << a.Face << "/" << b.Face << " size "
                                                  << a.Size << "/" << b.Size << " red " << int(a.r) << "/" << int(b.r);
    }
    // faulty style data: the text still comes in, plain
    styled::CStyledText plain;
    // Byte 0 is the version, and 1 is refused. The load still returns 0, so styledIn is the only
    // sign that the styles were dropped. It was true from the first load, so the call has to clear
    // it.
    data[0] = 1;
    ASSERT_EQ(LoadStyledBody(plain, text.data(), std::int32_t(text.size()), data.data(), data.size(), &styledIn), 0);
    EXPECT_FALSE(styledIn);
    EXPECT_EQ(plain.nText(), std::int32_t(text.size()));
    // Position 7 is inside "bold", which would have a face if any style had been applied.
    EXPECT_EQ(plain.StyleAt(7).Face, 0);
}

// A field stream of three entries, split at every byte boundary, applies the same entries.
TEST(FieldData, SplitAtEveryByteAppliesTheSameEntries) {
    // An entry is a two-byte id, a two-byte length, then that many bytes of datum, high byte
    // first. The 7 of entry 1001 is two for the type word, one for the text's length byte and four
    // for "abcd". Entry 1003 has one byte, too few for a type word, so four entries in the stream
    // give three calls.
    std::vector<std::uint8_t> stream = {
        0x03, 0xE9, 0x00, 0x07, 0x00, 0x00, 0x04, 'a', 'b', 'c', 'd',  // 1001: text "abcd"
        0x03, 0xEA, 0x00, 0x04, 0x00, 0x06, 0xFF, 0xFE,                // 1002: short -2
        0x03, 0xEB, 0x00, 0x01, 0x00,                                   // 1003: too short, skipped
        0x1F, 0x40, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x01, 0x00, 0x00,    // 8000: long 65536
    };
    using Entry = std::pair<int, std::vector<std::uint8_t>>;
    std::vector<Entry> whole;
    // The callback copies the datum into its own vector, so the comparison does not depend on the
    // stream's buffer afterwards.
    FieldDataStream ref([&](std::int32_t id, const std::uint8_t* d, std::size_t n) { whole.push_back({id, {d, d + n}}); });
    ref.Append(stream.data(), stream.size());
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(ref.Finish(), 0u);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // The second cut moves in steps of 3 from the first, giving three pieces. Where both cuts
        // are equal, or lie at an end of the stream, a piece is empty, which must change nothing.
        for (std::size_t cut2 = cut; cut2 <= stream.size(); cut2 += 3) {
            std::vector<Entry> got;
            FieldDataStream s([&](std::int32_t id, const std::uint8_t* d, std::size_t n) { got.push_back({id, {d, d + n}}); });
            s.Append(stream.data(), cut);
            s.Append(stream.data() + cut, cut2 - cut);
            s.Append(stream.data() + cut2, stream.size() - cut2);
            EXPECT_EQ(got, whole) << cut << "/" << cut2;
        }
    }
    FieldDatum d;
    ASSERT_TRUE(DecodeFieldDatum(whole[0].second.data(), whole[0].second.size(), d));
    EXPECT_TRUE(d.isText);
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "abcd");
    ASSERT_TRUE(DecodeFieldDatum(whole[1].second.data(), whole[1].second.size(), d));
    // The bytes FF FE are read as a signed short, giving -2 and not 65534.
    EXPECT_EQ(d.number, -2);
    ASSERT_TRUE(DecodeFieldDatum(whole[2].second.data(), whole[2].second.size(), d));
    EXPECT_EQ(d.number, 65536);

    // a cut entry at the end is dropped and counted
    FieldDataStream cut([](std::int32_t, const std::uint8_t*, std::size_t) { FAIL() << "a cut entry was applied"; });
    // Nine bytes are the four of the head and five of the seven the head promises. Finish counts
    // the head too, hence 9.
    cut.Append(stream.data(), 9);
    EXPECT_EQ(cut.Finish(), 9u);
}

TEST(FieldData, DatumsAreBoundedByTheirLength) {
    // The bytes 0 and 100 are the type word. The expected 700 shows that no length byte follows
    // this type: otherwise the first 'x' would be taken for one.
    std::vector<std::uint8_t> longText = {0, 100};
    longText.insert(longText.end(), 700, 'x');
    // Here the type word is 0 and a length byte follows. A byte cannot say 300, so 255 stands for
    // "255 or more" and the datum's own length decides.
    std::vector<std::uint8_t> longTextWithLength = {0, 0, 255};
    longTextWithLength.insert(longTextWithLength.end(), 300, 'y');
    // A text's length byte can shorten it (2 of "abc" are kept) but cannot reach past the datum:
    // 200 with two bytes there gives 2. Numbers are stricter: a short with one byte or a long with
    // three is refused.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> datum;
        bool ok;
        std::size_t bytes;
    } cases[] = {
        {"type word only", {0}, false, 0},
        {"text without its length byte", {0, 0}, false, 0},
        {"length byte past the datum", {0, 0, 200, 'a', 'b'}, true, 2},
        {"short of its word", {0, 6, 1}, false, 0},
        {"long of three bytes", {0, 14, 1, 2, 3}, false, 0},
        {"text past 532 bytes kept whole", longText, true, 700},
        {"a long text's saturated length byte", longTextWithLength, true, 300},
        {"a short length byte cuts", {0, 0, 2, 'a', 'b', 'c'}, true, 2},
        {"unknown type kept as data", {0x12, 0x34, 1, 2, 3}, true, 3},
    };
    for (const auto& c : cases) {
        FieldDatum d;
        EXPECT_EQ(DecodeFieldDatum(c.datum.data(), c.datum.size(), d), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(d.bytes.size(), c.bytes) << c.what;
        }
    }
    // a reply saying more than it carries is refused whole
    std::uint8_t reply[14] = {};
    // The reply's word at offset 8 has the last-reply mark in its high bit and the byte count
    // below it. The data starts at offset 10, so a reply of 14 bytes carries 4 and a count of 5 is
    // one too many.
    std::uint16_t word = 0x8000 | 5;
    std::memcpy(reply + 8, &word, 2);
    FieldDataStream s([](std::int32_t, const std::uint8_t*, std::size_t) {});
    bool last = false;
    EXPECT_FALSE(s.AppendReply(reply, sizeof reply, &last));
    word = 0x8000 | 4;
    std::memcpy(reply + 8, &word, 2);
    reply[13] = 9;  // an entry head saying 9 bytes follow
    EXPECT_TRUE(s.AppendReply(reply, sizeof reply, &last));
    EXPECT_TRUE(last);
    // The four bytes are an entry head still waiting for its 9 bytes. The count also shows that
    // the refused reply left nothing in the stream.
    EXPECT_EQ(s.Pending(), 4u);
}

}  // namespace
}  // namespace tw::client
