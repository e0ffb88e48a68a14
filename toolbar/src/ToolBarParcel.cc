/*
 * Offers one toolbar button, held as a property stream, as the single item of a drag, so index 0
 * alone is answered.
 */
#include "tw/toolbar/ToolBarParcel.h"

#include "tw/toolbar/ToolBarForm.h"

namespace tw::toolbar {

ToolBarParcel::ToolBarParcel(forms::CPropertyStream* stream, const framework::Rect& rect, const framework::Point& grab,
                             ToolBarForm* source)
    : stream_(stream), rect_(rect), grab_(grab), source_(source) {}

ToolBarParcel::~ToolBarParcel() {
    // The parcel owns the stream, so whoever passed it in must not dispose of it too.
    if (stream_) stream_->Dispose();
}

Result ToolBarParcel::GetData(std::int32_t index, LBHandle handle, std::uint32_t type) {
    if (index != 0) return framework::kParcelNoItem;
    if (type != kParcelToolBarButton) return framework::kParcelNoData;
    // With no handle or no stream this still returns 0, and nothing is copied.
    if (!handle || !stream_) return 0;
    return stream_->CopyToHandle(handle);
}

Result ToolBarParcel::GetFrame(std::int32_t index, framework::ParcelFrame& record) {
    if (index != 0) return framework::kParcelNoItem;
    record = framework::ParcelFrame{rect_, kParcelToolBarButton};
    return 0;
}

// Either output may be null; a nonzero index leaves both untouched.
Result ToolBarParcel::GetInfo(std::int32_t index, framework::Rect* rect, std::uint32_t* type) const {
    if (index != 0) return framework::kParcelNoItem;
    if (rect) *rect = rect_;
    if (type) *type = kParcelToolBarButton;
    return 0;
}

}  // namespace tw::toolbar
