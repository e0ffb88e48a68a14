// A toolbar button on its way from one toolbar to another: its properties as
// a stream, its rectangle, where it was grabbed and the form it came from.
#pragma once

#include "tw/forms/CPropertyStream.h"
#include "tw/framework/CParcel.h"

namespace tw::toolbar {

class ToolBarForm;

class ToolBarParcel : public framework::CParcel {
public:
    // Takes the stream.
    ToolBarParcel(forms::CPropertyStream* stream, const framework::Rect& rect, const framework::Point& grab,
                  ToolBarForm* source);
    // Disposes of the stream.
    ~ToolBarParcel() override;
    // The stream into handle: 6005 for an index other than 0, 6004 for a type other than the button type,
    // else 0 or the copy's code.
    Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) override;
    // The button's rectangle for index 0; 6005 otherwise.
    Result GetFrame(std::int32_t index, framework::ParcelFrame& record) override;
    // 6005 for an index other than 0; else the rectangle and the type.
    Result GetInfo(std::int32_t index, framework::Rect* rect, std::uint32_t* type) const;
    ToolBarForm* GetSourceForm() const { return source_; }
    framework::Point GetGrabOffset() const { return grab_; }
    forms::CPropertyStream& Stream() { return *stream_; }

private:
    forms::CPropertyStream* stream_;
    framework::Rect rect_;
    framework::Point grab_;
    ToolBarForm* source_;
};

}  // namespace tw::toolbar
