// A picture attachment shown in place: its bytes go to the viewer extension
// that takes them, part by part as they arrive, and it draws the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tw/Types.h"
#include "tw/platform/gfx/Surface.h"
#include "tw/viewers/CCXEngine.h"
#include "tw/viewers/CCXOwner.h"

namespace tw::client {

class PictureView {
public:
    explicit PictureView(viewers::CCXEngine& engine) : engine_(engine) {}
    ~PictureView();
    PictureView(const PictureView&) = delete;
    PictureView& operator=(const PictureView&) = delete;

    // Hands one received part on; the first part chooses the extension. 0, 2 when no extension
    // takes the data, or the extension's error.
    Result TakePart(const std::uint8_t* data, std::uint32_t length);
    // All data is in: the picture on a white surface of its own size; null when no extension
    // took the data, its size is not known or drawing failed (with the reason in *error).
    platform::gfx::SurfacePtr Draw(Result* error = nullptr);

private:
    viewers::CCXEngine& engine_;
    viewers::CCXOwner owner_;
    viewers::CCXInstance* instance_ = nullptr;
    bool refused_ = false;
};

// Draws a whole picture through the engine, its bytes handed on in parts of `part` bytes.
platform::gfx::SurfacePtr DrawPicture(viewers::CCXEngine& engine, const std::vector<std::uint8_t>& data,
                                      std::size_t part = 500, Result* error = nullptr);

}  // namespace tw::client
