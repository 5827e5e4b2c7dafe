#pragma once

#include <functional>

namespace skarvion {

// The one loop a node runs on: periodic timers, work posted to run after the current
// callback, descriptors watched for readability, and run until quit. No toolkit appears
// here: the headless program runs PollLoop, the window adapts its toolkit's loop, and tests
// drive a manual one. Every callback runs on the loop's own thread, one at a time.
class EventLoop {
public:
    using Handle = int;  // 0 is never a valid handle

    virtual ~EventLoop() = default;

    // Calls `callback` every `intervalMs` milliseconds. Expiries that fall due while a callback
    // runs collapse into at most one, so an overrun delays the next call instead of queueing
    // several.
    virtual Handle startTimer(int intervalMs, std::function<void()> callback) = 0;
    // The same, for a timer whose exact moment does not matter: each call may come up to a
    // tenth of the interval late, so that a loop can serve it at a wake-up it makes anyway
    // (a finer timer's) rather than wake for it alone. Never early; the calls keep the
    // interval on average. A loop that cannot do better runs it as an ordinary timer.
    virtual Handle startLenientTimer(int intervalMs, std::function<void()> callback) {
        return startTimer(intervalMs, std::move(callback));
    }
    virtual void stopTimer(Handle timer) = 0;

    // Runs `work` once the current callback has returned.
    virtual void post(std::function<void()> work) = 0;

    // Calls `callback` whenever the descriptor has something to read (or has been closed).
    virtual Handle watchReadable(int fd, std::function<void()> callback) = 0;
    // Calls `callback` once, when the descriptor has something to read; then the watch rests
    // until `rearm`, which calls it again at the next wait if the descriptor is readable by
    // then (so nothing that arrived in between is missed). For a descriptor its owner asks
    // itself at its own pace, such as an epoll set: the loop only says that it is worth
    // asking, and does not wake again and again while the owner leaves it readable. A loop
    // that cannot watch this way answers 0, and the owner then asks as often as it would.
    virtual Handle watchReadableOnce(int /*fd*/, std::function<void()> /*callback*/) { return 0; }
    virtual void rearm(Handle /*watch*/) {}
    virtual void unwatch(Handle watch) = 0;

    // Runs until quit; returns the exit code given to quit. A quit given before run makes run
    // return at once. While it runs, SIGINT and SIGTERM call the close handler on the loop's
    // thread (and nothing else happens to the process).
    virtual int run() = 0;
    virtual void quit(int exitCode) = 0;
    virtual void setCloseHandler(std::function<void()> onClose) = 0;
};

}  // namespace skarvion
