// Plain text on its way from an edit pane to a drop, with the pane and the
// range it came from (so that a move inside one pane is done by that pane).
#pragma once

#include <cstdint>
#include <string>

#include "tw/framework/CParcel.h"

namespace tw::framework {

class CTextParcel : public CParcel {
public:
    // Text with CR LF or CR line ends, from [start, end) of source.
    CTextParcel(std::string text, const void* source, std::int32_t start, std::int32_t end);
    // Item 0 as plain text (kParcelText, lines ended by CR); kParcelNoItem for other items, kParcelNoData
    // for other types, or the handle's error.
    Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) override;
    const void* Source() const { return source_; }
    std::int32_t Start() const { return start_; }
    std::int32_t End() const { return end_; }

    // The plain text a parcel carries, lines ended by CR; false when it carries none.
    static bool TakeText(CParcel* parcel, std::string& text);

private:
    std::string text_;
    const void* source_;
    std::int32_t start_, end_;
};

}  // namespace tw::framework
