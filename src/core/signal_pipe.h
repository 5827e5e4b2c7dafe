#pragma once

#include <memory>

namespace skarvion {

class CloseSignalHandler;

// Turns the close signals (SIGINT, SIGTERM, SIGHUP) into something a loop can watch: the handler only writes one byte
// into a socket pair, whose other end (readFd) becomes readable. The signals are let through
// on the calling thread while it exists, and held again (with the previous handlers back)
// when it goes away.
class SignalPipe {
public:
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the socket pair could not be made or another SignalPipe already listens;
    // the signals then keep their previous handling.
    bool active() const { return active_; }
    int readFd() const { return readFd_; }
    // Empties the pipe: several signals before the loop came round are one request. True
    // when a signal had arrived.
    bool drain();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    bool active_ = false;
    std::unique_ptr<CloseSignalHandler> handler_;
};

}  // namespace skarvion
