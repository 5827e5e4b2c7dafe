#include "ui/qt/signal_pipe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "ui/close_signals.h"

namespace skarvion::qt {

namespace {

// A signal handler can reach nothing but static storage: this is the one value it needs,
// the write end of the pair, or -1 while no SignalPipe listens.
std::atomic<int> signalWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may not take a lock");

extern "C" void writeSignalByte(int) {
    int savedErrno = errno;
    int fd = signalWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        char byte = 1;
        // A full pair already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
    int expected = -1;
    if (!signalWriteFd.compare_exchange_strong(expected, fds[1])) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    active_ = true;
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });

    handler_ = std::make_unique<ui::CloseSignalHandler>(writeSignalByte);
}

SignalPipe::~SignalPipe() {
    if (!active_) return;
    handler_.reset();
    signalWriteFd.store(-1);
    notifier_.reset();
    close(readFd_);
    close(writeFd_);
}

void SignalPipe::drain() {
    // Several signals before the loop came round are one request.
    char bytes[64];
    while (read(readFd_, bytes, sizeof(bytes)) > 0) {
    }
    if (onSignal_) onSignal_();
}

}  // namespace skarvion::qt
