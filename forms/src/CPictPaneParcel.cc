#include "tw/forms/CPictPaneParcel.h"

#include "tw/foundation/Handles.h"
#include "tw/forms/CPictPane.h"
#include "tw/forms/CResField.h"

namespace tw::forms {

namespace fd = tw::foundation;
namespace fw = tw::framework;

CPictPaneParcel::CPictPaneParcel(LBHandle h, const void* source) : source_(source) {
    if (!h) return;
    bytes_.resize(fd::GetHandleSize(h));
    std::uint32_t n = std::uint32_t(bytes_.size());
    if (fd::GetHandleData(h, bytes_.data(), &n) != 0) bytes_.clear();
}

Result CPictPaneParcel::GetData(std::int32_t index, LBHandle handle, std::uint32_t type) {
    if (index != 0) return fw::kParcelNoItem;
    if (type != fw::kParcelPicture || bytes_.empty()) return fw::kParcelNoData;
    return handle ? fd::PtrToXHand(bytes_.data(), handle, std::uint32_t(bytes_.size())) : 0;
}

Result CPictPaneParcel::GetFrame(std::int32_t index, fw::ParcelFrame& record) {
    if (index != 0) return fw::kParcelNoItem;
    const Rect f = PictFrame(bytes_.data(), std::uint32_t(bytes_.size()));
    record = fw::ParcelFrame{Rect{0, 0, f.right - f.left, f.bottom - f.top}, fw::kParcelPicture};
    return 0;
}

bool CPictPaneParcel::TakePicture(fw::CParcel* parcel, std::string& bytes) {
    return fw::ReadParcelData(parcel, fw::kParcelPicture, bytes);
}

}  // namespace tw::forms
