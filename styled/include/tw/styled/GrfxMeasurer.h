// Measures through the drawing layer: the style's font, size and face are
// set on the current port (gDC) and widths come from its font's glyphs.
#pragma once

#include "tw/styled/TextMeasurer.h"

namespace tw::styled {

class GrfxMeasurer : public TextMeasurer {
public:
    void Select(const StyleRec& style) override;
    void Metrics(std::int32_t& height, std::int32_t& ascent) override;
    std::int32_t Fit(const char* text, std::int32_t n, std::int32_t width, std::int32_t& used) override;
    std::int32_t Width(const char* text, std::int32_t n) override;

private:
    std::int32_t height_ = 0;
    std::int32_t ascent_ = 0;
    // The style last realised on the port.
    bool selected_ = false;
    const void* port_ = nullptr;
    std::int32_t font_ = 0, size_ = 0, face_ = 0;
};

}  // namespace tw::styled
