// The styled editor shown in a window: keys, characters and mouse presses go
// to the editor, its lines and caret are drawn in the pane, the editing
// commands (undo, cut, copy, paste, clear, select all) come through the
// command chain, and the clipboard carries plain, styled and RTF text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tw/framework/CEditor.h"
#include "tw/styled/CStyledEditor.h"
#include "tw/styled/GrfxMeasurer.h"
#include "tw/styled/TextClipboard.h"

namespace tw::styled {

class CSpellChecker;

// The command that checks the spelling of the pane with the focus.
inline constexpr std::int32_t kCmdCheckSpelling = 261;

// The window system's clipboard as the editor sees it: the plain-text scrap is the system's
// text, the others travel under registered formats so other programs can take them.
class WindowClipboard : public TextClipboard {
public:
    void Put(const std::map<std::uint32_t, std::string>& scraps) override;
    bool Get(std::uint32_t kind, std::string& bytes) const override;
};

class CStyledPane : public tw::framework::CEditor {
public:
    CStyledPane();
    ~CStyledPane() override;

    CStyledEditor& Editor() { return *editor_; }

    // Checks spelling with checker (null: none; the caller keeps it alive while the pane lives).
    void SetSpellChecker(CSpellChecker* checker);
    // Checks the spelling now (command kCmdCheckSpelling): CSpellChecker::Check's answer, -1 without
    // a checker or lexicon.
    int CheckSpelling();
    // Before a command that should meet checked text (sending a message): when text was typed since
    // the last check, runs an automatic check and, as it ends, posts command (WM_COMMAND) to the
    // pane's top-level window. True when the check ran (the command then came from it), false when
    // none was needed or possible (the caller goes on with the command itself).
    bool CheckBeforeCommand(std::int32_t command);
    // Automatic checking: SpellCheckIfPending checks when it is on and text was typed since the last check.
    void SetAutoSpelling(bool on);
    void SpellCheckIfPending();
    int DoCommand(std::int32_t command) override;

    // Keys and characters to the editor; Page Up and Page Down go on to the chain. 1 when taken.
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    // A press places the caret, Shift extends, a second press at the same place selects a word. A press
    // in the selection that moves drags the selected text (styles kept) to another place or pane; a move
    // takes it away here.
    void MouseDown(std::int32_t x, std::int32_t y) override;
    // Takes dropped text (styled, RTF or plain, from this pane, another pane or another program) at the
    // point, as one undoable step: 2 moved, 1 copied, 0 refused.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;
    void Draw(const tw::framework::Rect& r) override;
    // The whole plain text, then a line end (Save As Text): the editor draws no text through
    // the drawing layer's text calls that the base pane captures.
    void CopyText(int flags, tw::framework::TextSink* sink) override;
    // Prints the whole text as plain lines (wrapped to the page, tab stops as an edit pane's), the
    // band after band of a print; the last y, more -1 once the text is used up.
    std::int32_t PrintPage(const tw::framework::Rect& rect, bool draw, std::int32_t* moreOut) override;
    // Drags with the button down extend the selection (the pane holds the capture meanwhile).
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;
    void SizeChanged(std::int32_t width, std::int32_t height) override;
    void UpdateMenus() override;
    void Undo() override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void Clear() override;
    void SelectAll() override;
    // The style menus' choices applied to the selection (or the typing style): a face bit
    // toggles, font, size (absolute or relative) and colour are set. Plain is not offered.
    void SetTextStyle(int mask, const tw::framework::TextStyle* style) override;
    // Redoes the last undone step; false when none.
    bool Redo();
    // Replaces the text by plain text; answers the length taken (0 when refused).
    std::int32_t SetData(const void* text, std::int32_t length) override;
    // Copies at most maximum - 1 characters and a zero; answers the characters copied.
    std::int32_t GetData(void* buffer, std::int32_t maximum) override;
    std::int32_t GetDataLength() override;
    void SetEditable(int flag) override;
    int IsModified() override;
    void ClearModified() override;

private:
    // The window's port as the current one while the editor measures (no window: nothing).
    class Port;
    // The editor's spelling service: the checker's dialog on this pane.
    class Spelling;
    // The editor's settings that outlive a SetData.
    void Connect(CStyledEditor& editor);
    // Drags the selection [start, end) from a press that moved; the drop's answer.
    int DragSelection(std::int32_t start, std::int32_t end);
    void ShowDropCaret(std::int32_t offset);
    // After an editor call: the caret in view, the window redrawn, the chain told of a first change.
    void Changed(bool wasModified);

    GrfxMeasurer measurer_;
    WindowClipboard clipboard_;
    std::unique_ptr<CStyledEditor> editor_;
    std::int32_t lastX_ = -1, lastY_ = -1;
    std::uint32_t lastTicks_ = 0;
    int noticeSent_ = 0;
    std::unique_ptr<Spelling> spelling_;
    CSpellChecker* checker_ = nullptr;
    bool autoSpelling_ = false;
    bool autoRunning_ = false;
    bool pressPolled_ = false;   // the press's release was read while looking for a drag
    bool droppedOnSelf_ = false;  // the last drag of this pane was dropped into it
};

}  // namespace tw::styled
