// RTF exchanged with programs nobody here wrote: unrtf reads what our writer
// makes, pandoc and LibreOffice turn documents made here into RTF for our
// reader, and read our RTF back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "SpanText.h"
#include "tw/styled/Diagnostics.h"
#include "tw/styled/StyledSpan.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::styled {
namespace {

const FixedFontList kFonts{{{1, "Arial"}, {3, "Courier New"}, {4, "Times New Roman"}}};

void Quiet(const std::string&) {}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// An HTML page's body as a span: <b>, <strong>, <i>, <em> and <u> give faces, <br> and </p> end
// lines (CR), other tags are dropped, a few entities decoded, line feeds dropped.
StyledSpan HtmlToSpan(const std::string& html) {
    std::size_t at = html.find("<body");
    std::string body = html.substr(at == std::string::npos ? 0 : html.find('>', at) + 1);
    int bold = 0, italic = 0, under = 0;
    StyledSpan span;
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] == '<') {
            std::size_t end = body.find('>', i);
            std::string tag = body.substr(i + 1, end - i - 1);
            std::string name = tag.substr(0, tag.find(' '));
            bool close = !name.empty() && name[0] == '/';
            if (close) name.erase(0, 1);
            int d = close ? -1 : 1;
            if (name == "b" || name == "strong") bold += d;
            else if (name == "i" || name == "em") italic += d;
            else if (name == "u") under += d;
            else if (name == "br" || (name == "p" && close)) span.Append("\r", 1, MakeStyle(1, 0, 12));
            i = end + 1;
            continue;
        }
        std::string c(1, body[i]);
        std::size_t len = 1;
        static const std::pair<const char*, const char*> kEntities[] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&eacute;", "\xe9"}, {"&nbsp;", " "}, {"\xc3\xa9", "\xe9"}};
        for (const auto& [e, v] : kEntities)
            if (body.compare(i, std::strlen(e), e) == 0) c = v, len = std::strlen(e);
        i += len;
        if (c == "\n") continue;
        std::uint16_t face = std::uint16_t((bold > 0 ? kFaceBold : 0) | (italic > 0 ? kFaceItalic : 0) |
                                           (under > 0 ? kFaceUnderline : 0));
        span.Append(c.data(), 1, MakeStyle(1, face, 12));
    }
    return span;
}

// The marked text with trailing line ends and spaces dropped.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '|' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
}

StyledSpan Doc(std::initializer_list<std::pair<const char*, std::uint16_t>> runs) {
    StyledSpan span;
    for (const auto& [t, face] : runs) span.Append(t, std::int32_t(std::strlen(t)), MakeStyle(1, face, 12));
    return span;
}

struct RtfPeersTest : ::testing::Test {
    void SetUp() override { SetDiagnosticSink(Quiet); }
    void TearDown() override { SetDiagnosticSink(nullptr); }
    tw::testing::TempFolder tmp;
};

TEST_F(RtfPeersTest, UnrtfReadsEveryDocumentOurWriterMakes) {
    const StyledSpan docs[] = {
        Doc({{"plain ", 0}, {"bold", kFaceBold}, {" ", 0}, {"italic", kFaceItalic}, {" ", 0}, {"under", kFaceUnderline}}),
        Doc({{"all three", kFaceBold | kFaceItalic | kFaceUnderline}, {" then plain", 0}}),
        Doc({{"braces {x} and \\ back\r", 0}, {"second line", kFaceBold}, {"\rcaf\xe9 & <tag>", 0}}),
        Doc({{"quoted", kFaceQuoted}, {" outline", kFaceOutline | kFaceBold}}),
    };
    for (const auto& doc : docs) {
        tmp.Put("doc.rtf", SpanToRtf(doc, kFonts));
        ASSERT_EQ(Shell("unrtf --html " + tmp / "doc.rtf" + " > " + tmp / "doc.html" + " 2>/dev/null"), 0);
        // unrtf shows no quoted or outline face: compare bold, italic and underline only.
        StyledSpan want;
        std::size_t pos = 0;
        for (const auto& [n, s] : doc.runs) {
            want.Append(doc.text.data() + pos, n,
                        MakeStyle(1, std::uint16_t(s.Face & (kFaceBold | kFaceItalic | kFaceUnderline)), 12));
            pos += n;
        }
        EXPECT_EQ(Trimmed(test::Marked(HtmlToSpan(tmp.Get("doc.html")))), test::Marked(want));
    }
}

TEST_F(RtfPeersTest, PandocRtfReadsHereAndOursReadsInPandoc) {
    tmp.Put("in.html",
            "<html><body><p>Plain <b>bold</b> <i>ital</i> <u>under</u> end</p><p>Second line</p></body></html>");
    ASSERT_EQ(Shell("pandoc -f html -t rtf -s -o " + tmp / "from.rtf " + tmp / "in.html"), 0);
    StyledSpan got;
    ASSERT_TRUE(RtfToSpan(tmp.Get("from.rtf"), got, kFonts));
    EXPECT_EQ(Trimmed(test::Marked(got)), "Plain <b:bold> <i:ital> <u:under> end|Second line");

    StyledSpan ours = Doc({{"First ", 0}, {"bold", kFaceBold}, {" and ", 0}, {"ital", kFaceItalic},
                           {"\rSecond {line} \\ done", 0}});
    tmp.Put("ours.rtf", SpanToRtf(ours, kFonts));
    ASSERT_EQ(Shell("pandoc -f rtf -t html -o " + tmp / "ours.html " + tmp / "ours.rtf"), 0);
    EXPECT_EQ(Trimmed(test::Marked(HtmlToSpan("<body>" + tmp.Get("ours.html")))),
              "First <b:bold> and <i:ital>|Second {line} \\ done");
}

TEST_F(RtfPeersTest, LibreOfficeRtfReadsHereAndOursReadsInLibreOffice) {
    ASSERT_EQ(Shell("/usr/bin/python3 " + std::string(TW_TEST_DATA) + "/make_odt.py " + tmp / "made.odt"), 0);
    StyledSpan ours = Doc({{"Ours ", 0}, {"bold", kFaceBold}, {" ", 0}, {"ital", kFaceItalic}, {" ", 0},
                           {"under", kFaceUnderline}, {" caf\xe9\rNext {para}", 0}});
    tmp.Put("ours.rtf", SpanToRtf(ours, kFonts));
    // One LibreOffice run converts both: the document made here, and ours read and written again
    // (ended after a generous cap, so that a stuck office fails the test instead of hanging it).
    ASSERT_EQ(Shell("timeout -k 10 300 soffice -env:UserInstallation=file://" + tmp / "profile" +
                    " --headless --convert-to rtf --outdir " + tmp / "out " + tmp / "made.odt " + tmp / "ours.rtf" +
                    " > /dev/null 2>&1"),
              0)
        << "LibreOffice failed, or did not finish within 300 s";
    StyledSpan made, back;
    ASSERT_TRUE(RtfToSpan(tmp.Get("out/made.rtf"), made, kFonts)) << tmp.Get("out/made.rtf");
    EXPECT_EQ(Trimmed(test::Marked(made)), "Plain <b:bold> <i:ital> <u:under> caf\xe9|Second line");
    ASSERT_TRUE(RtfToSpan(tmp.Get("out/ours.rtf"), back, kFonts));
    EXPECT_EQ(Trimmed(test::Marked(back)), test::Marked(ours));
}

}  // namespace
}  // namespace tw::styled
