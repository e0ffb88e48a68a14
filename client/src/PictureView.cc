/*
 * Feeds picture data in parts to a viewer engine and renders the result into a new 32-bit surface.
 * The first part chooses the extension and creates the instance, which takes the later parts too;
 * Draw ends the stream before it asks for the bounds. DrawPicture runs that whole sequence over a
 * buffer already in memory.
 */
#include "tw/client/PictureView.h"

#include <algorithm>

#include "tw/platform/gfx/DeviceContext.h"

namespace tw::client {

namespace gfx = platform::gfx;

PictureView::~PictureView() {
    if (instance_) owner_.KillInstance();
}

Result PictureView::TakePart(const std::uint8_t* data, std::uint32_t length) {
    // A refusal is final for this view: the extension is chosen from the first part, and a later
    // part would not hold the start of the data.
    if (refused_) return 2;
    if (!instance_) {
        viewers::CCXExt* ext = engine_.ChooseExtension(data, length, 0, 0, 0xFFFF);
        if (!ext || engine_.NewInstance(ext, 0, &owner_, &instance_) != 0) {
            instance_ = nullptr;
            refused_ = true;
            return 2;
        }
    }
    return engine_.HandlePart(instance_, kCXPartData, 0, data, length, 0);
}

gfx::SurfacePtr PictureView::Draw(Result* error) {
    auto fail = [&](Result r) -> gfx::SurfacePtr {
        if (error) *error = r;
        return nullptr;
    };
    if (!instance_) return fail(2);
    engine_.HandlePart(instance_, kCXPartLast, 0, nullptr, 0, 0);
    std::uint16_t w = 0, h = 0;
    if (!engine_.GetBounds(instance_, w, h) || w == 0 || h == 0) return fail(3);
    auto surface = std::make_shared<gfx::Surface>(w, h, 32);
    surface->Clear(0xFFFFFF);
    gfx::DeviceContext dc(surface);
    tCXRect rect{0, 0, std::int32_t(w), std::int32_t(h)};
    if (Result r = engine_.Draw(instance_, rect, rect, &dc)) return fail(r);
    if (error) *error = 0;
    return surface;
}

gfx::SurfacePtr DrawPicture(viewers::CCXEngine& engine, const std::vector<std::uint8_t>& data, std::size_t part,
                            Result* error) {
    PictureView view(engine);
    // A part size of 0 would never advance the loop. Ten bytes in parts of 4 go as 4, 4 and 2;
    // empty data sends no part, so Draw fails with 2.
    part = std::max<std::size_t>(part, 1);
    for (std::size_t at = 0; at < data.size(); at += part) {
        if (Result r = view.TakePart(data.data() + at, std::uint32_t(std::min(part, data.size() - at)))) {
            if (error) *error = r;
            return nullptr;
        }
    }
    return view.Draw(error);
}

}  // namespace tw::client
