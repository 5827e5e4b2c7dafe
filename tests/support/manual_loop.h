#pragma once

#include <deque>
#include <functional>
#include <map>

#include "core/event_loop.h"

namespace skarvion::test {

// The loop a test drives by hand: timers fire and posted work runs only when the test says
// so, and watched descriptors are never polled.
class ManualLoop final : public EventLoop {
public:
    Handle startTimer(int intervalMs, std::function<void()> callback) override;
    void stopTimer(Handle timer) override;
    void post(std::function<void()> work) override;
    Handle watchReadable(int fd, std::function<void()> callback) override;
    void unwatch(Handle watch) override;
    // Does not block: returns the exit code at once when quit was asked, else -1.
    int run() override;
    void quit(int exitCode) override;
    void setCloseHandler(std::function<void()> onClose) override { onClose_ = std::move(onClose); }

    bool timerRunning() const { return !timers_.empty(); }
    // The interval of the one running timer (0 when none runs).
    int timerInterval() const;
    // One expiry of every running timer, then whatever they posted.
    void fireTimer();
    // Runs posted work until none is left.
    void runPosted();
    bool quitRequested() const { return quit_; }
    int exitCode() const { return exitCode_; }
    size_t watchCount() const { return watches_.size(); }
    // Calls every watch's callback once, as a loop does when the descriptors are readable.
    void fireWatches();
    // What SIGINT or SIGTERM would do while the loop runs.
    void signalClose() {
        if (onClose_) onClose_();
    }

private:
    struct Timer {
        int interval;
        std::function<void()> callback;
    };
    Handle next_ = 1;
    std::map<Handle, Timer> timers_;
    std::map<Handle, std::function<void()>> watches_;
    std::deque<std::function<void()>> posted_;
    std::function<void()> onClose_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace skarvion::test
