#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "core/event_loop.h"

namespace skarvion {

// The headless program's loop: one poll() over the watched descriptors (and the close
// signals), with a time-out that ends at the next timer expiry. Nothing sleeps in fixed steps.
class PollLoop final : public EventLoop {
public:
    PollLoop();
    ~PollLoop() override;

    Handle startTimer(int intervalMs, std::function<void()> callback) override;
    void stopTimer(Handle timer) override;
    void post(std::function<void()> work) override;
    Handle watchReadable(int fd, std::function<void()> callback) override;
    void unwatch(Handle watch) override;
    int run() override;
    void quit(int exitCode) override;
    void setCloseHandler(std::function<void()> onClose) override { onClose_ = std::move(onClose); }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Timer {
        Handle handle;
        std::chrono::milliseconds interval;
        TimePoint next;
        std::function<void()> callback;
    };
    struct Watch {
        Handle handle;
        int fd;
        std::function<void()> callback;
    };

    void runPosted();
    void fireDueTimers();
    int pollTimeoutMs() const;

    Handle nextHandle_ = 1;
    std::vector<Timer> timers_;
    std::vector<Watch> watches_;
    std::vector<Handle> due_;  // fireDueTimers' list, kept to spare an allocation per tick
    std::deque<std::function<void()>> posted_;
    std::function<void()> onClose_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace skarvion
