/*
 * Turns keys, mouse events, menu commands, drops and spelling corrections into changes of one
 * styled text, and draws or prints the result. Edits go to the store, whose callbacks shift the
 * selection and mark the layout as changed; the editing method then lays the lines out again and
 * files an undo record holding the removed and inserted spans. Layout may be left partly done
 * after typing, so code that maps between offsets, lines and points first calls FinishLayout.
 * Selection ends are byte offsets, each with a flag saying on which side of a line wrap it is
 * shown. Records are grouped into undo steps by their boundary value.
 */
#include "tw/styled/CStyledEditor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tw/foundation/Messages.h"
#include "tw/foundation/Services.h"
#include "tw/framework/CLineBreaks.h"
#include "tw/framework/Grfx.h"
#include "tw/styled/CharSteps.h"
#include "tw/styled/Diagnostics.h"

namespace tw::styled {

namespace Grfx = tw::framework::Grfx;
namespace gfx = tw::platform::gfx;
using tw::framework::gDC;

// One undoable change of the text: at `at`, `removed` was replaced by `inserted`.
class CStyledEditor::TextAction : public CAction {
public:
    TextAction(std::int32_t kind, CAction* prev, CUndoer* owner) : CAction(kind, prev, owner) {}
    // Byte offset of the change, valid for the text as it stands when this record is undone or
    // redone. Undo and redo put spans back by offset, so records must be replayed strictly in
    // order.
    std::int32_t at = 0;
    StyledSpan removed;
    StyledSpan inserted;
    bool open = false;  // a typing record that later batches may extend
};

CStyledEditor::CStyledEditor(TextMeasurer& measurer, const FontList& fonts)
    : measurer_(measurer), layout_(store_, measurer), fonts_(fonts) {
    // From here on the store reports edits back to this object, and those callbacks keep the
    // layout and selection in step with the text. SetBounds comes last because it runs the first
    // layout, which needs the line breaks in place.
    store_.SetObserver(this);
    layout_.SetLineBreaks(tw::framework::LineBreaks());
    pendingStyle_ = store_.Styles() ? store_.Styles()[0] : StyleRec{};
    SetBounds(0, 0, 400, 300);
}

// Detaching the store keeps it from calling an editor that is already being torn down while the
// members are destroyed.
CStyledEditor::~CStyledEditor() { store_.SetObserver(nullptr); }

// The selection is set again so that both ends are snapped to whole characters by what the layout
// now answers for DoubleByte.
void CStyledEditor::SetLineBreaks(const tw::framework::CLineBreaks* breaks) {
    layout_.SetLineBreaks(breaks);
    SetSelection(anchor_, caret_);
    Relayout(kFullBudget);
}

// Only the horizontal bounds reach the layout. Line tops and bottoms count from the start of the
// text and become pane coordinates as paneTop_ + top - scrollTop_, so a vertical change needs no
// new line breaks.
void CStyledEditor::SetBounds(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    paneLeft_ = left;
    paneTop_ = top;
    paneRight_ = right;
    paneBottom_ = bottom;
    layout_.SetTextArea(left + leftMargin_, right);
    Relayout(kFullBudget);
}

// ---- store notifications ----

void CStyledEditor::TextInserted(std::int32_t at, std::int32_t len, bool) {
    // An end that sits exactly at the insertion moves behind the new text: with the caret at 5,
    // three bytes inserted at 5 leave it at 8. InsertTyped relies on this to advance the caret.
    layout_.TextInserted(at, len);
    if (anchor_ >= at) anchor_ += len;
    if (caret_ >= at) caret_ += len;
    modified_ = true;
}

void CStyledEditor::TextDeleted(std::int32_t at, std::int32_t len, bool) {
    layout_.TextDeleted(at, len);
    // Ends behind the deleted range move back by its length, and ends inside it fall to its start.
    // With at 4 and len 3, offset 10 becomes 7, offsets 5 and 7 become 4, and 2 stays.
    auto fix = [&](std::int32_t v) { return v > at + len ? v - len : std::min(v, at); };
    anchor_ = fix(anchor_);
    caret_ = fix(caret_);
    modified_ = true;
}

// This just marks the range; the method that changed the style calls Relayout once it is done.
void CStyledEditor::StyleChanged(std::int32_t start, std::int32_t end, bool) {
    layout_.WidenChangedRange(start, end);
    modified_ = true;
}

// While a styled insertion is under way the store is between two states, so the request is dropped
// here and the layout waits for a later call.
void CStyledEditor::Relayout(std::int32_t budget) {
    if (!store_.InStyledInsertion()) layout_.RecalcLines(budget);
}

// Repeats the layout until nothing is pending. A nonzero result ends the loop early and is handed
// back, with lines possibly still undone.
Result CStyledEditor::FinishLayout() {
    Result rc = 0;
    while (!rc && layout_.Pending()) rc = layout_.RecalcLines(kFullBudget);
    return rc;
}

// ---- selection ----

void CStyledEditor::SetSelection(std::int32_t anchor, std::int32_t caret) {
    // The order of the two ends is kept, so the anchor may lie behind the caret;
    // GetOrderedSelection sorts them for callers that need a range. Clearing both flags places an
    // offset at a line wrap on the later line.
    const bool dbcs = layout_.DoubleByte();
    anchor_ = SnapToChar(store_.Text(), store_.nText(), anchor, dbcs);
    caret_ = SnapToChar(store_.Text(), store_.nText(), caret, dbcs);
    anchorLineEnd_ = caretLineEnd_ = false;
}

void CStyledEditor::GetOrderedSelection(std::int32_t& start, std::int32_t& end) const {
    start = std::min(anchor_, caret_);
    end = std::max(anchor_, caret_);
}

// An offset at a line wrap has two places on screen, and lineEnd picks the end of the earlier
// line. Without shift the anchor follows and the selection collapses. Setting caretMoved_ makes
// the next typed text start a new undo record.
void CStyledEditor::MoveCaret(std::int32_t offset, bool lineEnd, bool shift) {
    caret_ = SnapToChar(store_.Text(), store_.nText(), offset, layout_.DoubleByte());
    caretLineEnd_ = lineEnd;
    if (!shift) {
        anchor_ = caret_;
        anchorLineEnd_ = lineEnd;
    }
    caretMoved_ = 1;
}

// Works on single byte codes and knows nothing of double-byte characters; SpellNextWord rules
// those out before asking. The apostrophe, 39, counts as part of a word, while 215 and 247 fall
// between the ranges and do not.
bool CStyledEditor::IsWordChar(std::uint8_t c) {
    return c == 39 || (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c == 138 ||
           c == 140 || c == 146 || c == 154 || c == 156 || c == 159 || (c >= 192 && c <= 214) ||
           (c >= 216 && c <= 246) || c >= 248;
}

// Steps back over separators first, then over the word before them. In "ab, cd" offset 5 gives 4,
// the start of the word it is in, and offset 4 gives 0.
std::int32_t CStyledEditor::PrevWordStart(std::int32_t o) const {
    const char* t = store_.Text();
    while (o > 0 && !IsWordChar(std::uint8_t(t[o - 1]))) --o;
    while (o > 0 && IsWordChar(std::uint8_t(t[o - 1]))) --o;
    return o;
}

// Leaves the current word, then skips what separates it from the next. In "ab, cd" offset 0 gives
// 4; with no further word the result is the text length.
std::int32_t CStyledEditor::NextWordStart(std::int32_t o) const {
    const char* t = store_.Text();
    const std::int32_t n = store_.nText();
    while (o < n && IsWordChar(std::uint8_t(t[o]))) ++o;
    while (o < n && !IsWordChar(std::uint8_t(t[o]))) ++o;
    return o;
}

// Words here are bounded by space, return or tab rather than by IsWordChar, so punctuation is
// selected along with its word. One following space is taken too: in "one two", offset 1 selects 0
// to 4.
void CStyledEditor::SelectWordAt(std::int32_t o) {
    const char* t = store_.Text();
    const std::int32_t n = store_.nText();
    auto sep = [](char c) { return c == ' ' || c == '\r' || c == '\t'; };
    std::int32_t start = o;
    while (start > 0 && !sep(t[start - 1])) --start;
    const std::int32_t next = NextCharEnd(t, n, o, layout_.DoubleByte());  // never half a character
    std::int32_t end = next;
    while (end < n && !sep(t[end])) ++end;
    if (end < n && t[end] == ' ') ++end;
    if (end <= o) end = next;
    anchor_ = start;
    caret_ = end;
    anchorLineEnd_ = false;
    // The selection may end just where a line wraps; the flag keeps the caret on the line that
    // holds the word.
    caretLineEnd_ = true;
}

// ---- keys ----

bool CStyledEditor::DoKey(std::uint8_t ch, std::uint8_t vk, bool shift, bool ctrl) {
    // Character 17 arms a diagnostic prefix, and the character after it picks a dump or a switch.
    // The prefix is dropped before the choice is looked at, so an unknown letter goes on below as
    // an ordinary key.
    if (keyPrefix_ == 17) {
        keyPrefix_ = 0;
        bool taken = true;
        switch (ch) {
        case 17:
            ConsolePrintf("Dump l)ines s)tyles r)uns. d)specials w)rap all o)ffscreen i)ncremental recalc\n");
            break;
        case 'o': offscreen_ = std::int16_t(!offscreen_); break;
        case 'd':
            showSpecials_ = !showSpecials_;
            layout_.WidenChangedRange(0, store_.nText());
            break;
        case 'i':
            incremental_ = 1;
            layout_.RecalcLines(kTypingBudget);
            break;
        case 'l': DumpLines(); break;
        case 'r': DumpRuns(); break;
        case 's': DumpStyles(); break;
        case 'w': layout_.RelayoutAll(); break;
        default: taken = false;
        }
        if (taken) return true;
    } else if (ch == 17) {
        keyPrefix_ = 17;
        return true;
    }

    // The line lookups below need a complete layout, and the last typed batch may have left some
    // of it pending.
    FinishLayout();
    // The virtual key is looked at only for control characters and 127. A printable character goes
    // to the default branch whatever its vk, so typing cannot be taken for a movement key.
    const bool keyChar = ch < 32 || ch == 127;
    std::int32_t start = 0, end = 0;
    GetOrderedSelection(start, end);
    const std::int32_t line = layout_.LineOfOffset(caret_, caretLineEnd_);
    const std::int32_t lineStart = layout_.LineStart(line);
    const char* t = store_.Text();
    const bool dbcs = layout_.DoubleByte();
    bool vertical = false;
    bool moved = true;
    switch (keyChar ? vk : 0) {
    case kVkBack:
        if (editable_) {
            // Without a selection one whole character goes, which can be two bytes in double-byte
            // text. The offsets are worked out from t before the deletion, after which that
            // pointer must not be used again.
            if (start == end && caret_ > 0) DeleteRange(kActionClear, PrevCharStart(t, store_.nText(), caret_, dbcs), caret_);
            else if (start != end) ClearSelection();
            caretMoved_ = 1;
        }
        moved = false;
        break;
    case kVkDelete:
        if (editable_) {
            if (start == end && caret_ < store_.nText()) DeleteRange(kActionClear, caret_, NextCharEnd(t, store_.nText(), caret_, dbcs));
            else if (start != end) ClearSelection();
            caretMoved_ = 1;
        }
        moved = false;
        break;
    case kVkPageUp:
    case kVkPageDown:
        // Paging is left to the caller. Returning here also skips the end of the method, so a
        // remembered column stays in force.
        return false;
    case kVkHome:
        MoveCaret(ctrl ? 0 : lineStart, false, shift);
        break;
    case kVkEnd:
        if (ctrl) {
            MoveCaret(store_.nText(), false, shift);
        } else {
            std::int32_t e = layout_.LineEnd(line);
            // The caret stops in front of the line's return, or return and line feed. A line from
            // 10 to 16 holding "abcd" and both characters gives 14. On a wrapped line nothing is
            // taken off, and the line-end flag keeps the caret on this line.
            if (e > lineStart && t[e - 1] == '\n' && e - 2 >= lineStart && t[e - 2] == '\r') e -= 2;
            else if (e > lineStart && t[e - 1] == '\r') e -= 1;
            MoveCaret(e, true, shift);
        }
        break;
    case kVkLeft: {
        std::int32_t o;
        // A plain Left with a selection only collapses it to its start; Right does the same
        // towards its end.
        if (!shift && start != end && !ctrl) o = start;
        else o = ctrl ? PrevWordStart(caret_) : PrevCharStart(t, store_.nText(), caret_, dbcs);
        bool atLineStart = caret_ == lineStart;
        bool newAtStart = layout_.LineStart(layout_.LineOfOffset(o, false)) == o;
        MoveCaret(o, atLineStart && !newAtStart, shift);
        // Set after Left, despite its name. It makes TypingStyle take the run that begins at the
        // caret instead of the one before it. With a run starting at 5, stepping from 6 to 5 and
        // typing continues that run's style.
        verticalMove_ = 1;
        break;
    }
    case kVkRight: {
        std::int32_t o;
        if (!shift && start != end && !ctrl) o = end;
        else o = ctrl ? NextWordStart(caret_) : NextCharEnd(t, store_.nText(), caret_, dbcs);
        // Reaching the end of the line, unless the text ends there too, clears the flag so that
        // the caret appears at the start of the next line. The end of the text has the flag
        // cleared just below.
        MoveCaret(o, o == layout_.LineEnd(line) && o < store_.nText() ? false : true, shift);
        if (o == store_.nText()) caretLineEnd_ = false;
        break;
    }
    case kVkUp:
    case kVkDown: {
        // The horizontal position is taken once, at the first Up or Down of a series. Later steps
        // reuse it, so passing through a short line does not pull the caret to the left for good.
        if (!verticalRun_) rememberedH_ = std::int16_t(layout_.XOfOffset(line, caret_));
        std::int32_t o = 0;
        bool le = false;
        if (vk == kVkUp) {
            // Up on the first line goes to offset 0 and remembers position 0, so a Down right
            // after it follows the left edge. Down on the last line goes to the end of the text.
            if (line == 0) rememberedH_ = 0;
            else o = layout_.OffsetAtX(line - 1, rememberedH_, le);
        } else if (line + 1 >= layout_.nLines()) {
            o = store_.nText();
        } else {
            o = layout_.OffsetAtX(line + 1, rememberedH_, le);
        }
        if (o == 0) le = false;
        MoveCaret(o, le, shift);
        vertical = true;
        break;
    }
    default:
        moved = false;
        // Tab, return and everything from 32 up is text. Character 0 is reported as not handled,
        // while other control characters are swallowed without changing the text.
        if (ch == 9 || ch == 13 || ch >= 32) {
            TypeBatch(ch);
        } else if (ch == 0) {
            return false;
        }
        break;
    }
    // Left has just set verticalMove_ and must keep it; other caret movements clear it. The column
    // memory survives only if this key was Up or Down.
    if (moved && vk != kVkLeft) verticalMove_ = 0;
    verticalRun_ = vertical;
    ScrollToCaret();
    return true;
}

// Gathers characters already waiting in the queue, so that fast typing costs one insertion and one
// layout. A character is peeked at before it is taken, which leaves control keys in the queue for
// DoKey. The batch ends at 255 bytes.
void CStyledEditor::TypeBatch(std::uint8_t first) {
    std::string batch(1, char(first));
    std::uint8_t c = 0;
    while (batch.size() < 255 && queue_ && queue_->PeekChar(c) && (c == 9 || c == 13 || c >= 32)) {
        queue_->TakeChar();
        batch += char(c);
    }
    // InsertTyped does not touch the line-end flags. After a return they are cleared so that the
    // caret shows at the start of the new line.
    if (InsertTyped(batch) && first == 13) caretLineEnd_ = anchorLineEnd_ = false;
}

// A style chosen with nothing selected wins over the text around it. Otherwise the style comes
// from the start of the selection.
StyleRec CStyledEditor::TypingStyle() const {
    if (pendingInForce_) return pendingStyle_;
    std::int32_t at = std::min(anchor_, caret_);
    if (store_.nText() == 0) return store_.RunStyle(0);
    std::int32_t i = store_.FindRunIndex(at);
    if (i >= store_.nRuns()) return store_.RunStyle(store_.nRuns() - 1);
    // At the border of two runs typing continues the earlier one. With runs at 0 and 5 and the
    // caret at 5, the run at 0 is used, unless Left brought the caret there.
    if (store_.Runs()[i].StartCh == at && at > 0 && !verticalMove_) return store_.RunStyle(i - 1);
    return store_.RunStyle(i);
}

bool CStyledEditor::InsertTyped(const std::string& text) {
    typedSinceCheck_ = 1;
    if (!editable_) return false;
    std::int32_t start = 0, end = 0;
    GetOrderedSelection(start, end);
    const std::int32_t len = std::int32_t(text.size());
    // Room first: a batch that cannot go in leaves the text and the history as they were.
    if (std::int64_t(store_.nText()) - (end - start) + len > std::min<std::int64_t>(maxTyped_, kMaxText)) {
        tw::foundation::SysBeep();
        tw::foundation::QueueAlert(kAlertCannotInsert, nullptr);
        return false;
    }
    StyleRec style = TypingStyle();
    style.RefCount = 0;
    // Copied before the deletion, because both putting the text back after a failed insertion and
    // the undo record need it.
    StyledSpan removed = CopySpan(store_, start, end);
    if (start != end) store_.DeleteTextAt(start, end - start);
    // Both ends stand at start before the insertion, and the store's callback then carries them
    // behind the new text: three bytes typed at 10 leave them at 13. Nothing further down sets the
    // caret on success.
    caret_ = anchor_ = start;
    if (store_.InsertTextWithStyle(start, text.data(), len, style) != 0) {
        if (!removed.text.empty()) InsertSpan(store_, start, removed);
        SetSelection(start, end);
        tw::foundation::SysBeep();
        tw::foundation::QueueAlert(kAlertCannotInsert, nullptr);
        Relayout(kFullBudget);
        return false;
    }
    // The cast gives null when the undo list stands at its first marker, which is no TextAction.
    auto* cur = dynamic_cast<TextAction*>(Current());
    // Typing joins the last record only if it goes on exactly where that record ends and nothing
    // moved the caret in between. A record at 10 with three bytes accepts text at 13. One undo
    // then takes back the whole stretch.
    bool merge = start == end && cur && cur->Kind() == kActionTyping && cur->open && !verticalMove_ && !caretMoved_ &&
                 cur->at + std::int32_t(cur->inserted.text.size()) == start;
    if (merge) {
        cur->inserted.Append(text.data(), len, style);
    } else {
        if (cur) cur->open = false;
        // Typing over a selection makes two records. The removal has boundary 0, which ties it to
        // the typing record after it, so both are undone in one step while later typing can still
        // extend the second.
        if (!removed.text.empty()) RecordReplace(kActionReplace, start, removed, StyledSpan{}, 0);
        StyledSpan ins;
        ins.Append(text.data(), len, style);
        RecordReplace(kActionTyping, start, StyledSpan{}, ins, 1);
        static_cast<TextAction*>(Current())->open = true;
    }
    // The pending style is used up here; the typed text now carries it, and further typing picks
    // it up from that run.
    pendingInForce_ = 0;
    verticalMove_ = 0;
    caretMoved_ = 0;
    // The typing budget keeps the work per batch small. FinishLayout does what remains as soon as
    // a position is asked for.
    Relayout(kTypingBudget);
    return true;
}

// ---- changes and undo ----

bool CStyledEditor::Replace(std::int32_t at, std::int32_t n, const StyledSpan& span) {
    // Swaps n bytes at the given offset for a span. The range must lie inside the text. It writes
    // no undo record and leaves the final selection to the caller, which is why undo and redo can
    // use it themselves.
    if (std::int64_t(store_.nText()) - n + std::int64_t(span.text.size()) > kMaxText) return false;
    StyledSpan removed = CopySpan(store_, at, at + n);
    if (n > 0 && store_.DeleteTextAt(at, n) != 0) return false;
    // The length after the deletion tells how much a failed insertion left behind. From 100 bytes
    // with 10 removed this is 90; if the text then stands at 94, four bytes are taken out before
    // the old span goes back.
    const std::int32_t before = store_.nText();
    if (!span.text.empty() && InsertSpan(store_, at, span) != 0) {
        if (store_.nText() > before) store_.DeleteTextAt(at, store_.nText() - before);
        if (!removed.text.empty()) InsertSpan(store_, at, removed);
        Relayout(kFullBudget);
        return false;
    }
    Relayout(kFullBudget);
    return true;
}

// Files a change that has already been made to the text. Boundary 1 ends an undo step, while 0
// ties the record to the one that follows. Closing the current record first keeps typing from
// extending it once something newer exists.
void CStyledEditor::RecordReplace(std::int32_t kind, std::int32_t at, const StyledSpan& removed,
                                  const StyledSpan& inserted, int boundary) {
    if (auto* cur = dynamic_cast<TextAction*>(Current())) cur->open = false;
    auto* a = new TextAction(kind, Current(), this);
    a->at = at;
    a->removed = removed;
    a->inserted = inserted;
    a->SetBoundary(boundary);
    AddAction(a);
}

bool CStyledEditor::UndoTextAction() {
    if (!CanUndo()) return false;
    Undo();  // the current action and the grouped ones before it
    // Moves the position to the last record of the step before. With boundaries 1, 0, 1 and the
    // position on the third, it passes the second and stops at the first.
    do MoveBack();
    while (Current()->Kind() != tw::framework::kActionFirst && Current()->Boundary() == 0);
    return true;
}

bool CStyledEditor::RedoTextAction() {
    if (!CanRedo()) return false;
    Redo();  // the next action and the grouped ones after it
    // The counterpart of the loop in UndoTextAction: it passes records with boundary 0 and stops
    // on the one that ends the step, or on the last record.
    do MoveForward();
    while (Current()->Boundary() == 0 && Current()->Next());
    return true;
}

// Puts the removed span back in place of the inserted one and selects it. The record is closed, so
// typing after an undo does not grow a record that no longer matches the text.
void CStyledEditor::UndoAction(std::int32_t, CAction* action) {
    auto* a = static_cast<TextAction*>(action);
    a->open = false;
    Replace(a->at, std::int32_t(a->inserted.text.size()), a->removed);
    SetSelection(a->at, a->at + std::int32_t(a->removed.text.size()));
    ScrollToCaret();
}

void CStyledEditor::RedoAction(std::int32_t, CAction* action) {
    auto* a = static_cast<TextAction*>(action);
    Replace(a->at, std::int32_t(a->removed.text.size()), a->inserted);
    std::int32_t e = a->at + std::int32_t(a->inserted.text.size());
    // A style change keeps its text selected. For the other kinds the caret goes behind the
    // inserted span, which for a deletion is empty, so it lands at the deletion itself.
    if (a->Kind() == kActionStyleChange) SetSelection(a->at, e);
    else SetSelection(e, e);
    ScrollToCaret();
}

// An empty or reversed range and a read-only text give false with no record. The record is written
// only after Replace succeeded, so history and text stay in step.
bool CStyledEditor::DeleteRange(std::int32_t kind, std::int32_t start, std::int32_t end) {
    if (!editable_ || start >= end) return false;
    StyledSpan removed = CopySpan(store_, start, end);
    if (!Replace(start, end - start, StyledSpan{})) return false;
    RecordReplace(kind, start, removed, StyledSpan{}, 1);
    SetSelection(start, start);
    return true;
}

bool CStyledEditor::ClearSelection() {
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    return DeleteRange(kActionReplace, s, e);
}

bool CStyledEditor::DeleteSelectionLeft() {
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    if (!DeleteRange(kActionClear, s, e)) return false;
    ScrollToCaret();
    return true;
}

// Appends at the end of the text without an undo record and without asking whether the text is
// editable. A selection end already standing at the end of the text moves along with it.
bool CStyledEditor::InsertText(const char* text, std::int32_t len) {
    if (!TW_STYLED_CHECK(len >= 0, "len>=0")) return false;
    if (len == 0) return true;
    const bool ok = store_.InsertTextAt(store_.nText(), text, len) == 1;
    Relayout(kFullBudget);
    return ok;
}

// Copies at most len bytes and returns how many; no terminating zero is added. An offset equal to
// the text length is refused, so an empty text gives 0.
std::int32_t CStyledEditor::CopyOut(std::int32_t offset, char* buffer, std::int32_t len) const {
    if (!TW_STYLED_CHECK(offset >= 0, "AtOffset>=0") || !TW_STYLED_CHECK(offset < store_.nText(), "AtOffset<nText") ||
        !TW_STYLED_CHECK(len >= 0, "Len>=0"))
        return 0;
    std::int32_t n = std::min(len, store_.nText() - offset);
    std::memcpy(buffer, store_.Text() + offset, n);
    return n;
}

bool CStyledEditor::IsParagraphEnd(std::int32_t offset) const {
    return offset >= 0 && offset < store_.nText() && store_.Text()[offset] == '\r';
}

// Compares bytes exactly, including case, and does not wrap around. With bit 1 of options the
// search starts at the caret, which a hit leaves behind the match: in "ab ab" repeated searches
// for "ab" find 0, then 3.
int CStyledEditor::FindText(const std::string& what, int options) {
    if (what.empty()) return 0;
    std::string_view text(store_.Text(), store_.nText());
    std::size_t from = (options & 1) ? std::size_t(caret_) : 0;
    std::size_t hit = text.find(what, from);
    if (hit == std::string_view::npos) return 0;
    SetSelection(std::int32_t(hit), std::int32_t(hit + what.size()));
    ScrollToCaret();
    return 1;
}

// ---- commands ----

void CStyledEditor::ApplyStyle(const StyleRec& style, int mask) {
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    // With nothing selected the style is kept for the next typed text. TypingStyle returns a style
    // already pending, so a font choice followed by a size choice adds up.
    if (s == e) {
        StyleRec cur = TypingStyle();
        // The last argument is the low face byte with the given bits flipped: a current face of 3
        // and a style face of 1 give 2.
        pendingStyle_ = ModifyStyle(cur, style, mask, std::uint16_t((cur.Face & 0xFF) ^ style.Face));
        pendingInForce_ = 1;
        return;
    }
    StyledSpan before = CopySpan(store_, s, e);
    store_.SetStyleRange(s, e, style, mask);
    StyledSpan after = CopySpan(store_, s, e);
    // The spans before and after are compared so that a command which changes nothing adds no undo
    // step.
    if (!(before == after)) RecordReplace(kActionStyleChange, s, before, after, 1);
    Relayout(kFullBudget);
}

void CStyledEditor::CopySelection() {
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    if (!clipboard_ || s == e) return;
    StyledSpan span = CopySpan(store_, s, e);
    // The selection is offered in three forms at once, so that a receiver which cannot read the
    // styled one can still take RTF or plain text.
    clipboard_->Put({{kScrapPlain, SpanToScrap(kScrapPlain, span, fonts_)},
                     {kScrapStyled, SpanToScrap(kScrapStyled, span, fonts_)},
                     {kScrapRtf, SpanToScrap(kScrapRtf, span, fonts_)}});
}

bool CStyledEditor::Paste() {
    if (!clipboard_ || !editable_) return false;
    StyledSpan span;
    std::string bytes;
    bool got = false;
    // The forms are tried from the richest to the plainest. One that is present but cannot be
    // converted does not end the paste; the next is tried. The typing style is passed in for the
    // conversion.
    for (std::uint32_t kind : {kScrapStyled, kScrapRtf, kScrapPlain})
        if (clipboard_->Get(kind, bytes) && ScrapToSpan(kind, bytes, TypingStyle(), span, fonts_) == 0) {
            got = true;
            break;
        }
    if (!got) return false;
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    if (std::int64_t(store_.nText()) - (e - s) + std::int64_t(span.text.size()) > maxTyped_) {
        tw::foundation::SysBeep();
        return false;
    }
    StyledSpan removed = CopySpan(store_, s, e);
    if (!Replace(s, e - s, span)) {
        tw::foundation::SysBeep();
        return false;
    }
    RecordReplace(kActionPaste, s, removed, span, 1);
    std::int32_t c = s + std::int32_t(span.text.size());
    SetSelection(c, c);
    ScrollToCaret();
    return true;
}

bool CStyledEditor::CommandEnabled(EditCommand command) const {
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    std::string bytes;
    switch (command) {
    case EditCommand::kUndo: return editable_ && CanUndo();  // a read-only text never changes
    case EditCommand::kRedo: return editable_ && CanRedo();
    case EditCommand::kCut:
    case EditCommand::kClear: return editable_ && s != e;
    case EditCommand::kCopy: return s != e && clipboard_;
    // This reads the clipboard but does not convert anything, so an enabled Paste can still fail.
    case EditCommand::kPaste:
        return editable_ && clipboard_ &&
               (clipboard_->Get(kScrapStyled, bytes) || clipboard_->Get(kScrapRtf, bytes) ||
                clipboard_->Get(kScrapPlain, bytes));
    case EditCommand::kSelectAll: return store_.nText() > 0;
    case EditCommand::kFont:
    case EditCommand::kSize:
    case EditCommand::kFace:
    case EditCommand::kFaceLook:
    case EditCommand::kColour: return editable_ != 0;
    }
    return false;
}

bool CStyledEditor::CommandChecked(EditCommand command, std::int32_t arg) const {
    auto has = [&](const StyleRec& st) {
        switch (command) {
        case EditCommand::kFont: return st.Font == arg;
        case EditCommand::kSize: return st.Size == arg;
        // All bits asked for must be set: for arg 3, face 7 matches and face 1 does not. An arg of
        // 0 is not shown as checked.
        case EditCommand::kFace: return arg != 0 && (st.Face & arg) == arg;
        // Red is in the lowest byte, then green, then blue, so 1, 2, 3 gives 197121. DoCommand
        // takes the colour apart in the same order.
        case EditCommand::kColour: return std::int32_t(st.r | (st.g << 8) | (st.b << 16)) == arg;
        default: return false;
        }
    };
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    if (s == e) return has(TypingStyle());
    const RunRec* runs = store_.Runs();
    // A selection counts as checked only if every run it touches has the attribute; the first one
    // without it settles the answer.
    for (std::int32_t i = store_.FindRunIndex(s); i < store_.nRuns() && runs[i].StartCh < e; ++i)
        if (!has(store_.RunStyle(i))) return false;
    return true;
}

bool CStyledEditor::DoCommand(EditCommand command, std::int32_t arg) {
    if (!CommandEnabled(command)) return false;
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    switch (command) {
    case EditCommand::kUndo: UndoTextAction(); break;
    case EditCommand::kRedo: RedoTextAction(); break;
    case EditCommand::kCut:
        // Copying must come first, as it reads the selected text that the next line removes.
        CopySelection();
        DeleteRange(kActionCut, s, e);
        break;
    case EditCommand::kCopy: CopySelection(); break;
    case EditCommand::kPaste: return Paste();
    case EditCommand::kClear: ClearSelection(); break;
    case EditCommand::kSelectAll: SelectAll(); break;
    case EditCommand::kFont: ApplyStyle(MakeStyle(std::int16_t(arg), 0, 0), kMaskFont); break;
    case EditCommand::kSize:
        // Clamped before the narrowing cast, so an oversized argument ends at kMaxSize instead of
        // wrapping to another value.
        ApplyStyle(MakeStyle(0, 0, std::int16_t(std::clamp<std::int32_t>(arg, kMinSize, kMaxSize))), kMaskSize);
        break;
    case EditCommand::kFace: ApplyStyle(MakeStyle(0, std::uint16_t(arg & 0xFF), 0), kMaskFace | kMaskFaceToggle); break;
    case EditCommand::kFaceLook: ApplyStyle(MakeStyle(0, std::uint16_t(arg & 0xFF), 0), kMaskFace | kMaskFaceLook); break;
    case EditCommand::kColour:
        ApplyStyle(MakeStyle(0, 0, 0, std::uint8_t(arg), std::uint8_t(arg >> 8), std::uint8_t(arg >> 16)), kMaskColour);
        break;
    }
    ScrollToCaret();
    return true;
}

// ---- drag and drop ----

std::int32_t CStyledEditor::OffsetAtPoint(std::int32_t x, std::int32_t y) {
    FinishLayout();
    bool le = false;
    // The vertical position is turned into text coordinates: with the pane at 20 and scrolled by
    // 100, y 50 becomes 130. The horizontal one needs no change, as the layout was given the text
    // area in pane coordinates.
    return layout_.OffsetAtX(layout_.LineAtY(y - paneTop_ + scrollTop_), x, le);
}

bool CStyledEditor::DropSpan(std::int32_t at, const StyledSpan& span, std::int32_t moveStart, std::int32_t moveEnd) {
    if (!editable_ || span.text.empty()) return false;
    // A source range that is empty, negative or past the end turns the drop into a plain
    // insertion.
    const bool move = moveStart >= 0 && moveEnd > moveStart && moveEnd <= store_.nText();
    at = SnapToChar(store_.Text(), store_.nText(), at, layout_.DoubleByte());
    // Text cannot be dropped inside itself, since that position disappears with the deletion. Both
    // edges of the source are allowed.
    if (move && at > moveStart && at < moveEnd) return false;
    const std::int64_t after = std::int64_t(store_.nText()) - (move ? moveEnd - moveStart : 0) + std::int64_t(span.text.size());
    if (after > std::min<std::int64_t>(maxTyped_, kMaxText)) {
        tw::foundation::SysBeep();
        return false;
    }
    if (move) {
        StyledSpan removed = CopySpan(store_, moveStart, moveEnd);
        if (!Replace(moveStart, moveEnd - moveStart, StyledSpan{})) return false;
        // Boundary 0 ties the removal to the insertion recorded below, so one undo brings the
        // whole move back.
        RecordReplace(kActionDragDrop, moveStart, removed, StyledSpan{}, 0);
        // The target was measured before the deletion. Moving 2 to 5 to offset 9 has to insert at
        // 6.
        if (at >= moveEnd) at -= moveEnd - moveStart;
    }
    if (!Replace(at, 0, span)) {
        if (move) {  // the text goes back where it was
            // The removal was filed as the first half of a pair. As no second half follows, it is
            // made a step of its own and undone.
            Current()->SetBoundary(1);
            UndoTextAction();
        }
        tw::foundation::SysBeep();
        return false;
    }
    RecordReplace(kActionDragDrop, at, StyledSpan{}, span, 1);
    SetSelection(at, at + std::int32_t(span.text.size()));
    ScrollToCaret();
    return true;
}

// ---- mouse ----

void CStyledEditor::MouseDown(std::int32_t x, std::int32_t y, bool shift, int clicks) {
    FinishLayout();
    std::int32_t line = layout_.LineAtY(y - paneTop_ + scrollTop_);
    bool le = false;
    std::int32_t o = layout_.OffsetAtX(line, x, le);
    if (clicks >= 2) SelectWordAt(o);
    else MoveCaret(o, le, shift);
    // Kept for MouseDrag. After a double click it is the start of the word, so dragging extends
    // the selection from there.
    dragAnchor_ = anchor_;
    verticalMove_ = 0;
    verticalRun_ = false;
    // MoveCaret sets this itself but SelectWordAt does not, and typing after either must begin a
    // new undo record.
    caretMoved_ = 1;
}

void CStyledEditor::MouseDrag(std::int32_t x, std::int32_t y) {
    FinishLayout();
    std::int32_t line = layout_.LineAtY(y - paneTop_ + scrollTop_);
    bool le = false;
    std::int32_t o = layout_.OffsetAtX(line, x, le);
    // The anchor is taken afresh from the mouse-down position and snapped again, then just the
    // caret follows the pointer, so the selection can turn around and grow to either side.
    anchor_ = SnapToChar(store_.Text(), store_.nText(), dragAnchor_, layout_.DoubleByte());
    MoveCaret(o, le, true);
}

// ---- layout and drawing ----

void CStyledEditor::CaretRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) {
    // The result is not cut to the pane. ScrollToCaret depends on that, since it compares the raw
    // position with the pane's edges.
    FinishLayout();
    std::int32_t line = layout_.LineOfOffset(caret_, caretLineEnd_);
    const LineRec r = layout_.LineAt(line);
    left = layout_.XOfOffset(line, caret_);
    right = left + 1;
    top = paneTop_ + r.top - scrollTop_;
    bottom = paneTop_ + r.bottom - scrollTop_;
}

void CStyledEditor::SelectionRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) {
    FinishLayout();
    const LineRec r = layout_.LineAt(layout_.LineOfOffset(caret_, caretLineEnd_));
    // The rectangle is that of the caret's whole line with its left margin, not of the selected
    // text. Clamping requires that paneTop_ is not greater than paneBottom_.
    left = r.left - leftMargin_;
    right = r.right;
    top = std::clamp(paneTop_ + r.top - scrollTop_, paneTop_, paneBottom_);
    bottom = std::clamp(paneTop_ + r.bottom - scrollTop_, paneTop_, paneBottom_);
}

// Scrolls just far enough to show the caret. In a pane from 0 to 100 a caret from 110 to 125 adds
// 25, and one starting at -10 takes 10 off. The final step keeps the view from going above the
// text.
void CStyledEditor::ScrollToCaret() {
    std::int32_t l, t, r, b;
    CaretRect(l, t, r, b);
    const std::int32_t h = paneBottom_ - paneTop_;
    if (t < paneTop_) scrollTop_ -= paneTop_ - t;
    else if (b > paneTop_ + h) scrollTop_ += b - (paneTop_ + h);
    scrollTop_ = std::max(scrollTop_, 0);
}

// Draws one line run by run, and each run in pieces split at tabs and returns. x counts from the
// left of the line, and baseline matches the text alignment set by Draw and PrintLines.
void CStyledEditor::DrawLine(gfx::DeviceContext& dc, std::int32_t i, std::int32_t top, bool paper) {
    const char* t = store_.Text();
    const RunRec* runs = store_.Runs();
    const LineRec& ln = layout_.Lines()[i];
    const std::int32_t baseline = top + ln.asc;
    const std::int32_t end = layout_.LineEnd(i);
    std::int32_t pos = ln.Offs, x = 0;
    for (std::int32_t ri = store_.FindRunIndex(pos); pos < end && ri < store_.nRuns(); ++ri) {
        const StyleRec& st = store_.RunStyle(ri);
        measurer_.Select(st);  // puts the run's font into the port
        // quoted text of the default colour is drawn in a colour of its own
        const bool quoted = (st.Face & kFaceQuoted) && st.r == 0 && st.g == 0 && st.b == 0;
        dc.SetTextColor(quoted ? gfx::Rgb(kQuotedRed, kQuotedGreen, kQuotedBlue) : gfx::Rgb(st.r, st.g, st.b));
        // The run table has one entry past the last run, holding the end of the text, so ri + 1
        // can be read here for the last run too.
        const std::int32_t re = std::min(std::int32_t(runs[ri + 1].StartCh), end);
        while (pos < re) {
            if (t[pos] == '\t') {
                if (showSpecials_) dc.TextOut(ln.left + x, baseline, "\xBB");  // a tab: a double angle quote
                x = CLineLayout::NextTabStop(x);
                ++pos;
                continue;
            }
            // A return, and a line feed right after one, take up no width. A line feed on its own
            // is drawn with the text around it.
            if (t[pos] == '\r' || (t[pos] == '\n' && pos > 0 && t[pos - 1] == '\r')) {
                if (showSpecials_ && t[pos] == '\r') dc.TextOut(ln.left + x, baseline, "\xB6");  // a pilcrow
                ++pos;
                continue;
            }
            std::int32_t q = pos;
            while (q < re && t[q] != '\t' && t[q] != '\r') ++q;
            dc.TextOut(ln.left + x, baseline, std::string_view(t + pos, q - pos));
            // on paper each run follows where the last one ended there, so that none overlaps
            x += paper ? dc.GetTextExtent(std::string_view(t + pos, q - pos)).cx : measurer_.Width(t + pos, q - pos);
            pos = q;
        }
    }
}

void CStyledEditor::Draw(gfx::DeviceContext& dc) {
    gfx::DeviceContext* saved = gDC;
    // The Grfx calls take no device context and draw through this global, so it points at dc for
    // the whole drawing and is put back at the end.
    gDC = &dc;
    FinishLayout();
    Grfx::TextMode(1);
    const std::uint32_t oldAlign = dc.SetTextAlign(gfx::kTaBaseline | gfx::kTaLeft);
    const LineRec* lines = layout_.Lines();
    for (std::int32_t i = 0; i < layout_.nLines(); ++i) {
        const LineRec& ln = lines[i];
        const std::int32_t top = paneTop_ + ln.top - scrollTop_;
        // Lines are stored from top to bottom, so the first one below the pane ends the loop.
        // Lines wholly above it are skipped, and partly visible ones are drawn.
        if (top >= paneBottom_) break;
        if (top + (ln.bottom - ln.top) <= paneTop_) continue;
        DrawLine(dc, i, top, false);
    }
    dc.SetTextAlign(oldAlign);
    // The selection is drawn by inverting pixels, so it must come after the text and before gDC is
    // restored.
    DrawSelection();
    gDC = saved;
}

// Prints the lines that start at or after top and returns where the next page begins. With a null
// dc nothing is drawn but the same end is worked out, so pages can be counted beforehand.
std::int32_t CStyledEditor::PrintLines(gfx::DeviceContext* dc, std::int32_t top, std::int32_t bottom, bool* done) {
    gfx::DeviceContext* saved = gDC;
    if (dc) gDC = dc;
    FinishLayout();
    const std::uint32_t oldAlign = dc ? dc->SetTextAlign(gfx::kTaBaseline | gfx::kTaLeft) : 0;
    if (dc) Grfx::TextMode(1);
    const LineRec* lines = layout_.Lines();
    std::int32_t end = top, i = 0;
    while (i < layout_.nLines() && lines[i].top < top) ++i;
    for (; i < layout_.nLines(); ++i) {
        const LineRec& ln = lines[i];
        // whole lines only, but a line taller than the page goes on it cut rather than never
        if (ln.bottom > bottom && end > top) break;
        // The line is drawn at its place in the whole text, without subtracting top or the scroll
        // position, so the page offset has to be in the device context.
        if (dc) DrawLine(*dc, i, ln.top, true);
        // With a page from 0 to 100, lines ending at 40, 80 and 120 give 80. A first line ending
        // at 150 gives 100. The result is at least top + 1, so a caller looping over pages moves
        // on even when the page has no height.
        end = std::min(std::max(end, ln.bottom), std::max(bottom, top + 1));
        if (ln.bottom > bottom) break;
    }
    if (done) *done = i >= layout_.nLines();
    if (dc) dc->SetTextAlign(oldAlign);
    gDC = saved;
    return end;
}

void CStyledEditor::DrawSelection() {
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    auto rect = [&](std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        tw::framework::Rect rc{l, paneTop_ + t - scrollTop_, r, paneTop_ + b - scrollTop_};
        if (rc.right <= rc.left || rc.bottom <= rc.top) return;
        // Inverting the same area twice restores it, so the rectangles of one selection must not
        // overlap. An inactive editor shows a frame, drawn one unit inside the area.
        if (active_) {
            Grfx::InvertRect(rc);
        } else {
            tw::framework::Rect in{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
            Grfx::FrameRect(in);
        }
    };
    const LineRec* lines = layout_.Lines();
    // A negative dropCaret_ means there is no drop position to show.
    if (dropCaret_ >= 0 && dropCaret_ <= store_.nText()) {
        std::int32_t line = layout_.LineOfOffset(dropCaret_, false);
        std::int32_t x = layout_.XOfOffset(line, dropCaret_);
        rect(x, lines[line].top, x + 2, lines[line].bottom);
    }
    if (s == e) {
        if (!active_) return;
        std::int32_t line = layout_.LineOfOffset(caret_, caretLineEnd_);
        std::int32_t x = layout_.XOfOffset(line, caret_);
        rect(x, lines[line].top, x + 1, lines[line].bottom);
        return;
    }
    // The selection may run either way, so each end has to find out whether it is the anchor or
    // the caret to use the right line-end flag.
    std::int32_t l1 = layout_.LineOfOffset(s, s == anchor_ ? anchorLineEnd_ : caretLineEnd_);
    std::int32_t l2 = layout_.LineOfOffset(e, e == caret_ ? caretLineEnd_ : anchorLineEnd_);
    std::int32_t x1 = layout_.XOfOffset(l1, s), x2 = layout_.XOfOffset(l2, e);
    if (l1 == l2) {
        rect(x1, lines[l1].top, x2, lines[l1].bottom);
        return;
    }
    rect(x1, lines[l1].top, lines[l1].right, lines[l1].bottom);
    if (l2 > l1 + 1) rect(lines[l1].left, lines[l1].bottom, lines[l1].right, lines[l2].top);
    rect(lines[l2].left, lines[l2].top, x2, lines[l2].bottom);
}

// ---- spelling ----

void CStyledEditor::SpellBegin() {
    std::int32_t s = 0, e = 0;
    GetOrderedSelection(s, e);
    const char* t = store_.Text();
    // A selection is widened to whole words, so that no part of a word is checked by itself. With
    // nothing selected the whole text is covered.
    if (s != e) {
        while (s > 0 && IsWordChar(std::uint8_t(t[s - 1]))) --s;
        while (e < store_.nText() && IsWordChar(std::uint8_t(t[e]))) ++e;
        spellWasSelection_ = 1;
    } else {
        s = 0;
        e = store_.nText();
        spellWasSelection_ = 0;
    }
    spellStart_ = s;
    spellEnd_ = e;
    // SpellNextWord resumes from spellWordEnd_, so setting it to the start makes the next call
    // deliver the first word.
    spellWordStart_ = spellWordEnd_ = s;
    spellWordLen_ = 0;
}

bool CStyledEditor::SpellNextWord(std::string& word, std::int32_t& start) {
    const char* t = store_.Text();
    // The text may have become shorter since the range was set, so the end is limited again on
    // each call.
    const std::int32_t end = std::min(spellEnd_, store_.nText());
    std::int32_t pos = spellWordEnd_;
    // double-byte characters are no word characters, whatever bytes they are made of
    const bool dbcs = layout_.DoubleByte();
    auto wordAt = [&](std::int32_t at) {
        return !IsDoubleByteAt(t, store_.nText(), at, dbcs) && IsWordChar(std::uint8_t(t[at]));
    };
    for (;;) {
        while (pos < end && (!wordAt(pos) || t[pos] == '\'')) pos = NextCharEnd(t, store_.nText(), pos, dbcs);
        if (pos >= end) return false;
        std::int32_t ws = pos;
        std::string w;
        while (pos < end && wordAt(pos)) {
            // Only the first 63 bytes are kept, but pos runs on to the end of the word, so the
            // rest is not delivered as a word of its own.
            if (w.size() < 63) w += t[pos];
            ++pos;
        }
        // Quotes around a word are not part of it. For "'cat'" at 0 the start is 1 and the length
        // 3, while spellWordEnd_ is 5, behind the closing quote.
        if (!w.empty() && w.back() == '\'') w.pop_back();
        // Pure numbers such as 1984 are passed over, while a mix like 3rd is delivered.
        bool digits = std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(std::uint8_t(c)) != 0; });
        if (w.empty() || digits) continue;
        spellWordStart_ = ws;
        spellWordEnd_ = pos;
        spellWordLen_ = std::int32_t(w.size());
        word = w;
        start = ws;
        return true;
    }
}

void CStyledEditor::SpellSelectWord() {
    SetSelection(spellWordStart_, spellWordStart_ + spellWordLen_);
    ScrollToCaret();
}

// Works on the word last delivered by SpellNextWord. The new text gets the style found at the
// word's first character, and if it cannot go in, the spelling state is left as it was.
void CStyledEditor::SpellReplaceWord(const std::string& text, bool select) {
    StyledSpan removed = CopySpan(store_, spellWordStart_, spellWordStart_ + spellWordLen_);
    StyledSpan inserted;
    inserted.Append(text.data(), std::int32_t(text.size()), store_.StyleAt(spellWordStart_));
    if (!Replace(spellWordStart_, spellWordLen_, inserted)) return;
    RecordReplace(kActionReplace, spellWordStart_, removed, inserted, 1);
    const std::int32_t delta = std::int32_t(text.size()) - spellWordLen_;
    // The end of the range moves with the text: a three-byte word replaced by five bytes adds 2.
    // The search then goes on behind the replacement, which is not checked again.
    spellEnd_ += delta;
    spellWordEnd_ = spellWordStart_ + std::int32_t(text.size());
    spellWordLen_ = std::int32_t(text.size());
    if (select) SpellSelectWord();
}

void CStyledEditor::SpellEnd() {
    layout_.RelayoutAll();
    // The caret returns to where the check began, limited in case corrections made the text
    // shorter than that.
    spellStart_ = std::min(spellStart_, store_.nText());
    SetSelection(spellStart_, spellStart_);
    ScrollToCaret();
    typedSinceCheck_ = 0;
    if (autoCheckRunning_) {
        // Cleared before the call, so that the editor no longer counts as checking when the
        // listener hears of the end.
        autoCheckRunning_ = 0;
        if (spelling_) spelling_->AutoCheckFinished(*this, autoCheckArgument_);
    }
}

bool CStyledEditor::StartAutoCheck(std::int32_t argument) {
    // An automatic check needs text typed since the last one, and does not start while another is
    // running.
    if (!spelling_ || !spelling_->Available() || !typedSinceCheck_ || autoCheckRunning_ || !editable_) return false;
    // Set before the checker is called, so that a check which finishes within that call still gets
    // its report from SpellEnd.
    autoCheckRunning_ = 1;
    // An empty selection makes SpellBegin cover the whole text.
    SetSelection(0, 0);
    autoCheckArgument_ = argument;
    spelling_->CheckSpelling(*this);
    return true;
}

void CStyledEditor::CheckSpelling() {
    if (spelling_ && spelling_->Available()) spelling_->CheckSpelling(*this);
}

void CStyledEditor::SpellCheckIfPending() {
    if (autoSpelling_ && typedSinceCheck_) CheckSpelling();
}

// ---- diagnostics ----

void CStyledEditor::DumpText(std::int32_t start, std::int32_t end) {
    if (end > store_.nText()) ConsolePrintf("<WARNING> Run exceeds text length");
    end = std::min(end, store_.nText());
    std::string s;
    const char* t = store_.Text();
    // At most five characters are shown, with control characters in readable form; the length
    // printed below is that of the whole range.
    for (std::int32_t i = start; i < end && i < start + 5; ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        char buf[8];
        if (c == '\t') s += "<tab>";
        else if (c == '\r') s += "<CR>";
        else if (c < 32) std::snprintf(buf, sizeof buf, "<%x>", c), s += buf;
        else s += char(c);
    }
    if (end == store_.nText()) s += "<EOT>";
    ConsolePrintf("Run[%ld]'%s%s", long(end - start), s.c_str(), end - start >= 31 ? "...\n" : "'\n");
}

void CStyledEditor::DumpLines() {
    ConsolePrintf("There are %ld lines\n", long(layout_.nLines()));
    const LineRec* lines = layout_.Lines();
    for (std::int32_t i = 0; i < layout_.nLines(); ++i) {
        const LineRec& r = lines[i];
        ConsolePrintf("Line[%ld] Offs:%ld asc:%d ", long(i), long(r.Offs), r.asc);
        ConsolePrintf("TLBR:%ld %ld %ld %ld;", long(r.top), long(r.left), long(r.bottom), long(r.right));
        if (i + 1 < layout_.nLines()) DumpText(r.Offs, layout_.LineEnd(i));
        else ConsolePrintf("\n");
    }
}

void CStyledEditor::DumpStyles() {
    ConsolePrintf("There are %ld styles\n", long(store_.nStyles()));
    const StyleRec* st = store_.Styles();
    for (std::int32_t i = 0; i < store_.nStyles(); ++i)
        ConsolePrintf("Style[%ld] Font=%d Face=%x Size=%d r=%d g=%d b=%d RefCount=%d\n", long(i), st[i].Font,
                      st[i].Face, st[i].Size, st[i].r, st[i].g, st[i].b, st[i].RefCount);
}

void CStyledEditor::DumpRuns() {
    ConsolePrintf("There are %ld runs\n", long(store_.nRuns()));
    const RunRec* runs = store_.Runs();
    // The loop includes the entry behind the last run. It has no text of its own but shows where
    // the last run ends.
    for (std::int32_t i = 0; i <= store_.nRuns(); ++i) {
        ConsolePrintf("RunRec[%ld] StartCh=%ld StyleIdx=%d ", long(i), long(runs[i].StartCh), runs[i].StyleIdx);
        if (i < store_.nRuns()) DumpText(runs[i].StartCh, runs[i + 1].StartCh);
        else ConsolePrintf("\n");
    }
}

}  // namespace tw::styled
