// System colours, metrics and mouse settings of the headless display.
#pragma once

#include <cstdint>

#include "tw/platform/gfx/Color.h"

namespace tw::platform::gfx {

// System colour indexes.
enum SysColor : int {
    kColorScrollBar = 0,
    kColorBackground = 1,
    kColorActiveCaption = 2,
    kColorInactiveCaption = 3,
    kColorMenu = 4,
    kColorWindow = 5,
    kColorWindowFrame = 6,
    kColorMenuText = 7,
    kColorWindowText = 8,
    kColorCaptionText = 9,
    kColorActiveBorder = 10,
    kColorInactiveBorder = 11,
    kColorAppWorkspace = 12,
    kColorHighlight = 13,
    kColorHighlightText = 14,
    kColorBtnFace = 15,
    kColorBtnShadow = 16,
    kColorGrayText = 17,
    kColorBtnText = 18,
    kColorInactiveCaptionText = 19,
    kColorBtnHighlight = 20,
    kColor3dDkShadow = 21,
    kColor3dLight = 22,
    kColorInfoText = 23,
    kColorInfoBk = 24,
    kSysColorCount = 25,
};

// The colour of a system colour index; black for an unknown index.
ColorRef GetSysColor(int index);
// Changes a system colour (the user's colour scheme); unknown indexes are ignored.
void SetSysColor(int index, ColorRef color);
// Restores the standard scheme.
void ResetSysColors();

// System metrics of the headless display.
constexpr int kScrollBarWidth = 16;   // vertical scroll bar width
constexpr int kScrollBarHeight = 16;  // horizontal scroll bar height
constexpr int kScreenDpi = 96;
constexpr std::uint32_t kDoubleClickMs = 500;

}  // namespace tw::platform::gfx
