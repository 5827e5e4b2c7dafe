#pragma once

#include <cstdint>
#include <vector>

namespace skarvion::test {

// A listening socket on 127.0.0.1 made with the bare system calls, for what the node's own
// listener does not offer: a backlog of 0 that holds further connects, and accepted
// descriptors that a test can reset.
class RawListener {
public:
    explicit RawListener(int backlog);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    uint16_t port() const { return port_; }
    // One non-blocking accept, or -1; the descriptor stays owned by the listener.
    int acceptOne();
    // Closes an accepted connection with a reset instead of an orderly end.
    void reset(int fd);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> accepted_;
};

}  // namespace skarvion::test
