// The time source of the event loop: the process clock, or a manual clock
// that the loop moves forward in place of sleeping.
#pragma once

#include <cstdint>

namespace tw::platform {

class LoopClock {
public:
    virtual ~LoopClock() = default;
    // Milliseconds on a monotonic scale.
    virtual std::uint64_t NowMs() const = 0;
    // True when time only moves when told to (tests).
    virtual bool IsManual() const { return false; }
    // Moves a manual clock forward to ms (never backward); no effect otherwise.
    virtual void AdvanceTo(std::uint64_t ms) {}

    // The process's monotonic clock.
    static LoopClock& System();
};

// A clock that moves only when told to.
class ManualLoopClock final : public LoopClock {
public:
    explicit ManualLoopClock(std::uint64_t startMs = 0) : now_(startMs) {}
    std::uint64_t NowMs() const override { return now_; }
    bool IsManual() const override { return true; }
    void AdvanceTo(std::uint64_t ms) override {
        if (ms > now_) now_ = ms;
    }
    void Advance(std::uint64_t ms) { now_ += ms; }

private:
    std::uint64_t now_;
};

}  // namespace tw::platform
