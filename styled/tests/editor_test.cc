/*
 * Drives a CStyledEditor through keys, commands, mouse positions and the spelling calls, then
 * compares text, selection, styles and undo history with results worked out by hand. A measurer
 * with fixed character widths makes line starts and mouse offsets simple arithmetic. The fixture
 * connects a character queue, an in-memory clipboard and a console capture to its editor, and
 * clears alerts left from before. Key scripts go through Keys(), which turns a short notation into
 * DoKey calls. Two table tests build a new editor for each row, so neither history nor caret state
 * passes between rows, while others deliberately carry state from one row to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>

#include "SpanText.h"
#include "tw/foundation/Messages.h"
#include "tw/styled/CStyledEditor.h"
#include "tw/styled/Diagnostics.h"
#include "tw/styled/FixedMeasurer.h"

namespace tw::styled {
namespace {

// Collects what the diagnostic commands print. SetUp empties it, so a comparison sees the output
// of its own test alone.
std::string gConsole;
void Capture(const std::string& s) { gConsole += s; }

// Holds the characters waiting behind the one handed to DoKey. Peeking leaves a character in place
// and taking removes it, so TakeChar may be called only while one is waiting.
struct Queue : CharQueue {
    std::deque<std::uint8_t> chars;
    bool PeekChar(std::uint8_t& c) override {
        if (chars.empty()) return false;
        c = chars.front();
        return true;
    }
    void TakeChar() override { chars.pop_front(); }
};

const FixedFontList kFonts{{{1, "Arial"}, {3, "Courier New"}}};

// Keys: plain characters type; [X] is a key: L R U D H E BS DEL CR TAB, with S- (Shift) and C- (Ctrl)
// prefixes; [Q] is Ctrl+Q, [^B] is Ctrl+B.
void Keys(CStyledEditor& ed, const std::string& keys) {
    // Each pair is the character code and then the virtual key, in DoKey's order. Keys that
    // produce no character have code 0. Control letters carry their place in the alphabet, 17 for
    // Q and 2 for B, and go in without the ctrl flag.
    static const std::map<std::string, std::pair<std::uint8_t, std::uint8_t>> kKeys = {
        {"L", {0, kVkLeft}}, {"R", {0, kVkRight}}, {"U", {0, kVkUp}},    {"D", {0, kVkDown}},
        {"H", {0, kVkHome}}, {"E", {0, kVkEnd}},   {"BS", {8, kVkBack}}, {"DEL", {0, kVkDelete}},
        {"CR", {13, 13}},    {"TAB", {9, 9}},      {"Q", {17, 'Q'}},     {"^B", {2, 'B'}}};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != '[') {
            ed.DoKey(std::uint8_t(keys[i]), 0, false, false);
            continue;
        }
        // Each '[' needs a closing ']', so a literal '[' cannot be typed through this notation.
        // For "[S-R]" at 0 the bracket closes at 4 and the name is the three characters "S-R".
        std::size_t close = keys.find(']', i);
        std::string k = keys.substr(i + 1, close - i - 1);
        i = close;
        bool shift = false, ctrl = false;
        // Strips prefixes one at a time, so "S-C-L" sets shift, then ctrl, and leaves "L". The
        // length test keeps two-letter names such as "BS" whole. A name missing from the table
        // makes at() throw, which fails the test.
        while (k.size() > 2 && k[1] == '-') {
            (k[0] == 'S' ? shift : ctrl) = true;
            k.erase(0, 2);
        }
        auto [ch, vk] = kKeys.at(k);
        ed.DoKey(ch, vk, shift, ctrl);
    }
}

// Answers the code of a pending alert, or 0 when there is none. The kind and the buffer are needed
// for the call but not passed on.
int TakeAlert() {
    int kind = 0;
    Result code = 0;
    unsigned char p[256];
    return tw::foundation::TakePendingAlert(&kind, &code, p) ? code : 0;
}

// The measurer is declared before the editor because the editor is constructed with it, and
// members are built in order of declaration.
struct EditorTest : ::testing::Test {
    FixedMeasurer measurer;
    CStyledEditor ed{measurer, kFonts};
    Queue queue;
    MemoryClipboard clipboard;
    void SetUp() override {
        gConsole.clear();
        SetDiagnosticSink(Capture);
        ed.SetBounds(0, 0, 54, 200);  // a 4-unit margin, 50 units of text: 10 characters a line
        ed.SetCharQueue(&queue);
        ed.SetClipboard(&clipboard);
        // Alerts outlive a test, so old ones are drained here. Otherwise a test that expects a
        // certain alert could pick up a stale one.
        while (TakeAlert()) {}
    }
    void TearDown() override { SetDiagnosticSink(nullptr); }
    // Inserts directly rather than by keys and leaves no undo step, so the undo counts in the
    // tests start with what comes after loading.
    void Load(const std::string& text) { ed.InsertText(text.data(), std::int32_t(text.size())); }
    std::string Marked() { return test::Marked(CopySpan(ed.Store(), 0, ed.Store().nText())); }
};

// The line-end flag tells apart two caret places with the same offset. In "hello world again"
// offset 6 is both the end of the first line and the start of the second: End gives 6 with the
// flag, Down gives 6 without it. Down keeps the column, so 2 becomes 8 and then 14. A plain arrow
// on a selection collapses it to that side instead of moving on.
TEST_F(EditorTest, KeySequences) {
    struct Case {
        const char* text;
        std::int32_t caret;
        const char* keys;
        const char* result;
        std::int32_t anchor, caretAfter;
        bool lineEnd;
    } cases[] = {
        {"", 0, "abc", "abc", 3, 3, false},
        {"abc", 0, "[BS]", "abc", 0, 0, false},
        {"abc", 3, "[DEL]", "abc", 3, 3, false},
        {"abc", 3, "[BS]", "ab", 2, 2, false},
        {"abc", 0, "[DEL]", "bc", 0, 0, false},
        {"abcdef", 1, "[S-R][S-R][S-R]", "abcdef", 1, 4, true},
        {"abcdef", 1, "[S-R][S-R][S-R][L]", "abcdef", 1, 1, false},
        {"abcdef", 4, "[S-L][S-L][R]", "abcdef", 4, 4, true},
        {"abcdef", 1, "[S-R][S-R]x", "axdef", 2, 2, true},  // typing keeps the flag
        {"abcdef", 1, "[S-R][S-R][BS]", "adef", 1, 1, false},
        {"hello world again", 0, "[E]", "hello world again", 6, 6, true},  // lines start at 0, 6, 12
        {"hello world again", 0, "[D]", "hello world again", 6, 6, false},
        {"hello world again", 2, "[D][D]", "hello world again", 14, 14, false},
        {"hello world again", 2, "[D][D][D]", "hello world again", 17, 17, false},  // Down on the last line
        {"hello world again", 8, "[U][U]", "hello world again", 0, 0, false},     // Up on the first line
        {"hello world again", 3, "[C-E]", "hello world again", 17, 17, false},
        {"hello world again", 9, "[C-H]", "hello world again", 0, 0, false},
        {"hello world again", 9, "[H]", "hello world again", 6, 6, false},
        {"one two", 7, "[C-L]", "one two", 4, 4, false},
        {"one two", 7, "[C-L][C-L]", "one two", 0, 0, false},
        {"one two", 0, "[C-R]", "one two", 4, 4, true},
        {"ab\rcd", 5, "[H]", "ab\rcd", 3, 3, false},
        {"ab\rcd", 0, "[E]", "ab\rcd", 2, 2, true},  // before the CR
        {"ab\rcd", 5, "[U]", "ab\rcd", 2, 2, false},
        {"abc", 0, "[CR]", "\rabc", 1, 1, false},
        {"abc", 3, "[TAB]x", "abc\tx", 5, 5, false},
        {"abc", 1, "[^B]", "abc", 1, 1, false},   // other control characters are not typed
        {"abc", 3, "[Q]l", "abc", 3, 3, false},   // a diagnostic command, not typed
        {"abc", 3, "[Q]x", "abcx", 4, 4, false},  // not a command: typed
        {"abc", 3, "[S-H]", "abc", 3, 0, false},
    };
    for (const auto& c : cases) {
        CStyledEditor e(measurer, kFonts);
        e.SetBounds(0, 0, 54, 200);
        e.InsertText(c.text, std::int32_t(std::strlen(c.text)));
        e.SetSelection(c.caret, c.caret);
        Keys(e, c.keys);
        std::string where = std::string(c.text) + " " + c.keys;
        EXPECT_EQ(e.Text(), c.result) << where;
        EXPECT_EQ(e.Anchor(), c.anchor) << where;
        EXPECT_EQ(e.Caret(), c.caretAfter) << where;
        EXPECT_EQ(e.CaretLineEnd(), c.lineEnd) << where;
    }
}

// The three editing keys must change neither text nor caret, so the caret ends at 2 from the Right
// key alone.
TEST_F(EditorTest, ReadOnlyEditorMovesButDoesNotChange) {
    Load("abc");
    ed.SetEditable(false);
    ed.SetSelection(1, 1);
    Keys(ed, "x[BS][DEL][R]");
    EXPECT_EQ(ed.Text(), "abc");
    EXPECT_EQ(ed.Caret(), 2);
}

TEST_F(EditorTest, QueuedCharactersTypeInBatchesOf255) {
    for (int i = 0; i < 299; ++i) queue.chars.push_back(std::uint8_t('a' + i % 26));
    ed.DoKey('#', 0, false, false);
    // The key's own character and 254 from the queue make the batch, leaving 299 - 254 = 45. The
    // second call takes one of those as its key and the other 44 from the queue, giving 255 + 45 =
    // 300.
    EXPECT_EQ(ed.Store().nText(), 255);
    EXPECT_EQ(queue.chars.size(), 45u);
    std::uint8_t c = queue.chars.front();
    queue.chars.pop_front();
    ed.DoKey(c, 0, false, false);  // the window delivers the next character message
    EXPECT_EQ(ed.Store().nText(), 300);
    EXPECT_TRUE(queue.chars.empty());
    // Both batches went in at the same place: one typing record.
    ASSERT_TRUE(ed.UndoTextAction());
    EXPECT_EQ(ed.Text(), "");
    EXPECT_FALSE(ed.CanUndo());
}

// No queue is set here, so each key is a batch of its own. Left and Right end the typing record
// even though the caret comes back to the same offset, and so does a Backspace, while a CR is part
// of the typing.
TEST_F(EditorTest, TypingBatchesMergeUnlessTheCaretMoved) {
    struct Case {
        const char* keys;
        const char* afterOneUndo;
    } cases[] = {
        {"abc" "def", ""},
        {"abc[L][R]def", "abc"},
        {"abc[BS]def", "ab"},
        {"ab[CR]cd", ""},
    };
    for (const auto& c : cases) {
        CStyledEditor e(measurer, kFonts);
        Keys(e, c.keys);
        ASSERT_TRUE(e.UndoTextAction()) << c.keys;
        EXPECT_EQ(e.Text(), c.afterOneUndo) << c.keys;
    }
}

// The first key replaces "bcd" and the second joins the same record, so a single undo restores
// both the text and the selection from 1 to 4.
TEST_F(EditorTest, TypingOverASelectionUndoesInOneStep) {
    Load("abcdef");
    ed.SetSelection(1, 4);
    Keys(ed, "XY");
    EXPECT_EQ(ed.Text(), "aXYef");
    ASSERT_TRUE(ed.UndoTextAction());
    EXPECT_EQ(ed.Text(), "abcdef");
    EXPECT_EQ(ed.Anchor(), 1);
    EXPECT_EQ(ed.Caret(), 4);
    ASSERT_TRUE(ed.RedoTextAction());
    EXPECT_EQ(ed.Text(), "aXYef");
}

TEST_F(EditorTest, AFailedInsertionLeavesTextAndHistoryAsTheyWere) {
    Load("abcd");
    ed.SetSelection(0, 0);
    Keys(ed, "x");
    ed.SetSelection(2, 4);
    ed.SetMaxTypedText(5);
    // These wait behind the typed '1', so four characters arrive as one batch and are refused as
    // one.
    queue.chars.assign({'2', '3', '4'});
    Keys(ed, "1");  // 5 - 2 + 4 characters would pass the limit
    EXPECT_EQ(ed.Text(), "xabcd");
    EXPECT_EQ(ed.Anchor(), 2);
    EXPECT_EQ(ed.Caret(), 4);
    EXPECT_EQ(TakeAlert(), kAlertCannotInsert);
    // The next undo takes back the earlier "x", and nothing is left after it, which shows that the
    // refused batch left no record of its own.
    ASSERT_TRUE(ed.UndoTextAction());
    EXPECT_EQ(ed.Text(), "abcd");
    EXPECT_FALSE(ed.CanUndo());
}

TEST_F(EditorTest, StyleCommandsUndoAsOneStepAndPendingStyleTypes) {
    Load("plain bold");
    ed.SetSelection(6, 10);
    ASSERT_TRUE(ed.DoCommand(EditCommand::kFace, kFaceBold));
    ASSERT_TRUE(ed.DoCommand(EditCommand::kSize, 14));
    EXPECT_EQ(Marked(), "plain <b:bold>");
    EXPECT_EQ(ed.Store().StyleAt(7).Size, 14);
    // Face and size were separate commands and so are separate steps: the first undo takes back
    // only the size. The marked text shows faces alone, which is why the size is read from the
    // store.
    ASSERT_TRUE(ed.UndoTextAction());
    EXPECT_EQ(ed.Store().StyleAt(7).Size, 10);
    EXPECT_EQ(Marked(), "plain <b:bold>");
    ASSERT_TRUE(ed.UndoTextAction());
    EXPECT_EQ(Marked(), "plain bold");
    ASSERT_TRUE(ed.RedoTextAction());
    EXPECT_EQ(Marked(), "plain <b:bold>");
    // No selection: the style waits for the next typed text.
    ed.SetSelection(5, 5);
    ASSERT_TRUE(ed.DoCommand(EditCommand::kFace, kFaceItalic));
    Keys(ed, "i");
    // Only the colour is pending this time. The italic of "r" comes from the "i" before the caret,
    // so a waiting command adds to the style typing would take and does not replace it. Red is the
    // low byte of the colour value, and "r" stands at offset 6.
    ASSERT_TRUE(ed.DoCommand(EditCommand::kColour, 0x0000FF));
    Keys(ed, "r");
    EXPECT_EQ(Marked(), "plain<i:i><i:r> <b:bold>");  // r is red
    EXPECT_EQ(ed.Store().StyleAt(6).r, 255);
}

TEST_F(EditorTest, TheFaceLookSetsBoldItalicAndUnderlineAsGivenAndKeepsTheQuotation) {
    Load("abcd");
    ed.SetSelection(0, 2);
    ASSERT_TRUE(ed.DoCommand(EditCommand::kFace, kFaceBold | kFaceQuoted));
    ed.SetSelection(0, 4);  // a bold quoted half and a plain half
    // The rows run on the same text one after another, so each look is applied over the previous
    // result. Bold from the setup must vanish under the italic look, while the quoted bit stays on
    // the first half and never appears on the second.
    struct Case {
        std::int32_t look;
        std::uint16_t first, second;  // the faces of a and c afterwards
    } cases[] = {
        {kFaceItalic, kFaceItalic | kFaceQuoted, kFaceItalic},
        {kFaceBold | kFaceUnderline, kFaceBold | kFaceUnderline | kFaceQuoted, kFaceBold | kFaceUnderline},
        {0, kFaceQuoted, 0},  // Plain
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ed.DoCommand(EditCommand::kFaceLook, c.look));
        EXPECT_EQ(ed.Store().StyleAt(0).Face, c.first) << c.look;
        EXPECT_EQ(ed.Store().StyleAt(2).Face, c.second) << c.look;
    }
}

TEST_F(EditorTest, TypedTextTakesTheStyleBeforeTheCaretUnlessLeftCameFirst) {
    Load("ab");
    ed.SetSelection(1, 2);
    ed.DoCommand(EditCommand::kFace, kFaceBold);
    ed.SetSelection(1, 1);  // between plain a and bold b
    Keys(ed, "x");
    EXPECT_EQ(Marked(), "ax<b:b>");
    // Right and Left bring the caret back to offset 2, where "x" took the plain style before. Now
    // "y" takes the bold of the character after the caret.
    Keys(ed, "[R][L]y");  // after Left: the run that starts at the caret
    EXPECT_EQ(Marked(), "ax<b:yb>");
}

TEST_F(EditorTest, CutCopyPasteThroughTheScraps) {
    Load("one two");
    ed.SetSelection(4, 7);
    ed.DoCommand(EditCommand::kFace, kFaceBold);
    ASSERT_TRUE(ed.DoCommand(EditCommand::kCut));
    EXPECT_EQ(ed.Text(), "one ");
    for (std::uint32_t kind : {kScrapPlain, kScrapStyled, kScrapRtf}) EXPECT_TRUE(clipboard.scraps_.count(kind));
    StyledSpan fromRtf;
    ASSERT_TRUE(RtfToSpan(clipboard.scraps_[kScrapRtf], fromRtf, kFonts));
    EXPECT_EQ(test::Marked(fromRtf), "<b:two>");
    ed.SetSelection(0, 0);
    ASSERT_TRUE(ed.DoCommand(EditCommand::kPaste));
    EXPECT_EQ(Marked(), "<b:two>one ");
    ASSERT_TRUE(ed.UndoTextAction());
    EXPECT_EQ(ed.Text(), "one ");
    // RTF only, then plain only: plain text takes the style at the caret.
    clipboard.scraps_.erase(kScrapStyled);
    ed.SetSelection(4, 4);
    ASSERT_TRUE(ed.DoCommand(EditCommand::kPaste));
    EXPECT_EQ(Marked(), "one <b:two>");
    clipboard.scraps_ = {{kScrapPlain, "!"}};
    ASSERT_TRUE(ed.DoCommand(EditCommand::kPaste));
    EXPECT_EQ(Marked(), "one <b:two!>");
    // A styled scrap that cannot be read makes the paste fail and leaves the text as it was.
    clipboard.scraps_ = {{kScrapStyled, "broken"}};
    EXPECT_FALSE(ed.DoCommand(EditCommand::kPaste));
    EXPECT_EQ(Marked(), "one <b:two!>");
}

TEST_F(EditorTest, MenuUpdate) {
    EXPECT_FALSE(ed.CommandEnabled(EditCommand::kUndo));
    EXPECT_FALSE(ed.CommandEnabled(EditCommand::kCut));
    EXPECT_FALSE(ed.CommandEnabled(EditCommand::kPaste));
    // Shift+Left selects the "c", which is what enables Cut and Copy. Undo is enabled by the
    // typing.
    Keys(ed, "abc[S-L]");
    EXPECT_TRUE(ed.CommandEnabled(EditCommand::kUndo));
    EXPECT_TRUE(ed.CommandEnabled(EditCommand::kCut));
    EXPECT_TRUE(ed.CommandEnabled(EditCommand::kCopy));
    ed.DoCommand(EditCommand::kCopy);
    EXPECT_TRUE(ed.CommandEnabled(EditCommand::kPaste));
    ed.SetEditable(false);
    EXPECT_FALSE(ed.CommandEnabled(EditCommand::kCut));
    EXPECT_FALSE(ed.CommandEnabled(EditCommand::kPaste));
    EXPECT_FALSE(ed.CommandEnabled(EditCommand::kFace));
    EXPECT_TRUE(ed.CommandEnabled(EditCommand::kCopy));
}

// An item is checked when the whole selection has it. From 4 to 10 the range takes in the plain
// "n" and the blank, so bold is off, but size 10 and font 1 are shared and stay on. With several
// face bits asked for, each must be present.
TEST_F(EditorTest, MenuChecksFollowTheSelection) {
    Load("plain bold");
    ed.SetSelection(6, 10);
    ed.DoCommand(EditCommand::kFace, kFaceBold | kFaceItalic);
    struct Case {
        std::int32_t a, b;
        EditCommand command;
        std::int32_t arg;
        bool checked;
    } cases[] = {
        {6, 10, EditCommand::kFace, kFaceBold, true},
        {6, 10, EditCommand::kFace, kFaceBold | kFaceItalic, true},
        {6, 10, EditCommand::kFace, kFaceUnderline, false},
        {4, 10, EditCommand::kFace, kFaceBold, false},  // the selection is partly plain
        {4, 10, EditCommand::kSize, 10, true},
        {4, 10, EditCommand::kFont, 1, true},
        {4, 10, EditCommand::kFont, 3, false},
        {8, 8, EditCommand::kFace, kFaceItalic, true},  // empty: the style typing takes
        {2, 2, EditCommand::kFace, kFaceItalic, false},
        {2, 2, EditCommand::kColour, 0, true},
    };
    for (const auto& c : cases) {
        ed.SetSelection(c.a, c.b);
        EXPECT_EQ(ed.CommandChecked(c.command, c.arg), c.checked) << c.a << "-" << c.b << " " << c.arg;
    }
}

// A click goes to the nearest character boundary. 12 units into the text is 2.4 characters and
// gives 2; 13 units is 2.6 and gives column 3, which on the second line, starting at 6, is offset
// 9. A y of 27 falls on the third line, so 3 units in rounds to column 1 and offset 13.
TEST_F(EditorTest, MouseSelection) {
    Load("hello world again");  // lines at y 0, 12, 24; characters 5 units from x 4
    ed.MouseDown(4 + 12, 3, false, 1);
    EXPECT_EQ(ed.Caret(), 2);
    EXPECT_EQ(ed.Anchor(), 2);
    ed.MouseDrag(4 + 13, 15);
    EXPECT_EQ(ed.Anchor(), 2);
    EXPECT_EQ(ed.Caret(), 9);
    ed.MouseDown(4 + 3, 27, true, 1);  // shift-click extends from the anchor
    EXPECT_EQ(ed.Anchor(), 2);
    EXPECT_EQ(ed.Caret(), 13);
    ed.MouseDown(4 + 8, 15, false, 2);  // double-click a word takes its space too
    EXPECT_EQ(ed.Anchor(), 6);
    EXPECT_EQ(ed.Caret(), 12);
    ed.MouseDown(200, 190, false, 1);  // below the text: its end
    EXPECT_EQ(ed.Caret(), 17);
}

// An apostrophe inside a word belongs to it, but the one at the end of "a'" is dropped. Digits
// alone are no word, while "x2y" is one.
TEST_F(EditorTest, SpellingScannerWords) {
    Load("don't 123 a' x2y end");
    ed.SpellBegin();
    std::vector<std::string> words;
    std::string w;
    std::int32_t start = 0;
    while (ed.SpellNextWord(w, start)) words.push_back(w + "@" + std::to_string(start));
    EXPECT_EQ(words, (std::vector<std::string>{"don't@0", "a@10", "x2y@13", "end@17"}));
    // Replacing a word keeps the scan going after it.
    ed.SpellBegin();
    ASSERT_TRUE(ed.SpellNextWord(w, start));
    ed.SpellReplaceWord("do not", true);
    EXPECT_EQ(ed.Anchor(), 0);
    EXPECT_EQ(ed.Caret(), 6);
    // The scan goes on behind the replacement, so neither "do" nor "not" is reported although the
    // text grew by one character.
    ASSERT_TRUE(ed.SpellNextWord(w, start));
    EXPECT_EQ(w, "a");
    ed.SpellEnd();
    EXPECT_EQ(ed.Text(), "do not 123 a' x2y end");
    EXPECT_FALSE(ed.TypedSinceCheck());
}

TEST_F(EditorTest, DiagnosticDumps) {
    Load("ab\tc\r");
    // The first two Ctrl+Q print the help line; after that each Ctrl+Q and letter prints one dump.
    Keys(ed, "[Q][Q][Q]s[Q]r[Q]l");
    // The single style counts two references, one from its run and one that style 0 has in
    // addition. RunRec[1] is the end mark at the text's length. The final CR opens an empty second
    // line at offset 5. Line boxes read top, left, bottom, right: lines are 12 high and run from
    // the margin at 4 to the width of 54.
    EXPECT_EQ(gConsole,
              "Dump l)ines s)tyles r)uns. d)specials w)rap all o)ffscreen i)ncremental recalc\n"
              "There are 1 styles\n"
              "Style[0] Font=1 Face=0 Size=10 r=0 g=0 b=0 RefCount=2\n"
              "There are 1 runs\n"
              "RunRec[0] StartCh=0 StyleIdx=0 Run[5]'ab<tab>c<CR><EOT>'\n"
              "RunRec[1] StartCh=5 StyleIdx=0 \n"
              "There are 2 lines\n"
              "Line[0] Offs:0 asc:10 TLBR:0 4 12 54;Run[5]'ab<tab>c<CR><EOT>'\n"
              "Line[1] Offs:5 asc:10 TLBR:12 4 24 54;\n");
}

}  // namespace
}  // namespace tw::styled

namespace tw::styled {
namespace {

// A spelling user interface that checks every word at once and replaces "teh".
struct FakeSpelling : SpellingService {
    std::vector<std::string> seen;
    std::vector<std::int32_t> finished;
    bool Available() const override { return true; }
    void CheckSpelling(CStyledEditor& ed) override {
        ed.SpellBegin();
        std::string w;
        std::int32_t at = 0;
        // The scan runs to its end inside this one call, with replacements made on the way, so the
        // check is complete when CheckSpelling returns.
        while (ed.SpellNextWord(w, at)) {
            seen.push_back(w);
            if (w == "teh") ed.SpellReplaceWord("the", false);
        }
        ed.SpellEnd();
    }
    // Records the argument given to StartAutoCheck, so a test can see that it comes back unchanged
    // and how often.
    void AutoCheckFinished(CStyledEditor&, std::int32_t argument) override { finished.push_back(argument); }
};

TEST_F(EditorTest, AutomaticCheckRunsAfterTypingOnly) {
    FakeSpelling spelling;
    ed.SetSpelling(&spelling);
    EXPECT_FALSE(ed.StartAutoCheck(7));  // nothing typed yet
    Keys(ed, "teh cat");
    ASSERT_TRUE(ed.StartAutoCheck(7));
    EXPECT_EQ(ed.Text(), "the cat");
    EXPECT_EQ(spelling.seen, (std::vector<std::string>{"teh", "cat"}));
    EXPECT_EQ(spelling.finished, (std::vector<std::int32_t>{7}));
    EXPECT_FALSE(ed.TypedSinceCheck());
    // The finished check cleared the typed mark, and the replacement did not set it again, so a
    // second check has no reason to start.
    EXPECT_FALSE(ed.StartAutoCheck(8));
    ASSERT_TRUE(ed.UndoTextAction());  // the replacement undoes as one step
    EXPECT_EQ(ed.Text(), "teh cat");
}

}  // namespace
}  // namespace tw::styled
