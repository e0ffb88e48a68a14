// A measurer with fixed character widths, for layout that must not depend on
// installed fonts: a character is Size / 2 units wide (one more in bold), a
// line Size + 2 high with an ascent of Size.
#pragma once

#include <algorithm>

#include "tw/styled/TextMeasurer.h"

namespace tw::styled {

class FixedMeasurer : public TextMeasurer {
public:
    void Select(const StyleRec& style) override {
        advance_ = style.Size / 2 + ((style.Face & kFaceBold) ? 1 : 0);
        if (advance_ < 1) advance_ = 1;
        size_ = style.Size;
    }
    void Metrics(std::int32_t& height, std::int32_t& ascent) override {
        height = size_ + 2;
        ascent = size_;
    }
    std::int32_t Fit(const char* text, std::int32_t n, std::int32_t width, std::int32_t& used) override {
        ++calls;
        std::int32_t fit = width < 0 ? 0 : std::min<std::int32_t>(n, width / advance_);
        used = fit * advance_;
        return fit;
    }
    std::int32_t Width(const char* text, std::int32_t n) override {
        ++calls;
        return n * advance_;
    }

private:
    std::int32_t advance_ = 5;
    std::int32_t size_ = 10;
};

}  // namespace tw::styled
