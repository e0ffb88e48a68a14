/*
 * Tests how styled text is split into lines, and that a layout updated after each edit ends with
 * the same line records as one built from nothing. A small harness joins a text store to a layout:
 * an edit to the store notifies the layout, which takes note of what changed, and a separate
 * finishing step recomputes lines in budgeted passes until nothing is pending. Tests therefore
 * edit, finish, then read the lines. The harness also gathers the rectangles the layout asks to
 * redraw, so a test can check how little was repainted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <algorithm>

#include "tw/foundation/Handles.h"
#include "tw/styled/CLineLayout.h"
#include "tw/styled/CStyledText.h"
#include "tw/styled/Diagnostics.h"
#include "tw/styled/FixedMeasurer.h"

namespace tw::styled {
namespace {

// Keeps a layout in step with its store, as the editor does, and logs what it redraws.
struct Laid : StoreObserver, RedrawSink {
    CStyledText store;
    FixedMeasurer measurer;
    CLineLayout layout{store, measurer};
    std::vector<std::pair<std::int32_t, std::int32_t>> redrawn;  // top, bottom
    // The observer is set first so that later edits to the store reach the layout, and the width
    // is known before the first RelayoutAll.
    explicit Laid(std::int32_t width) {
        store.SetObserver(this);
        layout.SetTextArea(0, width);
        layout.SetRedrawSink(this);
        layout.RelayoutAll();
    }
    void TextInserted(std::int32_t at, std::int32_t len, bool) override { layout.TextInserted(at, len); }
    void TextDeleted(std::int32_t at, std::int32_t len, bool) override { layout.TextDeleted(at, len); }
    // A style change moves no offsets, so the layout only has to widen the range it will
    // recompute.
    void StyleChanged(std::int32_t s, std::int32_t e, bool) override { layout.WidenChangedRange(s, e); }
    void InvalRect(std::int32_t, std::int32_t top, std::int32_t, std::int32_t bottom) override {
        redrawn.emplace_back(top, bottom);
    }
    std::vector<std::int32_t> Starts() const {
        std::vector<std::int32_t> v;
        for (std::int32_t i = 0; i < layout.nLines(); ++i) v.push_back(std::int32_t(layout.Lines()[i].Offs));
        return v;
    }
    // Runs passes until nothing is pending; the guard turns an endless layout into a failure. A
    // failed ASSERT here leaves only Finish, and the calling test goes on.
    void Finish(std::int32_t budget) {
        for (int guard = 0; layout.Pending(); ++guard) {
            ASSERT_EQ(layout.RecalcLines(budget), 0);
            ASSERT_LT(guard, 100000) << "layout never finished";
        }
    }
};

// Copies the text run by run, styles included, into a new store and lays it out in one go. The
// result is the reference for the incremental layout.
std::vector<LineRec> FullLayoutOf(const CStyledText& src, std::int32_t width) {
    Laid fresh(width);
    fresh.store.BeginInsertStyle(0);
    for (std::int32_t i = 0; i < src.nRuns(); ++i) {
        // Reads one entry past the last run, whose StartCh has to be the end of the text.
        std::int32_t a = src.Runs()[i].StartCh, b = src.Runs()[i + 1].StartCh;
        if (b > a) fresh.store.InsertTextWithStyle(a, src.Text() + a, b - a, src.RunStyle(i));
    }
    fresh.store.EndInsertStyle();
    if (src.nText() == 0) {  // the empty text keeps the style it types in
        fresh.store.InsertTextWithStyle(0, "x", 1, src.RunStyle(0));
        fresh.store.DeleteTextAt(0, 1);
    }
    // The lines are read next without Finish, so this call has to leave a complete table.
    fresh.layout.RelayoutAll();
    return std::vector<LineRec>(fresh.layout.Lines(), fresh.layout.Lines() + fresh.layout.nLines());
}

TEST(LayoutTest, LineStarts) {
    // Size 10: each character 5 units wide; the area is 50 units, 10 characters.
    struct Case {
        const char* text;
        // Expected start offset of each line. In "hello world again", "hello world" needs 11 * 5 =
        // 55 units, more than 50, so the second line starts at 6, after the blank.
        std::vector<std::int32_t> starts;
    } cases[] = {
        {"", {0}},
        {"abc", {0}},
        {"abc\r", {0, 4}},           // a trailing CR leaves an empty last line
        {"ab\r\ncd", {0, 4}},        // CR LF is one line end
        {"ab\ncd", {0}},             // a lone LF is an ordinary character
        {"a\r\rb", {0, 2, 3}},
        {"hello world again", {0, 6, 12}},
        {"abcdefghijklmnopqrstuvw", {0, 10, 20}},  // a word wider than the area breaks inside
        {"ab\tcd\tef", {0, 6}},      // tabs at 36, then 72 > 50
    };
    for (const auto& c : cases) {
        Laid l(50);
        l.store.InsertTextAt(0, c.text, std::int32_t(std::strlen(c.text)));
        l.Finish(kFullBudget);
        EXPECT_EQ(l.Starts(), c.starts) << c.text;
    }
}

TEST(LayoutTest, TabStopsAndPoints) {
    EXPECT_EQ(CLineLayout::NextTabStop(0), 36);
    EXPECT_EQ(CLineLayout::NextTabStop(35), 36);
    // A position already on a stop moves to the next one, so a tab there still has width.
    EXPECT_EQ(CLineLayout::NextTabStop(36), 72);
    Laid l(400);
    l.store.InsertTextAt(0, "abcdefg\tx\ty", 11);  // 35 units, tab to 36; 41, tab to 72
    l.Finish(kFullBudget);
    EXPECT_EQ(l.layout.XOfOffset(0, 7), 35);
    EXPECT_EQ(l.layout.XOfOffset(0, 8), 36);
    EXPECT_EQ(l.layout.XOfOffset(0, 10), 72);
    bool lineEnd = false;
    EXPECT_EQ(l.layout.OffsetAtX(0, 12, lineEnd), 2);  // nearer the boundary at 10 than 15
    EXPECT_EQ(l.layout.OffsetAtX(0, 13, lineEnd), 3);
    // The second tab spans 41 to 72 with its middle at 56.5, so 60 falls to the boundary after it.
    EXPECT_EQ(l.layout.OffsetAtX(0, 60, lineEnd), 10);
    EXPECT_EQ(l.layout.OffsetAtX(0, 999, lineEnd), 11);
}

// Bad offsets still give a usable break: the start is held within 0..6, and the break is one
// character further, at most 6. So -5 gives 1, and 9 gives 6.
TEST(LayoutTest, LineBreakerGivesASafeBreakForBadOffsets) {
    std::string console;
    // Static, because a lambda without captures can't reach a local variable.
    static std::string* sink = nullptr;
    sink = &console;
    SetDiagnosticSink([](const std::string& s) { *sink += s; });
    Laid l(50);
    l.store.InsertTextAt(0, "abcdef", 6);
    struct Case {
        std::int32_t start, piece, end, breakAt;
    } cases[] = {{4, 4, 2, 5}, {0, 0, 99, 1}, {-5, 0, 3, 1}, {9, 9, 9, 6}};
    for (const auto& c : cases) {
        std::int32_t last = -1, width = 50, out = -1;
        EXPECT_TRUE(l.layout.LBStyledLineBreak(c.start, c.piece, c.end, last, width, out));
        EXPECT_EQ(out, c.breakAt) << c.start << " " << c.end;
    }
    // Must come before console goes out of scope, since the sink writes to it through the pointer.
    SetDiagnosticSink(nullptr);
    EXPECT_NE(console.find("Parameter error in LBStyledLineBreak\n"), std::string::npos);
}

TEST(LayoutTest, MixedSizesGiveTheTallestLine) {
    Laid l(400);
    l.store.InsertTextWithStyle(0, "small ", 6, MakeStyle(1, 0, 10));
    l.store.InsertTextWithStyle(6, "BIG", 3, MakeStyle(1, 0, 20));
    l.Finish(kFullBudget);
    ASSERT_EQ(l.layout.nLines(), 1);
    // The size 20 run sets the height although a size 10 run opens the line. The unary plus hands
    // the macro a value, not a reference to the field.
    EXPECT_EQ(+l.layout.Lines()[0].asc, 20);
    EXPECT_EQ(+l.layout.Lines()[0].bottom, 22);
}

// Applies random edits and compares with a full layout after each one. The seeds are fixed, so the
// seed and step in a failure message are enough to repeat it.
TEST(LayoutTest, IncrementalLayoutEqualsFullLayoutAndRedrawsOnlyWhatDiffers) {
    const std::int32_t width = 60;
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        Laid l(width);
        for (int step = 0; step < 60; ++step) {
            std::int32_t n = l.store.nText();
            std::int32_t at = std::int32_t(rng() % (n + 1));
            // End of the edited range in the new text; a deletion leaves it at the edit point.
            std::int32_t editEnd = at;
            switch (rng() % 4) {
            case 0:
            case 1: {
                static const char* pieces[] = {"a", "word ", " ", "\r", "\r\n", "\t", "longerword", "x y z "};
                const char* p = pieces[rng() % 8];
                l.store.InsertTextAt(at, p, std::int32_t(std::strlen(p)));
                editEnd = at + std::int32_t(std::strlen(p));
                break;
            }
            case 2:
                // Removes 1 to 8 characters, never past the end; the test on at also keeps the
                // modulus from being zero.
                if (at < n) l.store.DeleteTextAt(at, 1 + std::int32_t(rng() % std::min<std::uint32_t>(8, n - at)));
                break;
            case 3:
                if (at < n) {
                    editEnd = at + 1 + std::int32_t(rng() % (n - at));
                    l.store.SetStyleRange(at, editEnd, MakeStyle(1, 0, std::int16_t(8 + 2 * (rng() % 4))), kMaskSize);
                }
                break;
            }
            // The old lines, their starts moved with the text.
            const std::vector<LineRec> before(l.layout.Lines(), l.layout.Lines() + l.layout.nLines());
            // From here only the redraws made by Finish are collected.
            l.redrawn.clear();
            l.Finish(step % 2 ? kTypingBudget : kFullBudget);
            std::vector<LineRec> full = FullLayoutOf(l.store, width);
            std::string dump = "text [";
            for (std::int32_t i = 0; i < l.store.nText(); ++i) dump += l.store.Text()[i] == '\r' ? '|' : l.store.Text()[i];
            dump += "] incremental";
            for (std::int32_t i = 0; i < l.layout.nLines(); ++i) dump += " " + std::to_string(l.layout.Lines()[i].Offs);
            dump += " full";
            for (const auto& r : full) dump += " " + std::to_string(r.Offs);
            // Compared first, because the loop below indexes both tables by the size of full.
            ASSERT_EQ(l.layout.nLines(), std::int32_t(full.size())) << "seed " << seed << " step " << step << dump;
            for (std::size_t i = 0; i < full.size(); ++i) {
                const LineRec& a = l.layout.Lines()[i];
                ASSERT_EQ(+a.Offs, +full[i].Offs) << "seed " << seed << " step " << step << " line " << i;
                ASSERT_EQ(+a.top, +full[i].top) << "seed " << seed << " step " << step << " line " << i;
                ASSERT_EQ(+a.bottom, +full[i].bottom) << "seed " << seed << " step " << step << " line " << i << dump;
                ASSERT_EQ(+a.asc, +full[i].asc);
            }
            if (step % 2) continue;  // a paused layout redraws as it goes; check the one-pass case
            // Every line whose record changed was redrawn; a redrawn line either changed or shows the edit.
            auto covered = [&](const LineRec& r) {
                // One rectangle must hold the whole line; a line without height never counts as
                // covered.
                for (auto [t, b] : l.redrawn)
                    if (t <= r.top && b >= r.bottom && r.bottom > r.top) return true;
                return false;
            };
            for (std::size_t i = 0; i < full.size(); ++i) {
                bool same = std::any_of(before.begin(), before.end(), [&](const LineRec& b) {
                    return b.Offs == full[i].Offs && b.top == full[i].top && b.bottom == full[i].bottom;
                });
                std::int32_t lineEnd = i + 1 < full.size() ? full[i + 1].Offs : l.store.nText();
                // Touching counts as showing the edit: for an edit at 10, a line over 6..10 is
                // included. Such a line may be redrawn even if its record is unchanged.
                bool showsEdit = full[i].Offs <= editEnd && lineEnd >= at;
                if (!same && full[i].top != full[i].bottom) {
                    EXPECT_TRUE(covered(full[i])) << "line " << i << " changed but was not redrawn";
                }
                if (same && !showsEdit) {
                    EXPECT_FALSE(covered(full[i])) << "seed " << seed << " step " << step << " line " << i
                                                   << " redrawn without a change";
                }
            }
        }
    }
}

TEST(LayoutTest, TypingOneCharacterStopsWhereTheOldLinesResume) {
    Laid l(100);  // 20 characters a line
    std::string para;
    for (int i = 0; i < 200; ++i) para += "some words\r";
    l.store.InsertTextAt(0, para.data(), std::int32_t(para.size()));
    l.Finish(kFullBudget);
    std::uint64_t before = l.layout.storedLines;
    l.redrawn.clear();
    l.store.InsertTextAt(1102, "x", 1);  // a word of line 100 grows
    l.Finish(kTypingBudget);
    // Two stored records at most, out of some 200 lines, shows that the pass stopped early.
    EXPECT_LE(l.layout.storedLines - before, 2u);
    ASSERT_EQ(l.redrawn.size(), 1u);
    EXPECT_EQ(l.redrawn[0].first, +l.layout.Lines()[100].top);
}

// When the table can't grow, RecalcLines reports the error, the line count stays as it was and the
// work stays pending.
TEST(LayoutTest, FailedGrowthKeepsTheOldTable) {
    Laid l(50);
    l.store.InsertTextAt(0, "one\rtwo", 7);
    l.Finish(kFullBudget);
    ASSERT_EQ(l.layout.nLines(), 2);
    l.layout.SetLineLimitForTest(2);
    std::string many(40, '\r');
    l.store.InsertTextAt(3, many.data(), 40);
    // Called directly because Finish expects 0 from every pass. The text now has 41 CRs and needs
    // 42 lines, against a limit of 2.
    EXPECT_EQ(l.layout.RecalcLines(kFullBudget), tw::foundation::kErrHandleNoMemory);
    EXPECT_EQ(l.layout.nLines(), 2);
    EXPECT_TRUE(l.layout.Pending());
}

}  // namespace
}  // namespace tw::styled
