#include "ui/qt/qt_loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "core/signal_pipe.h"

namespace skarvion::qt {

struct QtLoop::TimerEntry {
    QTimer* timer = nullptr;  // owned by the context
    std::function<void()> callback;
    bool running = false;
};

QtLoop::QtLoop() : context_(std::make_unique<QObject>()) {}

QtLoop::~QtLoop() {
    watches_.clear();
    timers_.clear();
    context_.reset();
}

EventLoop::Handle QtLoop::startTimer(int intervalMs, std::function<void()> callback) {
    Handle handle = nextHandle_++;
    auto entry = std::make_unique<TimerEntry>();
    entry->timer = new QTimer(context_.get());
    entry->callback = std::move(callback);
    // A precise timer reschedules from the moment it fires, and from now when that moment has
    // already passed: an overrunning tick is followed by at most one late expiry, never by a
    // burst of them.
    entry->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(entry->timer, &QTimer::timeout, context_.get(),
                     [this, handle] { expired(handle); });
    entry->timer->start(intervalMs);
    timers_[handle] = std::move(entry);
    return handle;
}

void QtLoop::stopTimer(Handle timer) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    it->second->timer->stop();
    it->second->timer->deleteLater();
    timers_.erase(it);
}

void QtLoop::expired(Handle handle) {
    auto it = timers_.find(handle);
    if (it == timers_.end()) return;
    TimerEntry& entry = *it->second;
    // A callback that opens a modal window runs a nested loop, which would deliver the next
    // expiry into the middle of the running one.
    if (entry.running) return;
    entry.running = true;
    // A copy: the callback may stop this very timer.
    std::function<void()> callback = entry.callback;
    callback();
    auto after = timers_.find(handle);
    if (after != timers_.end()) after->second->running = false;
}

void QtLoop::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

EventLoop::Handle QtLoop::watchReadable(int fd, std::function<void()> callback) {
    Handle handle = nextHandle_++;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, context_.get(),
                     [callback = std::move(callback)] { callback(); });
    watches_[handle] = std::move(notifier);
    return handle;
}

void QtLoop::unwatch(Handle watch) {
    auto it = watches_.find(watch);
    if (it == watches_.end()) return;
    it->second->setEnabled(false);
    // The notifier may be the one whose activation is running now.
    it->second.release()->deleteLater();
    watches_.erase(it);
}

int QtLoop::run() {
    if (quitRequested_) {
        quitRequested_ = false;
        return exitCode_;
    }
    SignalPipe closeSignals;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (closeSignals.active()) {
        signalNotifier =
            std::make_unique<QSocketNotifier>(closeSignals.readFd(), QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, context_.get(),
                         [this, &closeSignals] {
                             if (closeSignals.drain() && onClose_) onClose_();
                         });
    }
    int code = QCoreApplication::exec();
    quitRequested_ = false;
    return code;
}

void QtLoop::quit(int exitCode) {
    // quit may come before the loop runs (a handler during start-up); run then returns at once.
    quitRequested_ = true;
    exitCode_ = exitCode;
    QCoreApplication::exit(exitCode);
}

}  // namespace skarvion::qt
