// A CEditor around the EDIT control: single-line fields and plain text in
// forms, dialogs and viewers. It gives the control the program's font,
// turns its messages into the framework's keys and commands, answers Cut,
// Copy, Paste, Clear and Find, prints its text with word wrap and tab stops
// and tells the command chain once when the user first changes the text.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/framework/CEditor.h"
#include "tw/platform/gfx/Font.h"

namespace tw::framework {

class CEditPane : public CEditor {
public:
    CEditPane();
    ~CEditPane() override = default;

    void Dispose() override;
    // Paste with text on the clipboard; Cut, Copy and Clear with a selection; Select All always.
    void UpdateMenus() override;
    // The control's one level of undo: a second Undo redoes.
    void Undo() override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void Clear() override;
    void SelectAll() override;
    // When modified, hands the whole text to OnRange (0, 32767) and OnText.
    virtual void SaveText();
    // Selects the next match of a Pascal-string pattern (any case); bit 0 of flags searches
    // from the selection's end. 1 when found, else 0.
    virtual int Find(ConstStringPtr pattern, int flags);
    // Filter keys, then the key or character to the control; 1.
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    // The whole text.
    void CopyText(int flags, TextSink* sink) override;
    void AdjustScrollBars() override {}
    // A press in the selection that moves drags the selected text (a move takes it away here); other
    // messages go to the control.
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;
    // Takes dropped plain text (from this pane, another pane or another program) at the point, lines
    // ended by CR LF: 2 moved, 1 copied, 0 refused.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;
    // Adds the styles of the pane's kind and gives the control the pane's font; 0 or -1.
    int CreateControl(std::int32_t id, const Rect& r, CView* parent, CCommandHandler* next) override;
    // Lays the text out in rect's width from its top, drawing when asked; answers where it stopped.
    std::int32_t PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut) override;
    // Sets the text, every bare CR made CR LF, keeping the first visible line; answers length.
    std::int32_t SetData(const void* text, std::int32_t length) override;
    // Copies at most maximum - 1 characters and a terminating zero; answers the characters copied.
    std::int32_t GetData(void* buffer, std::int32_t maximum) override;
    std::int32_t GetDataLength() override;
    void SetEditable(int flag) override;
    int IsModified() override;
    void ClearModified() override;
    void SetModified() override;
    virtual void SetSelection(std::int32_t start, std::int32_t end);
    virtual void AppendText(const char* text, std::int32_t length);
    // Receive the saved text (subclasses); empty here.
    virtual void OnText(std::int32_t start, const char* text, std::int32_t length) {}
    virtual void OnRange(std::int32_t start, std::int32_t end) {}

    // Draws the text in this font from now on (the program's font by default).
    void SetFont(gfx::FontPtr font);
    void SetMultiLine(bool on) { multiLine_ = on ? 1 : 0; }
    void SetPassword(bool on) { password_ = on ? 1 : 0; }
    // -1 right, 0 left, 1 centred.
    void SetAlignment(int alignment) { alignment_ = alignment; }
    void GetSelection(std::int32_t* start, std::int32_t* end);
    // Replaces the selection with the whole text, then clears the modified state.
    void InsertText(const char* text, std::int32_t length);
    void LimitText(std::int32_t n);
    // Removes LF characters in place; answers the new length.
    static std::int32_t StripLF(char* text, std::int32_t length);
    // Where a Pascal-string pattern first occurs in text (any case), -1 when nowhere in full.
    static std::int32_t FindText(const char* text, std::int32_t length, ConstStringPtr pattern);
    // Prints text as the edit pane prints its own into the band rect (content coordinates): lines
    // wrapped 10 points in from both sides, tab stops every 36 points, drawn when asked. Answers
    // the last y; more gets -1 once the text is used up.
    static std::int32_t PrintText(const std::string& text, const Rect& rect, bool draw, std::int32_t* moreOut);
    // Where the next printed line starts and how long this one is, for lines `width` wide.
    static const char* WrapLine(const char* text, std::int32_t length, std::int32_t width, std::int32_t* lineLength);

private:
    // Drags the selection [start, end) after a press that moved.
    void DragSelection(std::int32_t start, std::int32_t end);
    // The text offset nearest to a point in the pane's coordinates.
    std::int32_t OffsetAt(std::int32_t x, std::int32_t y);
    // Sends the change notice once after the user first changed the text.
    void ChangeCheck();
    std::intptr_t ToControl(std::uint32_t msg, std::uintptr_t wp = 0, std::intptr_t lp = 0);

    std::int32_t multiLine_ = 1;
    std::int32_t password_ = 0;
    bool droppedOnSelf_ = false;  // the last drag of this pane was dropped into it
    std::int32_t alignment_ = 0;
    std::int32_t noticeSent_ = 0;
    gfx::FontPtr font_;
};

}  // namespace tw::framework
