/*
 * Keeps timers, watches and posted work in containers and runs them on the calling thread when a
 * test asks. One counter numbers timers and watches alike, so no handle is shared between the two
 * maps. Firing either kind ends by draining the posted queue, so work a callback posted is done
 * when the call returns.
 */
#include "support/manual_loop.h"

#include <vector>

namespace skarvion::test {

EventLoop::Handle ManualLoop::startTimer(int intervalMs, std::function<void()> callback) {
    Handle handle = next_++;
    timers_[handle] = {intervalMs, std::move(callback)};
    return handle;
}

void ManualLoop::stopTimer(Handle timer) {
    timers_.erase(timer);
}

void ManualLoop::post(std::function<void()> work) {
    posted_.push_back(std::move(work));
}

EventLoop::Handle ManualLoop::watchReadable(int, std::function<void()> callback) {
    Handle handle = next_++;
    watches_[handle] = std::move(callback);
    return handle;
}

void ManualLoop::unwatch(Handle watch) {
    watches_.erase(watch);
}

int ManualLoop::run() {
    runPosted();
    return quit_ ? exitCode_ : -1;
}

void ManualLoop::quit(int exitCode) {
    quit_ = true;
    exitCode_ = exitCode;
}

int ManualLoop::timerInterval() const {
    return timers_.empty() ? 0 : timers_.begin()->second.interval;
}

void ManualLoop::fireTimer() {
    // Works from a snapshot, as callbacks may start or stop timers: a stopped one is skipped, a
    // new one waits for the next firing.
    std::vector<Handle> handles;
    for (const auto& [handle, timer] : timers_) handles.push_back(handle);
    for (Handle handle : handles) {
        auto it = timers_.find(handle);
        if (it == timers_.end()) continue;
        // The callback may stop its own timer; keep it alive while it runs.
        auto callback = it->second.callback;
        callback();
    }
    runPosted();
}

void ManualLoop::fireWatches() {
    std::vector<Handle> handles;
    for (const auto& [handle, callback] : watches_) handles.push_back(handle);
    for (Handle handle : handles) {
        auto it = watches_.find(handle);
        if (it == watches_.end()) continue;
        // Copied, since the callback may unwatch itself while it runs.
        auto callback = it->second;
        callback();
    }
    runPosted();
}

void ManualLoop::runPosted() {
    while (!posted_.empty()) {
        auto work = std::move(posted_.front());
        // Taken off the queue before it runs, so that a nested runPosted does not meet it again.
        posted_.pop_front();
        work();
    }
}

}  // namespace skarvion::test
