// The kernel's view of time: 64-bit ticks of 16 ms and server seconds since 1904.
// One injectable source, so that tests drive time and never wait.
#pragma once

#include <cstdint>

namespace tw::kernel {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual std::uint64_t Ticks() = 0;
    virtual std::uint32_t Seconds() = 0;
};

// The source in use; the real clock unless one was installed.
TimeSource& KernelTime();
// Installs source (null: back to the real clock); returns the previous one.
TimeSource* SetKernelTime(TimeSource* source);

inline std::uint64_t NowTicks() { return KernelTime().Ticks(); }
inline std::uint32_t NowSeconds() { return KernelTime().Seconds(); }

// A clock that moves only when told: ticks and seconds advance together.
class ManualTime final : public TimeSource {
public:
    std::uint64_t Ticks() override { return ticks_; }
    std::uint32_t Seconds() override { return base_ + std::uint32_t(ticks_ * 16 / 1000); }
    void Advance(std::uint64_t ticks) { ticks_ += ticks; }
    void SetTicks(std::uint64_t ticks) { ticks_ = ticks; }
    void SetSecondsBase(std::uint32_t seconds) { base_ = seconds; }

private:
    std::uint64_t ticks_ = 1000;
    std::uint32_t base_ = 3'000'000'000u;
};

}  // namespace tw::kernel
