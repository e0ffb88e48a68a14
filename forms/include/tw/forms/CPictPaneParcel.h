// A picture on its way from a picture pane or a picture field to a drop: the
// bytes of its stored picture (data type 0x8105) and its frame.
#pragma once

#include <cstdint>
#include <string>

#include "tw/framework/CParcel.h"

namespace tw::forms {

class CPictPaneParcel : public framework::CParcel {
public:
    // A copy of the picture data of h (nothing for a null or unlockable handle), from source.
    CPictPaneParcel(LBHandle h, const void* source);
    // Item 0 as kParcelPicture: the picture's bytes; kParcelNoItem for other items, kParcelNoData for other
    // types, or the handle's error.
    Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) override;
    // Item 0: the picture's frame moved to the origin, and kParcelPicture; kParcelNoItem for others.
    Result GetFrame(std::int32_t index, framework::ParcelFrame& record) override;
    const void* Source() const { return source_; }

    // The picture data a parcel carries; false when it carries none.
    static bool TakePicture(framework::CParcel* parcel, std::string& bytes);

private:
    std::string bytes_;
    const void* source_;
};

}  // namespace tw::forms
