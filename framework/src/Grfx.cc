// The drawing layer: set-up, palette, colours, pen, shapes and mouse.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GrfxState.h"
#include "tw/foundation/Assert.h"
#include "tw/foundation/Shell.h"
#include "tw/framework/CFontMapper.h"
#include "tw/platform/gfx/System.h"

namespace tw::framework {

// Draws shapes, sets colours and reads the mouse through one global device context, gDC, and one
// shared state record returned by S(). InitGraphics reads the settings, then builds the palette
// and the font record from them, so it comes before drawing; ResetGraphics puts everything back to
// its defaults. Colour calls record the foreground colour in the state and pass it on to gDC, and
// the paint calls later make their brush from the recorded value. Shape calls do nothing while gDC
// is null, and those that need a brush or pen selected go through WithTools. Mouse calls ask the
// MouseInput in the state and give neutral answers without one.
gfx::DeviceContext* gDC = nullptr;

// Null until InitFonts has run, and null again after ReleaseFontMapper.
CFontMapper* GlobalFontMapper() { return Grfx::detail::MapperSlot(); }

namespace Grfx {
namespace detail {

// The static is made on the first call, so other static initialisers can use it. ResetGraphics
// assigns into this same object, so a reference held by a caller stays valid across a reset.
State& S() {
    static State s;
    return s;
}

// Returns a reference to the pointer itself, so that InitFonts can fill the slot and
// ReleaseFontMapper can empty it.
CFontMapper*& MapperSlot() {
    static CFontMapper* mapper = nullptr;
    return mapper;
}

PortState SavePort() {
    const State& s = S();
    return PortState{s.foreRGB, s.font, s.fontNumber, s.realized, s.usedNumber, s.usedSize, s.usedStyle, s.usedInfo};
}

// Only the recorded state changes here; the text colour and pen selected in gDC stay as they are.
void RestorePort(const PortState& kept) {
    State& s = S();
    s.foreRGB = kept.foreRGB;
    s.font = kept.font;
    s.fontDirty = true;
    s.fontNumber = kept.fontNumber;
    s.realized = kept.realized;
    // PortState carries no device context, so the link between the font and a context is dropped
    // instead of restored.
    s.realizedIn = nullptr;
    s.usedNumber = kept.usedNumber;
    s.usedSize = kept.usedSize;
    s.usedStyle = kept.usedStyle;
    s.usedInfo = kept.usedInfo;
}

// Control comes back to the caller if AssertFailed returns, which is why callers test the same
// condition again before they use the value.
void Check(bool ok, const char* expression, const char* source) {
    if (!ok) tw::foundation::AssertFailed(expression, source, 0);
}

}  // namespace detail

using detail::S;

namespace {

// a * b / c rounded, halves away from zero; 0 when c is 0.
std::int32_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    if (c == 0) return 0;
    std::int64_t n = a * b;
    bool neg = (n < 0) != (c < 0);
    // Adding half the divisor to the magnitude before dividing does the rounding, and the sign
    // goes back on afterwards. For 5 * 72 / 96 this is (360 + 48) / 96 = 4, and for -5 it is -4.
    std::int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return std::int32_t(neg ? -q : q);
}

gfx::ColorRef SysRgb(int index) { return gfx::GetSysColor(index); }

// The eight system colours of palette entries 230-237.
const std::int32_t kSystemNumbers[8] = {32, 20, 15, 16, 13, 14, 5, 8};

}  // namespace

void InitGraphics(gfx::DeviceContext* desktop) {
    auto& s = S();
    detail::Check(desktop != nullptr, "hdc!=NULL", "LBWGRFX");
    s.magnification = tw::foundation::GetAppIniInt("TWSetup", "Magnification", 0);
    // Zero and negative settings both become 0, which selects the fixed 72 dots per inch below.
    if (s.magnification < 1) s.magnification = 0;
    s.family = tw::foundation::GetAppIniInt("TWSetup", "Family", 0) & 63;
    s.charset = tw::foundation::GetAppIniInt("TWSetup", "Charset", 1);
    s.outPrecision = tw::foundation::GetAppIniInt("TWSetup", "OUTPRECISION", 4);
    s.fontSize = tw::foundation::GetAppIniInt("TWSetup", "FONTSIZE", 10);
    s.editorFontSize = tw::foundation::GetAppIniInt("TWSetup", "TEXTEDITORFONTSIZE", -1);
    // A negative size, which is also the default, means that the editor follows the general font
    // size.
    if (s.editorFontSize < 0) s.editorFontSize = s.fontSize;
    char face[32] = {};
    tw::foundation::GetAppIniString("TWSetup", "Face", "", face, sizeof face);
    s.face = face;
    // The null test is repeated because the check above may return. Otherwise the device's
    // resolution is scaled by a percentage: 96 dots per inch at 150 gives 144.
    if (s.magnification == 0 || desktop == nullptr) {
        s.resX = s.resY = 72;
    } else {
        s.resX = desktop->GetDeviceCaps(gfx::kCapLogPixelsX) * s.magnification / 100;
        s.resY = desktop->GetDeviceCaps(gfx::kCapLogPixelsY) * s.magnification / 100;
    }
    // InitFonts copies the face, size, charset and family read above into the font record, so the
    // settings must be loaded before these calls.
    BuildPalette();
    InitFonts();
}

void BuildPalette() {
    auto& s = S();
    std::vector<gfx::PaletteEntry> e;
    e.reserve(kPaletteEntries);
    // Sixteen greys from 0 to 255 in steps of 17 fill entries 0-15.
    for (int i = 0; i < 16; ++i) e.push_back({std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17), 0});
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                // Black and white are already among the greys, so the 6 x 6 x 6 cube adds 216 - 2
                // = 214 entries. That ends it at entry 229 and puts the system colours at 230, the
                // index RefreshPaletteColors relies on.
                if ((r == 0 && g == 0 && b == 0) || (r == 5 && g == 5 && b == 5)) continue;
                e.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51), 0});
            }
    for (std::int32_t n : kSystemNumbers) {
        gfx::ColorRef c = GetColorByNumber(n);
        e.push_back({gfx::RedOf(c), gfx::GreenOf(c), gfx::BlueOf(c), 0});
    }
    detail::Check(e.size() <= std::size_t(kPaletteEntries), "iPal<=NUMENTRIES", "LBWGRFX");
    s.palette = std::make_shared<gfx::Palette>(e);
    // Cached indices belong to the previous palette, so every slot goes back to unknown.
    s.cache.assign(4096, 0);
}

const gfx::PalettePtr& ProgramPalette() { return S().palette; }

void RefreshPaletteColors() {
    auto& s = S();
    // Nothing is lost by returning here, since BuildPalette reads the current system colours
    // itself.
    if (!s.palette) return;
    std::vector<gfx::PaletteEntry> e;
    for (std::int32_t n : kSystemNumbers) {
        gfx::ColorRef c = GetColorByNumber(n);
        e.push_back({gfx::RedOf(c), gfx::GreenOf(c), gfx::BlueOf(c), 0});
    }
    s.palette->SetEntries(230, e);
    // A changed entry can alter which index is nearest for any colour, so the whole cache is
    // dropped.
    std::fill(s.cache.begin(), s.cache.end(), 0);
}

std::uint32_t PaletteIndexOf(gfx::ColorRef rgb) {
    auto& s = S();
    if (!s.palette) BuildPalette();
    // The key takes the top four bits of each channel, in the order red, blue, green, which gives
    // 4096 values. Red 255, green 128, blue 0 gives 0xF08. Colours that share a key share one
    // slot, so the first one looked up decides the index for all of them until the cache is
    // cleared.
    std::uint32_t key = (std::uint32_t(gfx::RedOf(rgb) >> 4) << 8) | (std::uint32_t(gfx::BlueOf(rgb) >> 4) << 4) |
                        std::uint32_t(gfx::GreenOf(rgb) >> 4);
    std::uint16_t& slot = s.cache[key];
    // The index is stored plus one, so that palette entry 0 can be told from an empty slot.
    if (slot == 0) slot = std::uint16_t(s.palette->NearestIndex(gfx::PlainRgb(rgb)) + 1);
    return slot - 1u;
}

void SetResolution(std::int32_t x, std::int32_t y) {
    auto& s = S();
    // A resolution that isn't positive is ignored, which keeps the last usable values as divisors
    // for ScaleRectToPoints.
    if (x <= 0 || y <= 0) return;
    s.resX = x;
    s.resY = y;
    s.fontDirty = true;
}

std::int32_t ResolutionX() { return S().resX; }
std::int32_t ResolutionY() { return S().resY; }
std::int32_t DefaultFontSize() { return S().fontSize; }
std::int32_t TextEditorFontSize() { return S().editorFontSize; }

void InitFonts() {
    auto& s = S();
    CFontMapper* mapper = GlobalFontMapper();
    // The mapper is made, initialised and sorted once; later calls keep it and only rebuild the
    // font record.
    if (!mapper) {
        detail::MapperSlot() = new CFontMapper();
        mapper = detail::MapperSlot();
        mapper->Init();
        mapper->Sort();
    }
    s.font = {};
    std::snprintf(s.font.faceName, sizeof s.font.faceName, "%s", s.face.c_str());
    // In a Windows font record a negative height asks for the character height, not the height of
    // the whole cell.
    s.font.height = -s.fontSize;
    s.font.weight = 400;
    s.font.charSet = std::uint8_t(s.charset);
    s.font.outPrecision = std::uint8_t(s.outPrecision);
    s.font.pitchAndFamily = std::uint8_t(s.family);
    s.fontDirty = true;
}

void ReleaseFontMapper() {
    delete detail::MapperSlot();
    // Emptying the slot stops GlobalFontMapper from returning a deleted object and lets InitFonts
    // make a new one.
    detail::MapperSlot() = nullptr;
}

void ResetGraphics() {
    ReleaseFontMapper();
    // Shared state returns to its defaults. The resources and mouse pointers are only forgotten
    // here, not deleted, so their owner must still free them and set them again before further
    // use.
    S() = detail::State{};
    gDC = nullptr;
}

int GetPortDepth() {
    if (!gDC) return 0;
    // Technology 2 is a raster printer in the Windows device capabilities; it is reported as depth
    // 4 whatever its real depth.
    if (gDC->GetDeviceCaps(gfx::kCapTechnology) == 2) return 4;
    int bits = gDC->GetDeviceCaps(gfx::kCapBitsPixel);
    // A device with one bit per pixel may hold its colours in planes, so four planes of one bit
    // give depth 4.
    return bits == 1 ? gDC->GetDeviceCaps(gfx::kCapPlanes) : bits;
}

void GetClipRect(Rect& rect) { rect = gDC ? gDC->GetClipBox() : Rect{}; }
std::int32_t GetScrollBarWidth() { return gfx::kScrollBarWidth; }
std::int32_t GetScrollBarHeight() { return gfx::kScrollBarHeight; }

void ScaleRectToPoints(Rect& r) {
    auto& s = S();
    // Each edge is rounded separately, so a width can change by a unit. At 96 dots per inch the
    // edges 2 and 3 both become 2, and scaling back doesn't restore them.
    r = Rect{MulDiv(r.left, 72, s.resX), MulDiv(r.top, 72, s.resY), MulDiv(r.right, 72, s.resX),
             MulDiv(r.bottom, 72, s.resY)};
}

void ScaleRectToDevice(Rect& r) {
    auto& s = S();
    r = Rect{MulDiv(r.left, s.resX, 72), MulDiv(r.top, s.resY, 72), MulDiv(r.right, s.resX, 72),
             MulDiv(r.bottom, s.resY, 72)};
}

void SetPrinting(bool printing) { S().printing = printing; }
bool IsPrinting() { return S().printing; }
void Set3DLook(bool on) { S().look3D = on; }
bool Get3DLook() { return S().look3D; }
void SetResources(GraphicsResources* resources) { S().resources = resources; }
GraphicsResources* Resources() { return S().resources; }
void SetMouseInput(MouseInput* input) { S().mouse = input; }
MouseInput* MouseInputSource() { return S().mouse; }
void SetCompositionHandler(std::function<bool(const char*, std::int32_t)> handler) {
    S().composition = std::move(handler);
}

// ---- colours ----

gfx::ColorRef GetColorByNumber(std::int32_t number) {
    // Numbers 30 and 31 stand for the window and window text colours and 32 is a fixed colour;
    // other numbers are passed on as system colour indices.
    switch (number) {
    case 30: return SysRgb(gfx::kColorWindow);
    case 31: return SysRgb(gfx::kColorWindowText);
    case 32: return gfx::PaletteRgb(0, 160, 160);
    default: return SysRgb(number);
    }
}

void SetForeRGB(gfx::ColorRef rgb) {
    // The colour is recorded even without a device context, so ForeBrush uses it once there is
    // one.
    S().foreRGB = gfx::PlainRgb(rgb);
    if (gDC) gDC->SetTextColor(0x02000000u | gfx::PlainRgb(rgb));
}

void SetBackRGB(gfx::ColorRef rgb) {
    if (gDC) gDC->SetBkColor(0x02000000u | gfx::PlainRgb(rgb));
}

gfx::ColorRef GetForeRGB() { return S().foreRGB; }

void RGBForeColor(std::int32_t number, int mode) {
    gfx::ColorRef c = GetColorByNumber(number);
    // Mode 0 sets the foreground and mode 1 the background; other modes change nothing.
    if (mode == 0) {
        S().foreRGB = gfx::PlainRgb(c);
        if (!gDC) return;
        gDC->SetTextColor(c);
        // The pen follows the colour here, which SetForeRGB does not do. After SetForeRGB alone,
        // FrameRect still draws with the pen selected earlier.
        gDC->SelectPen(gfx::Pen{gfx::PenStyle::kInsideFrame, 1, c});
    } else if (mode == 1 && gDC) {
        gDC->SetBkColor(c);
    }
}

void ForeColor(std::int32_t number) { RGBForeColor(number, 0); }
// Changes the text colour of the device context only. The recorded foreground stays, so PaintRect
// keeps its colour.
void SetGrayTextColor() {
    if (gDC) gDC->SetTextColor(gfx::PaletteRgb(127, 127, 127));
}
void ResetTextColor() {
    if (gDC) gDC->SetTextColor(gfx::PaletteRgb(0, 0, 0));
}
void TextMode(int mode) {
    // In Windows terms mode 1 is a transparent text background and mode 2 an opaque one; other
    // values are ignored.
    if (gDC && (mode == 1 || mode == 2)) gDC->SetBkMode(mode);
}

// ---- pen ----

void GetPen(Point& pt) { pt = gDC ? gDC->CurrentPosition() : Point{}; }
void MoveTo(std::int32_t h, std::int32_t v) {
    if (gDC) gDC->MoveTo(h, v);
}
void Move(std::int32_t dh, std::int32_t dv) {
    if (!gDC) return;
    Point p = gDC->CurrentPosition();
    gDC->MoveTo(p.x + dh, p.y + dv);
}
void Line(std::int32_t dh, std::int32_t dv) {
    if (!gDC) return;
    Point p = gDC->CurrentPosition();
    gDC->LineTo(p.x + dh, p.y + dv);
}
void LineTo(std::int32_t h, std::int32_t v) {
    if (gDC) gDC->LineTo(h, v);
}

// ---- shapes ----

namespace {

// Runs one shape with a brush (and optionally another pen) selected, restoring both after.
template <typename F>
void WithTools(const gfx::Brush& brush, const gfx::Pen* pen, F&& draw) {
    // Returning before draw runs lets the shape lambdas use gDC without a test of their own.
    if (!gDC) return;
    gfx::Brush oldBrush = gDC->SelectBrush(brush);
    // Without a pen of its own the shape uses the current one, which is remembered so that the
    // restore below works in both cases.
    gfx::Pen oldPen = pen ? gDC->SelectPen(*pen) : gDC->CurrentPen();
    draw();
    gDC->SelectBrush(oldBrush);
    gDC->SelectPen(oldPen);
}

gfx::Brush ForeBrush() { return gfx::Brush{gfx::BrushStyle::kSolid, 0x02000000u | S().foreRGB, nullptr}; }

}  // namespace

void FrameRect(const Rect& r) {
    // The null brush leaves the inside untouched, so only the current pen's outline appears.
    WithTools(gfx::GetStockBrush(gfx::kNullBrush), nullptr, [&] { gDC->Rectangle(r); });
}
void FrameRoundRect(const Rect& r, std::int32_t w, std::int32_t h) {
    WithTools(gfx::GetStockBrush(gfx::kNullBrush), nullptr, [&] { gDC->RoundRect(r, w, h); });
}
void FrameOval(const Rect& r) {
    WithTools(gfx::GetStockBrush(gfx::kNullBrush), nullptr, [&] { gDC->Ellipse(r); });
}
void PaintRect(const Rect& r) {
    if (gDC) gDC->FillRect(r, ForeBrush());
}
void PaintRoundRect(const Rect& r, std::int32_t w, std::int32_t h) {
    // The outline gets the same colour as the fill; otherwise the pen already selected would show
    // around the shape.
    gfx::Pen pen{gfx::PenStyle::kInsideFrame, 1, 0x02000000u | S().foreRGB};
    WithTools(ForeBrush(), &pen, [&] { gDC->RoundRect(r, w, h); });
}
void EraseRect(const Rect& r) {
    // The opaque flag fills r with the device context's background colour, so the result follows
    // SetBackRGB, unlike EraseRoundRect, which uses the white brush.
    if (gDC) gDC->ExtTextOut(r.left, r.top, gfx::kEtoOpaque, &r, "");
}
void EraseRoundRect(const Rect& r, std::int32_t w, std::int32_t h) {
    WithTools(gfx::GetStockBrush(gfx::kWhiteBrush), nullptr, [&] { gDC->RoundRect(r, w, h); });
}
void EraseOval(const Rect& r) {
    WithTools(gfx::GetStockBrush(gfx::kWhiteBrush), nullptr, [&] { gDC->Ellipse(r); });
}
void GrayRoundRect(const Rect& r, std::int32_t w, std::int32_t h) {
    WithTools(gfx::GetStockBrush(gfx::kGrayBrush), nullptr, [&] { gDC->RoundRect(r, w, h); });
}
void GrayOval(const Rect& r) {
    WithTools(gfx::GetStockBrush(gfx::kGrayBrush), nullptr, [&] { gDC->Ellipse(r); });
}
void PaintOval(const Rect& r) {
    WithTools(gfx::GetStockBrush(gfx::kBlackBrush), nullptr, [&] { gDC->Ellipse(r); });
}
void InvertRect(const Rect& r) {
    if (gDC) gDC->InvertRect(r);
}
void InvertRoundRect(const Rect& r, std::int32_t w, std::int32_t h) {
    WithTools(gfx::GetStockBrush(gfx::kBlackBrush), nullptr, [&] {
        // This mode inverts whatever lies under the pen and brush, so their colour is irrelevant
        // and a second call undoes the first. A solid brush is still needed to cover the inside.
        // The mode is copy-pen afterwards, whatever it was before.
        gDC->SetROP2(gfx::kR2Not);
        gDC->RoundRect(r, w, h);
        gDC->SetROP2(gfx::kR2CopyPen);
    });
}
void InvertOval(const Rect& r) {
    WithTools(gfx::GetStockBrush(gfx::kBlackBrush), nullptr, [&] {
        gDC->SetROP2(gfx::kR2Not);
        gDC->Ellipse(r);
        gDC->SetROP2(gfx::kR2CopyPen);
    });
}

void InvertFrameRect(const Rect* bounds, std::int32_t inset, std::int32_t penSize) {
    detail::Check(bounds != nullptr, "prBounds!=NULL", "LBGRFX");
    detail::Check(penSize > 0, "PenSize>0", "LBGRFX");
    if (!bounds || penSize <= 0 || !gDC) return;
    Rect r = bounds->Inset(inset, inset);
    if (EmptyRect(r)) return;
    // The band is never thicker than the rectangle. The four bands must not overlap, because a
    // pixel inverted twice looks untouched: for a 10 x 10 square and pen 2, the top takes rows
    // 0-1, the sides rows 2-7 and the bottom rows 8-9.
    std::int32_t p = std::min({penSize, r.Width(), r.Height()});
    gDC->InvertRect({r.left, r.top, r.right, r.top + p});                  // top band
    gDC->InvertRect({r.left, r.top + p, r.left + p, r.bottom - p});        // left band
    if (r.Height() > p) gDC->InvertRect({r.left, std::max(r.top + p, r.bottom - p), r.right, r.bottom});  // bottom
    if (r.Width() > p) gDC->InvertRect({std::max(r.left + p, r.right - p), r.top + p, r.right, r.bottom - p});  // right
}

namespace {

// Inverts every other pixel of a run along one axis, the first pixel inverted, by exclusive-or of a
// one-bit pattern tiled over the run (only the part inside the clip box is drawn).
void DottedRun(std::int32_t x, std::int32_t y, std::int32_t length, bool vertical) {
    if (length <= 0) return;
    constexpr std::int32_t kTile = 256;  // even, so every tile starts with an inverted pixel
    static gfx::SurfacePtr across, down;
    if (!across) {
        across = std::make_shared<gfx::Surface>(kTile, 1, 1);
        down = std::make_shared<gfx::Surface>(1, kTile, 1);
        for (std::int32_t i = 0; i < kTile; ++i) {
            // In a blit from one bit to colour, 1 takes the background colour and 0 the text
            // colour. FrameDotted sets these to white and black, so exclusive-or inverts at 1 and
            // changes nothing at 0.
            across->SetPixel(i, 0, (i & 1) ? 0 : 1);
            down->SetPixel(0, i, (i & 1) ? 0 : 1);
        }
    }
    auto mem = gfx::DeviceContext::CreateMemory(gDC);
    mem->SelectBitmap(vertical ? down : across);
    Rect box = gDC->GetClipBox();
    std::int32_t from = 0, to = length;
    if (vertical) {
        from = std::max(0, box.top - y);
        to = std::min(length, box.bottom - y);
    } else {
        from = std::max(0, box.left - x);
        to = std::min(length, box.right - x);
    }
    // Rounding down to a whole tile keeps the dots in phase with the start of the run: a first
    // visible pixel at 300 starts drawing at 256.
    from -= from % kTile;
    for (std::int32_t at = from; at < to; at += kTile) {
        std::int32_t n = std::min(kTile, length - at);
        if (vertical)
            gDC->BitBlt(x, y + at, 1, n, mem.get(), 0, 0, gfx::kSrcInvert);
        else
            gDC->BitBlt(x + at, y, n, 1, mem.get(), 0, 0, gfx::kSrcInvert);
    }
}

}  // namespace

void FrameDotted(const Rect& r) {
    if (!gDC) return;
    // The subtraction is done in 64 bits because edges far apart overflow 32 bits. Inverted
    // rectangles and sizes that don't fit are dropped.
    std::int64_t w64 = std::int64_t(r.right) - r.left, h64 = std::int64_t(r.bottom) - r.top;
    if (w64 < 0 || h64 < 0 || w64 > INT32_MAX || h64 > INT32_MAX) return;
    std::int32_t w = std::int32_t(w64), h = std::int32_t(h64);
    gfx::ColorRef oldText = gDC->SetTextColor(gfx::Rgb(0, 0, 0));
    gfx::ColorRef oldBack = gDC->SetBkColor(gfx::Rgb(255, 255, 255));
    DottedRun(r.left, r.top, w, false);  // top row
    if (h > 1) {
        // The bottom row continues the alternation down the left edge: with an odd height it
        // starts on an inverted pixel, with an even height one pixel further in.
        if (h & 1)
            DottedRun(r.left, r.bottom - 1, w, false);
        else if (w > 1)
            DottedRun(r.left + 1, r.bottom - 1, w - 1, false);
    }
    // The top row already covers the corner and the pixel below it is a gap, so the column starts
    // two down. It stops above the bottom row: height 6 covers rows 2-4.
    if (h > 3) DottedRun(r.left, r.top + 2, h - 3, true);
    if (w > 1) {
        // With an odd width the top row ends on an inverted pixel, so the right column starts two
        // down; with an even width it ends on a gap and the column starts one down.
        if (w & 1) {
            if (h > 4) DottedRun(r.right - 1, r.top + 2, h - 4, true);
        } else if (h > 2) {
            DottedRun(r.right - 1, r.top + 1, h - 2, true);
        }
    }
    gDC->SetTextColor(oldText);
    gDC->SetBkColor(oldBack);
}

void InvertShortRect(const ShortRect& r) { InvertRect(ShortRectToRect(r)); }
void HiliteShortRect(const ShortRect& r) { InvertRect(ShortRectToRect(r)); }

void PaintRectWH(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    if (w >= 1 && h >= 1) PaintRect({x, y, x + w, y + h});
}

// ---- mouse ----

bool Button() {
    MouseInput* m = S().mouse;
    if (!m) return false;
    // Asks for button 1 when the system has the buttons swapped, so the answer follows the user's
    // primary button.
    return m->ButtonDown(m->ButtonsSwapped() ? 1 : 0);
}

bool StillDown() { return Button(); }

void WaitMouse() {
    if (MouseInput* m = S().mouse) m->Wait();
}

bool WaitMouseMoved() {
    MouseInput* m = S().mouse;
    if (!m) return false;
    Point start = m->CursorPos();
    // Blocks until the pointer is more than 8 pixels from its start on either axis, which returns
    // true, or until the button is released, which returns false. A move of exactly 8 doesn't
    // count.
    while (Button()) {
        Point p = m->CursorPos();
        if (std::abs(p.x - start.x) > 8 || std::abs(p.y - start.y) > 8) return true;
        m->Wait();
    }
    return false;
}

void GetMousePos(Point& pt) { pt = S().mouse ? S().mouse->CursorPos() : Point{}; }

std::uint32_t KeysHeld() { return S().mouse ? S().mouse->KeysHeld() : 0; }

// The division drops the remainder, so 500 milliseconds give 31.
std::uint32_t GetDblTime() { return (S().mouse ? S().mouse->DoubleClickMs() : gfx::kDoubleClickMs) / 16; }

void ShowMouse() {
    if (S().mouse) S().mouse->ShowCursor();
}

void SetCursorById(std::int32_t number) {
    MouseInput* m = S().mouse;
    if (!m) return;
    switch (number) {
    case 1: m->SetSystemCursor(kCursorIBeam); return;
    case 2:
    case 3: m->SetSystemCursor(kCursorCross); return;
    case 4: m->SetSystemCursor(kCursorWait); return;
    case 136: m->SetSystemCursor(kCursorArrow); return;
    default:
        // Other numbers are tried as cursor resources first, and the icon cursor is the fallback.
        if (!m->SetResourceCursor(number)) m->SetSystemCursor(kCursorIcon);
    }
}

}  // namespace Grfx
}  // namespace tw::framework
