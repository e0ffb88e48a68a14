/*
 * Supplies ticks and server seconds through a replaceable TimeSource, falling back to the system
 * clocks when none is installed.
 */
#include "KernelClock.h"

#include <ctime>

namespace tw::kernel {
namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr std::uint32_t kEpochOffset = 2082844800u;

class RealTime final : public TimeSource {
public:
    std::uint64_t Ticks() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Milliseconds divided by 16: 2.5 seconds gives 2500 / 16 = 156 ticks.
        return (std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000) / 16;
    }
    std::uint32_t Seconds() override {
        // Local time, as the server's dates are.
        time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        return std::uint32_t(now + local.tm_gmtoff) + kEpochOffset;
    }
};

RealTime gReal;
TimeSource* gSource = &gReal;

}  // namespace

TimeSource& KernelTime() { return *gSource; }

TimeSource* SetKernelTime(TimeSource* source) {
    TimeSource* old = gSource;
    // Null restores the system clock, which is itself reported as null, so the returned value can
    // be passed back to undo the change.
    gSource = source ? source : &gReal;
    return old == &gReal ? nullptr : old;
}

}  // namespace tw::kernel
