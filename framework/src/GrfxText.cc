// The drawing layer's text: the deferred font record, drawing, measuring and multi-byte stepping.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "GrfxState.h"
#include "tw/framework/CFontMapper.h"
#include "tw/platform/gfx/Charset.h"

namespace tw::framework::Grfx {

using detail::S;

namespace {

// Null text or a length of zero or less becomes an empty view, so the callers below pass their
// arguments on unchecked. The view borrows the bytes.
std::string_view Run(const char* text, std::int32_t length) {
    if (!text || length <= 0) return {};
    return std::string_view(text, std::size_t(length));
}

// Draws at the pen with baseline alignment and pen update, whatever the port's alignment.
void DrawAtPen(std::string_view run) {
    // With pen update on, TextOut starts at the current position and moves it past the text; the
    // 0, 0 handed to it places nothing.
    std::uint32_t old = gDC->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
    gDC->TextOut(0, 0, run);
    gDC->SetTextAlign(old);
}

}  // namespace

// The setters further down only edit the record and mark it dirty. The font is made here, at the
// next draw or measurement, so a change of face, size and style costs one creation. Without a port
// the flag stays set and the work waits.
void RealizeFont() {
    auto& s = S();
    if (!gDC) return;
    if (s.fontDirty || !s.realized) {
        s.realized = gfx::Font::Create(s.font);
        s.fontDirty = false;
        s.realizedIn = nullptr;
    }
    // A port pushed since the font was made gets it too.
    if (gDC->CurrentFont() != s.realized) gDC->SelectFont(s.realized);
    s.realizedIn = gDC;
}

void DrawString(ConstStringPtr pstr) {
    if (pstr) DrawText(reinterpret_cast<const char*>(pstr + 1), pstr[0]);
}

void DrawText(const char* text, std::int32_t length) {
    auto& s = S();
    if (!gDC) return;
    RealizeFont();
    // The composition hook gets the text first, with the font already selected; when it returns
    // true nothing more is drawn.
    if (s.composition && s.composition(text, length)) return;
    DrawAtPen(Run(text, length));
}

void DrawChar(char ch) { DrawText(&ch, 1); }

void DrawTruncText(const Rect& r, std::int32_t baseline, const char* text, std::int32_t length) {
    if (!gDC) return;
    RealizeFont();
    gDC->MoveTo(r.left + 1, r.top + baseline);
    std::string_view run = Run(text, length);
    // Text is tight once its width less 2 reaches the rectangle's: for a width of 50, 52 is tight
    // and 51 is not. Tight text loses one unit of spacing per character, and what still sticks out
    // is clipped.
    bool tight = gDC->GetTextExtent(run).cx - 2 >= r.Width();
    std::int32_t oldExtra = tight ? gDC->SetTextCharacterExtra(gDC->TextCharacterExtra() - 1) : 0;
    gDC->SaveDC();
    gDC->IntersectClipRect(r);
    DrawAtPen(run);
    // RestoreDC also brings back the old pen position, so the pen is read before it and set again
    // after, leaving it behind the text.
    Point pen = gDC->CurrentPosition();
    gDC->RestoreDC(-1);
    gDC->MoveTo(pen.x, pen.y);
    if (tight) gDC->SetTextCharacterExtra(oldExtra);
}

void DrawTextAligned(const char* text, std::int32_t length, const Rect& r, int alignment) {
    if (!gDC) return;
    RealizeFont();
    std::uint32_t format = gfx::kDtWordBreak | gfx::kDtNoPrefix;
    if (alignment == -1)
        format |= gfx::kDtRight;
    else if (alignment == 1)
        format |= gfx::kDtCenter;
    Rect box{r.left, r.top, r.right + 1, r.bottom};
    // The box decides the place here, so pen update must be off during the call. The port is then
    // set to baseline with pen update, whatever it had before.
    gDC->SetTextAlign(gfx::kTaLeft | gfx::kTaTop);
    gDC->DrawText(Run(text, length), box, format);
    gDC->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
}

std::int32_t MeasureTextBox(const char* text, std::int32_t length, const Rect& r) {
    if (!gDC) return 0;
    RealizeFont();
    // A calculating DrawText rewrites its rectangle, hence the copy; nothing is drawn and the
    // text's height comes back.
    Rect box = r;
    return gDC->DrawText(Run(text, length), box, gfx::kDtWordBreak | gfx::kDtNoPrefix | gfx::kDtCalcRect);
}

std::int32_t StringWidth(ConstStringPtr pstr) {
    return pstr ? TextWidth(reinterpret_cast<const char*>(pstr + 1), pstr[0]) : 0;
}

std::int32_t TextWidth(const char* text, std::int32_t length) {
    if (!gDC) return 0;
    RealizeFont();
    return gDC->GetTextExtent(Run(text, length)).cx;
}

std::int32_t GetFontInfo(FontInfo& info) {
    info = FontInfo{};
    if (!gDC) return 0;
    RealizeFont();
    gfx::TextMetrics tm = gDC->GetTextMetrics();
    info.ascent = std::int16_t(tm.ascent);
    info.descent = std::int16_t(tm.descent);
    info.widMax = std::int16_t(tm.maxCharWidth);
    info.leading = std::int16_t(tm.internalLeading);
    // Internal leading is already part of the ascent, so it is not added to the line height.
    info.lineHeight = std::int16_t(tm.ascent + tm.descent);
    return info.lineHeight;
}

void TextFont(std::int32_t number) {
    auto& s = S();
    if (number == s.fontNumber) return;
    s.fontNumber = number;
    unsigned char name[256] = {};
    std::uint8_t flag = 0;
    CFontMapper* mapper = GlobalFontMapper();
    // A number the mapper doesn't know falls back to font 1; if that fails too, the face name is
    // left empty.
    bool found = mapper && (mapper->GetFontName(CFontMapper::kFirst, number, name, &flag) ||
                            mapper->GetFontName(CFontMapper::kFirst, 1, name, &flag));
    if (!found) {
        name[0] = 0;
        flag = 0;
    }
    // The name starts with its length byte. At most 31 bytes go into the zeroed field, so a short
    // name keeps no tail of the previous one.
    std::size_t n = std::min<std::size_t>(name[0], 31);
    std::memset(s.font.faceName, 0, sizeof s.font.faceName);
    std::memcpy(s.font.faceName, name + 1, n);
    s.font.pitchAndFamily = flag;
    s.fontDirty = true;
}

void TextSize(std::int32_t points) {
    auto& s = S();
    if (points == 0) points = 9;
    std::int64_t n = std::int64_t(points) * s.resY;
    // Points become device units, rounded: at 96 per inch, 12 points give (1152 + 36) / 72 = 16,
    // and the height is stored as -17. A negative height asks for character height rather than
    // cell height.
    std::int32_t px = std::int32_t((n + 36) / 72);
    s.font.height = -(px + 1);
    s.fontDirty = true;
}

void TextFace(std::int32_t style) {
    auto& s = S();
    // Bold (1) wins over the light weight (8) when both bits are set.
    s.font.weight = (style & 1) ? 700 : (style & 8) ? 100 : 400;
    s.font.italic = (style & 2) ? 1 : 0;
    s.font.underline = (style & 4) ? 1 : 0;
    s.fontDirty = true;
}

// A negative number or size leaves that part of the record alone, while the style is applied on
// each call. The used fields keep the arguments as given, negatives and unmasked style included.
std::int32_t UseFont(std::int32_t number, std::int32_t size, std::int32_t style) {
    auto& s = S();
    if (number >= 0) TextFont(number);
    if (size >= 0) TextSize(size);
    TextFace(style & 127);
    s.usedNumber = number;
    s.usedSize = size;
    s.usedStyle = style;
    return GetFontInfo(s.usedInfo);
}

const FontInfo& UsedFontInfo() { return S().usedInfo; }
const gfx::LogFont& FontRecord() { return S().font; }
bool FontRecordDirty() { return S().fontDirty; }
std::int32_t CurrentFontNumber() { return S().fontNumber; }

// ---- multi-byte text ----

const char* NextChar(const char* p) {
    if (!p) return p;
    // A lead byte followed by zero counts as a single byte, so that a step can't jump over the
    // terminator.
    if (gfx::IsLeadByte(std::uint8_t(*p)) && p[1] != 0) return p + 2;
    return p + 1;
}

// A byte alone doesn't tell whether it begins or ends a character, so the walk starts at the
// beginning of the text. For a p inside a character the result is that character's start.
const char* PrevChar(const char* start, const char* p) {
    if (!start || !p || p <= start) return start;
    const char* q = start;
    while (true) {
        const char* n = NextChar(q);
        if (n >= p) return q;
        q = n;
    }
}

// Gives 0 for a single byte below 128, 1 for another single byte, 2 for a first byte and 3 for a
// second one; bad pointers give 0.
int CharByteType(const char* start, const char* p) {
    if (!start || !p || p < start) return 0;
    const char* q = start;
    while (q < p) {
        const char* n = NextChar(q);
        if (n > p) return 3;  // p is the second byte of the character at q
        q = n;
    }
    std::uint8_t b = std::uint8_t(*p);
    if (gfx::IsLeadByte(b) && p[1] != 0) return 2;
    return b < 128 ? 0 : 1;
}

// Returns a character offset and leaves in pixels the distance from it, negative when the offset
// lies beyond the point. The early returns of 0 leave pixels as it was.
std::int32_t PixelToCharOffset(const char* text, std::int32_t length, bool leftOnly, std::int32_t& pixels) {
    if (!text || length <= 0) return 0;
    auto widthTo = [&](std::int32_t n) { return TextWidth(text, n); };
    std::int32_t width = widthTo(length);
    if (width < 1 || pixels < 1) return 0;
    if (width <= pixels) {
        pixels -= width;
        return length;
    }
    auto prev = [&](std::int32_t off) { return std::int32_t(PrevChar(text, text + off) - text); };
    auto next = [&](std::int32_t off) { return std::min(length, std::int32_t(NextChar(text + off) - text)); };
    // A proportional guess saves measuring from the start: 10 characters, 80 wide, with pixels at
    // 37 give 370 / 80 = 4.
    std::int32_t guess = std::int32_t(std::int64_t(length) * pixels / width);
    // Align the guess to a character start.
    if (guess > 0 && CharByteType(text, text + guess) == 3) guess = prev(guess);
    while (guess > 0 && widthTo(guess) > pixels) guess = prev(guess);
    // One step back lets the strict test of the next loop decide. With characters 8 wide and
    // pixels at 32, the guess 4 drops to 3 and stays there.
    if (guess != 0) guess = prev(guess);
    while (guess < length && widthTo(next(guess)) < pixels) guess = next(guess);
    std::int32_t chosen = guess;
    if (!leftOnly && guess < length) {
        std::int32_t before = widthTo(guess), after = widthTo(next(guess));
        // Past the middle of a character the offset after it is taken: for 37 between 32 and 40
        // the middle is 36, so 5 is chosen and pixels becomes -3.
        if ((before + after) / 2 < pixels) chosen = next(guess);
    }
    pixels -= widthTo(chosen);
    return chosen;
}

}  // namespace tw::framework::Grfx
