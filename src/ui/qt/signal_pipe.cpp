#include "ui/qt/signal_pipe.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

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

    struct sigaction action {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    // The program may hold the signals blocked until the loop runs, so that one sent during
    // start-up waits instead of killing a node half started; it is delivered here.
    sigset_t closing;
    sigemptyset(&closing);
    sigaddset(&closing, SIGINT);
    sigaddset(&closing, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &closing, &previousMask_);
}

SignalPipe::~SignalPipe() {
    if (!active_) return;
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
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
