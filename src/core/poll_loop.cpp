#include "core/poll_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "core/signal_pipe.h"

namespace skarvion {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

PollLoop::PollLoop() = default;
PollLoop::~PollLoop() = default;

EventLoop::Handle PollLoop::startTimer(int intervalMs, std::function<void()> callback) {
    Handle handle = nextHandle_++;
    milliseconds interval(std::max(intervalMs, 1));
    timers_.push_back({handle, interval, steady_clock::now() + interval, std::move(callback)});
    return handle;
}

void PollLoop::stopTimer(Handle timer) {
    std::erase_if(timers_, [timer](const Timer& t) { return t.handle == timer; });
}

void PollLoop::post(std::function<void()> work) {
    posted_.push_back(std::move(work));
}

EventLoop::Handle PollLoop::watchReadable(int fd, std::function<void()> callback) {
    Handle handle = nextHandle_++;
    watches_.push_back({handle, fd, std::move(callback)});
    return handle;
}

void PollLoop::unwatch(Handle watch) {
    std::erase_if(watches_, [watch](const Watch& w) { return w.handle == watch; });
}

void PollLoop::quit(int exitCode) {
    quit_ = true;
    exitCode_ = exitCode;
}

void PollLoop::runPosted() {
    // Work posted by posted work runs in the same round, so a close that posts its last
    // steps completes before the loop looks at the clock again.
    while (!posted_.empty()) {
        auto work = std::move(posted_.front());
        posted_.pop_front();
        work();
    }
}

void PollLoop::fireDueTimers() {
    TimePoint now = steady_clock::now();
    // Handles, not positions: a callback may start or stop timers.
    std::vector<Handle>& due = due_;
    due.clear();
    for (const Timer& t : timers_) {
        if (t.next <= now) due.push_back(t.handle);
    }
    for (Handle handle : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [handle](const Timer& t) { return t.handle == handle; });
        if (it == timers_.end()) continue;
        it->next += it->interval;
        std::function<void()> callback = it->callback;
        callback();
        runPosted();
        // An overrun delays the next expiry instead of queueing several.
        it = std::find_if(timers_.begin(), timers_.end(),
                          [handle](const Timer& t) { return t.handle == handle; });
        TimePoint after = steady_clock::now();
        if (it != timers_.end() && it->next < after) it->next = after;
        if (quit_) return;
    }
}

int PollLoop::pollTimeoutMs() const {
    if (!posted_.empty()) return 0;
    if (timers_.empty()) return -1;
    TimePoint next = timers_.front().next;
    for (const Timer& t : timers_) next = std::min(next, t.next);
    auto wait = std::chrono::duration_cast<milliseconds>(next - steady_clock::now()).count();
    // Rounded up, so that a wake-up never comes a moment before the expiry.
    return static_cast<int>(std::clamp<long long>(wait + 1, 0, 60000));
}

int PollLoop::run() {
    SignalPipe closeSignals;
    // Kept across rounds: an idle loop should cost its wake-ups and nothing else.
    std::vector<pollfd> fds;
    std::vector<Handle> handles;
    while (!quit_) {
        runPosted();
        if (quit_) break;
        fds.clear();
        handles.clear();
        if (closeSignals.active()) {
            fds.push_back({closeSignals.readFd(), POLLIN, 0});
            handles.push_back(0);
        }
        for (const Watch& w : watches_) {
            fds.push_back({w.fd, POLLIN, 0});
            handles.push_back(w.handle);
        }
        int ready = poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready < 0 && errno != EINTR) break;
        for (size_t i = 0; ready > 0 && i < fds.size() && !quit_; ++i) {
            if (fds[i].revents == 0) continue;
            if (handles[i] == 0) {
                if (closeSignals.drain() && onClose_) onClose_();
                continue;
            }
            auto it = std::find_if(watches_.begin(), watches_.end(),
                                   [&](const Watch& w) { return w.handle == handles[i]; });
            if (it == watches_.end()) continue;
            std::function<void()> callback = it->callback;
            callback();
        }
        runPosted();
        if (!quit_) fireDueTimers();
    }
    runPosted();
    quit_ = false;
    return exitCode_;
}

}  // namespace skarvion
