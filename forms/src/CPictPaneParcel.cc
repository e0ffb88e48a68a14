/*
 * Carries one picture through a drag, offered both as picture data and as a bitmap. It starts with
 * one form and makes the other when first asked, then keeps it. GetData and GetFrame accept only
 * index 0, and TakePicture is the receiving side, reading picture data out of a parcel.
 */
#include "tw/forms/CPictPaneParcel.h"

#include "tw/foundation/Handles.h"
#include "tw/forms/CPictPane.h"
#include "tw/forms/CResField.h"
#include "tw/framework/CPicture.h"
#include "tw/framework/PictWriter.h"
#include "tw/platform/gfx/Dib.h"

namespace tw::forms {

namespace fd = tw::foundation;
namespace fw = tw::framework;
namespace gfx = tw::platform::gfx;

CPictPaneParcel::CPictPaneParcel(LBHandle h, const void* source) : converted_(true), source_(source) {
    if (!h) return;
    bytes_.resize(fd::GetHandleSize(h));
    std::uint32_t n = std::uint32_t(bytes_.size());
    // Clearing after a failed read makes the parcel report no data instead of handing out zero
    // bytes.
    if (fd::GetHandleData(h, bytes_.data(), &n) != 0) bytes_.clear();
}

CPictPaneParcel::CPictPaneParcel(gfx::SurfacePtr bitmap, const void* source) : bitmap_(std::move(bitmap)), source_(source) {}

// converted_ is set before the attempt, so a failed conversion is not repeated on each request.
bool CPictPaneParcel::PictureBytes() {
    if (!converted_) {
        converted_ = true;
        if (bitmap_)
            if (auto bytes = fw::BitmapToPictureBytes(*bitmap_, nullptr)) bytes_.assign(bytes->begin(), bytes->end());
    }
    return !bytes_.empty();
}

// A null handle only asks whether the format is available. The conversion between forms still runs
// then, and its result is kept for the real request.
Result CPictPaneParcel::GetData(std::int32_t index, LBHandle handle, std::uint32_t type) {
    if (index != 0) return fw::kParcelNoItem;
    if (type == fw::kParcelBitmap) {
        if (!bitmap_ && !bytes_.empty()) {
            // drawn once from the picture data, as the pane shows it
            fw::CPicture drawn;
            if (drawn.LoadFromData(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()) == 0)
                bitmap_ = drawn.Bitmap();
        }
        if (!bitmap_) return fw::kParcelNoData;
        if (!handle) return 0;
        const std::vector<std::uint8_t> dib = gfx::SurfaceToPackedDib(*bitmap_);
        if (dib.empty()) return fw::kParcelNoData;
        return fd::PtrToXHand(dib.data(), handle, std::uint32_t(dib.size()));
    }
    if (type != fw::kParcelPicture || !PictureBytes()) return fw::kParcelNoData;
    return handle ? fd::PtrToXHand(bytes_.data(), handle, std::uint32_t(bytes_.size())) : 0;
}

// A bitmap, once present, decides the size; otherwise the picture head does. The format is given
// as picture even for a parcel built from a bitmap, since GetData can convert it.
Result CPictPaneParcel::GetFrame(std::int32_t index, fw::ParcelFrame& record) {
    if (index != 0) return fw::kParcelNoItem;
    Rect f{};
    if (bitmap_) f = Rect{0, 0, bitmap_->Width(), bitmap_->Height()};
    else f = PictFrame(bytes_.data(), std::uint32_t(bytes_.size()));
    record = fw::ParcelFrame{Rect{0, 0, f.right - f.left, f.bottom - f.top}, fw::kParcelPicture};
    return 0;
}

bool CPictPaneParcel::TakePicture(fw::CParcel* parcel, std::string& bytes) {
    return fw::ReadParcelData(parcel, fw::kParcelPicture, bytes);
}

}  // namespace tw::forms
