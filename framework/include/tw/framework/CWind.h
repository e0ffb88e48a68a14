// A top-level window of the program: a document window in the MDI client or
// a floating tool window, placed from its WIND resource or its stored
// placement, staggered when placed by default.
#pragma once

#include <cstdint>
#include <optional>

#include "tw/framework/CWin.h"

namespace tw::framework {

// The WIND resource: bounds in points, the close-box flag and the title.
struct WindResource {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::int16_t closeBox = 0;
    std::string title;
};
// Reads WIND resource data (big-endian); empty when it is shorter than 19 bytes or the
// title runs past its end.
std::optional<WindResource> ParseWindResource(const std::uint8_t* data, std::size_t size);

class CWind : public CWin {
public:
    CWind();
    ~CWind() override;

    // 4 and 101 Close, 11 smart zoom; others go to the window.
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;
    // Stores the window's placement under its id.
    void BoundsChanged(int sized) override;

    // Asks for a file (the title with ".txt" proposed) and writes the text of every enabled
    // child view into it; a failure other than the user's cancel is shown as an alert.
    virtual void SaveAsText();
    // Prints the window's printable panes (the print dialog first).
    virtual void Print();
    // 0 maximise, 1 minimise, 2 restore, 3 smart zoom.
    virtual void Zoom(int code);
    // The rectangle smart zoom fits: the largest pane's, plus 16 at right and bottom unless
    // there is exactly one pane. 1.
    virtual int GetZoomRect(Rect& r);

    // Places and creates the window (see the class comment); Create's result.
    int IWind(const Rect& r, std::int32_t id);
    // The pointer variable the destructor clears.
    void SetBackPointer(CWind** variable) { back_ = variable; }
    void ShowProgress(bool on);
    // The progress line in the top frame: done of total, or a moving segment when total is 0.
    void DrawProgress(std::int32_t done, std::int32_t total);
    bool IsFrame() const { return isFrame_; }

protected:
    bool isFrame_ = false;
    CWind** back_ = nullptr;
    std::int32_t progress_ = 1;
};

// Calls fn for every framework window (the MDI client's children from the top, then the
// top-level windows) until it answers 1; the number of windows met.
int ForEachWindow(int (*fn)(CWin* window, std::intptr_t value), std::intptr_t value);
// Moves and, when larger, shrinks r to lie inside limit (see the class comment).
void FitRectInRect(Rect& r, const Rect& limit);
// Moves r 3 right and 20 down while another window's top-left is within 3 pixels of it.
void AvoidStacking(Rect& r);
// Centres r on the frame window.
void CenterRectInFrame(Rect& r);
// The stagger of windows placed by default: back to x 0, y 30.
void ResetStagger();

}  // namespace tw::framework
