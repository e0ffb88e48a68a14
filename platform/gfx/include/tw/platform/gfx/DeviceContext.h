// A device context: a target surface and the drawing state that shapes,
// blits and text use. Coordinates given to the drawing calls are logical;
// the window and viewport origins and extents map them to the surface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tw/platform/gfx/Color.h"
#include "tw/platform/gfx/Dib.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/gfx/Geometry.h"
#include "tw/platform/gfx/Palette.h"
#include "tw/platform/gfx/Region.h"
#include "tw/platform/gfx/Rop.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::platform::gfx {

enum class PenStyle { kSolid = 0, kNull = 5, kInsideFrame = 6 };
struct Pen {
    PenStyle style = PenStyle::kSolid;
    std::int32_t width = 1;
    ColorRef color = 0;
};

enum class BrushStyle { kSolid = 0, kNull = 1, kPattern = 3 };
// A solid brush, the hollow brush, or a pattern of 8 x 8 pixels from a
// surface; a 1-bit pattern shows the text colour for 0 and the background
// colour for 1. Patterns are aligned to the surface's origin.
struct Brush {
    BrushStyle style = BrushStyle::kSolid;
    ColorRef color = 0;
    SurfacePtr pattern;
};

enum StockBrush { kWhiteBrush = 0, kLtGrayBrush = 1, kGrayBrush = 2, kDkGrayBrush = 3, kBlackBrush = 4, kNullBrush = 5 };
enum StockPen { kWhitePen = 6, kBlackPen = 7, kNullPen = 8 };
Brush GetStockBrush(StockBrush which);
Pen GetStockPen(StockPen which);
// A pattern brush of 8 rows of 8 pixels from bytes, high bit leftmost (1 = background colour).
Brush MakePatternBrush(const std::uint8_t rows[8]);

enum BkMode { kTransparent = 1, kOpaque = 2 };
// Text alignment bits.
constexpr std::uint32_t kTaUpdateCp = 1;
constexpr std::uint32_t kTaLeft = 0;
constexpr std::uint32_t kTaRight = 2;
constexpr std::uint32_t kTaCenter = 6;
constexpr std::uint32_t kTaTop = 0;
constexpr std::uint32_t kTaBottom = 8;
constexpr std::uint32_t kTaBaseline = 24;
// ExtTextOut options.
constexpr std::uint32_t kEtoOpaque = 2;
constexpr std::uint32_t kEtoClipped = 4;
// DrawText format bits.
constexpr std::uint32_t kDtLeft = 0;
constexpr std::uint32_t kDtCenter = 1;
constexpr std::uint32_t kDtRight = 2;
constexpr std::uint32_t kDtVCenter = 4;
constexpr std::uint32_t kDtBottom = 8;
constexpr std::uint32_t kDtWordBreak = 0x10;
constexpr std::uint32_t kDtSingleLine = 0x20;
constexpr std::uint32_t kDtExpandTabs = 0x40;
constexpr std::uint32_t kDtNoClip = 0x100;
constexpr std::uint32_t kDtCalcRect = 0x400;
constexpr std::uint32_t kDtNoPrefix = 0x800;

enum MapMode { kMmText = 1, kMmAnisotropic = 8 };

enum DeviceCap {
    kCapTechnology,  // 1 raster display, 2 raster printer
    kCapHorzRes,
    kCapVertRes,
    kCapBitsPixel,
    kCapPlanes,
    kCapNumColors,  // 2, 16, 20 (static colours of a palette device), -1 above 8 bits
    kCapLogPixelsX,
    kCapLogPixelsY,
    kCapSizePalette,
};

// Text drawn on a page whose output keeps text as text: where each glyph's pen stood
// on the baseline (device pixels), the colour and clip it was drawn with, and the
// pixels of its box just before and just after its glyphs were drawn, so that the
// output can take the glyphs out of the page image while nothing covers them since.
class Painter;

struct TextRun {
    FontPtr font;
    std::string text;  // Windows-1252
    std::vector<std::int32_t> pens;
    std::int32_t baseline = 0;
    std::uint32_t color = 0;  // the raw pixel value drawn
    std::vector<Rect> clip;
    Rect underline{};  // empty when not underlined
    Rect box{};        // inside the page
    std::vector<std::uint32_t> before, after;  // the box's pixels, row by row
};

class DeviceContext {
public:
    // A context drawing on `target` (a window or the screen), or on a printer page.
    explicit DeviceContext(SurfacePtr target, bool printer = false);
    // A memory context in the format of `like` (or of a 32-bit screen when null),
    // with a 1 x 1 one-bit bitmap selected, as memory contexts start.
    static std::unique_ptr<DeviceContext> CreateMemory(const DeviceContext* like);

    // The selected surface.
    const SurfacePtr& Target() const { return target_; }
    // Selects a bitmap into a memory context; returns the previous one (null for other contexts).
    SurfacePtr SelectBitmap(SurfacePtr bitmap);
    // A new bitmap in this context's format (same depth and colours), all pixels 0.
    SurfacePtr CreateCompatibleBitmap(std::int32_t width, std::int32_t height) const;
    bool IsPrinter() const { return printer_; }
    // Hands every text drawn on a 32-bit target to `capture` as well (null stops it).
    void SetTextCapture(std::function<void(TextRun&&)> capture) { capture_ = std::move(capture); }
    // Tells `listener` of every text drawn, clipped away or not: its left end on the baseline
    // and its width, in logical units (null stops it).
    using TextListener = std::function<void(Point pen, std::string_view text, std::int32_t width)>;
    void SetTextListener(TextListener listener) { listener_ = std::move(listener); }
    // With output off nothing reaches the target, while the clip box stays what it would be
    // without the target's bounds: what draws only where it is visible still draws everything.
    void SetOutputOff(bool off) { outputOff_ = off; }
    int GetDeviceCaps(DeviceCap cap) const;
    void SetResolution(int dpiX, int dpiY) { dpiX_ = dpiX; dpiY_ = dpiY; }

    // State. Each setter returns the previous value.
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    FontPtr SelectFont(FontPtr font);
    const Pen& CurrentPen() const { return s_.pen; }
    const Brush& CurrentBrush() const { return s_.brush; }
    const FontPtr& CurrentFont() const { return s_.font; }
    ColorRef SetTextColor(ColorRef c);
    ColorRef SetBkColor(ColorRef c);
    ColorRef TextColor() const { return s_.textColor; }
    ColorRef BkColor() const { return s_.bkColor; }
    // 1 transparent, 2 opaque; other values are refused (answer 0).
    int SetBkMode(int mode);
    int BkMode() const { return s_.bkMode; }
    std::uint32_t SetTextAlign(std::uint32_t align);
    std::uint32_t TextAlign() const { return s_.textAlign; }
    std::int32_t SetTextCharacterExtra(std::int32_t extra);
    std::int32_t TextCharacterExtra() const { return s_.charExtra; }
    // A binary raster operation 1-16; others are refused (answer 0).
    int SetROP2(int rop2);
    int ROP2() const { return s_.rop2; }
    int SetMapMode(int mode);
    Point SetWindowOrg(std::int32_t x, std::int32_t y);
    Point SetViewportOrg(std::int32_t x, std::int32_t y);
    // Extents count only in the anisotropic mode; a zero extent is refused.
    Size SetWindowExt(std::int32_t cx, std::int32_t cy);
    Size SetViewportExt(std::int32_t cx, std::int32_t cy);
    Point WindowOrg() const { return s_.winOrg; }
    Point ViewportOrg() const { return s_.vpOrg; }
    Point LogicalToDevice(Point p) const;
    Point DeviceToLogical(Point p) const;
    // Selects a palette (null for none); returns the previous one.
    PalettePtr SelectPalette(PalettePtr palette);
    const PalettePtr& SelectedPalette() const { return s_.palette; }
    // Places the selected palette's colours in an 8-bit target's colour table
    // (exact matches reuse entries, the others take free slots 10-245). Returns how many entries changed.
    int RealizePalette();
    // The raw pixel value this context draws for a colour reference.
    std::uint32_t ValueOf(ColorRef color) const;
    // The plain colour the device shows for a colour reference.
    ColorRef GetNearestColor(ColorRef color) const;

    // Clipping, in device coordinates; no clip region means the whole surface.
    void SelectClipRegion(const std::optional<Region>& region);
    void IntersectClipRect(const Rect& logical);
    void ExcludeClipRect(const Rect& logical);
    const std::optional<Region>& ClipRegion() const { return s_.clip; }
    // The clip box in logical coordinates.
    Rect GetClipBox() const;
    // Saves the whole state; RestoreDC(-1) or the saved level returns to it. Save answers the level.
    int SaveDC();
    bool RestoreDC(int level);

    // Pen drawing. Lines leave out their last pixel.
    Point MoveTo(std::int32_t x, std::int32_t y);
    Point CurrentPosition() const { return s_.cp; }
    void LineTo(std::int32_t x, std::int32_t y);
    void Polyline(const std::vector<Point>& points);
    // Shapes inside {left, top, right, bottom}: outline with the pen, inside with the brush.
    void Rectangle(const Rect& r);
    void RoundRect(const Rect& r, std::int32_t cornerWidth, std::int32_t cornerHeight);
    void Ellipse(const Rect& r);
    // A closed polygon, filled by the alternate rule.
    void Polygon(const std::vector<Point>& points);
    // Brush fills without the pen.
    void FillRect(const Rect& r, const Brush& brush);
    void FrameRect(const Rect& r, const Brush& brush);
    void InvertRect(const Rect& r);
    void SetPixel(std::int32_t x, std::int32_t y, ColorRef color);
    ColorRef GetPixel(std::int32_t x, std::int32_t y) const;

    // Blits; false when an argument is refused (a source operation without a source).
    bool PatBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Rop3 rop);
    bool BitBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                const DeviceContext* src, std::int32_t sx, std::int32_t sy, Rop3 rop);
    // Nearest-pixel stretching; negative sizes mirror.
    bool StretchBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    const DeviceContext* src, std::int32_t sx, std::int32_t sy, std::int32_t sw,
                    std::int32_t sh, Rop3 rop);
    // Draws DIB pixels; answers the number of source rows used, 0 when the header is refused
    // or `bits` (of `bitsSize` bytes) is too short for the rows asked for.
    int StretchDIBits(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh,
                      const void* bits, std::size_t bitsSize, const BitmapInfo& info, DibColors usage,
                      Rop3 rop);
    // A bitmap in this context's format made from DIB pixels; null when the header is refused.
    SurfacePtr CreateDIBitmap(const void* bits, std::size_t bitsSize, const BitmapInfo& info,
                              DibColors usage) const;
    // Reads rows [start, start + lines) of `bitmap` as a DIB in the format of info.header
    // (bitCount 1, 4, 8, 24 or 32). With `bits` null, only fills sizeImage and the colour table
    // and answers the lines; else copies them. Answers 0 on refusal.
    int GetDIBits(const Surface& bitmap, std::int32_t start, std::int32_t lines, void* bits,
                  BitmapInfo& info, DibColors usage) const;

    // Text (Windows-1252 bytes) at a point, by the text alignment. The selected font's sizes are
    // logical units: in the anisotropic mode the text is drawn with the font made at the size the
    // mapping gives on the device, and measures and metrics come back in logical units.
    void TextOut(std::int32_t x, std::int32_t y, std::string_view text);
    // TextOut with an optional opaque or clipping rectangle.
    void ExtTextOut(std::int32_t x, std::int32_t y, std::uint32_t options, const Rect* rect,
                    std::string_view text);
    Size GetTextExtent(std::string_view text) const;
    TextMetrics GetTextMetrics() const;
    // Formatted text in a rectangle; answers the text's height (0 for none). With
    // kDtCalcRect, draws nothing and sets the rectangle's right and bottom.
    std::int32_t DrawText(std::string_view text, Rect& rect, std::uint32_t format);

private:
    struct State {
        Pen pen;
        Brush brush;
        FontPtr font;
        ColorRef textColor = 0;
        ColorRef bkColor = 0xFFFFFF;
        int bkMode = kOpaque;
        std::uint32_t textAlign = 0;
        std::int32_t charExtra = 0;
        int rop2 = kR2CopyPen;
        int mapMode = kMmText;
        Point winOrg, vpOrg;
        Size winExt{1, 1}, vpExt{1, 1};
        std::optional<Region> clip;
        PalettePtr palette;
        std::vector<std::uint32_t> paletteMap;  // logical index -> raw value after realising
        Point cp;
    };
    friend class Painter;
    // A text run's layout and the pixels under it before its glyphs are drawn.
    TextRun BeginRun(const Painter& p, const FontPtr& font, std::string_view text, std::int32_t left,
                     std::int32_t baseline, std::uint32_t color) const;
    // The selected font as the device draws it: itself unless the mapping scales.
    const FontPtr& DeviceFont() const;
    bool Scales() const;
    // A length on the device from logical units and back, along x or y.
    std::int32_t DeviceLength(std::int32_t logical, bool y) const;
    std::int32_t LogicalLength(std::int32_t device, bool y) const;
    // The device width of a text in the device font.
    std::int32_t DeviceTextWidth(std::string_view text) const;

    SurfacePtr target_;
    bool printer_ = false;
    bool memory_ = false;
    bool outputOff_ = false;
    int dpiX_ = 96, dpiY_ = 96;
    State s_;
    std::vector<State> saved_;
    std::function<void(TextRun&&)> capture_;
    TextListener listener_;
    struct ScaledFont {
        FontPtr logical;
        Size winExt, vpExt;
        FontPtr device;
    };
    mutable std::vector<ScaledFont> scaled_;  // the fonts made for the mappings used, newest last
};

}  // namespace tw::platform::gfx
