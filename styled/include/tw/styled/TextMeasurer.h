// How line layout measures text: select a style, then ask for widths and for
// how many characters fit. Counts its calls, so that benchmarks can compare them.
#pragma once

#include <cstdint>

#include "tw/styled/StyleRec.h"

namespace tw::styled {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Makes `style` the one the following calls measure in.
    virtual void Select(const StyleRec& style) = 0;
    // Line height and ascent of the selected style.
    virtual void Metrics(std::int32_t& height, std::int32_t& ascent) = 0;
    // How many of the n characters fit in `width` (0 when width < the first one); their width in `used`.
    virtual std::int32_t Fit(const char* text, std::int32_t n, std::int32_t width, std::int32_t& used) = 0;
    // The width of n characters.
    virtual std::int32_t Width(const char* text, std::int32_t n) = 0;

    std::uint64_t calls = 0;  // measuring calls (Fit and Width) so far
};

// The face bits the drawing layer draws for a style's face: outline is drawn as bold.
inline std::int32_t DrawingFace(std::uint16_t face) {
    return (face & (kFaceBold | kFaceItalic | kFaceUnderline)) | ((face & kFaceOutline) ? kFaceBold : 0);
}

}  // namespace tw::styled
