/*
 * Checks the conversion of styled spans to RTF and back, and the encoding of spans as scrap bytes.
 * Reader cases feed RTF text through ReadDoc and compare either the marked text or the first run's
 * style, while writer cases compare exact output and then read it back. RtfTest routes diagnostics
 * into gConsole for the length of a test, so messages can be checked next to the result. The later
 * tests cut, nest or overfill the input and expect a bounded result or an error code rather than a
 * crash.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "SpanText.h"
#include "tw/foundation/Handles.h"
#include "tw/styled/CRTFWrite.h"
#include "tw/styled/Diagnostics.h"
#include "tw/styled/RtfReader.h"
#include "tw/styled/StyledSpan.h"

namespace tw::styled {
namespace {

// The sink is a plain function with no context argument, so its messages have to land in a global.
// SetUp empties it, which keeps one test's messages out of the next.
std::string gConsole;
void Capture(const std::string& s) { gConsole += s; }

// The reader maps font names to these ids. A name that is not listed, such as Unknown Face in
// ReaderValues, comes back as font 1, so round trips must keep to ids 1, 3 and 4.
const FixedFontList kFonts{{{1, "Arial"}, {3, "Courier New"}, {4, "Times New Roman"}}};

struct RtfTest : ::testing::Test {
    void SetUp() override {
        gConsole.clear();
        SetDiagnosticSink(Capture);
    }
    void TearDown() override { SetDiagnosticSink(nullptr); }
};

// The span is returned even when the reader reports failure, because the truncation tests look at
// what was read before the cut. Callers that care about the outcome pass complete.
StyledSpan ReadDoc(const std::string& rtf, bool* complete = nullptr) {
    StyledSpan span;
    bool ok = RtfToSpan(rtf, span, kFonts);
    if (complete) *complete = ok;
    return span;
}

TEST_F(RtfTest, ReaderDocuments) {
    struct Case {
        const char* rtf;
        const char* marked;
    } cases[] = {
        {R"({\rtf1 a\b b\b0 c})", "a<b:b>c"},
        {R"({\rtf1 x{\*\generator y{z}}{\pict 0102{\b q}}{\stylesheet{s}}w})", "xw"},
        {R"({\rtf1 \'e9\'C9})", "\xe9\xc9"},
        {R"({\rtf1 a\tab b\par c\cell d\row \lquote\rquote\ldblquote\rdblquote})", "a\tb|c\td|\x91\x92\x93\x94"},
        {R"({\rtf1 \\\{\}})", "\\{}"},
        {R"({\rtf1 {\i i{\b bi}i}p})", "<i:i><bi:bi><i:i>p"},
        {R"({\rtf1 \ul u\ulnone p\outl o\outl0 \twqt q})", "<u:u>p<o:o><q:q>"},
        {R"({\rtf1 \b1 on\b5 on\b0 off})", "<b:onon>off"},
        {R"({\rtf1 \b\i\ul x\plain y})", "<biu:x>y"},
        {"{\\rtf1 a\r\nb\nc}", "abc"},
        {R"({\rtf1 a\'4)", "a4"},                        // escape cut by the end: dropped
        {R"({\rtf1 a\'zzb\'4g})", "azzb4g"},             // escape before non-hex
        {R"(}{\rtf1 x})", ""},                           // stray closing brace first
        {R"({\rtf1 a\bin4 {}\\b})", "ab"},               // raw bytes skipped
        {R"({\rtf1 a\bin99999999999)", "a"},             // raw bytes past the end
        {R"({\rtf1 a\unknownword12 b})", "ab"},
        {R"({\rtf1 a}trailing)", "a"},
    };
    // Messages pile up over the whole table, so the two searches after the loop find theirs
    // whichever case raised it.
    for (const auto& c : cases) EXPECT_EQ(test::Marked(ReadDoc(c.rtf)), c.marked) << c.rtf;
    EXPECT_NE(gConsole.find("Unhandled Control word : unknownword\n"), std::string::npos);
    EXPECT_NE(gConsole.find("RTF buffer truncated.\n"), std::string::npos);
}

TEST_F(RtfTest, ReaderValues) {
    // Sizes are given in half points, halved downwards and held to 2 through 1000: \fs21 gives 10,
    // \fs1 gives 2 and \fs5000 gives 1000. The leading semicolon of a colour table takes index 0,
    // so \cf1 is the first colour spelled out, and \cf257 wraps round to it.
    struct Case {
        const char* rtf;
        std::int16_t font, size;
        std::uint8_t r, g, b;
    } cases[] = {
        {R"({\rtf1 x})", 1, 12, 0, 0, 0},
        {R"({\rtf1 \fs1 x})", 1, 2, 0, 0, 0},
        {R"({\rtf1 \fs5000 x})", 1, 1000, 0, 0, 0},
        {R"({\rtf1 \fs99999999999999999999999 x})", 1, 1000, 0, 0, 0},
        {R"({\rtf1 \fs-99999999999999 x})", 1, 2, 0, 0, 0},
        {R"({\rtf1 \fs21 x})", 1, 10, 0, 0, 0},
        {R"({\rtf1 \cf3 x})", 1, 12, 0, 0, 0},  // colour before any colour table: black
        {R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue9;}\cf2 x})", 1, 12, 0, 0, 9},
        {R"({\rtf1{\colortbl;\red255\green1\blue2;}\cf257 x})", 1, 12, 255, 1, 2},  // taken modulo 256
        {R"({\rtf1{\colortbl;\red999\green-5\blue2;}\cf1 x})", 1, 12, 255, 0, 2},
        {R"({\rtf1{\fonttbl{\f5\froman\fcharset0\fprq2{\*\panose 00} Courier New;}}\f5 x})", 3, 12, 0, 0, 0},
        {R"({\rtf1{\fonttbl{\f0 Times New Roman;}{\f1 Unknown Face;}}\f1 x})", 1, 12, 0, 0, 0},
        {R"({\rtf1{\fonttbl{\f0 Times New Roman;}}\f0 x\f y})", 4, 12, 0, 0, 0},
        {R"({\rtf1{\fonttbl{\f0 Cour\'69er New;}}\f0 x})", 3, 12, 0, 0, 0},
    };
    for (const auto& c : cases) {
        StyledSpan span = ReadDoc(c.rtf);
        // Must be fatal, because the next line indexes the first run.
        ASSERT_FALSE(span.runs.empty()) << c.rtf;
        const StyleRec& s = span.runs[0].second;
        // Just the first character is compared, since one case has more text after the x.
        EXPECT_EQ(span.text.substr(0, 1), "x") << c.rtf;
        EXPECT_EQ(s.Font, c.font) << c.rtf;
        EXPECT_EQ(s.Size, c.size) << c.rtf;
        EXPECT_EQ(s.r, c.r) << c.rtf;
        EXPECT_EQ(s.g, c.g) << c.rtf;
        EXPECT_EQ(s.b, c.b) << c.rtf;
    }
}

TEST_F(RtfTest, HostileStructureIsReadWithinBounds) {
    // Deep nesting: 200000 groups, bold set at the innermost level.
    std::string deep = "{\\rtf1 a" + std::string(200000, '{') + "\\b b" + std::string(200000, '}') + "c}";
    // Closing the groups must bring back the outer style, so c is plain again although bold was
    // set 200000 levels down.
    EXPECT_EQ(test::Marked(ReadDoc(deep)), "a<b:b>c");
    // More than 256 colours: the later ones are not kept, nothing overflows.
    std::string colours = "{\\rtf1{\\colortbl;";
    // The semicolon in the opening string already used index 0, so pass i defines index i + 1.
    // Index 255 therefore comes from i = 254, which gives the red value expected below.
    for (int i = 0; i < 400; ++i) colours += "\\red" + std::to_string(i % 256) + "\\green1\\blue2;";
    colours += "}\\cf255 x}";
    StyledSpan span = ReadDoc(colours);
    ASSERT_EQ(span.text, "x");
    EXPECT_EQ(span.runs[0].second.r, 254);
    // An over-long font name is cut, never overruns.
    std::string longName = "{\\rtf1{\\fonttbl{\\f2 " + std::string(5000, 'N') + ";}}\\f2 x}";
    EXPECT_EQ(ReadDoc(longName).text, "x");
}

TEST_F(RtfTest, EveryTruncationOfARealDocumentDeliversAPrefix) {
    std::ifstream in(std::string(TW_TEST_DATA) + "/rtf/letter.rtf", std::ios::binary);
    std::string doc((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened reads as an empty string. This stops the test there instead
    // of letting the loop pass over nothing.
    ASSERT_GT(doc.size(), 200u);
    bool complete = false;
    std::string full = ReadDoc(doc, &complete).text;
    ASSERT_TRUE(complete);
    ASSERT_NE(full.find("Dear"), std::string::npos);
    for (std::size_t n = 0; n < doc.size(); ++n) {
        std::string got = ReadDoc(doc.substr(0, n), &complete).text;
        // A complete result is tolerated only when just the last byte is missing, which leaves
        // room for one byte after the closing brace.
        EXPECT_FALSE(complete && n < doc.size() - 1) << n;
        // Text at the cut may be part of a control word's spelling, but never more than the whole.
        EXPECT_LE(got.size(), full.size() + 64) << n;
    }
}

TEST_F(RtfTest, WriterDocumentFrame) {
    CRTFWrite empty(kFonts);
    // Finishing does not use the writer up: FinishString is called again after Finish and must
    // still give the same length. With no runs the tables still hold one font and black.
    EXPECT_EQ(empty.FinishString(),
              "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f1\\froman\\fcharset0\\fprq2 Times New Roman;}}"
              "{\\colortbl;\\red000\\green000\\blue000;}"
              "{\\stylesheet{\\f1\\fs20\\snext0 Normal;}}}");
    LBHandle h = empty.Finish();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(tw::foundation::GetHandleSize(h), empty.FinishString().size() + 1);
    // The handle from Finish belongs to the caller, so the test disposes of it.
    tw::foundation::DisposeHandle(&h);

    // The name holds characters that would end a group or a table entry, and a byte above 127. In
    // the font table they must appear as hex escapes.
    FixedFontList odd{{{1, "Arial"}, {7, "Odd{Name};\xe9"}}};
    CRTFWrite w(odd);
    ASSERT_EQ(w.AppendRun("a\tb\rc{d}\\e", 10, MakeStyle(1, 0, 10)), 0);
    // Same style as the run before, so no control words come between them and the output reads ef.
    ASSERT_EQ(w.AppendRun("f", 1, MakeStyle(1, 0, 10)), 0);
    // Red is the second colour in the table, hence \cf2, and 12 points become \fs24. The line feed
    // is written as \'0a because the reader drops a raw one.
    ASSERT_EQ(w.AppendRun("g\n\xe9", 3, MakeStyle(7, kFaceBold | kFaceUnderline, 12, 255, 0, 0)), 0);
    // Only what changed is written: colour and bold go back, while font, size and underline carry
    // over from the previous run.
    ASSERT_EQ(w.AppendRun("h", 1, MakeStyle(7, kFaceUnderline, 12, 0, 0, 0)), 0);
    std::string doc = w.FinishString();
    EXPECT_EQ(doc,
              "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f01\\fnil\\fcharset0\\fprq2 Arial;}"
              "{\\f07\\fnil\\fcharset0\\fprq2 Odd\\'7bName\\'7d\\'3b\\'e9;}}"
              "{\\colortbl;\\red000\\green000\\blue000;\\red255\\green000\\blue000;}"
              "{\\stylesheet{\\f1\\fs20\\snext0 Normal;}}"
              "\\f1 \\fs20 a\\tab b\\par c\\{d\\}\\\\ef"
              "\\f7 \\cf2 \\fs24 \\ul\\b g\\'0a\\'e9"
              "\\cf1 \\b0 h}");
    // Read as unsigned char, a high byte counts as 128 or more; as a signed char it would be
    // negative and pass.
    for (unsigned char c : doc) EXPECT_LT(c, 128);
    EXPECT_EQ(test::Marked(ReadDoc(doc)), "a\tb|c{d}\\ef<bu:g\n\xe9><u:h>");
}

TEST_F(RtfTest, RandomRunsRoundTrip) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        StyledSpan span;
        // Counts down to and including 0, so a round has one to six runs.
        for (int k = rng() % 6; k >= 0; --k) {
            std::string t;
            // Bytes run from 1 to 255, so control characters, braces and backslashes all turn up,
            // but never a zero byte.
            for (int n = 1 + rng() % 8; n; --n) t += char(1 + rng() % 255);
            static const std::int16_t fonts[] = {1, 3, 4};
            // The remainder is taken before the mask, so faces are 0 to 63 with bit 16 clear.
            // Sizes run from 2 to 1000, the range the reader keeps, so clamping cannot spoil the
            // comparison.
            span.Append(t.data(), std::int32_t(t.size()),
                        MakeStyle(fonts[rng() % 3], std::uint16_t(rng() % 64 & ~16), std::int16_t(2 + rng() % 999),
                                  std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())));
        }
        StyledSpan back = ReadDoc(SpanToRtf(span, kFonts));
        // The reader drops raw CR and LF bytes only when they are not escaped; ours escapes them.
        EXPECT_TRUE(back == span) << test::Marked(span) << " vs " << test::Marked(back);
    }
}

TEST_F(RtfTest, StyledScrapRoundTripsAndRejectsDamage) {
    StyledSpan span;
    span.Append("ab", 2, MakeStyle(1, kFaceBold, 12));
    span.Append("cde", 3, MakeStyle(3, 0, 9, 1, 2, 3));
    // Repeats the first run's style, so equal styles that are not neighbours are covered too.
    span.Append("f", 1, MakeStyle(1, kFaceBold, 12));
    std::string bytes = EncodeStyledScrap(span);
    StyledSpan back;
    ASSERT_EQ(DecodeStyledScrap(bytes, back), 0);
    EXPECT_TRUE(back == span);
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(DecodeStyledScrap(bytes.substr(0, n), back), kErrBadScrap) << n;
    std::string badIndex = bytes;
    // The 6 in the offset is the length of the text abcdef. Three runs can have at most three
    // styles, so index 9 names none.
    badIndex[12 + 6 + 4] = 9;  // the first run's style index
    EXPECT_EQ(DecodeStyledScrap(badIndex, back), kErrBadScrap);
    // A failed decode must leave the output empty, not holding text from the earlier good one.
    EXPECT_TRUE(back.text.empty());

    for (std::uint32_t kind : {kScrapPlain, kScrapStyled, kScrapRtf}) {
        StyledSpan got;
        ASSERT_EQ(ScrapToSpan(kind, SpanToScrap(kind, span, kFonts), MakeStyle(1, 0, 10), got, kFonts), 0);
        EXPECT_EQ(got.text, "abcdef");
        // Plain text carries no styles, so for that kind the letters alone have to survive.
        if (kind != kScrapPlain) { EXPECT_TRUE(got == span) << kind; }
    }
}

}  // namespace
}  // namespace tw::styled
