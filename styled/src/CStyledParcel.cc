/*
 * Carries a span of styled text through a drag and reads text back out of parcels from other
 * sources. A target first asks with HasText whether a usable form exists and then converts one
 * with TakeSpan; both work through the parcel's GetData.
 */
#include "tw/styled/CStyledParcel.h"

#include "tw/foundation/Handles.h"

namespace tw::styled {

namespace fd = tw::foundation;
namespace fw = tw::framework;

namespace {
// Richest form first: TakeSpan uses the first one that converts, so plain text is the last resort.
constexpr std::uint32_t kForms[] = {kScrapStyled, kScrapRtf, kScrapPlain};
}

CStyledParcel::CStyledParcel(StyledSpan span, const void* source, std::int32_t start, std::int32_t end,
                             const FontList& fonts)
    : span_(std::move(span)), source_(source), start_(start), end_(end), fonts_(fonts) {}

Result CStyledParcel::GetData(std::int32_t index, LBHandle handle, std::uint32_t type) {
    if (index != 0) return fw::kParcelNoItem;
    if (type != kScrapStyled && type != kScrapRtf && type != kScrapPlain) return fw::kParcelNoData;
    // Without a handle the call only asks whether the form exists; HasText relies on this.
    if (!handle) return 0;
    const std::string bytes = SpanToScrap(type, span_, fonts_);
    return fd::PtrToXHand(bytes.data(), handle, std::uint32_t(bytes.size()));
}

bool CStyledParcel::HasText(fw::CParcel* parcel) {
    if (!parcel) return false;
    for (std::uint32_t type : kForms)
        if (parcel->GetData(0, 0, type) == 0) return true;
    return false;
}

bool CStyledParcel::TakeSpan(fw::CParcel* parcel, const StyleRec& plainStyle, StyledSpan& span, const FontList& fonts) {
    if (!parcel) return false;
    for (std::uint32_t type : kForms) {
        std::string bytes;
        StyledSpan got;
        // A form that is present but does not convert falls through to the next, and span is
        // assigned only on success.
        if (fw::ReadParcelData(parcel, type, bytes) && ScrapToSpan(type, bytes, plainStyle, got, fonts) == 0) {
            span = std::move(got);
            return true;
        }
    }
    return false;
}

}  // namespace tw::styled
