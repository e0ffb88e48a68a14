/*
 * Measures text by adding up glyph advances of the font that Select last chose for gDC. Realised
 * fonts are cached with their metrics, so a repeated style costs only a lookup. Select comes
 * before the measuring calls; without a gDC it leaves current_ null and they give 0.
 */
#include "tw/styled/GrfxMeasurer.h"

#include "tw/framework/Grfx.h"

namespace tw::styled {

namespace Grfx = tw::framework::Grfx;
using tw::framework::gDC;

namespace {
constexpr std::size_t kMaxFonts = 64;
}

void GrfxMeasurer::Select(const StyleRec& style) {
    current_ = nullptr;
    if (!gDC) return;
    const std::int32_t face = DrawingFace(style.Face);
    // Vertical resolution belongs to the key, since the same style needs another realised font at
    // another resolution.
    const Key key{style.Font, style.Size, face, Grfx::ResolutionY()};
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        // The cache is emptied whole when full; current_ was nulled above, so it cannot point at a
        // dropped entry.
        if (fonts_.size() >= kMaxFonts) fonts_.clear();
        Realised r;
        Grfx::UseFont(style.Font, style.Size, face);
        Grfx::RealizeFont();
        r.font = gDC->CurrentFont();
        r.height = Grfx::UsedFontInfo().lineHeight;
        r.ascent = Grfx::UsedFontInfo().ascent;
        it = fonts_.emplace(key, r).first;
    }
    current_ = &it->second;
    // A cache hit skips RealizeFont, so the DC may still hold another font.
    if (gDC->CurrentFont() != current_->font) gDC->SelectFont(current_->font);
}

void GrfxMeasurer::Metrics(std::int32_t& height, std::int32_t& ascent) {
    height = current_ ? current_->height : 0;
    ascent = current_ ? current_->ascent : 0;
}

std::int32_t GrfxMeasurer::Fit(const char* text, std::int32_t n, std::int32_t width, std::int32_t& used) {
    ++calls;
    used = 0;
    if (!current_ || !current_->font) return 0;
    const auto& font = *current_->font;
    std::int32_t i = 0;
    // Advances of 4, 4 and 4 in a width of 10 give 2 bytes and used = 8.
    for (; i < n; ++i) {
        std::int32_t w = font.GlyphOf(static_cast<std::uint8_t>(text[i])).advance;
        if (used + w > width) break;
        used += w;
    }
    return i;
}

std::int32_t GrfxMeasurer::Width(const char* text, std::int32_t n) {
    ++calls;
    if (!current_ || !current_->font) return 0;
    const auto& font = *current_->font;
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < n; ++i) w += font.GlyphOf(static_cast<std::uint8_t>(text[i])).advance;
    return w;
}

}  // namespace tw::styled
