// The one-line status bar at the bottom of the frame: a form from 'TWsb' 1
// whose first field shows the status text, stretched to the bar's width.
#pragma once

#include "tw/forms/CForm.h"

namespace tw::framework {
class CMdiFrame;
}

namespace tw::toolbar {

using framework::Rect;

class CStatusBar : public forms::CForm {
public:
    // Builds the bar from 'TWsb' 1 in a strip of its height at the bottom of the frame's client area,
    // docked to the bottom; 0, -1 when the resource is missing, or the builder's code.
    Result CreateStatusBar(framework::CMdiFrame* frame);
    // Stores the text and shows it in the first field when it differs from the stored one.
    void SetStatusText(ConstStringPtr text);
    // The stored text.
    ConstStringPtr GetStatusText() const { return text_; }
    std::int32_t Height() const { return height_; }
    // The form in the 3-D look, then a line along the top edge.
    void Draw(const Rect& clip) override;
    // The first field stretched to the new width.
    void SizeChanged(std::int32_t width, std::int32_t height) override;

private:
    void Stretch();
    PString text_{};
    std::int32_t height_ = 0;
};

}  // namespace tw::toolbar
