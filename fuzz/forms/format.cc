// Number formats from hostile text: only accepted formats reach the formatter.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tw/forms/CLongField.h"

// Reads a value and a multiplier from the first 8 bytes and takes the rest as the format text,
// then passes them through the number routines. Results are ignored, so only a crash or a
// sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int32_t value, multiplier;
    // Copied bytewise, since data need not be aligned.
    __builtin_memcpy(&value, data, 4);
    __builtin_memcpy(&multiplier, data + 4, 4);
    const std::string_view format(reinterpret_cast<const char*>(data + 8), size - 8);
    tw::forms::FormatAccepted(format);
    tw::forms::FormatNumber(value, multiplier, format);
    tw::forms::PeriodText(value);
    std::int32_t v = value;
    tw::forms::SpinStep(&v, multiplier, INT32_MIN, INT32_MAX, value & 1, value & 2);
    const tw::forms::NumEditValue edit(value, multiplier, multiplier, value);
    edit.CanCommit(format);
    edit.Store(format, &v);
    edit.TextOf(value);
    return 0;
}
