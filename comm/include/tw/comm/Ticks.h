// The time base of the communications stack: ticks of 16 ms of the
// process clock, kept as 32-bit values that wrap.
#pragma once

#include <cstdint>

#include "tw/platform/Clock.h"

namespace tw::comm {

// Returns the current tick count of the process clock, modulo 2^32.
inline std::uint32_t NowTicks() { return std::uint32_t(tw::platform::NowTicks()); }

// True when now is at or past the tick deadline (wrap-safe).
inline bool TicksReached(std::uint32_t now, std::uint32_t deadline) {
    return std::int32_t(now - deadline) >= 0;
}

}  // namespace tw::comm
