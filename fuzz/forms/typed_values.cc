// Dates and periods as users type them into field editors: whatever reads as a value writes back as text
// that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tw/forms/CLongField.h"
#include "tw/forms/CValueEdit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto date = tw::forms::ParseDateText(text)) {
        if (tw::forms::ParseDateText(tw::forms::DateEditText(*date)) != date) std::abort();
    }
    if (const auto period = tw::forms::ParsePeriodText(text)) {
        if (tw::forms::ParsePeriodText(tw::forms::PeriodText(*period)) != period) std::abort();
    }
    return 0;
}
