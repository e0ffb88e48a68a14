#include "tw/platform/Clock.h"

#include <ctime>

#include "tw/platform/LocalTime.h"

namespace tw::platform {

namespace {

std::int64_t ReadMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Clock* g_current = nullptr;

// Floor division, so that wall-clock milliseconds before 1970 round down to whole seconds.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::int64_t Clock::ServerSeconds() const { return UnixToServerSeconds(UnixSeconds()); }

// The origin is one tick in the past, so that the first reading is already above zero
// and a caller's "0 = never" stays distinct from any reading.
SystemClock::SystemClock() : originMs_(ReadMs(CLOCK_MONOTONIC) - 16) {}

std::int64_t SystemClock::NowMs() const { return ReadMs(CLOCK_MONOTONIC) - originMs_; }

std::int64_t SystemClock::UnixSeconds() const { return FloorDiv(ReadMs(CLOCK_REALTIME), 1000); }

ManualClock::ManualClock(std::int64_t unixSeconds) : wallMs_(unixSeconds * 1000) {}

std::int64_t ManualClock::UnixSeconds() const { return FloorDiv(wallMs_, 1000); }

void ManualClock::AdvanceMs(std::int64_t ms) {
    if (ms <= 0) return;
    nowMs_ += ms;
    wallMs_ += ms;
}

void ManualClock::SetUnixSeconds(std::int64_t seconds) { wallMs_ = seconds * 1000; }

Clock& CurrentClock() {
    if (g_current) return *g_current;
    static SystemClock system;
    return system;
}

Clock* SetCurrentClock(Clock* clock) {
    Clock* previous = &CurrentClock();
    g_current = clock;
    return previous;
}

}  // namespace tw::platform
