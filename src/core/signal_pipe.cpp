#include "core/signal_pipe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/close_signals.h"

namespace skarvion {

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

SignalPipe::SignalPipe() {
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
    handler_ = std::make_unique<CloseSignalHandler>(writeSignalByte);
}

SignalPipe::~SignalPipe() {
    if (!active_) return;
    handler_.reset();
    signalWriteFd.store(-1);
    close(readFd_);
    close(writeFd_);
}

bool SignalPipe::drain() {
    if (!active_) return false;
    bool any = false;
    char bytes[64];
    while (read(readFd_, bytes, sizeof(bytes)) > 0) any = true;
    return any;
}

}  // namespace skarvion
