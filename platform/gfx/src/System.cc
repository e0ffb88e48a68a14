#include "tw/platform/gfx/System.h"

namespace tw::platform::gfx {

namespace {
// The standard scheme: grey 3-D objects, white windows, navy selection.
const ColorRef kStandard[kSysColorCount] = {
    Rgb(192, 192, 192),  // scroll bar
    Rgb(0, 128, 128),    // desktop
    Rgb(0, 0, 128),      // active caption
    Rgb(128, 128, 128),  // inactive caption
    Rgb(192, 192, 192),  // menu
    Rgb(255, 255, 255),  // window
    Rgb(0, 0, 0),        // window frame
    Rgb(0, 0, 0),        // menu text
    Rgb(0, 0, 0),        // window text
    Rgb(255, 255, 255),  // caption text
    Rgb(192, 192, 192),  // active border
    Rgb(192, 192, 192),  // inactive border
    Rgb(128, 128, 128),  // application workspace
    Rgb(0, 0, 128),      // highlight
    Rgb(255, 255, 255),  // highlight text
    Rgb(192, 192, 192),  // button face
    Rgb(128, 128, 128),  // button shadow
    Rgb(128, 128, 128),  // grey text
    Rgb(0, 0, 0),        // button text
    Rgb(192, 192, 192),  // inactive caption text
    Rgb(255, 255, 255),  // button highlight
    Rgb(0, 0, 0),        // 3-D dark shadow
    Rgb(223, 223, 223),  // 3-D light
    Rgb(0, 0, 0),        // tooltip text
    Rgb(255, 255, 225),  // tooltip background
};
ColorRef gColors[kSysColorCount] = {};
bool gInit = false;

void EnsureInit() {
    if (!gInit) ResetSysColors();
}
}  // namespace

ColorRef GetSysColor(int index) {
    EnsureInit();
    if (index < 0 || index >= kSysColorCount) return 0;
    return gColors[index];
}

void SetSysColor(int index, ColorRef color) {
    EnsureInit();
    if (index >= 0 && index < kSysColorCount) gColors[index] = PlainRgb(color);
}

void ResetSysColors() {
    for (int i = 0; i < kSysColorCount; ++i) gColors[i] = kStandard[i];
    gInit = true;
}

}  // namespace tw::platform::gfx
