// Parses arbitrary bytes as a sound; an accepted sound's samples must lie inside the data and
// its format record must describe a non-zero rate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tw/framework/SoundData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::framework::ParsedSound out;
    if (tw::framework::ParseSound({data, size}, out) != 0) return 0;
    if (out.offset > size || out.length > size - out.offset) std::abort();
    tw::platform::sound::PcmFormat f;
    if (!tw::framework::DecodePcmFormat(out.format, f) || f.samplesPerSec == 0) std::abort();
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < out.length; ++i) sum = sum + data[out.offset + i];
    return 0;
}
