// A child window of a framework window: scroll bars from its content size,
// a focus frame, and its drawn text for a text sink.
#pragma once

#include "tw/framework/CWin.h"

namespace tw::framework {

class CPane : public CWin {
public:
    CPane();
    ~CPane() override = default;

    int IsPane() override { return 1; }
    // Draws the pane into the sink through the text capture of the drawing layer.
    void CopyText(int flags, TextSink* sink) override;
    // Scroll ranges and positions from the content rectangle and the window's size.
    void AdjustScrollBars() override;
    // The focus frame when it is shown (not on paper): a pane that draws calls this after its content.
    void Draw(const Rect& r) override;
    // The content's extent; the visible rectangle in the base.
    virtual void GetContentRect(Rect& r) { r = vis_; }
    virtual void GetVisibleRect(Rect& r) { r = vis_; }
    // The height this pane would like; 0 in the base.
    virtual std::int32_t GetPreferredHeight() { return 0; }
    // Shows or hides the two-pixel focus frame.
    void SetHilite(bool on);
    bool Hilite() const { return hilite_ != 0; }
    // Scrolls to the scroll bars' positions.
    void ScrollToBars();
    // Makes the pane's window with a border when its parent pane has one (always without a
    // parent pane); 0, or -1 when no window could be made.
    virtual int CreateControl(std::int32_t id, const Rect& r, CView* parent, CCommandHandler* next);
    bool Border() const { return border_ != 0; }
    // Draws the part of the content that falls in rect (when draw is set); answers rect's
    // bottom while more follows, else the content's bottom with *moreOut = -1.
    virtual std::int32_t PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut);
    bool Printing() const { return printing_ != 0; }
    // Printable panes are printed, top to bottom, when their window prints.
    void SetPrintable(bool on) { printable_ = on ? 1 : 0; }
    bool Printable() const { return printable_ != 0; }
    void SetPrintingMark(bool on) { printing_ = on ? 1 : 0; }

protected:
    std::int32_t printedHeight_ = 0;
    std::int32_t hilite_ = 0;
    std::int32_t border_ = 0;
    std::int32_t printing_ = 0;
    std::int32_t printable_ = 0;
};

}  // namespace tw::framework
