// Line-break table resources: a table is taken only when its count fits the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/framework/CLineBreaks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint16_t> codes;
    if (tw::framework::CLineBreaks::ParseTable(data, size, codes) && codes.size() * 2 + 2 > size) std::abort();
    if (!tw::framework::CLineBreaks::ParseTable(data, size, codes) && !codes.empty()) std::abort();
    return 0;
}
