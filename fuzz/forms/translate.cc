// Property-stream walks over hostile bytes: every record reaches the callback converted, in bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tw/forms/CPropertyStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    tw::forms::CPropertyStream s;
    if (s.LoadFromBytes(data, std::uint32_t(size)) != 0) return 0;
    std::uint64_t sum = 0;
    s.Translate([](std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type, void* ctx) -> int {
        const auto* p = static_cast<const std::uint8_t*>(value);
        std::uint64_t& acc = *static_cast<std::uint64_t*>(ctx);
        for (std::uint32_t i = 0; i < length; ++i) acc += p[i];  // every byte reported must be readable
        acc += p[length];                                         // and the terminator after them
        return id == 77 ? 1 : 0;
    }, &sum);
    s.Checksum();
    return 0;
}
