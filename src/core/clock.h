#pragma once

#include <cstdint>

namespace skarvion {

// Time as the node sees it. The tick count is milliseconds since some start and wraps at 32
// bits, so every comparison of two ticks is done on their unsigned difference. Wall-clock
// seconds are what the resolver's slot ages and the router's Info refresh use.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t tickCount() const = 0;
    virtual int64_t wallSeconds() const = 0;
};

// The real clock: a monotonic millisecond count and the system's wall clock.
class SystemClock final : public Clock {
public:
    uint32_t tickCount() const override;
    int64_t wallSeconds() const override;
};

// A clock that moves only when told to; tests use it wherever a time rule is under test.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint32_t tick = 1000, int64_t seconds = 1'700'000'000)
        : tick_(tick), seconds_(seconds) {}
    uint32_t tickCount() const override { return tick_; }
    int64_t wallSeconds() const override { return seconds_; }
    // Moves both clocks; whole seconds follow the milliseconds.
    void advance(uint32_t ms) {
        subsecond_ += ms;
        tick_ += ms;
        seconds_ += subsecond_ / 1000;
        subsecond_ %= 1000;
    }
    void setTick(uint32_t tick) { tick_ = tick; }
    void setWallSeconds(int64_t seconds) { seconds_ = seconds; }

private:
    uint32_t tick_;
    int64_t seconds_;
    uint32_t subsecond_ = 0;
};

}  // namespace skarvion
