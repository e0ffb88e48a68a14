// A toolbar layout from the user's preferences file: its position and style
// read, then the form built from it as a toolbar is.
#include <cstddef>
#include <cstdint>

#include "tw/forms/CFormModel.h"
#include "tw/toolbar/ToolBarEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int style = 0, position = 0;
    if (tw::toolbar::ParseToolBarSettings(data, std::uint32_t(size), &style, &position)) {
        if (style != 5 && (style < 0 || style > 4)) __builtin_trap();
        if (position != 6 && (position < 0 || position > 4)) __builtin_trap();
    }
    tw::forms::CFormModel model;
    model.IByBytes(data, std::uint32_t(size));
    return 0;
}
