// Version-2 forms (record files) from hostile bytes, behind their signature.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/forms/CFormModel.h"
#include "tw/foundation/Handles.h"

// Puts a fixed 8-byte signature before the input and loads the result as a form through a handle.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // The explicit 8 keeps the leading zero bytes, which would otherwise end the string at once.
    std::string bytes("\x00\x00\x00\x04SRS!", 8);
    bytes.append(reinterpret_cast<const char*>(data), size);
    tw::LBHandle h = 0;
    if (tw::foundation::PtrToHand(bytes.data(), &h, std::uint32_t(bytes.size())) != 0) return 0;
    tw::forms::CFormModel form;
    form.IByHandle(h);
    tw::foundation::DisposeHandle(&h);
    return 0;
}
