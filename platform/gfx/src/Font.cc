/*
 * Finds font files through fontconfig, opens them with FreeType and turns characters into cached
 * 1-bit glyph bitmaps. Font::Create gets a path from fonts::MatchFile, scales the face to the
 * requested height and derives the text metrics; GlyphOf renders a character on its first request
 * and returns the stored glyph afterwards. The path set by UseOnlyFile is shared by the whole
 * process and overrides matching for fonts created after it. When no file can be opened, Create
 * still returns a font, whose glyphs are empty.
 */
#include "tw/platform/gfx/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "tw/platform/gfx/Charset.h"

namespace tw::platform::gfx {

namespace {

// A failed start leaves a null handle that is not retried, so Create tests for it. Nothing here
// closes the library, so faces held by the static system fonts can still be released at exit.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// fontconfig set up once, and released at exit so that leak checkers see a clean end.
bool FontconfigReady() {
    static bool ready = [] {
        if (!FcInit()) return false;
        std::atexit(FcFini);
        return true;
    }();
    return ready;
}

std::string& OnlyFile() {
    static std::string path;
    return path;
}


// Latin-1 text of a UTF-8 name; characters outside it become '?'.
std::string FromUtf8(const std::string& s) {
    std::string out;
    // The lead byte gives the length and the first bits, and each following byte adds six more: C3
    // A9 starts with u = 3 and becomes (3 << 6) | 0x29 = 0xE9, one output byte. The size test
    // stops a sequence that is cut off at the end of the string.
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t u;
        int n;
        if (c < 0x80) { u = c; n = 1; }
        else if ((c >> 5) == 6) { u = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { u = c & 0x0F; n = 3; }
        else { u = c & 0x07; n = 4; }
        for (int k = 1; k < n && i + std::size_t(k) < s.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
        i += std::size_t(n);
        out += u < 256 ? char(u) : '?';
    }
    return out;
}

}  // namespace

struct Font::Face {
    FT_Face face = nullptr;
    bool emboldened = false;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

namespace fonts {

void UseOnlyFile(const std::string& path) { OnlyFile() = path; }

std::string MatchFile(const std::string& faceName, int weight, bool italic) {
    if (!OnlyFile().empty()) return OnlyFile();
    if (!FontconfigReady()) return {};
    std::string family = faceName.empty() ? std::string("sans-serif") : Cp1252ToUtf8(faceName);
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight == 0 ? 400 : weight, 1, 1000)));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // fontconfig expects both substitutions before a match: the configured rules first, then
    // defaults for what is still unset.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::string out;
    FcChar8* file = nullptr;
    // The string belongs to match, so it is copied before the pattern is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return out;
}

std::vector<FontFamily> Families() {
    std::vector<FontFamily> out;
    if (!FontconfigReady()) return out;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    std::set<std::string> seen;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* fam = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch) continue;
        std::string name = FromUtf8(reinterpret_cast<char*>(fam));
        // Longer names would not fit LogFont::faceName, whose element 31 is the terminator. A
        // family can be listed once per style; its first entry is kept and decides the pitch.
        if (name.empty() || name.size() > 31 || !seen.insert(name).second) continue;
        int spacing = 0;
        bool mono = FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO;
        out.push_back(FontFamily{name, std::uint8_t(mono ? (kFixedPitch | kFamilyModern) : kVariablePitch)});
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
}

}  // namespace fonts

Font::~Font() = default;

// Built on the first call and then shared, so a later UseOnlyFile does not change it. SystemFixed
// works the same way.
std::shared_ptr<Font> Font::System() {
    static std::shared_ptr<Font> font = [] {
        LogFont lf;
        lf.height = 16;
        lf.weight = 700;
        std::strcpy(lf.faceName, "System");
        return Create(lf);
    }();
    return font;
}

std::shared_ptr<Font> Font::SystemFixed() {
    static std::shared_ptr<Font> font = [] {
        LogFont lf;
        lf.height = 16;
        lf.pitchAndFamily = kFixedPitch | kFamilyModern;
        std::strcpy(lf.faceName, "monospace");
        return Create(lf);
    }();
    return font;
}

std::shared_ptr<Font> Font::Create(const LogFont& logFont) {
    std::shared_ptr<Font> f(new Font());
    f->logical_ = logFont;
    f->logical_.faceName[31] = 0;
    f->glyphs_.resize(256);
    const LogFont& lf = f->logical_;
    bool bold = lf.weight >= 600;
    f->metrics_.weight = lf.weight == 0 ? 400 : lf.weight;
    f->metrics_.italic = lf.italic;
    f->metrics_.underlined = lf.underline;
    f->metrics_.charSet = lf.charSet;
    f->path_ = fonts::MatchFile(lf.faceName, f->metrics_.weight, lf.italic != 0);
    auto face = std::make_shared<Face>();
    // An empty name makes MatchFile ask for sans-serif, a second chance with the same weight and
    // slant.
    if (f->path_.empty() && OnlyFile().empty()) f->path_ = fonts::MatchFile("", f->metrics_.weight, lf.italic != 0);
    if (Library() == nullptr || f->path_.empty() || FT_New_Face(Library(), f->path_.c_str(), 0, &face->face) != 0) {
        face->face = nullptr;
        f->path_.clear();
        return f;
    }
    FT_Face ft = face->face;
    int upem = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
    int winA = ft->ascender, winD = -ft->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        winA = os2->usWinAscent;
        winD = os2->usWinDescent;
    }
    // The sum is a divisor below, so it must be positive.
    if (winA + winD <= 0) {
        winA = upem;
        winD = 0;
    }
    std::int64_t cell = std::clamp<std::int64_t>(lf.height == 0 ? 16 : lf.height, -2048, 2048);
    // A positive height is the whole cell, a negative one the em size itself. With upem 1000, winA
    // 900 and winD 300, a height of 16 gives em = (16000 + 600) / 1200 = 13, while -16 gives em =
    // 16.
    std::int64_t em = cell < 0 ? -cell : (cell * upem + (winA + winD) / 2) / (winA + winD);
    em = std::clamp<std::int64_t>(em, 1, 2048);
    std::int64_t widthPx = std::clamp<std::int64_t>(lf.width < 0 ? -std::int64_t(lf.width) : lf.width, 0, 2048);
    FT_Set_Pixel_Sizes(ft, FT_UInt(widthPx), FT_UInt(em));
    f->emY_ = double(em);
    f->emX_ = double(widthPx ? widthPx : em);
    TextMetrics& m = f->metrics_;
    if (cell > 0) {  // the cell height is kept exactly
        // Just the ascent is rounded and the descent takes the rest. With the same figures the
        // ascent is (14400 + 600) / 1200 = 12 and the descent 4.
        m.ascent = std::int32_t((winA * cell + (winA + winD) / 2) / (winA + winD));
        m.descent = std::int32_t(cell) - m.ascent;
    } else {
        // Both parts round up here: for em 16, 14.4 becomes 15 and 4.8 becomes 5, a height of 20.
        m.ascent = std::int32_t((winA * em + upem - 1) / upem);
        m.descent = std::int32_t((winD * em + upem - 1) / upem);
    }
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max<std::int32_t>(0, m.height - std::int32_t(em));
    m.maxCharWidth = std::int32_t((std::int64_t(ft->max_advance_width) * em + upem - 1) / upem) + (bold ? 1 : 0);
    m.pitchAndFamily = FT_IS_FIXED_WIDTH(ft) ? std::uint8_t(kFamilyModern) : std::uint8_t(kVariablePitch | kFamilySwiss);
    // FreeType's position is negative below the baseline, hence the sign change: -100 units at em
    // 16 and upem 1000 give (1600 + 500) / 1000 = 2 pixels.
    f->underlinePos_ = std::max<std::int32_t>(1, std::int32_t((-std::int64_t(ft->underline_position) * em + upem / 2) / upem));
    f->underlineThickness_ = std::max<std::int32_t>(1, std::int32_t((std::int64_t(ft->underline_thickness) * em + upem / 2) / upem));
    face->emboldened = bold && !(ft->style_flags & FT_STYLE_FLAG_BOLD);
    if (lf.italic && !(ft->style_flags & FT_STYLE_FLAG_ITALIC)) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
        // The transform stays with the face and applies to each glyph loaded later, so GlyphOf has
        // no slant code.
        FT_Set_Transform(ft, &shear, nullptr);
        f->synthesized_ = true;
    }
    if (face->emboldened) f->synthesized_ = true;
    f->face_ = face;
    // face_ must be set first: without it GlyphOf would cache an empty 'x' for good.
    m.aveCharWidth = f->GlyphOf('x').advance;
    return f;
}

const Glyph& Font::GlyphOf(std::uint8_t ch) const {
    auto& slot = glyphs_[ch];
    if (slot) return *slot;
    // The slot is filled before the steps that can fail, so a character that cannot be loaded or
    // rendered is not tried again.
    slot = std::make_unique<Glyph>();
    if (!face_ || !face_->face) return *slot;
    FT_Face ft = face_->face;
    std::uint32_t cp = Cp1252ToUnicode(ch);
    slot->index = FT_Get_Char_Index(ft, cp);
    // This unhinted load serves just the left bearing, in 1/64 pixel units. The next load replaces
    // it with the hinted glyph that is rendered.
    if (FT_Load_Char(ft, cp, FT_LOAD_NO_HINTING) == 0) slot->outlineLeft = double(ft->glyph->metrics.horiBearingX) / 64.0;
    if (FT_Load_Char(ft, cp, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return *slot;
    FT_GlyphSlot g = ft->glyph;
    std::int32_t extra = 0;
    if (face_->emboldened && g->format == FT_GLYPH_FORMAT_OUTLINE) {
        // 64 units are one pixel, so the glyph and its advance both grow by one. This needs an
        // outline and so comes before FT_Render_Glyph.
        FT_Outline_EmboldenXY(&g->outline, 64, 0);
        extra = 1;
    }
    slot->advance = std::int32_t((g->advance.x + 32) >> 6) + extra;
    if (FT_Render_Glyph(g, FT_RENDER_MODE_MONO) != 0) return *slot;
    const FT_Bitmap& bm = g->bitmap;
    slot->left = g->bitmap_left;
    slot->top = g->bitmap_top;
    slot->width = std::int32_t(bm.width);
    slot->rows = std::int32_t(bm.rows);
    // Rows are repacked to the fewest whole bytes, as FreeType's pitch may be larger: 9 pixels
    // take (9 + 7) / 8 = 2 bytes.
    slot->pitch = std::int32_t((bm.width + 7) / 8);
    slot->bits.assign(std::size_t(slot->pitch) * bm.rows, 0);
    for (unsigned y = 0; y < bm.rows; ++y) {
        const unsigned char* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        std::memcpy(&slot->bits[std::size_t(y) * slot->pitch], src, std::size_t(slot->pitch));
    }
    return *slot;
}

}  // namespace tw::platform::gfx
