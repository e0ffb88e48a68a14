// Measures through the drawing layer: a style's font, size and face are
// realised once by the drawing layer and kept, and selecting a style puts its
// font into the current port (gDC); widths come from that font's glyphs.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include "tw/platform/gfx/Font.h"
#include "tw/styled/TextMeasurer.h"

namespace tw::styled {

class GrfxMeasurer : public TextMeasurer {
public:
    void Select(const StyleRec& style) override;
    void Metrics(std::int32_t& height, std::int32_t& ascent) override;
    std::int32_t Fit(const char* text, std::int32_t n, std::int32_t width, std::int32_t& used) override;
    std::int32_t Width(const char* text, std::int32_t n) override;

private:
    struct Realised {
        tw::platform::gfx::FontPtr font;
        std::int32_t height = 0;
        std::int32_t ascent = 0;
    };
    // Font number, size, drawing face and the layer's vertical resolution.
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    std::map<Key, Realised> fonts_;
    const Realised* current_ = nullptr;
};

}  // namespace tw::styled
