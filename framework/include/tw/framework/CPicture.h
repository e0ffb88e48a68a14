// A stored picture made into an off-screen bitmap once, then copied to the
// current port wherever it is shown.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/framework/Rects.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::framework {

class CPicture {
public:
    CPicture() = default;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // Draws the picture (from its size word on) into a white bitmap like the current port's (the
    // screen's when there is none) of its frame's size; the frame moves to (0, 0). 0; 6001 when no
    // bitmap can be made (an empty frame, or one of more than 2^24 pixels); -1 for a picture the
    // engine cannot play. On an error no bitmap is kept.
    int LoadFromHandle(LBHandle picture);
    int LoadFromData(const std::uint8_t* data, std::size_t size);
    // The 'PICT' resource of that id (or name) from the resource chain, then LoadFromHandle; -1 when none.
    int LoadById(std::int32_t id);
    int LoadByName(ConstStringPtr name);
    // Takes a bitmap drawn elsewhere (a viewer extension's) as the picture; the frame becomes its size at
    // (0, 0); a null bitmap leaves no picture and an empty frame.
    void SetBitmap(tw::platform::gfx::SurfacePtr bitmap);
    // Copies the frame; 1.
    int GetFrame(Rect& r) const;
    // Copies the whole bitmap to the current port with its top-left at p; nothing without a port or bitmap.
    void Draw(const Point& p) const;
    // 1 when the program's own resources hold a 'PICT' of that id.
    static int HasPicture(std::int32_t id);

    const tw::platform::gfx::SurfacePtr& Bitmap() const { return bitmap_; }

private:
    Rect frame_;
    tw::platform::gfx::SurfacePtr bitmap_;
};

}  // namespace tw::framework
