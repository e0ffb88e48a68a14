// A horizontal bar between an upper and a lower pane that the user drags.
#pragma once

#include "tw/framework/CPane.h"

namespace tw::framework {

class CSplitBar : public CPane {
public:
    // The up-and-down arrow cursor the bar shows.
    static constexpr int kSplitCursor = 32645;
    CSplitBar();
    // Opens the bar in the rectangle between the two panes; Create's result.
    int Init(CWin* parent, const Rect& r, CPane* upper, CPane* lower);
    // The whole bar when both panes have room, else only its 16-pixel grip.
    void Draw(const Rect& r) override;
    void MouseDown(std::int32_t x, std::int32_t y) override { TrackDrag(x, y); }
    void AdjustCursor(std::int32_t x, std::int32_t y) override;
    std::int32_t GetPreferredHeight() override { return 50; }
    // Follows the mouse while the button is down with a dotted outline, then sets the split.
    void TrackDrag(std::int32_t x, std::int32_t y);
    std::int32_t GetSplit() const { return bounds_.top; }
    // Moves the bar to y, kept between the upper pane's top and the lower pane's bottom.
    void SetSplit(std::int32_t y);
    // Mode 0: the middle of what the panes want; 1: the present split; tiny panes yield.
    void Rebalance(int mode);
    // The rectangle's bottom when the bar's preferred bottom lies below it; else -1 in out
    // and the preferred bottom.
    std::int32_t LimitDrag(const Rect& r, bool drawFrame, std::int32_t* out);
    bool FullWidth() const { return fullWidth_; }

    static void MoveRectTo(Rect& r, std::int32_t x, std::int32_t y) { r = r.Offset(x - r.left, y - r.top); }

private:
    void UpdateFullWidth();
    CPane* upper_ = nullptr;
    CPane* lower_ = nullptr;
    bool fullWidth_ = true;
};

}  // namespace tw::framework
