#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace skarvion::ui {
class CloseSignalHandler;
}

namespace skarvion::qt {

// Turns SIGINT and SIGTERM into a call on the event loop's thread while it exists: the
// handler only writes one byte into a socket pair, and a socket notifier on the other end
// makes the call. The signals are let through on the calling thread meanwhile, and held
// again (with the previous handlers back) when it goes away.
class SignalPipe {
public:
    explicit SignalPipe(std::function<void()> onSignal);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the socket pair could not be made or another SignalPipe already listens;
    // the signals then keep their previous handling.
    bool active() const { return active_; }

private:
    void drain();

    std::function<void()> onSignal_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool active_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<ui::CloseSignalHandler> handler_;
};

}  // namespace skarvion::qt
