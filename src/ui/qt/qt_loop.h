#pragma once

#include <functional>
#include <map>
#include <memory>

#include "core/event_loop.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace skarvion {
class SignalPipe;
}

namespace skarvion::qt {

// The node's loop on Qt's own: QTimer for timers, queued calls for posted work,
// QSocketNotifier for descriptors and the close signals. The QApplication must exist first
// and outlive it.
class QtLoop final : public EventLoop {
public:
    QtLoop();
    ~QtLoop() override;
    QtLoop(const QtLoop&) = delete;
    QtLoop& operator=(const QtLoop&) = delete;

    Handle startTimer(int intervalMs, std::function<void()> callback) override;
    void stopTimer(Handle timer) override;
    void post(std::function<void()> work) override;
    Handle watchReadable(int fd, std::function<void()> callback) override;
    void unwatch(Handle watch) override;
    int run() override;
    void quit(int exitCode) override;
    void setCloseHandler(std::function<void()> onClose) override { onClose_ = std::move(onClose); }

private:
    struct TimerEntry;
    void expired(Handle handle);

    // Receives posted work and owns timers and notifiers: work posted but not yet run dies
    // with it.
    std::unique_ptr<QObject> context_;
    std::map<Handle, std::unique_ptr<TimerEntry>> timers_;
    std::map<Handle, std::unique_ptr<QSocketNotifier>> watches_;
    Handle nextHandle_ = 1;
    std::function<void()> onClose_;
    bool quitRequested_ = false;
    int exitCode_ = 0;
};

}  // namespace skarvion::qt
