#include "core/poll_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/hot_path.h"
#include "core/signal_pipe.h"

namespace skarvion {

using std::chrono::milliseconds;

SKARVION_HOT PollLoop::TimePoint PollLoop::now() {
    // The steady clock is CLOCK_MONOTONIC on this system; asked directly, it spares the
    // library's wrapper (another page of code to fault in after each sleep).
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

PollLoop::PollLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

PollLoop::~PollLoop() {
    if (epoll_ >= 0) close(epoll_);
}

EventLoop::Handle PollLoop::startTimer(int intervalMs, std::function<void()> callback) {
    return addTimer(intervalMs, 0, std::move(callback));
}

EventLoop::Handle PollLoop::startLenientTimer(int intervalMs, std::function<void()> callback) {
    return addTimer(intervalMs, 10, std::move(callback));
}

EventLoop::Handle PollLoop::addTimer(int intervalMs, int slackDivisor,
                                     std::function<void()> callback) {
    Handle handle = nextHandle_++;
    milliseconds interval(std::max(intervalMs, 1));
    milliseconds slack(slackDivisor > 0 ? interval.count() / slackDivisor : 0);
    timers_.push_back({handle, interval, now() + interval, slack,
                       std::make_shared<std::function<void()>>(std::move(callback))});
    return handle;
}

void PollLoop::stopTimer(Handle timer) {
    std::erase_if(timers_, [timer](const Timer& t) { return t.handle == timer; });
}

void PollLoop::post(std::function<void()> work) {
    posted_.push_back(std::move(work));
}

EventLoop::Handle PollLoop::watchReadable(int fd, std::function<void()> callback) {
    return addWatch(fd, false, std::move(callback));
}

EventLoop::Handle PollLoop::watchReadableOnce(int fd, std::function<void()> callback) {
    // Without an epoll set there is no resting watch to be had.
    if (epoll_ < 0) return 0;
    return addWatch(fd, true, std::move(callback));
}

EventLoop::Handle PollLoop::addWatch(int fd, bool once, std::function<void()> callback) {
    Handle handle = nextHandle_++;
    watches_.push_back({handle, fd, std::move(callback), once});
    if (epoll_ >= 0) {
        epoll_event event{};
        event.events = EPOLLIN | (once ? EPOLLONESHOT : 0u);
        event.data.u64 = static_cast<uint64_t>(handle);
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    return handle;
}

void PollLoop::rearm(Handle watch) {
    auto it = std::find_if(watches_.begin(), watches_.end(),
                           [watch](const Watch& w) { return w.handle == watch; });
    if (it == watches_.end() || !it->once || epoll_ < 0) return;
    // The set looks at the descriptor again now: readable already, it is reported at the
    // next wait.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = static_cast<uint64_t>(watch);
    epoll_ctl(epoll_, EPOLL_CTL_MOD, it->fd, &event);
}

void PollLoop::unwatch(Handle watch) {
    auto it = std::find_if(watches_.begin(), watches_.end(),
                           [watch](const Watch& w) { return w.handle == watch; });
    if (it == watches_.end()) return;
    if (epoll_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, it->fd, nullptr);
    watches_.erase(it);
}

void PollLoop::quit(int exitCode) {
    quit_ = true;
    exitCode_ = exitCode;
}

SKARVION_HOT bool PollLoop::runPosted() {
    // Work posted by posted work runs in the same round, so a close that posts its last
    // steps completes before the loop looks at the clock again.
    bool ran = false;
    while (!posted_.empty()) {
        auto work = std::move(posted_.front());
        posted_.pop_front();
        work();
        ran = true;
    }
    return ran;
}

SKARVION_HOT PollLoop::TimePoint PollLoop::fireDueTimers() {
    TimePoint time = now();
    // Handles, not positions: a callback may start or stop timers.
    std::vector<Handle>& due = due_;
    due.clear();
    for (const Timer& t : timers_) {
        if (t.next <= time) due.push_back(t.handle);
    }
    for (Handle handle : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [handle](const Timer& t) { return t.handle == handle; });
        if (it == timers_.end()) continue;
        it->next += it->interval;
        std::shared_ptr<std::function<void()>> callback = it->callback;
        (*callback)();
        runPosted();
        // An overrun delays the next expiry instead of queueing several.
        it = std::find_if(timers_.begin(), timers_.end(),
                          [handle](const Timer& t) { return t.handle == handle; });
        TimePoint after = now();
        time = after;
        if (it != timers_.end() && it->next < after) it->next = after;
        if (quit_) break;
    }
    return time;
}

SKARVION_HOT int PollLoop::pollTimeoutMs(TimePoint time) const {
    if (!posted_.empty()) return 0;
    if (timers_.empty()) return -1;
    TimePoint next = timers_.front().next + timers_.front().slack;
    for (const Timer& t : timers_) next = std::min(next, t.next + t.slack);
    auto wait = std::chrono::duration_cast<milliseconds>(next - time).count();
    // Rounded up, so that a wake-up never comes a moment before the expiry.
    return static_cast<int>(std::clamp<long long>(wait + 1, 0, 60000));
}

SKARVION_HOT void PollLoop::dispatch(Handle handle, SignalPipe& signals) {
    if (handle == 0) {
        if (signals.drain() && onClose_) onClose_();
        return;
    }
    auto it = std::find_if(watches_.begin(), watches_.end(),
                           [&](const Watch& w) { return w.handle == handle; });
    if (it == watches_.end()) return;
    std::function<void()> callback = it->callback;
    callback();
}

SKARVION_HOT void PollLoop::waitOnEpoll(SignalPipe& signals, int timeoutMs) {
    epoll_event events[16];
    int ready = epoll_wait(epoll_, events, 16, timeoutMs);
    for (int i = 0; i < ready && !quit_; ++i) {
        dispatch(static_cast<Handle>(events[i].data.u64), signals);
    }
}

void PollLoop::waitOnPoll(SignalPipe& signals, int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<Handle> handles;
    if (signals.active()) {
        fds.push_back({signals.readFd(), POLLIN, 0});
        handles.push_back(0);
    }
    for (const Watch& w : watches_) {
        fds.push_back({w.fd, POLLIN, 0});
        handles.push_back(w.handle);
    }
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    for (size_t i = 0; ready > 0 && i < fds.size() && !quit_; ++i) {
        if (fds[i].revents != 0) dispatch(handles[i], signals);
    }
}

SKARVION_HOT int PollLoop::run() {
    SignalPipe closeSignals;
    int signalFd = closeSignals.active() ? closeSignals.readFd() : -1;
    if (epoll_ >= 0 && signalFd >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = 0;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, signalFd, &event);
    }
    // The clock is read once per wake-up where it can be: the time the timers were last
    // looked at also reckons the next wait, unless posted work ran in between.
    TimePoint time = now();
    while (!quit_) {
        if (runPosted()) time = now();
        if (quit_) break;
        if (epoll_ >= 0) {
            waitOnEpoll(closeSignals, pollTimeoutMs(time));
        } else {
            waitOnPoll(closeSignals, pollTimeoutMs(time));
        }
        runPosted();
        if (!quit_) time = fireDueTimers();
    }
    if (epoll_ >= 0 && signalFd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, signalFd, nullptr);
    runPosted();
    quit_ = false;
    return exitCode_;
}

}  // namespace skarvion
