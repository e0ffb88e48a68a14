// Fonts: a logical font is matched through fontconfig to an installed face
// and realised with FreeType at a pixel size. Text is Windows-1252 (bytes);
// glyphs are rendered one bit deep so that output is exact on every depth.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tw/platform/gfx/Geometry.h"

namespace tw::platform::gfx {

// Pitch bits and family codes of LogFont::pitchAndFamily.
constexpr std::uint8_t kFixedPitch = 1;
constexpr std::uint8_t kVariablePitch = 2;
constexpr std::uint8_t kFamilyRoman = 0x10;
constexpr std::uint8_t kFamilySwiss = 0x20;
constexpr std::uint8_t kFamilyModern = 0x30;
constexpr std::uint8_t kCharsetAnsi = 0;
constexpr std::uint8_t kCharsetShiftJis = 128;

struct LogFont {
    // Negative: character height (em) in pixels; positive: cell height; 0: 16-pixel cell.
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t weight = 400;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    char faceName[32] = {};
};

struct TextMetrics {
    std::int32_t height = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t internalLeading = 0;
    std::int32_t externalLeading = 0;
    std::int32_t aveCharWidth = 0;
    std::int32_t maxCharWidth = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underlined = 0;
    std::uint8_t pitchAndFamily = 0;
    std::uint8_t charSet = 0;
};

// One rendered glyph: 1-bit rows (high bit leftmost), placed relative to the pen on the baseline.
struct Glyph {
    std::int32_t left = 0;     // x of the first column from the pen
    std::int32_t top = 0;      // rows above the baseline
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t pitch = 0;    // bytes per row
    std::int32_t advance = 0;  // pen advance in pixels
    std::uint32_t index = 0;   // the glyph's index in the face (0: none)
    double outlineLeft = 0;    // the unfitted outline's left edge from the pen, in pixels
    std::vector<std::uint8_t> bits;
};

class Font {
public:
    // Realises a logical font; never null: a face that cannot be matched
    // falls back to the default sans-serif face, and when even that fails
    // the font draws nothing and measures 0 wide.
    static std::shared_ptr<Font> Create(const LogFont& logFont);
    // The stock system font every device context starts with (one shared object).
    static std::shared_ptr<Font> System();
    // The stock fixed-pitch system font: the system's monospaced face in a 16-pixel cell (one
    // shared object).
    static std::shared_ptr<Font> SystemFixed();
    ~Font();

    const LogFont& Logical() const { return logical_; }
    const TextMetrics& Metrics() const { return metrics_; }
    // The file the face was loaded from; empty when none could be loaded.
    const std::string& FilePath() const { return path_; }
    // The glyph of one Windows-1252 byte (cached).
    const Glyph& GlyphOf(std::uint8_t ch) const;
    // Underline offset below the baseline and thickness, in pixels.
    std::int32_t UnderlinePosition() const { return underlinePos_; }
    std::int32_t UnderlineThickness() const { return underlineThickness_; }
    // The face's horizontal and vertical size in pixels per em; 0 when no face was loaded.
    double EmX() const { return emX_; }
    double EmY() const { return emY_; }
    // True when bold or italic is made up from a plain face (emboldened or slanted glyphs),
    // so that the face's own outlines do not show the glyphs as drawn.
    bool Synthesized() const { return synthesized_; }

private:
    Font() = default;
    struct Face;
    LogFont logical_;
    TextMetrics metrics_;
    std::string path_;
    std::int32_t underlinePos_ = 1;
    std::int32_t underlineThickness_ = 1;
    double emX_ = 0, emY_ = 0;
    bool synthesized_ = false;
    std::shared_ptr<Face> face_;
    mutable std::vector<std::unique_ptr<Glyph>> glyphs_;
};

using FontPtr = std::shared_ptr<Font>;

// An installed font family as fontconfig lists it.
struct FontFamily {
    std::string name;  // in Windows-1252
    std::uint8_t pitchAndFamily = 0;
};

// Face matching, process-wide.
namespace fonts {
// Makes every face resolve to one font file (for deterministic tests); an empty path restores matching.
void UseOnlyFile(const std::string& path);
// The font file that a face name (Windows-1252) resolves to with the given
// weight and slant, as fontconfig matches it; empty when nothing matches.
std::string MatchFile(const std::string& faceName, int weight, bool italic);
// The installed families, each once, in fontconfig's order.
std::vector<FontFamily> Families();
}  // namespace fonts

}  // namespace tw::platform::gfx
