// Server-wide run state that every task loop and wait consults.
#pragma once

#include <cstdint>

namespace tw::kernel {

// 1 from start-up until a stop is asked for; every task loop and sleep ends at 0.
extern std::int32_t serverRunning;

}  // namespace tw::kernel
