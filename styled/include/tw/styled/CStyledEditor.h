// The styled text editor's logic, driven by plain calls: keys, characters,
// mouse at a point, commands. It owns the store, the line layout and the undo
// chain, keeps the selection, and draws into the current drawing port. The
// pane that feeds it events and shows it is built on top of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tw/Types.h"
#include "tw/framework/CUndoer.h"
#include "tw/styled/CLineLayout.h"
#include "tw/styled/CStyledText.h"
#include "tw/styled/CharQueue.h"
#include "tw/styled/FontList.h"
#include "tw/styled/SpellingService.h"
#include "tw/styled/StyledSpan.h"
#include "tw/styled/TextClipboard.h"
#include "tw/styled/TextMeasurer.h"

namespace tw::platform::gfx {
class DeviceContext;
}

namespace tw::styled {

// Virtual-key codes the key handler takes.
enum VirtualKey : std::uint8_t {
    kVkBack = 8,
    kVkTab = 9,
    kVkReturn = 13,
    kVkPageUp = 33,
    kVkPageDown = 34,
    kVkEnd = 35,
    kVkHome = 36,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
    kVkDelete = 46,
};

// Editor commands.
// kFace toggles the face bits given; kFaceLook sets bold, italic, underline and outline as given.
enum class EditCommand { kUndo, kRedo, kCut, kCopy, kPaste, kClear, kSelectAll, kFont, kSize, kFace, kColour, kFaceLook };

// The alert queued when typed text cannot be inserted.
inline constexpr Result kAlertCannotInsert = 6128;
// The typing limit.
inline constexpr std::int32_t kMaxTypedText = 0x7FFFFFC0;

using tw::framework::CAction;
using tw::framework::CUndoer;
using tw::framework::kActionClear;
using tw::framework::kActionCut;
using tw::framework::kActionDragDrop;
using tw::framework::kActionPaste;
using tw::framework::kActionReplace;
using tw::framework::kActionStyleChange;
using tw::framework::kActionTyping;

// The editor keeps its changes on the framework's undo chain (the undoer is its base): every change
// is one action; a change made of two (a replaced selection and the typing after it) is one group.
class CStyledEditor : public CUndoer, private StoreObserver {
public:
    explicit CStyledEditor(TextMeasurer& measurer, const FontList& fonts = SystemFontList());
    ~CStyledEditor() override;

    // The pane's rectangle (pane coordinates); the text area is inset by the left margin.
    void SetBounds(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void SetEditable(bool editable) { editable_ = editable ? 1 : 0; }
    bool IsEditable() const { return editable_ != 0; }
    bool IsModified() const { return modified_; }
    void ClearModified() { modified_ = false; }
    void SetCharQueue(CharQueue* queue) { queue_ = queue; }
    void SetClipboard(TextClipboard* clipboard) { clipboard_ = clipboard; }
    void SetSpelling(SpellingService* spelling) { spelling_ = spelling; }
    void SetActive(bool active) { active_ = active; }
    // Whether the pane draws the editor through a bitmap it keeps (Ctrl+Q, o switches it).
    bool Offscreen() const { return offscreen_ != 0; }
    void SetOffscreen(bool on) { offscreen_ = std::int16_t(on ? 1 : 0); }
    // The double-byte setting and break tables the layout and the caret follow (null: single-byte text).
    // The process's tables (the framework's LineBreaks()) are taken at construction.
    void SetLineBreaks(const tw::framework::CLineBreaks* breaks);
    // The most characters typing may make the text hold.
    void SetMaxTypedText(std::int32_t n) { maxTyped_ = n; }

    CStyledText& Store() { return store_; }
    const CStyledText& Store() const { return store_; }
    CLineLayout& Layout() { return layout_; }

    // ---- keys and mouse ----
    // Handles one key (character and virtual-key code, modifiers at the time); false when the key
    // goes on to the base handler (Page Up, Page Down, character 0).
    bool DoKey(std::uint8_t ch, std::uint8_t vk, bool shift, bool ctrl);
    // A button press at a point (pane coordinates); clicks 2 selects a word.
    void MouseDown(std::int32_t x, std::int32_t y, bool shift, int clicks);
    // The mouse moved with the button down.
    void MouseDrag(std::int32_t x, std::int32_t y);

    // ---- commands ----
    // Performs a command (arg: font number, size, face bits or colour 0x00BBGGRR); false when not enabled.
    bool DoCommand(EditCommand command, std::int32_t arg = 0);
    // Whether the command can be chosen now (menu update).
    bool CommandEnabled(EditCommand command) const;
    // Whether a font, size, face or colour menu item shows a check: every character of the
    // selection (or the typing style when it is empty) has font arg, size arg, all face bits of arg
    // or colour arg (0x00BBGGRR). False for other commands.
    bool CommandChecked(EditCommand command, std::int32_t arg) const;
    // The style the next typed text takes at the caret.
    StyleRec TypingStyle() const;

    // ---- selection and text ----
    std::int32_t Anchor() const { return anchor_; }
    std::int32_t Caret() const { return caret_; }
    bool AnchorLineEnd() const { return anchorLineEnd_; }
    bool CaretLineEnd() const { return caretLineEnd_; }
    // Sets anchor and caret (clamped to the text, never inside a double-byte character), line-end flags cleared.
    void SetSelection(std::int32_t anchor, std::int32_t caret);
    // The smaller and larger selection ends.
    void GetOrderedSelection(std::int32_t& start, std::int32_t& end) const;
    void SelectAll() { SetSelection(0, store_.nText()); }
    // Inserts text at the end of the text (for callers building a body); nothing for len 0; false when refused.
    bool InsertText(const char* text, std::int32_t len);
    // Copies at most len characters from offset; the count, 0 for a bad offset or length.
    std::int32_t CopyOut(std::int32_t offset, char* buffer, std::int32_t len) const;
    bool IsParagraphEnd(std::int32_t offset) const;
    // Finds text from the start (or the caret with bit 0 of options), selecting a hit; 1 on a hit, else 0.
    int FindText(const std::string& what, int options);
    // Deletes a non-empty selection as an undoable clear; false when nothing was deleted.
    bool ClearSelection();
    // Deletes a non-empty selection as an undoable delete, the caret at its start.
    bool DeleteSelectionLeft();
    std::string Text() const { return store_.Substring(0, store_.nText()); }

    // ---- undo ----
    // Undoes the last group of actions; false when there is nothing to undo.
    bool UndoTextAction();
    // Redoes the next group; false when there is nothing to redo.
    bool RedoTextAction();
    void UndoAction(std::int32_t kind, CAction* action) override;
    void RedoAction(std::int32_t kind, CAction* action) override;

    // ---- drag and drop ----
    // The offset nearest to a point (pane coordinates).
    std::int32_t OffsetAtPoint(std::int32_t x, std::int32_t y);
    // Inserts span at `at` as one drag-and-drop step and selects it. A move inside this text first takes
    // [moveStart, moveEnd) away in the same step (moveStart < 0: a copy); a drop inside the moved text is
    // refused. False when refused or the text cannot take it (then nothing changed).
    bool DropSpan(std::int32_t at, const StyledSpan& span, std::int32_t moveStart, std::int32_t moveEnd);
    // Deletes [start, end) as a drag-and-drop step (its text went to another place); false when nothing went.
    bool DeleteDragged(std::int32_t start, std::int32_t end) { return DeleteRange(kActionDragDrop, start, end); }
    // Where a drag would drop, drawn as a second caret; -1 for none.
    void SetDropCaret(std::int32_t offset) { dropCaret_ = offset; }
    std::int32_t DropCaret() const { return dropCaret_; }

    // ---- layout and drawing ----
    // Finishes any pending layout; 0 or the handle error.
    Result FinishLayout();
    // The caret's rectangle (pane coordinates, after scrolling).
    void CaretRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom);
    // The caret's line across the pane: its top and bottom (clamped to the pane), from the line's
    // left edge less the margin to its right edge.
    void SelectionRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom);
    // Scrolls so that the caret's line is in view.
    void ScrollToCaret();
    std::int32_t ScrollTop() const { return scrollTop_; }
    // Draws the visible lines and the selection (or the caret) into dc.
    void Draw(tw::platform::gfx::DeviceContext& dc);
    // For paper: draws (into dc, unless null) the whole lines that begin at or below `top` and
    // end by `bottom`, each at its place in the text (the first line's top is 0), in their styles
    // and without the selection. Answers where the page's last line ends; *done tells whether
    // that was the last line of the text.
    std::int32_t PrintLines(tw::platform::gfx::DeviceContext* dc, std::int32_t top, std::int32_t bottom, bool* done);

    // ---- spelling slots ----
    void SpellBegin();
    // The next word to check into word (at most 63 characters), its start in start; false at the end.
    bool SpellNextWord(std::string& word, std::int32_t& start);
    void SpellSelectWord();
    // Replaces the current word by text, selecting it when select is set.
    void SpellReplaceWord(const std::string& text, bool select);
    void SpellEnd();
    void CheckSpelling();
    void SpellCheckIfPending();
    // Starts an automatic check when spelling is available, text was typed, none runs and the
    // editor is editable; true when it started. `argument` goes back when the check ends.
    bool StartAutoCheck(std::int32_t argument);
    bool TypedSinceCheck() const { return typedSinceCheck_ != 0; }
    void SetAutoSpelling(bool on) { autoSpelling_ = on; }
    // Word characters of the spelling scanner.
    static bool IsWordChar(std::uint8_t c);

    // ---- diagnostics ----
    void DumpLines();
    void DumpStyles();
    void DumpRuns();

private:
    class TextAction;
    void TextInserted(std::int32_t at, std::int32_t len, bool inBatch) override;
    void TextDeleted(std::int32_t at, std::int32_t len, bool inBatch) override;
    void StyleChanged(std::int32_t start, std::int32_t end, bool inBatch) override;

    void Relayout(std::int32_t budget);
    void MoveCaret(std::int32_t offset, bool lineEnd, bool shift);
    void TypeBatch(std::uint8_t first);
    bool InsertTyped(const std::string& text);
    // Replaces [at, at + n) by span; false when the text could not take it (then unchanged).
    bool Replace(std::int32_t at, std::int32_t n, const StyledSpan& span);
    void RecordReplace(std::int32_t kind, std::int32_t at, const StyledSpan& removed, const StyledSpan& inserted,
                       int boundary);
    bool DeleteRange(std::int32_t kind, std::int32_t start, std::int32_t end);
    void ApplyStyle(const StyleRec& style, int mask);
    bool Paste();
    void CopySelection();
    void DumpText(std::int32_t start, std::int32_t end);
    std::int32_t PrevWordStart(std::int32_t offset) const;
    std::int32_t NextWordStart(std::int32_t offset) const;
    void SelectWordAt(std::int32_t offset);
    void DrawSelection();
    // One line's runs into dc, its top at `top`; on paper the runs are measured there.
    void DrawLine(tw::platform::gfx::DeviceContext& dc, std::int32_t i, std::int32_t top, bool paper);

    CStyledText store_;
    TextMeasurer& measurer_;
    CLineLayout layout_;
    const FontList& fonts_;
    CharQueue* queue_ = nullptr;
    TextClipboard* clipboard_ = nullptr;
    SpellingService* spelling_ = nullptr;

    std::int32_t paneLeft_ = 0, paneTop_ = 0, paneRight_ = 400, paneBottom_ = 300;
    std::int16_t leftMargin_ = 4;
    std::int32_t scrollTop_ = 0;
    int editable_ = 1;
    bool modified_ = true;
    bool active_ = true;
    std::int32_t anchor_ = 0, caret_ = 0;
    bool anchorLineEnd_ = false, caretLineEnd_ = false;
    std::int16_t rememberedH_ = 0;
    bool verticalRun_ = false;   // the last key was Up or Down
    int verticalMove_ = 0;       // set by Left: the next typing batch does not merge
    int caretMoved_ = 0;         // set by movement and deletion keys
    StyleRec pendingStyle_;
    std::int16_t pendingInForce_ = 0;
    std::int32_t maxTyped_ = kMaxTypedText;
    int keyPrefix_ = 0;
    int showSpecials_ = 0;
    std::int16_t offscreen_ = 0;
    int incremental_ = 0;
    std::int32_t dragAnchor_ = 0;
    std::int32_t dropCaret_ = -1;

    std::int32_t spellStart_ = 0, spellEnd_ = 0, spellWordStart_ = 0, spellWordEnd_ = 0, spellWordLen_ = 0;
    int spellWasSelection_ = 0;
    int typedSinceCheck_ = 0;
    int autoCheckRunning_ = 0;
    std::int32_t autoCheckArgument_ = 0;
    bool autoSpelling_ = false;
};

}  // namespace tw::styled
