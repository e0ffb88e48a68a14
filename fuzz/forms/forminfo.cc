// Form summaries of hostile resources of any version.
#include <cstddef>
#include <cstdint>

#include "tw/forms/CFormModel.h"
#include "tw/foundation/Handles.h"

// Copies the input into a handle, summarises it as a form and frees the handle; the summary itself
// is not checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    tw::LBHandle h = 0;
    if (tw::foundation::PtrToHand(data, &h, std::uint32_t(size)) != 0) return 0;
    tw::forms::FormInfo info;
    tw::forms::GetFormInfoByHandle(h, &info);
    tw::foundation::DisposeHandle(&h);
    return 0;
}
