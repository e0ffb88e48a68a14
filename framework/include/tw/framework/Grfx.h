// The drawing layer: the program's portable drawing vocabulary over one
// current drawing port, gDC. Rectangles are {left, top, right, bottom}.
// Font changes are deferred: TextFont, TextSize and TextFace mark the font
// record, and the next text operation realises it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tw/Types.h"
#include "tw/framework/GraphicsResources.h"
#include "tw/framework/MouseInput.h"
#include "tw/framework/Rects.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/Palette.h"

namespace tw::framework {

namespace gfx = tw::platform::gfx;

// The current drawing port: every drawing operation draws into it.
extern gfx::DeviceContext* gDC;

// What GetFontInfo fills.
struct FontInfo {
    std::int16_t ascent = 0;
    std::int16_t descent = 0;
    std::int16_t widMax = 0;
    std::int16_t leading = 0;     // internal leading
    std::int16_t lineHeight = 0;  // ascent + descent
};

namespace Grfx {

// Number of entries of the program palette.
constexpr int kPaletteEntries = 238;

// ---- screen and port set-up ----

// Reads the TWSetup keys of the program's INI file, measures the screen through `desktop`
// (asserts "hdc!=NULL" without one), builds the palette and the default font.
void InitGraphics(gfx::DeviceContext* desktop);
// Creates the font mapper on first use, loads it and fills the font record from the INI keys.
void InitFonts();
// Re-reads the eight system colours into palette entries 230-237 and clears the index cache.
void RefreshPaletteColors();
// Destroys the font mapper, if it was made.
void ReleaseFontMapper();
// Builds the 238-entry palette and a zeroed index cache (see PaletteIndexOf).
void BuildPalette();
// The program palette (null before BuildPalette).
const gfx::PalettePtr& ProgramPalette();
// The nearest program palette index of a colour, remembered by a 12-bit key of the colours' high nibbles.
std::uint32_t PaletteIndexOf(gfx::ColorRef rgb);
// Horizontal and vertical pixels per inch of the drawing layer.
std::int32_t ResolutionX();
std::int32_t ResolutionY();
// Sets the pixels per inch text sizes are made for (a printer's while it prints); marks the font.
void SetResolution(std::int32_t x, std::int32_t y);
// The INI sizes: FONTSIZE and TEXTEDITORFONTSIZE (FONTSIZE when negative).
std::int32_t DefaultFontSize();
std::int32_t TextEditorFontSize();
// Colour depth of gDC: 4 for a raster printer, else bits per pixel (planes when 1 bit).
int GetPortDepth();
// The clip box of gDC.
void GetClipRect(Rect& rect);
std::int32_t GetScrollBarWidth();
std::int32_t GetScrollBarHeight();
// Convert between device pixels and points (1/72 inch), rounded.
void ScaleRectToPoints(Rect& rect);
void ScaleRectToDevice(Rect& rect);
// The printing flag (kept by printing) and the 3-D look flag (1 at start).
void SetPrinting(bool printing);
bool IsPrinting();
void Set3DLook(bool on);
bool Get3DLook();
// The 3-D look for the object's lifetime, the program's setting back after it: toolbars and the
// status bar draw in it whatever the setting.
class Scoped3DLook {
public:
    Scoped3DLook() : was_(Get3DLook()) { Set3DLook(true); }
    ~Scoped3DLook() { Set3DLook(was_); }
    Scoped3DLook(const Scoped3DLook&) = delete;
    Scoped3DLook& operator=(const Scoped3DLook&) = delete;

private:
    bool was_;
};
// Resources and mouse the layer reads; null for none.
void SetResources(GraphicsResources* resources);
GraphicsResources* Resources();
void SetMouseInput(MouseInput* input);
// The mouse the layer reads, or null.
MouseInput* MouseInputSource();
// While set and answering true, DrawText hands its run to the input-method composition instead.
void SetCompositionHandler(std::function<bool(const char* text, std::int32_t length)> handler);
// Back to the state before InitGraphics (for tests and shutdown).
void ResetGraphics();

// ---- colours and modes ----

// 30 window, 31 window text, 32 palette-relative (0, 160, 160), other numbers the system colour of that index.
gfx::ColorRef GetColorByNumber(std::int32_t number);
// Text colour palette-relative, remembered as the foreground RGB (red in the low byte).
void SetForeRGB(gfx::ColorRef rgb);
void SetBackRGB(gfx::ColorRef rgb);
gfx::ColorRef GetForeRGB();
// Mode 0: text colour, a new one-pixel inside-frame pen and the foreground RGB; mode 1: background colour.
void RGBForeColor(std::int32_t number, int mode);
void ForeColor(std::int32_t number);
void SetGrayTextColor();
void ResetTextColor();
// 1 transparent, 2 opaque; other values change nothing.
void TextMode(int mode);

// ---- pen ----
void GetPen(Point& pt);
void MoveTo(std::int32_t h, std::int32_t v);
void Move(std::int32_t dh, std::int32_t dv);
void Line(std::int32_t dh, std::int32_t dv);
void LineTo(std::int32_t h, std::int32_t v);

// ---- shapes ----
void FrameRect(const Rect& r);
void FrameRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
void FrameOval(const Rect& r);
void PaintRect(const Rect& r);
void PaintRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
void EraseRect(const Rect& r);
void EraseRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
void EraseOval(const Rect& r);
void GrayRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
void GrayOval(const Rect& r);
void PaintOval(const Rect& r);
void InvertRect(const Rect& r);
void InvertRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
void InvertOval(const Rect& r);
// Inverts a frame penSize wide inside the rectangle shrunk by inset; asserts "prBounds!=NULL" and "PenSize>0".
void InvertFrameRect(const Rect* bounds, std::int32_t inset, std::int32_t penSize);
// A one-pixel dotted frame drawn by exclusive-or: drawing it twice restores the port. Any size.
void FrameDotted(const Rect& r);
// Invert a stored-order rectangle.
void InvertShortRect(const ShortRect& r);
void HiliteShortRect(const ShortRect& r);
// Paints {x, y, x + w, y + h} in the foreground RGB when w and h are at least 1.
void PaintRectWH(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

// ---- text ----

// Realises a marked font record into gDC (and reselects it into a port that lost it).
void RealizeFont();
void DrawString(ConstStringPtr pstr);
void DrawText(const char* text, std::int32_t length);
void DrawChar(char ch);
void DrawTruncText(const Rect& r, std::int32_t baseline, const char* text, std::int32_t length);
// Word-wrapped into r widened by one pixel on the right; alignment -1 right, 1 centre, 0 or 2 left.
void DrawTextAligned(const char* text, std::int32_t length, const Rect& r, int alignment);
// The height the run takes word-wrapped in r's width; draws nothing.
std::int32_t MeasureTextBox(const char* text, std::int32_t length, const Rect& r);
std::int32_t StringWidth(ConstStringPtr pstr);
std::int32_t TextWidth(const char* text, std::int32_t length);
// Fills info and answers the line height.
std::int32_t GetFontInfo(FontInfo& info);
void TextFont(std::int32_t number);
// 0 means 9 points; the height becomes -(points x vertical resolution / 72, rounded, + 1).
void TextSize(std::int32_t points);
// Bit 0 bold (700), else bit 3 light (100), else 400; bit 1 italic, bit 2 underline.
void TextFace(std::int32_t style);
// TextFont when number >= 0, TextSize when size >= 0, TextFace(style & 127); answers the line height.
std::int32_t UseFont(std::int32_t number, std::int32_t size, std::int32_t style);
// The font info remembered by the last UseFont.
const FontInfo& UsedFontInfo();
// The font record and its dirty flag.
const gfx::LogFont& FontRecord();
bool FontRecordDirty();
std::int32_t CurrentFontNumber();

// ---- multi-byte text ----
const char* NextChar(const char* p);
const char* PrevChar(const char* start, const char* p);
// 0 single byte below 128, 1 single byte of 128 or more, 2 first and 3 second byte of a two-byte character.
int CharByteType(const char* start, const char* p);
// The character offset under a pixel distance; the width up to it is taken off `pixels`.
std::int32_t PixelToCharOffset(const char* text, std::int32_t length, bool leftOnly, std::int32_t& pixels);

// ---- pictures, icons and bitmaps ----
void PlotIconID(const Rect& r, std::int32_t id, std::int32_t mode);
void GetIconRect(Rect& r, std::int32_t id);
void PlotIconFromIcon(const Rect& r, std::int32_t id, std::int32_t mode);
void DrawIconMode(gfx::DeviceContext& dc, const Icon& icon, std::int32_t x, std::int32_t y, std::int32_t mode);
void PlotBitmap(const Rect& r, const gfx::SurfacePtr& bitmap, std::int32_t mode, bool stretch);
// Draws `bitmap` at (x, y), its pixels of `transparent` colour left out; the bitmap itself is not changed.
void DrawTransparentBitmap(gfx::DeviceContext& dc, const gfx::Surface& bitmap, std::int32_t x, std::int32_t y,
                           gfx::ColorRef transparent);
void DrawBitmapById(const Rect& r, std::int32_t id, std::int32_t offset, std::int32_t mode);
void PlotPictOrBitmap(const Rect& r, std::int32_t id, const char* name, std::int32_t mode);
void PlotBitmapNamed(const Rect& r, const char* name, std::int32_t mode);
void PlotBitmapId(const Rect& r, std::int32_t id, std::int32_t mode);
// A device-independent bitmap resource by name (at most 80 characters) or, with name null, by id.
std::optional<Bytes> LoadDIB(std::int32_t id, const char* name);
// {0, 0, width, height} of such a bitmap; false when there is none.
bool GetDIBRect(const char* name, Rect& r);
// Splits DIB resource bytes into header with colours and the offset of the rows; false when malformed.
bool ParseDib(const Bytes& dib, gfx::BitmapInfo& info, std::size_t& bitsOffset);

// ---- mouse ----
bool Button();
bool StillDown();
// One step of a tracking loop: takes the next mouse event in order, or waits a tick for one.
void WaitMouse();
// Waits while the button is down until the cursor moved more than 8 pixels; answers whether it is still down.
bool WaitMouseMoved();
void GetMousePos(Point& pt);
// The modifier keys held during a mouse loop (4 Shift, 8 Control, 0x20 Alt); 0 without a mouse.
std::uint32_t KeysHeld();
// The double-click time in 16 ms ticks.
std::uint32_t GetDblTime();
void ShowMouse();
// 1 I-beam, 2 and 3 cross, 4 hourglass, 136 arrow, else the program's cursor of that id, else the icon cursor.
void SetCursorById(std::int32_t number);

}  // namespace Grfx
}  // namespace tw::framework
