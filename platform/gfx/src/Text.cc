// Text output, measuring and formatting.
#include <algorithm>
#include <cstdlib>

#include "Paint.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::platform::gfx {

namespace {

// v * num / den rounded, halves away from zero; the signs of the extents left out.
std::int32_t Scale(std::int64_t v, std::int64_t num, std::int64_t den) {
    // The extents may be negative where an axis is mirrored; a length keeps its own sign and takes
    // only the ratio from them.
    num = std::llabs(num);
    den = std::llabs(den);
    if (den == 0) return std::int32_t(v);
    // Two 32-bit factors fit a 64-bit product, so the multiplication cannot overflow for the
    // lengths and extents passed here.
    std::int64_t n = v * num;
    // Integer division cuts toward zero, so a negative product is negated, rounded and negated
    // back. A height of -11 at 300/72 gives n = -3300, then (3300 + 36) / 72 = 46, hence -46;
    // adding the half directly would give -45.
    return std::int32_t(n >= 0 ? (n + den / 2) / den : -((-n + den / 2) / den));
}

// Limit of the cache that DeviceFont fills; reaching it drops the oldest entry.
constexpr std::size_t kScaledFonts = 16;

}  // namespace

// Compares magnitudes axis by axis, so a mapping that merely mirrors or moves the origin does not
// count as scaling and keeps the selected font as it is.
bool DeviceContext::Scales() const {
    return s_.mapMode == kMmAnisotropic && (std::llabs(s_.winExt.cx) != std::llabs(s_.vpExt.cx) ||
                                            std::llabs(s_.winExt.cy) != std::llabs(s_.vpExt.cy));
}

// Converts a length, not a position: origins play no part and the sign of the input survives. With
// a window extent of 72 and a viewport extent of 300, 10 becomes 42.
std::int32_t DeviceContext::DeviceLength(std::int32_t logical, bool y) const {
    if (!Scales()) return logical;
    return y ? Scale(logical, s_.vpExt.cy, s_.winExt.cy) : Scale(logical, s_.vpExt.cx, s_.winExt.cx);
}

// The inverse ratio of DeviceLength, rounded again, so a trip through both need not return the
// same device length: at 72 to 300, 22 pixels become 5 units, and those become 21 pixels.
std::int32_t DeviceContext::LogicalLength(std::int32_t device, bool y) const {
    if (!Scales()) return device;
    return y ? Scale(device, s_.winExt.cy, s_.vpExt.cy) : Scale(device, s_.winExt.cx, s_.vpExt.cx);
}

// Gives the font that glyphs are drawn with: the selected one, or a copy made at device size and
// cached under font and extents. The result refers into s_ or scaled_, so it holds until the
// selection changes or an entry is added or dropped. Asking again with the same state finds the
// same entry and moves nothing.
const FontPtr& DeviceContext::DeviceFont() const {
    if (!Scales()) return s_.font;
    // Newest entries come first in the search, since a run of calls tends to use the font added
    // last.
    for (auto it = scaled_.rbegin(); it != scaled_.rend(); ++it)
        if (it->logical == s_.font && it->winExt.cx == s_.winExt.cx && it->winExt.cy == s_.winExt.cy &&
            it->vpExt.cx == s_.vpExt.cx && it->vpExt.cy == s_.vpExt.cy)
            return it->device;
    LogFont lf = s_.font->Logical();
    // a height of 0 asks for the 16-unit cell
    lf.height = DeviceLength(lf.height == 0 ? 16 : lf.height, true);
    // A small height can round to 0, which would ask for the default cell again instead of tiny
    // text.
    if (lf.height == 0) lf.height = -1;
    // A width of 0 stays 0 through the scaling, so a font without a set width remains so.
    lf.width = DeviceLength(lf.width, false);
    // The oldest entry goes before the new one is added, so the cache holds at most 16.
    if (scaled_.size() >= kScaledFonts) scaled_.erase(scaled_.begin());
    scaled_.push_back(ScaledFont{s_.font, s_.winExt, s_.vpExt, Font::Create(lf)});
    return scaled_.back().device;
}

// Adds up whole device pixels. The extra spacing is rounded once per character, not on the total,
// because ExtTextOut steps its pen by the same amounts and must end exactly at left + width.
std::int32_t DeviceContext::DeviceTextWidth(std::string_view text) const {
    const Font& font = *DeviceFont();
    const std::int32_t extra = DeviceLength(s_.charExtra, false);
    std::int32_t w = 0;
    // Bytes are read as unsigned so that characters from 0x80 up stay 128 to 255 and do not turn
    // negative.
    for (unsigned char ch : text) w += font.GlyphOf(ch).advance + extra;
    return w;
}

// Returns logical units. Under a scaling mapping the width is summed in device pixels and
// converted once, so the rounding errors of single glyphs do not pile up.
Size DeviceContext::GetTextExtent(std::string_view text) const {
    if (!Scales()) {
        std::int32_t w = 0;
        for (unsigned char ch : text) w += s_.font->GlyphOf(ch).advance + s_.charExtra;
        return Size{w, s_.font->Metrics().height};
    }
    return Size{LogicalLength(DeviceTextWidth(text), false), GetTextMetrics().height};
}

// Measures the device-size font and converts back, so the result follows the glyphs really drawn
// and may differ by a unit from the metrics of the selected font.
TextMetrics DeviceContext::GetTextMetrics() const {
    if (!Scales()) return s_.font->Metrics();
    TextMetrics m = DeviceFont()->Metrics();
    for (std::int32_t* v : {&m.ascent, &m.descent, &m.internalLeading, &m.externalLeading})
        *v = LogicalLength(*v, true);
    // Height is rebuilt from the rounded parts to keep it equal to ascent plus descent. At 300 to
    // 72, an ascent of 43 and a descent of 10 become 10 and 2, so 12, while 53 converted alone
    // would be 13.
    m.height = m.ascent + m.descent;
    m.aveCharWidth = LogicalLength(m.aveCharWidth, false);
    m.maxCharWidth = LogicalLength(m.maxCharWidth, false);
    return m;
}

void DeviceContext::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    ExtTextOut(x, y, 0, nullptr, text);
}

namespace {

// Copies the box row by row as 32-bit words, so the surface must be 32 bits deep and the box must
// lie inside it. An empty box gives an empty vector; an inverted one must not come here, as its
// negative width would become a huge size in the reserve.
std::vector<std::uint32_t> CopyBox(const Surface& s, const Rect& box) {
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(box.Width()) * std::size_t(box.Height()));
    for (std::int32_t y = box.top; y < box.bottom; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(s.Data() + std::ptrdiff_t(y) * s.Stride());
        out.insert(out.end(), row + box.left, row + box.right);
    }
    return out;
}

}  // namespace

// Records a run before its glyphs are drawn: pen positions, clip, underline, the box the ink can
// touch and the pixels now in it. ExtTextOut calls it after filling backgrounds, so those belong
// to the earlier pixels, and later adds the same box as it looks after drawing.
TextRun DeviceContext::BeginRun(const Painter& p, const FontPtr& fontPtr, std::string_view text, std::int32_t left,
                                std::int32_t baseline, std::uint32_t color) const {
    const Font& font = *fontPtr;
    const std::int32_t extra = DeviceLength(s_.charExtra, false);
    TextRun run;
    run.font = fontPtr;
    run.text.assign(text);
    run.baseline = baseline;
    run.color = color;
    run.clip = p.Clip();
    Rect ink{};
    // Grows the ink box to cover r. Blank glyphs are skipped, and the first real box replaces the
    // empty start value, which would otherwise pull the union to the point 0,0.
    auto add = [&](const Rect& r) {
        if (r.left >= r.right || r.top >= r.bottom) return;
        ink = ink.left >= ink.right ? r : Rect{std::min(ink.left, r.left), std::min(ink.top, r.top),
                                               std::max(ink.right, r.right), std::max(ink.bottom, r.bottom)};
    };
    std::int32_t pen = left;
    for (unsigned char ch : text) {
        const Glyph& g = font.GlyphOf(ch);
        run.pens.push_back(pen);
        // The glyph's top counts upward from the baseline. With pen 10, left 1, baseline 20, top
        // 9, width 7 and 9 rows, the box is 11,11 to 18,20.
        add(Rect{pen + g.left, baseline - g.top, pen + g.left + g.width, baseline - g.top + g.rows});
        pen += g.advance + extra;
    }
    if (font.Logical().underline && pen > left) {
        std::int32_t uy = baseline + font.UnderlinePosition();
        run.underline = Rect{left, uy, pen, uy + font.UnderlineThickness()};
        add(run.underline);
    }
    // Bounding box of the clip rectangles; with no clip rectangle it stays empty, and so does the
    // run's box.
    Rect clipBox{};
    for (const Rect& c : run.clip)
        clipBox = clipBox.left >= clipBox.right ? c : Rect{std::min(clipBox.left, c.left), std::min(clipBox.top, c.top),
                                                           std::max(clipBox.right, c.right), std::max(clipBox.bottom, c.bottom)};
    run.box = ink.Intersect(clipBox).Intersect(target_->Bounds());
    // Intersections that miss are turned into one plain empty box, as CopyBox needs.
    if (run.box.left >= run.box.right || run.box.top >= run.box.bottom) run.box = Rect{};
    run.before = CopyBox(*target_, run.box);
    return run;
}

// Works in device pixels after placing the reference point. The order matters: the listener is
// told first, then backgrounds are filled, the earlier pixels are captured, glyphs and underline
// are drawn, the later pixels are captured, and last the current position moves.
void DeviceContext::ExtTextOut(std::int32_t x, std::int32_t y, std::uint32_t options, const Rect* rect,
                               std::string_view text) {
    const FontPtr& fontPtr = DeviceFont();
    const Font& font = *fontPtr;
    const TextMetrics& tm = font.Metrics();
    const std::int32_t extra = DeviceLength(s_.charExtra, false);
    bool updateCp = (s_.textAlign & kTaUpdateCp) != 0;
    // With kTaUpdateCp the current position replaces x and y, which are then ignored.
    Point ref = LogicalToDevice(updateCp ? s_.cp : Point{x, y});
    std::int32_t width = DeviceTextWidth(text);
    std::int32_t left = ref.x;
    // The horizontal choice is a field of two bits and is compared whole, since testing single
    // bits could confuse centre with right.
    switch (s_.textAlign & 6) {
    case kTaRight: left = ref.x - width; break;
    case kTaCenter: left = ref.x - width / 2; break;
    default: break;
    }
    std::int32_t baseline = ref.y + tm.ascent;
    // In the Windows flags the baseline value contains the bottom bit, so it has to be tested
    // first and as a whole.
    if ((s_.textAlign & kTaBaseline) == kTaBaseline)
        baseline = ref.y;
    else if (s_.textAlign & kTaBottom)
        baseline = ref.y - tm.descent;
    const std::int32_t logicalWidth = LogicalLength(width, false);
    // Told before the painter applies any clip, so a run is reported even where nothing shows. The
    // point is the left end on the baseline, whatever the alignment.
    if (listener_ && !text.empty()) listener_(DeviceToLogical({left, baseline}), text, logicalWidth);
    Rect devRect{};
    if (rect) {
        Point a = LogicalToDevice({rect->left, rect->top}), b = LogicalToDevice({rect->right, rect->bottom});
        devRect = Rect{a.x, a.y, b.x, b.y};
    }
    Painter p(*this, (options & kEtoClipped) && rect ? &devRect : nullptr);
    // This fill needs no text and does not look at the background mode; the copy operation is
    // given outright, so the context's drawing mode has no say.
    if ((options & kEtoOpaque) && rect) {
        std::uint32_t bk = ValueOf(s_.bkColor);
        for (std::int32_t yy = devRect.top; yy < devRect.bottom; ++yy) p.SpanRop2(yy, devRect.left, devRect.right, bk, kR2CopyPen);
    }
    if (s_.bkMode == kOpaque && !text.empty()) {
        std::uint32_t bk = ValueOf(s_.bkColor);
        for (std::int32_t yy = baseline - tm.ascent; yy < baseline + tm.descent; ++yy)
            p.SpanRop2(yy, left, left + width, bk, kR2CopyPen);
    }
    std::uint32_t fg = ValueOf(s_.textColor);
    Surface& s = p.Target();
    std::optional<TextRun> run;
    // CopyBox reads 32-bit words, so other depths are not captured.
    if (capture_ && s.Depth() == 32 && !text.empty()) run = BeginRun(p, fontPtr, text, left, baseline, fg);
    std::int32_t pen = left;
    for (unsigned char ch : text) {
        const Glyph& g = font.GlyphOf(ch);
        std::int32_t gx = pen + g.left, gy = baseline - g.top;
        for (const Rect& clip : p.Clip()) {
            Rect area = Rect{gx, gy, gx + g.width, gy + g.rows}.Intersect(clip);
            for (std::int32_t yy = area.top; yy < area.bottom; ++yy) {
                const std::uint8_t* row = &g.bits[std::size_t(yy - gy) * g.pitch];
                for (std::int32_t xx = area.left; xx < area.right; ++xx) {
                    std::int32_t c = xx - gx;
                    // The leftmost pixel is the top bit of a byte: column 10 is bit 5 of row[1].
                    if ((row[c >> 3] >> (7 - (c & 7))) & 1) s.SetPixel(xx, yy, fg);
                }
            }
        }
        pen += g.advance + extra;
    }
    if (font.Logical().underline && width > 0) {
        std::int32_t uy = baseline + font.UnderlinePosition();
        for (std::int32_t k = 0; k < font.UnderlineThickness(); ++k) p.SpanRop2(uy + k, left, left + width, fg, kR2CopyPen);
    }
    if (run) {
        run->after = CopyBox(s, run->box);
        capture_(std::move(*run));
    }
    // Moves by the logical width and along x alone, whatever the alignment.
    if (updateCp) s_.cp.x += logicalWidth;
}

// Turns the input into lines, then either measures them into rect or draws them; both ways return
// the height of all lines in logical units.
std::int32_t DeviceContext::DrawText(std::string_view input, Rect& rect, std::uint32_t format) {
    std::string text;
    if (!(format & kDtNoPrefix)) {
        for (std::size_t i = 0; i < input.size(); ++i) {
            // The mark is dropped and the next character kept: "T&ab" gives "Tab", "&&" gives "&",
            // and a lone mark at the end disappears.
            if (input[i] == '&' && i + 1 < input.size()) ++i;
            else if (input[i] == '&') continue;
            text += input[i];
        }
    } else {
        text.assign(input);
    }
    auto width = [&](std::string_view s) { return GetTextExtent(s).cx; };
    const std::int32_t lineHeight = GetTextMetrics().height;
    const std::int32_t maxWidth = rect.Width();
    std::vector<std::string> lines;
    if (format & kDtSingleLine) {
        std::string one;
        for (char c : text)
            if (c != '\r' && c != '\n') one += c;
        lines.push_back(one);
    } else {
        // Each newline ends a paragraph, so a final newline adds an empty line and empty text
        // still counts as one line.
        std::size_t start = 0;
        while (true) {
            std::size_t nl = text.find('\n', start);
            std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!para.empty() && para.back() == '\r') para.pop_back();
            if (!(format & kDtWordBreak)) {
                lines.push_back(para);
            } else {
                // Greedy filling: whole words while they fit; a blank at a break is dropped;
                // a word wider than the line stands alone.
                std::size_t i = 0;
                // Runs at least once, so that an empty paragraph keeps its blank line.
                do {
                    // Here i is the start of the line, end the place where the next word is looked
                    // for, and lastFit the end of the last word taken. With room for "alpha beta",
                    // "alpha beta gamma" takes lastFit 5, then 10, stops at "gamma" and starts the
                    // next line at 11.
                    std::size_t end = i, lastFit = std::string::npos;
                    while (end < para.size()) {
                        std::size_t wordEnd = para.find(' ', end);
                        if (wordEnd == std::string::npos) wordEnd = para.size();
                        // The first word is taken at any width, since lastFit is still unset;
                        // without that an overwide word would never be placed.
                        if (width(std::string_view(para).substr(i, wordEnd - i)) > maxWidth && lastFit != std::string::npos) break;
                        lastFit = wordEnd;
                        end = wordEnd;
                        if (end < para.size()) ++end;  // past the blank
                        if (width(std::string_view(para).substr(i, lastFit - i)) > maxWidth) break;
                    }
                    if (lastFit == std::string::npos) lastFit = para.size();
                    lines.push_back(para.substr(i, lastFit - i));
                    // If a leading blank left lastFit equal to i, skipping blanks still moves i
                    // on, so the loop ends.
                    i = lastFit;
                    while (i < para.size() && para[i] == ' ') ++i;
                } while (i < para.size());
            }
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    std::int32_t total = lineHeight * std::int32_t(lines.size());
    if (format & kDtCalcRect) {
        std::int32_t widest = 0;
        for (const auto& l : lines) widest = std::max(widest, width(l));
        rect.right = rect.left + widest;
        rect.bottom = rect.top + total;
        return total;
    }
    std::int32_t top = rect.top;
    if (format & kDtSingleLine) {
        if (format & kDtVCenter) top = rect.top + (rect.Height() - lineHeight) / 2;
        else if (format & kDtBottom) top = rect.bottom - lineHeight;
    }
    SaveDC();
    // Positions below are left and top corners; this also clears kTaUpdateCp, which would make
    // TextOut ignore them. RestoreDC puts back alignment and clip.
    SetTextAlign(kTaLeft | kTaTop);
    if (!(format & kDtNoClip)) IntersectClipRect(rect);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::int32_t w = width(lines[i]);
        std::int32_t x = rect.left;
        if (format & kDtCenter) x = rect.left + (maxWidth - w) / 2;
        else if (format & kDtRight) x = rect.right - w;
        TextOut(x, top + std::int32_t(i) * lineHeight, lines[i]);
    }
    RestoreDC(-1);
    return total;
}

}  // namespace tw::platform::gfx
