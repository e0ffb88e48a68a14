/*
 * Answers the drawing layer's requests for resources, by number or by name, with byte copies that
 * belong to the caller. The lookups end in Copy, which releases the handle whether or not the read
 * worked, so callers have no handle to look after. Icons are also decoded and copied into an image
 * and mask of 32 by 32.
 */
#include "tw/toolbar/ChainResources.h"

#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/framework/Grfx.h"

namespace tw::toolbar {

namespace gfx = tw::platform::gfx;
using framework::Bytes;

namespace {
std::optional<Bytes> Copy(LBHandle h) {
    if (!h) return std::nullopt;
    Bytes out(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(out.size());
    // An empty resource counts as found and gives an empty byte list; a missing one or a failed
    // read gives nullopt.
    const bool ok = out.empty() || foundation::GetHandleData(h, out.data(), &cap) == 0;
    foundation::ReleaseResource(h);
    if (!ok) return std::nullopt;
    out.resize(cap);
    return out;
}

ConstStringPtr Pascal(const std::string& name, PString& buffer) {
    // The length byte of a Pascal string holds at most 255, so a longer name is cut there.
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    buffer[0] = std::uint8_t(n);
    std::memcpy(buffer + 1, name.data(), n);
    return buffer;
}
}  // namespace

std::optional<Bytes> ChainResources::Find(std::uint32_t type, std::int32_t id) {
    return Copy(foundation::GetResource(type, id));
}

std::optional<Bytes> ChainResources::FindNamed(std::uint32_t type, const std::string& name) {
    PString p;
    return Copy(foundation::GetNamedResource(type, Pascal(name, p)));
}

std::optional<Bytes> ChainResources::FindDib(std::int32_t id, const std::string* name) {
    return name ? FindNamed(2, *name) : Find(2, id);
}

std::optional<framework::Icon> ChainResources::FindIcon(std::int32_t id) {
    auto data = Find(FourCC("cicn"), id);
    if (!data) return std::nullopt;
    auto scratchSurface = std::make_shared<gfx::Surface>(1, 1, 32);
    gfx::DeviceContext scratch(scratchSurface);
    // Decoding needs a device context; when gDC is null, a one-pixel surface stands in.
    gfx::DeviceContext& dc = framework::gDC ? *framework::gDC : scratch;
    auto bits = framework::CIconToBitmaps(data->data(), data->size(), dc, 0, true);
    if (!bits || !bits->color || !bits->mask) return std::nullopt;
    framework::Icon icon;
    icon.image = dc.CreateCompatibleBitmap(32, 32);
    icon.mask = std::make_shared<gfx::Surface>(32, 32, 1);
    const std::uint32_t black = icon.image->ValueOfColor(gfx::Rgb(0, 0, 0));
    icon.image->Clear(black);
    // In the mask 1 is transparent and 0 opaque. The icon starts as all transparent over black and
    // takes just the opaque source pixels, so a 16 by 16 source fills the top-left quarter and the
    // rest stays see-through.
    icon.mask->Clear(1);
    const std::int32_t w = std::min(32, bits->color->Width()), h = std::min(32, bits->color->Height());
    for (std::int32_t y = 0; y < h && y < bits->mask->Height(); ++y)
        for (std::int32_t x = 0; x < w && x < bits->mask->Width(); ++x) {
            if (bits->mask->GetPixel(x, y)) continue;  // transparent
            icon.mask->SetPixel(x, y, 0);
            icon.image->SetPixel(x, y, icon.image->ValueOfColor(bits->color->GetColor(x, y)));
        }
    return icon;
}

}  // namespace tw::toolbar
