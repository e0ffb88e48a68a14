// Helpers of the drawing tests: surfaces as text pictures, one character per pixel.
#pragma once

#include <map>
#include <string>

#include "tw/platform/gfx/DeviceContext.h"

namespace tw::platform::gfx::test {

// Each pixel's colour as the character `legend` gives it, '?' for others; rows end with '\n'.
inline std::string Picture(const Surface& s, const std::map<ColorRef, char>& legend) {
    std::string out;
    for (std::int32_t y = 0; y < s.Height(); ++y) {
        for (std::int32_t x = 0; x < s.Width(); ++x) {
            auto it = legend.find(s.GetColor(x, y));
            out += it == legend.end() ? '?' : it->second;
        }
        out += '\n';
    }
    return out;
}

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);

// '.' white, '#' black, 'r' red, 'b' blue, 'c' cyan, 'y' yellow, 'C' dark cyan, 'Y' dark yellow.
inline std::string Picture(const Surface& s) {
    return Picture(s, {{kWhite, '.'}, {kBlack, '#'}, {kRed, 'r'}, {kBlue, 'b'},
                       {Rgb(0, 255, 255), 'c'}, {Rgb(255, 255, 0), 'y'},
                       {Rgb(0, 128, 128), 'C'}, {Rgb(128, 128, 0), 'Y'}});
}

// A white surface of the given depth and a context drawing on it.
struct Canvas {
    SurfacePtr surface;
    DeviceContext dc;
    Canvas(std::int32_t w, std::int32_t h, int depth)
        : surface(std::make_shared<Surface>(w, h, depth)), dc(surface) {
        surface->Clear(surface->ValueOfColor(kWhite));
    }
};

}  // namespace tw::platform::gfx::test
