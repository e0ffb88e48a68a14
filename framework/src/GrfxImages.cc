// The drawing layer's pictures, icons and bitmaps.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GrfxState.h"
#include "tw/framework/BitmapEngine.h"

namespace tw::framework::Grfx {

using detail::S;

namespace {

// Draws pictures, icons and bitmaps that it looks up through the GraphicsResources in the shared
// state. Bitmap bytes come from LoadDIB and are split by ParseDib into header, colour table and
// pixel offset before they are drawn. PlotIconID tries a colour icon first and falls back to
// PlotIconFromIcon, which draws through DrawIconMode. PlotBitmapNamed and PlotBitmapId share
// PlotPictOrBitmap, which prefers a picture to a bitmap. Transparency is done with one-bit masks,
// whose result depends on the text and background colours of the target, so MaskColours sets those
// around the blits.
constexpr gfx::Rop3 kDSna = 0x00220326;    // D & ~S
constexpr gfx::Rop3 kPSDPxax = 0x00B8074A;  // S ? D : P

std::unique_ptr<gfx::DeviceContext> MemoryWith(const gfx::DeviceContext& like, gfx::SurfacePtr bitmap) {
    auto mem = gfx::DeviceContext::CreateMemory(&like);
    mem->SelectBitmap(std::move(bitmap));
    return mem;
}

// Sets black text and white background on dc for one-bit masks, restoring them at scope end.
struct MaskColours {
    gfx::DeviceContext& dc;
    gfx::ColorRef text, back;
    // Each setter returns the colour it replaces, and that is what the members keep for the
    // destructor. With the defaults, mask bits of 0 blit as black and bits of 1 as white.
    explicit MaskColours(gfx::DeviceContext& d, gfx::ColorRef t = 0, gfx::ColorRef b = gfx::Rgb(255, 255, 255))
        : dc(d), text(d.SetTextColor(t)), back(d.SetBkColor(b)) {}
    ~MaskColours() {
        dc.SetTextColor(text);
        dc.SetBkColor(back);
    }
};

}  // namespace

bool ParseDib(const Bytes& dib, gfx::BitmapInfo& info, std::size_t& bitsOffset) {
    if (dib.size() < 40) return false;
    std::memcpy(&info.header, dib.data(), 40);
    const auto& h = info.header;
    // A header may be longer than the 40 bytes copied, so its own size is checked against the data
    // before it is used as an offset.
    if (h.size < 40 || h.size > dib.size() || h.planes != 1) return false;
    std::uint32_t colours = gfx::DibColorCount(h);
    if (colours > 256) return false;
    std::size_t at = h.size;
    if (at + std::size_t(colours) * 4 > dib.size()) return false;
    info.colors.resize(colours);
    if (colours) std::memcpy(info.colors.data(), dib.data() + at, std::size_t(colours) * 4);
    // The pixels follow the colour table: a 40-byte header with 256 colours puts them at 40 + 1024
    // = 1064. On failure the offset is left unset, so callers must test the result first.
    bitsOffset = at + std::size_t(colours) * 4;
    return true;
}

std::optional<Bytes> LoadDIB(std::int32_t id, const char* name) {
    GraphicsResources* res = S().resources;
    if (!res) return std::nullopt;
    if (name) {
        // Names longer than 80 characters count as not found.
        if (std::strlen(name) > 80) return std::nullopt;
        std::string n(name);
        return res->FindDib(id, &n);
    }
    return res->FindDib(id, nullptr);
}

bool GetDIBRect(const char* name, Rect& r) {
    auto dib = LoadDIB(0, name);
    gfx::BitmapInfo info;
    std::size_t off;
    if (!dib || !ParseDib(*dib, info, off)) return false;
    // A negative height marks a bitmap stored from the top row down, so only its magnitude is
    // used. On failure r keeps its old value.
    r = Rect{0, 0, info.header.width, std::abs(info.header.height)};
    return true;
}

void DrawTransparentBitmap(gfx::DeviceContext& dc, const gfx::Surface& bitmap, std::int32_t x, std::int32_t y,
                           gfx::ColorRef transparent) {
    std::int32_t w = bitmap.Width(), h = bitmap.Height();
    // The bitmap is worked on as a copy, so that a cached bitmap keeps its pixels.
    auto copy = std::make_shared<gfx::Surface>(bitmap);
    auto src = MemoryWith(dc, copy);
    auto mask = MemoryWith(dc, std::make_shared<gfx::Surface>(w, h, 1));
    // A blit from colour to one bit writes 1 where the source pixel equals the source's background
    // colour and 0 elsewhere, so this colour decides what becomes transparent.
    src->SetBkColor(transparent);
    mask->BitBlt(0, 0, w, h, src.get(), 0, 0, gfx::kSrcCopy);  // 1 where transparent
    MaskColours colours(dc);
    dc.BitBlt(x, y, w, h, mask.get(), 0, 0, gfx::kSrcAnd);      // clear the opaque pixels
    // White is needed now so that mask bits of 1 become white and clear those source pixels in the
    // next blit; the transparent colour set before would clear only part of them.
    src->SetBkColor(gfx::Rgb(255, 255, 255));
    src->BitBlt(0, 0, w, h, mask.get(), 0, 0, kDSna);          // blacken the transparent pixels
    // Each position is now black on one side, so the or joins them. A transparent pixel gives
    // target | 0, which is the target; a red one gives 0 | red.
    dc.BitBlt(x, y, w, h, src.get(), 0, 0, gfx::kSrcPaint);
}

void PlotBitmap(const Rect& r, const gfx::SurfacePtr& bitmap, std::int32_t mode, bool stretch) {
    if (!gDC) return;
    // Without a bitmap an empty framed box marks the place, inverted when mode has 0x80.
    if (!bitmap) {
        EraseRect(r);
        FrameRect(r);
        if (mode & 0x80) InvertRect(r);
        return;
    }
    if ((mode & 512) && !S().printing) {
        DrawTransparentBitmap(*gDC, *bitmap, r.left, r.top, gfx::Rgb(255, 255, 255));
        return;
    }
    auto src = MemoryWith(*gDC, bitmap);
    src->SelectPalette(ProgramPalette());
    // When printing, transparency is done with a single and: white source pixels leave the page as
    // it is.
    gfx::Rop3 rop = (mode & 512) ? gfx::kSrcAnd : gfx::kSrcCopy;
    if (stretch) {
        gDC->StretchBlt(r.left, r.top, r.Width(), r.Height(), src.get(), 0, 0, bitmap->Width(), bitmap->Height(), rop);
        return;
    }
    // A smaller bitmap is centred and a larger one is cropped from its top left. In a width of
    // 100, a bitmap 40 wide starts 30 in, and one 140 wide starts at the left edge with 100
    // columns drawn.
    std::int32_t x = r.left + std::max(0, (r.Width() - bitmap->Width()) / 2);
    std::int32_t y = r.top + std::max(0, (r.Height() - bitmap->Height()) / 2);
    std::int32_t w = std::min(bitmap->Width(), r.right - x), h = std::min(bitmap->Height(), r.bottom - y);
    if (w > 0 && h > 0) gDC->BitBlt(x, y, w, h, src.get(), 0, 0, rop);
}

void DrawIconMode(gfx::DeviceContext& dc, const Icon& icon, std::int32_t x, std::int32_t y, std::int32_t mode) {
    if (!icon.image || !icon.mask) return;
    auto mask = MemoryWith(dc, icon.mask);
    auto image = MemoryWith(dc, icon.image);
    {
        MaskColours colours(dc);
        // The and clears the target where the mask is 0 and keeps it where the mask is 1; the
        // exclusive-or then puts the image into the cleared pixels.
        dc.BitBlt(x, y, 32, 32, mask.get(), 0, 0, gfx::kSrcAnd);
        dc.BitBlt(x, y, 32, 32, image.get(), 0, 0, gfx::kSrcInvert);
    }
    if (mode & 3) {
        gfx::Brush old = dc.SelectBrush(gfx::GetStockBrush((mode & 0x80) ? gfx::kDkGrayBrush : gfx::kGrayBrush));
        MaskColours colours(dc);
        // Paints the brush over the icon's own pixels, where the mask is 0, and leaves the
        // surroundings alone.
        dc.BitBlt(x, y, 32, 32, mask.get(), 0, 0, kPSDPxax);
        dc.SelectBrush(old);
    } else if (mode & 0x80) {
        // The mask's 0 bits now blit as mid grey, so the and darkens only the icon. In true colour
        // a channel of 200 becomes 128 and one of 100 becomes 0.
        MaskColours colours(dc, gfx::PaletteRgb(128, 128, 128));
        dc.BitBlt(x, y, 32, 32, mask.get(), 0, 0, gfx::kSrcAnd);
    }
}

void PlotIconFromIcon(const Rect& r, std::int32_t id, std::int32_t mode) {
    GraphicsResources* res = S().resources;
    if (!gDC || !res) return;
    std::optional<Icon> icon = res->FindIcon(id);
    if (!icon) icon = res->FindIcon(12727);
    if (!icon) return;
    std::int32_t x = r.left + std::max(0, (r.Width() - 32) / 2);
    std::int32_t y = r.top + std::max(0, (r.Height() - 32) / 2);
    if (!S().printing && !(mode & 256)) {
        bool cut = r.Width() < 32 || r.Height() < 32;
        // The clip is narrowed only when the icon is larger than r, and the saved state is
        // restored right after drawing.
        if (cut) {
            gDC->SaveDC();
            gDC->IntersectClipRect(r);
        }
        DrawIconMode(*gDC, *icon, x, y, mode);
        if (cut) gDC->RestoreDC(-1);
        return;
    }
    // For printing or mode 256 the icon is put together on a white 32 x 32 bitmap and copied as
    // one block, so the mask steps run in memory and not on the target. Mode 256 stretches the
    // block to fill r.
    auto bits = gDC->CreateCompatibleBitmap(32, 32);
    auto mem = MemoryWith(*gDC, bits);
    mem->FillRect({0, 0, 32, 32}, gfx::GetStockBrush(gfx::kWhiteBrush));
    DrawIconMode(*mem, *icon, 0, 0, mode);
    if (mode & 256)
        gDC->StretchBlt(r.left, r.top, r.Width(), r.Height(), mem.get(), 0, 0, 32, 32, gfx::kSrcCopy);
    else
        gDC->BitBlt(x, y, 32, 32, mem.get(), 0, 0, gfx::kSrcCopy);
}

void PlotIconID(const Rect& r, std::int32_t id, std::int32_t mode) {
    if (!gDC) return;
    id = std::abs(id);
    GraphicsResources* res = S().resources;
    if (res) {
        auto cicn = res->Find(FourCC("cicn"), id);
        // When the colour icon can't be drawn, control falls through to the plain icon with the
        // same number.
        if (cicn && PlotCIcon(r, cicn->data(), cicn->size(), *gDC, mode)) return;
    }
    PlotIconFromIcon(r, id, mode);
}

void GetIconRect(Rect& r, std::int32_t id) {
    // The default is the 32 x 32 size that PlotIconFromIcon uses, and it stays unless a colour
    // icon with readable bounds is found.
    r = Rect{0, 0, 32, 32};
    GraphicsResources* res = S().resources;
    if (!res) return;
    auto cicn = res->Find(FourCC("cicn"), std::abs(id));
    Rect b;
    if (cicn && GetCIconBounds(cicn->data(), cicn->size(), b)) r = b;
}

void DrawBitmapById(const Rect& r, std::int32_t id, std::int32_t offset, std::int32_t mode) {
    detail::Check(gDC != nullptr, "gDC!=NULL", "LBWGRFX");
    if (!gDC) return;
    auto dib = LoadDIB(std::abs(id) + offset, nullptr);
    gfx::SurfacePtr bitmap;
    gfx::BitmapInfo info;
    std::size_t off;
    if (dib && ParseDib(*dib, info, off))
        bitmap = gDC->CreateDIBitmap(dib->data() + off, dib->size() - off, info, gfx::DibColors::kRgb);
    // A missing or malformed bitmap leaves the pointer null, and PlotBitmap then draws its empty
    // box.
    PlotBitmap(r, bitmap, mode, false);
}

void PlotPictOrBitmap(const Rect& r, std::int32_t id, const char* name, std::int32_t mode) {
    GraphicsResources* res = S().resources;
    if (!gDC || !res) return;
    // A name takes precedence over the number. If neither a picture nor a usable bitmap is found,
    // nothing is drawn, unlike DrawBitmapById with its empty box.
    auto pict = name ? res->FindNamed(FourCC("PICT"), name) : res->Find(FourCC("PICT"), id);
    if (pict) {
        DrawPicture(*gDC, pict->data(), pict->size(), r, gDC->GetClipBox(), mode != 0);
        return;
    }
    auto dib = LoadDIB(id, name);
    gfx::BitmapInfo info;
    std::size_t off;
    if (!dib || !ParseDib(*dib, info, off)) return;
    gDC->StretchDIBits(r.left, r.top, r.Width(), r.Height(), 0, 0, info.header.width, std::abs(info.header.height),
                       dib->data() + off, dib->size() - off, info, gfx::DibColors::kRgb, gfx::kSrcCopy);
}

void PlotBitmapNamed(const Rect& r, const char* name, std::int32_t mode) { PlotPictOrBitmap(r, 0, name, mode); }
void PlotBitmapId(const Rect& r, std::int32_t id, std::int32_t mode) { PlotPictOrBitmap(r, id, nullptr, mode); }

}  // namespace tw::framework::Grfx
