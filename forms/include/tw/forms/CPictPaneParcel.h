// A picture on its way from a picture pane or a picture field to a drop: the
// bytes of its stored picture (data type 0x8105), the picture as a bitmap
// (0x8106, which other programs take as an image or a file) and its frame.
#pragma once

#include <cstdint>
#include <string>

#include "tw/framework/CParcel.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::forms {

class CPictPaneParcel : public framework::CParcel {
public:
    // A copy of the picture data of h (nothing for a null or unlockable handle), from source.
    CPictPaneParcel(LBHandle h, const void* source);
    // A picture shown as a bitmap (a viewer's drawing): the bitmap itself, and picture data made of it
    // when a drop asks for that.
    CPictPaneParcel(tw::platform::gfx::SurfacePtr bitmap, const void* source);
    // Item 0 as kParcelPicture: the picture's bytes; as kParcelBitmap: the picture as a packed DIB (drawn
    // from the bytes when the parcel holds no bitmap); kParcelNoItem for other items, kParcelNoData for
    // other types or a picture that cannot be converted, or the handle's error.
    Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) override;
    // Item 0: the picture's frame moved to the origin, and kParcelPicture; kParcelNoItem for others.
    Result GetFrame(std::int32_t index, framework::ParcelFrame& record) override;
    const void* Source() const { return source_; }

    // The picture data a parcel carries; false when it carries none.
    static bool TakePicture(framework::CParcel* parcel, std::string& bytes);

private:
    // The picture data, made of the bitmap the first time it is asked for; false when there is none.
    bool PictureBytes();
    std::string bytes_;
    tw::platform::gfx::SurfacePtr bitmap_;
    bool converted_ = false;
    const void* source_;
};

}  // namespace tw::forms
