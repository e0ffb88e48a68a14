// The pair of spin buttons beside a numeric edit: held down, the upper half
// steps the value up and the lower half down, at once and then faster and
// faster (SpinRepeat).
#pragma once
#include "tw/framework/CPane.h"

namespace tw::forms {

class CUpDownButton : public framework::CPane {
public:
    // Bitmap 9160 + state: 0 idle, 1 the upper half pressed, 2 the lower half.
    void Draw(const Rect& clip) override;
    // Steps the next handler (the edit) with 103 or 104 while the button is held over a half.
    void MouseDown(std::int32_t x, std::int32_t y) override;
    int State() const { return state_; }

private:
    void SetState(int state);
    int state_ = 0;
};

}  // namespace tw::forms
