// Styled text on its way from a styled pane to a drop: served as the styled
// scrap, RTF and plain text, and remembering where it came from so that a
// move inside one pane is done by that pane in one step.
#pragma once

#include <cstdint>

#include "tw/framework/CParcel.h"
#include "tw/styled/StyledSpan.h"

namespace tw::styled {

class CStyledParcel : public tw::framework::CParcel {
public:
    // The text span lifted from [start, end) of source (any object that identifies the pane).
    CStyledParcel(StyledSpan span, const void* source, std::int32_t start, std::int32_t end,
                  const FontList& fonts = SystemFontList());
    // Item 0 as the styled scrap, RTF or plain text (CR line ends); kParcelNoItem for other items,
    // kParcelNoData for other types, or the handle's error.
    Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) override;
    const StyledSpan& Span() const { return span_; }
    const void* Source() const { return source_; }
    std::int32_t Start() const { return start_; }
    std::int32_t End() const { return end_; }

    // The text any parcel carries, the richest form first (styled scrap, RTF, plain text taking
    // plainStyle); false when it carries none of them.
    static bool TakeSpan(tw::framework::CParcel* parcel, const StyleRec& plainStyle, StyledSpan& span,
                         const FontList& fonts = SystemFontList());
    // Whether the parcel carries text in one of those forms.
    static bool HasText(tw::framework::CParcel* parcel);

private:
    StyledSpan span_;
    const void* source_;
    std::int32_t start_, end_;
    const FontList& fonts_;
};

}  // namespace tw::styled
