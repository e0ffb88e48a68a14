// Version-3 forms (property streams) from hostile bytes: build, write back, rebuild.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/forms/CFormModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::string bytes("\x04\xfd\x02\x00\x01", 5);
    bytes.append(reinterpret_cast<const char*>(data), size);
    tw::forms::CFormModel form;
    if (form.IByBytes(bytes.data(), std::uint32_t(bytes.size())) != 0) return 0;
    // Walk the tree as the form pane does.
    tw::forms::CBox* f = nullptr;
    for (int i = 0; i < 64; ++i) f = form.TabNextField(f, i & 1);
    form.SelectFirstField();
    form.FindNearestField(37 + int(size % 4), tw::forms::Rect{0, 0, 10, 10});
    form.PressDefaultButton();
    tw::forms::CPropertyStream out;
    form.Root()->WriteProperties(out);
    tw::forms::CFormModel again;
    again.IByStream(out);
    return 0;
}
