// The kernel's view of the process clock: 64-bit ticks of 16 ms and the 32-bit
// server time (seconds since 1904).
#pragma once

#include <cstdint>

#include "tw/platform/Clock.h"

namespace tw::kernel {

inline std::uint64_t NowTicks() { return std::uint64_t(platform::NowTicks()); }
inline std::uint32_t NowSeconds() { return platform::NowServerTime(); }

}  // namespace tw::kernel
