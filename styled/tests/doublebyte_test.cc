// Double-byte (Shift-JIS) text: character steps against Python's cp932 codec,
// line breaks under the break tables, and the caret and selection, which
// never fall between the two bytes of a character.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "tw/framework/CLineBreaks.h"
#include "tw/styled/CStyledEditor.h"
#include "tw/styled/CharSteps.h"
#include "tw/styled/FixedMeasurer.h"

namespace tw::styled {
namespace {

using tw::framework::CLineBreaks;

// Text in cp932 and its character boundaries, from Python's codec: kanji and kana whose second byte
// looks like a letter, a backslash or a lead byte, among ASCII and half-width katakana.
const char kOracle[] = R"PY(
import sys
chars = []
for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)):
    for trail in (0x40, 0x5C, 0x7E, 0x80, 0x9F, 0xE0, 0xFC):
        try:
            c = bytes([lead, trail]).decode("cp932")
        except UnicodeDecodeError:
            continue
        if len(c) == 1:
            chars.append(c)
text = ""
for i, c in enumerate(chars):
    text += c + ("a" if i % 3 == 0 else "") + ("\uff71" if i % 5 == 0 else "") + (" " if i % 7 == 0 else "")
data = text.encode("cp932")
ends, at = [], 0
for c in text:
    at += len(c.encode("cp932"))
    ends.append(at)
print(data.hex())
print(" ".join(map(str, ends)))
)PY";

std::string RunPython(const std::string& script) {
    std::string cmd = "/usr/bin/python3 -c '" + script + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(DoubleByte, CharacterStepsAgreeWithTheCp932Codec) {
    std::istringstream out(RunPython(kOracle));
    std::string hex;
    out >> hex;
    ASSERT_GT(hex.size(), 400u) << "python3 gave no text";
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::vector<std::int32_t> ends;
    for (std::int32_t e; out >> e;) ends.push_back(e);
    ASSERT_EQ(ends.back(), std::int32_t(text.size()));
    const char* t = text.data();
    const auto n = std::int32_t(text.size());

    std::vector<std::int32_t> forward;
    for (std::int32_t at = 0; at < n;) forward.push_back(at = NextCharEnd(t, n, at, true));
    EXPECT_EQ(forward, ends);
    std::vector<std::int32_t> backward{n};
    for (std::int32_t at = n; at > 0;) backward.push_back(at = PrevCharStart(t, n, at, true));
    backward.pop_back();
    EXPECT_EQ(std::vector<std::int32_t>(backward.rbegin(), backward.rend()), ends);
    // every offset snaps to the boundary at or before it
    std::size_t k = 0;
    for (std::int32_t at = 1; at <= n; ++at) {
        while (ends[k] < at) ++k;
        const std::int32_t expect = ends[k] == at ? at : (k ? ends[k - 1] : 0);
        ASSERT_EQ(SnapToChar(t, n, at, true), expect) << at;
    }
    // single-byte text: every byte is a character
    EXPECT_EQ(NextCharEnd(t, n, 0, false), 1);
    EXPECT_EQ(PrevCharStart(t, n, n, false), n - 1);
    EXPECT_EQ(SnapToChar(t, n, 1, false), 1);
}

// "日本語" and friends in cp932.
#define NI "\x93\xFA"     // 日
#define HON "\x96\x7B"    // 本
#define GO "\x8C\xEA"     // 語
#define MARU "\x81\x42"   // 。 (may not begin a line)
#define KAGI "\x81\x75"   // 「 (may not end a line)
#define A_KANA "\x82\xA0" // あ
#define SMALL_TSU "\x82\xC1"  // っ (may not begin a line)

TEST(DoubleByte, LinesBreakBetweenWholeCharactersAsTheTablesAllow) {
    test::UseClientResources();
    CLineBreaks tables("ShiftJIS");  // the client's own tables
    ASSERT_GT(tables.LeadCount(), 0);
    ASSERT_GT(tables.TrailCount(), 0);
    EXPECT_TRUE(tables.Holds(0x8175, 0x93FA));
    EXPECT_TRUE(tables.Holds(0x93FA, 0x8142));
    EXPECT_FALSE(tables.Holds(0x93FA, 0x967B));
    CLineBreaks bare({}, {});

    struct Case {
        const char* name;
        const CLineBreaks* breaks;
        std::string text;
        std::int32_t bytesWide;  // the text area's width in bytes
        std::vector<std::int32_t> starts;
    } cases[] = {
        {"kanji break between characters", &tables, NI HON GO NI HON GO, 5, {0, 4, 8}},
        {"no line begins with the full stop", &tables, NI HON MARU GO, 4, {0, 2, 6}},
        {"no line ends with the bracket", &tables, A_KANA KAGI NI HON, 4, {0, 2, 6}},
        {"small kana stay with the character before", &tables, NI HON SMALL_TSU GO, 4, {0, 2, 6}},
        {"letters break at spaces only", &tables, "abc defgh", 6, {0, 4}},
        {"a letter next to kanji holds", &tables, "ab" NI HON, 5, {0, 4}},
        {"a word longer than the line still breaks between characters", &tables, NI HON GO, 3, {0, 2, 4}},
        {"without tables whole characters still fit", &bare, NI HON GO, 5, {0, 4}},
        {"single-byte text splits anywhere", nullptr, NI HON GO, 5, {0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStyledText store;
        FixedMeasurer measurer;
        CLineLayout layout(store, measurer);
        layout.SetLineBreaks(c.breaks);
        ASSERT_EQ(store.InsertTextAt(0, c.text.data(), std::int32_t(c.text.size())), 1);
        const std::int32_t advance = store.RunStyle(0).Size / 2;
        layout.SetTextArea(0, c.bytesWide * advance);
        ASSERT_EQ(layout.RelayoutAll(), 0);
        std::vector<std::int32_t> starts;
        for (std::int32_t i = 0; i < layout.nLines(); ++i) starts.push_back(layout.LineStart(i));
        EXPECT_EQ(starts, c.starts);
    }
}

TEST(DoubleByte, CaretAndSelectionNeverSplitACharacter) {
    CLineBreaks tables({0x8175}, {0x8142});
    FixedMeasurer measurer;
    CStyledEditor ed(measurer);
    ed.SetLineBreaks(&tables);
    // a, ア (second byte 'A'), 日, b
    const std::string text = "a\x83\x41" NI "b";
    ASSERT_TRUE(ed.InsertText(text.data(), std::int32_t(text.size())));
    struct Step {
        std::uint8_t vk;
        bool shift;
        std::int32_t anchor, caret;
        std::string text;
    } steps[] = {
        {kVkRight, false, 1, 1, text},   {kVkRight, false, 3, 3, text},  {kVkRight, true, 3, 5, text},
        {kVkRight, true, 3, 6, text},    {kVkLeft, true, 3, 5, text},    {kVkLeft, false, 3, 3, text},
        {kVkBack, false, 1, 1, "a" NI "b"}, {kVkDelete, false, 1, 1, "ab"},
    };
    ed.SetSelection(0, 0);
    for (const auto& s : steps) {
        ed.DoKey(s.vk == kVkBack ? 8 : 0, s.vk, s.shift, false);
        EXPECT_EQ(ed.Anchor(), s.anchor) << int(s.vk);
        EXPECT_EQ(ed.Caret(), s.caret) << int(s.vk);
        EXPECT_EQ(ed.Text(), s.text) << int(s.vk);
    }
    ASSERT_TRUE(ed.UndoTextAction());
    ASSERT_TRUE(ed.UndoTextAction());
    EXPECT_EQ(ed.Text(), text);
    // the speller sees only single-byte words: the second byte of ア is no letter A
    {
        CStyledEditor words(measurer);
        words.SetLineBreaks(&tables);
        const std::string mixed = NI HON " word\x83\x41 " NI "x";
        ASSERT_TRUE(words.InsertText(mixed.data(), std::int32_t(mixed.size())));
        words.SetSelection(0, 0);
        words.SpellBegin();
        std::vector<std::string> found;
        std::string w;
        for (std::int32_t at = 0; words.SpellNextWord(w, at);) found.push_back(w);
        EXPECT_EQ(found, (std::vector<std::string>{"word", "x"}));
        words.MouseDown(words.Layout().LineAt(0).left + 1, 1, false, 2);  // a double click on 日
        EXPECT_EQ(words.Anchor(), 0);
        EXPECT_EQ(words.Caret(), 5);  // 日本 and the blank after it
    }
    // offsets inside a character snap to its start, from the program and from the mouse
    ed.SetSelection(2, 4);
    EXPECT_EQ(ed.Anchor(), 1);
    EXPECT_EQ(ed.Caret(), 3);
    const std::int32_t advance = ed.Store().RunStyle(0).Size / 2;
    for (std::int32_t x = 0; x < 6 * advance; ++x) {
        const std::int32_t at = ed.OffsetAtPoint(ed.Layout().LineAt(0).left + x, 1);
        EXPECT_TRUE(at == 0 || at == 1 || at == 3 || at == 5 || at == 6) << x << " gave " << at;
    }
}

}  // namespace
}  // namespace tw::styled
