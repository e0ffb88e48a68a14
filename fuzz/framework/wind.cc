// WIND resources: bounds, close box and title.
#include <cstdint>

#include "tw/framework/CWind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto w = tw::framework::ParseWindResource(data, size);
    if (w && 19 + w->title.size() > size) __builtin_trap();
    return 0;
}
