#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/event_loop.h"

namespace skarvion {

class SignalPipe;

// The headless program's loop: one wait on an epoll set of the watched descriptors (and the
// close signals), with a time-out that ends at the next timer expiry. Nothing sleeps in fixed
// steps. An epoll set is kept rather than a poll() list built anew each round: an idle node
// wakes fifty times a second, and each wake-up should cost as little as the kernel allows.
// Should the system give no epoll set, poll() is used.
class PollLoop final : public EventLoop {
public:
    PollLoop();
    ~PollLoop() override;

    Handle startTimer(int intervalMs, std::function<void()> callback) override;
    Handle startLenientTimer(int intervalMs, std::function<void()> callback) override;
    void stopTimer(Handle timer) override;
    void post(std::function<void()> work) override;
    Handle watchReadable(int fd, std::function<void()> callback) override;
    Handle watchReadableOnce(int fd, std::function<void()> callback) override;
    void rearm(Handle watch) override;
    void unwatch(Handle watch) override;
    int run() override;
    void quit(int exitCode) override;
    void setCloseHandler(std::function<void()> onClose) override { onClose_ = std::move(onClose); }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    // The steady clock, read straight from the system: one call fewer on every wake-up.
    static TimePoint now();
    struct Timer {
        Handle handle;
        std::chrono::milliseconds interval;
        TimePoint next;
        // How late the loop may serve it: the wait ends at next + slack unless another
        // wake-up serves it first.
        std::chrono::milliseconds slack;
        // Shared, so that a callback that stops its own timer runs to its end, and firing
        // it costs no copy of what it captured.
        std::shared_ptr<std::function<void()>> callback;
    };
    struct Watch {
        Handle handle;
        int fd;
        std::function<void()> callback;
        bool once = false;  // rests after each call until rearmed
    };

    Handle addTimer(int intervalMs, int slackDivisor, std::function<void()> callback);
    Handle addWatch(int fd, bool once, std::function<void()> callback);
    // Whether there was anything to run.
    bool runPosted();
    // The time it last read, so that the next wait is reckoned without reading it again.
    TimePoint fireDueTimers();
    int pollTimeoutMs(TimePoint time) const;
    // One wait, then the callbacks of what became readable (handle 0: the close signals).
    void waitOnEpoll(SignalPipe& signals, int timeoutMs);
    void waitOnPoll(SignalPipe& signals, int timeoutMs);
    void dispatch(Handle handle, SignalPipe& signals);

    Handle nextHandle_ = 1;
    std::vector<Timer> timers_;
    std::vector<Watch> watches_;
    std::vector<Handle> due_;  // fireDueTimers' list, kept to spare an allocation per tick
    int epoll_ = -1;
    std::deque<std::function<void()>> posted_;
    std::function<void()> onClose_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace skarvion
