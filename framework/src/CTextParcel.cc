/*
 * Holds a piece of text as a parcel with one item of one type, dropping the LF of each CR LF pair.
 */
#include "tw/framework/CTextParcel.h"

#include "tw/foundation/Handles.h"

namespace tw::framework {

namespace fd = tw::foundation;

CTextParcel::CTextParcel(std::string text, const void* source, std::int32_t start, std::int32_t end)
    : source_(source), start_(start), end_(end) {
    // plain text parcels end their lines with a bare CR
    text_.reserve(text.size());
    // An LF without a CR before it is kept, as is one at index 0.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\n' && i > 0 && text[i - 1] == '\r')) text_ += text[i];
}

Result CTextParcel::GetData(std::int32_t index, LBHandle handle, std::uint32_t type) {
    if (index != 0) return kParcelNoItem;
    if (type != kParcelText) return kParcelNoData;
    // A zero handle asks just whether text is there and gets 0.
    return handle ? fd::PtrToXHand(text_.data(), handle, std::uint32_t(text_.size())) : 0;
}

bool CTextParcel::TakeText(CParcel* parcel, std::string& text) { return ReadParcelData(parcel, kParcelText, text); }

}  // namespace tw::framework
