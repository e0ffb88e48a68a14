// The one clock of the process. Every component asks the current clock for
// the time, so tests install a ManualClock and drive time without sleeping.
#pragma once

#include <cstdint>

namespace tw::platform {

// Seconds from 1904-01-01 00:00 to 1970-01-01 00:00.
inline constexpr std::int64_t kSecondsFrom1904To1970 = 2082844800;

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary origin fixed for the life of the clock; never decreases.
    virtual std::int64_t NowMs() const = 0;

    // Wall-clock time in seconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t UnixSeconds() const = 0;

    // Ticks of 16 ms: the millisecond count shifted right by 4.
    std::int64_t Ticks() const { return NowMs() >> 4; }

    // Server time: local wall-clock seconds since 1904-01-01 00:00 (zone from the C library).
    std::int64_t ServerSeconds() const;
};

// The real clock: CLOCK_MONOTONIC for NowMs, CLOCK_REALTIME for the wall clock.
class SystemClock final : public Clock {
public:
    SystemClock();
    std::int64_t NowMs() const override;
    std::int64_t UnixSeconds() const override;

private:
    std::int64_t originMs_;
};

// A clock that moves only when told to. Advancing moves both the monotonic
// count and the wall clock; setting the wall clock leaves the monotonic count alone.
class ManualClock final : public Clock {
public:
    // Starts with NowMs() == 0 at the given wall-clock time (default 2001-01-01 00:00 UTC).
    explicit ManualClock(std::int64_t unixSeconds = 978307200);

    std::int64_t NowMs() const override { return nowMs_; }
    std::int64_t UnixSeconds() const override;

    // Moves time forward by ms milliseconds (negative values are ignored).
    void AdvanceMs(std::int64_t ms);
    // Moves time forward by n ticks of 16 ms.
    void AdvanceTicks(std::int64_t n) { AdvanceMs(n * 16); }
    // Sets the wall clock (whole seconds); the monotonic count is unchanged.
    void SetUnixSeconds(std::int64_t seconds);

private:
    std::int64_t nowMs_ = 0;
    std::int64_t wallMs_;
};

// The process-wide clock: a SystemClock unless a test installed another.
Clock& CurrentClock();

// Installs clock as the process-wide clock (nullptr restores the system clock); returns the one it replaced.
Clock* SetCurrentClock(Clock* clock);

// Installs a clock for the life of the object, then puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(SetCurrentClock(&clock)) {}
    ~ScopedClock() { SetCurrentClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// Milliseconds of the current clock.
inline std::int64_t NowMs() { return CurrentClock().NowMs(); }
// Ticks (16 ms) of the current clock.
inline std::int64_t NowTicks() { return CurrentClock().Ticks(); }
// Server time of the current clock, 64-bit.
inline std::int64_t NowServerSeconds() { return CurrentClock().ServerSeconds(); }
// Server time of the current clock as stored in records: 32 bits, modulo 2^32.
inline std::uint32_t NowServerTime() { return static_cast<std::uint32_t>(NowServerSeconds()); }

}  // namespace tw::platform
