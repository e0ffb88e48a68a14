#include "tw/styled/GrfxMeasurer.h"

#include "tw/framework/Grfx.h"

namespace tw::styled {

namespace Grfx = tw::framework::Grfx;
using tw::framework::gDC;

void GrfxMeasurer::Select(const StyleRec& style) {
    const std::int32_t face = DrawingFace(style.Face);
    if (selected_ && gDC == port_ && style.Font == font_ && style.Size == size_ && face == face_ &&
        Grfx::CurrentFontNumber() == font_ && !Grfx::FontRecordDirty())
        return;  // the port has this font already
    selected_ = true;
    port_ = gDC;
    font_ = style.Font;
    size_ = style.Size;
    face_ = face;
    Grfx::UseFont(style.Font, style.Size, face);
    const auto& info = Grfx::UsedFontInfo();
    height_ = info.lineHeight;
    ascent_ = info.ascent;
    Grfx::RealizeFont();
}

void GrfxMeasurer::Metrics(std::int32_t& height, std::int32_t& ascent) {
    height = height_;
    ascent = ascent_;
}

std::int32_t GrfxMeasurer::Fit(const char* text, std::int32_t n, std::int32_t width, std::int32_t& used) {
    ++calls;
    used = 0;
    if (!gDC || !gDC->CurrentFont()) return 0;
    const auto& font = *gDC->CurrentFont();
    std::int32_t i = 0;
    for (; i < n; ++i) {
        std::int32_t w = font.GlyphOf(static_cast<std::uint8_t>(text[i])).advance;
        if (used + w > width) break;
        used += w;
    }
    return i;
}

std::int32_t GrfxMeasurer::Width(const char* text, std::int32_t n) {
    ++calls;
    if (!gDC || !gDC->CurrentFont()) return 0;
    const auto& font = *gDC->CurrentFont();
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < n; ++i) w += font.GlyphOf(static_cast<std::uint8_t>(text[i])).advance;
    return w;
}

}  // namespace tw::styled
