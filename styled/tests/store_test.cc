/*
 * Checks the styled text store: its text, its style runs and its table of reference-counted style
 * records. Random operations are compared step by step with a simpler model, and small fixed cases
 * pin the rules for joining runs, toggling faces, reusing style slots and refusing bad arguments.
 * The fixture routes the store's diagnostics into one shared string, so a test can require silence
 * or look for a given message.
 */
#include <gtest/gtest.h>

#include <random>

#include "StoreModel.h"
#include "tw/styled/CStyledText.h"
#include "tw/styled/Diagnostics.h"
#include "tw/foundation/Handles.h"

namespace tw::styled {
namespace {

std::string gConsole;
void Capture(const std::string& s) { gConsole += s; }

// Clears the captured text before each test, because gConsole is a global that outlives the
// fixture.
struct StoreTest : ::testing::Test {
    void SetUp() override {
        gConsole.clear();
        SetDiagnosticSink(Capture);
    }
    void TearDown() override { SetDiagnosticSink(nullptr); }
};

// Each seed gives 6000 bytes that drive the operations until they run out; a failure names the
// seed and step, which is enough to repeat it. The final check requires that none of these
// operations raised a diagnostic.
TEST_F(StoreTest, RandomOperationsAgreeWithThePerCharacterModel) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> bytes(6000);
        for (auto& b : bytes) b = std::uint8_t(rng());
        CStyledText store;
        test::StoreModel model;
        test::ByteSource in{bytes.data(), bytes.size()};
        for (int step = 0; !in.Empty(); ++step) {
            std::string why = test::StepAndCheck(store, model, in);
            ASSERT_EQ(why, "") << "seed " << seed << " step " << step;
        }
    }
    EXPECT_EQ(gConsole, "");
}

TEST_F(StoreTest, EmptyStoreHasOneRunAndTheEndMark) {
    CStyledText s;
    ASSERT_EQ(s.nRuns(), 1);
    // Unary plus gives EXPECT_EQ a temporary instead of a reference to the field, which a packed
    // field would not allow.
    EXPECT_EQ(+s.Runs()[0].StartCh, 0);
    EXPECT_EQ(+s.Runs()[1].StartCh, 0);
    EXPECT_EQ(s.Styles()[0].RefCount, 2);
    EXPECT_EQ(s.TextCapacity(), 255);
    // Offset 0 is already the end of an empty text, so the lookup gives the end mark's index, 1;
    // offset 1 lies past it and gives -1.
    EXPECT_EQ(s.FindRunIndex(0), 1);
    EXPECT_EQ(s.FindRunIndex(1), -1);
}

TEST_F(StoreTest, InsertionJoinsTheRunThatEndsThere) {
    CStyledText s;
    StyleRec bold = MakeStyle(1, kFaceBold, 10);
    ASSERT_EQ(s.InsertTextWithStyle(0, "abc", 3, bold), 0);
    ASSERT_EQ(s.InsertTextWithStyle(3, "def", 3, MakeStyle(1, 0, 10)), 0);
    s.InsertTextAt(0, "X", 1);  // run 0 is bold: X is bold
    s.InsertTextAt(4, "Y", 1);  // at the start of the plain run: Y joins the bold run before it
    EXPECT_EQ(std::string(s.Text(), s.nText()), "XabcYdef");
    EXPECT_EQ(s.StyleAt(0).Face, kFaceBold);
    EXPECT_EQ(s.StyleAt(4).Face, kFaceBold);
    EXPECT_EQ(s.StyleAt(5).Face, 0);
}

// A size delta is added and then clamped: 999 + 3 = 1002 becomes 1000, and 3 - 5 = -2 becomes 2. A
// plain face mask replaces the whole face, so italic is lost, while the toggle keeps it. Size 0 in
// the face rows is ignored because the mask leaves size out.
TEST_F(StoreTest, StyleChanges) {
    struct Case {
        const char* name;
        StyleRec initial, change;
        int mask;
        std::uint16_t face;
        std::int16_t size;
    } cases[] = {
        {"size +3 on 999 clamps to 1000", MakeStyle(1, 0, 999), MakeStyle(0, 0, 3), kMaskSizeDelta, 0, 1000},
        {"size -5 on 3 clamps to 2", MakeStyle(1, 0, 3), MakeStyle(0, 0, -5), kMaskSizeDelta, 0, 2},
        {"face set", MakeStyle(1, kFaceItalic, 10), MakeStyle(0, kFaceBold, 0), kMaskFace, kFaceBold, 10},
        {"toggle adds a missing bit", MakeStyle(1, kFaceItalic, 10), MakeStyle(0, kFaceBold, 0),
         kMaskFace | kMaskFaceToggle, kFaceBold | kFaceItalic, 10},
    };
    for (const auto& c : cases) {
        CStyledText s;
        ASSERT_EQ(s.InsertTextWithStyle(0, "abcd", 4, c.initial), 0);
        ASSERT_EQ(s.SetStyleRange(0, 4, c.change, c.mask), 0) << c.name;
        EXPECT_EQ(s.StyleAt(2).Face, c.face) << c.name;
        EXPECT_EQ(s.StyleAt(2).Size, c.size) << c.name;
    }
}

// The start of the range decides for all of it: bold is cleared everywhere. Toggling each run by
// itself would instead leave "ab" plain and "cdef" bold, in two runs.
TEST_F(StoreTest, BoldToggledOverARangeThatStartsBoldGivesPlain) {
    CStyledText s;
    s.InsertTextWithStyle(0, "ab", 2, MakeStyle(1, kFaceBold, 10));
    s.InsertTextWithStyle(2, "cdef", 4, MakeStyle(1, 0, 10));
    ASSERT_EQ(s.SetStyleRange(0, 6, MakeStyle(0, kFaceBold, 0), kMaskFace | kMaskFaceToggle), 0);
    EXPECT_EQ(s.nRuns(), 1);
    EXPECT_EQ(s.StyleAt(0).Face, 0);
    EXPECT_EQ(s.StyleAt(5).Face, 0);
}

TEST_F(StoreTest, StyleEqualToTheNeighbourLeavesOneRunAndNoNewRecord) {
    CStyledText s;
    s.InsertTextWithStyle(0, "ab", 2, MakeStyle(2, 0, 12));
    s.InsertTextWithStyle(2, "cd", 2, MakeStyle(1, 0, 10));
    std::int32_t styles = s.nStyles();
    ASSERT_EQ(s.SetStyleRange(2, 4, MakeStyle(2, 0, 12), kMaskAll), 0);
    EXPECT_EQ(s.nRuns(), 1);
    EXPECT_EQ(s.nStyles(), styles);
}

TEST_F(StoreTest, FreedStyleSlotsAreReused) {
    CStyledText s;
    s.InsertTextWithStyle(0, "ab", 2, MakeStyle(1, 0, 10));
    s.InsertTextWithStyle(2, "cd", 2, MakeStyle(3, 0, 10));
    std::int32_t styles = s.nStyles();
    // Read before the deletion, since afterwards entry 1 is the end mark and no longer the run of
    // "cd".
    std::int32_t freed = s.Runs()[1].StyleIdx;
    ASSERT_EQ(s.DeleteTextAt(2, 2), 0);
    // A freed record keeps its place in the table with a count of 0, so the indexes of other
    // records stay valid.
    EXPECT_EQ(s.Styles()[freed].RefCount, 0);
    s.InsertTextWithStyle(2, "ef", 2, MakeStyle(4, 0, 10));
    EXPECT_EQ(s.nStyles(), styles);
    EXPECT_EQ(+s.Runs()[1].StyleIdx, freed);
}

TEST_F(StoreTest, BrokenArgumentsAreReportedAndRefused) {
    CStyledText s;
    s.InsertTextAt(0, "abc", 3);
    std::int16_t bad = 7;
    // InsertTextAt reports refusal as 0 and success as 1, unlike the calls below, where 0 means
    // success. Offset 3 would still be valid here, as the end of "abc".
    EXPECT_EQ(s.InsertTextAt(4, "x", 1), 0);
    EXPECT_EQ(s.InsertTextAt(-1, "x", 1), 0);
    // The second argument is a count: 2 + 2 = 4 runs past the 3 characters. SetStyleRange takes an
    // end offset instead.
    EXPECT_EQ(s.DeleteTextAt(2, 2), kErrRefused);
    EXPECT_EQ(s.DeleteTextAt(0, 0), kErrRefused);
    EXPECT_EQ(s.SetStyleRange(1, 9, MakeStyle(1, 1, 10), kMaskAll), kErrRefused);
    EXPECT_EQ(s.FindOrAddStyle(bad, MakeStyle(1, 1, 10), kMaskAll), -1);
    EXPECT_EQ(s.AddStyleRef(5, 1), -1);
    EXPECT_EQ(s.EndInsertStyle(), kErrRefused);
    ASSERT_EQ(s.BeginInsertStyle(0), 0);
    EXPECT_EQ(s.BeginInsertStyle(0), kErrRefused);
    // The insertion opened at 0 refuses text at 2, yet can still be ended normally afterwards.
    EXPECT_EQ(s.InsertTextWithStyle(2, "x", 1, MakeStyle(1, 0, 10)), kErrRefused);
    EXPECT_EQ(s.EndInsertStyle(), 0);
    EXPECT_EQ(std::string(s.Text(), s.nText()), "abc");
    EXPECT_NE(gConsole.find("Assertion failed: AtOffset<=nText, file CSTYLEED"), std::string::npos) << gConsole;
    EXPECT_NE(gConsole.find("Warning StyleIndex>=nStyles\n"), std::string::npos);
}

TEST_F(StoreTest, FailedGrowthLeavesTheTextAsItWas) {
    CStyledText s;
    s.SetCapacityLimitForTest(300);
    std::string big(200, 'a');
    ASSERT_EQ(s.InsertTextAt(0, big.data(), 200), 1);
    // 200 + 200 = 400 characters exceed the limit of 300. The insertion point is inside the only
    // run, so a count of one run afterwards shows that the failed call left no split behind.
    ASSERT_EQ(s.InsertTextWithStyle(100, big.data(), 200, MakeStyle(2, 1, 10)), tw::foundation::kErrHandleNoMemory);
    EXPECT_EQ(s.nText(), 200);
    EXPECT_EQ(s.nRuns(), 1);
}

}  // namespace
}  // namespace tw::styled
