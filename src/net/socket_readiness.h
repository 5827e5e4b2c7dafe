#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace skarvion {

namespace net {
class Transport;
}

class BufferedSocket;
class ListenSocket;

// One question to the system per tick for every connection of the node: which of them can be
// read, or have been closed or have failed (and whether the listener has a connection
// waiting: ListenSocket::watchWith). A socket joins with BufferedSocket::watchWith and
// from then on answers needsPump(): true when the last query found it readable, when it asked
// to be stepped (bytes waiting to be sent, a connect under way, a close requested), or when it
// joined during this round. An owner skips the pump of a socket that does not need one, so an
// idle connection costs no system call and no look at its rings; one that is never asked
// about still works as before, since needsPump() of a socket outside any query is always true.
//
// The query is an epoll set kept up to date as sockets join and leave: the kernel then hands
// back only the ready ones, where a poll() over every descriptor would visit all of them on
// every tick (bench/readiness_bench.cpp measures both).
class SocketReadiness {
public:
    // On the system's sockets unless told otherwise; a query watches only sockets of its own
    // transport.
    SocketReadiness();
    explicit SocketReadiness(net::Transport& transport);
    ~SocketReadiness();
    SocketReadiness(const SocketReadiness&) = delete;
    SocketReadiness& operator=(const SocketReadiness&) = delete;

    // Whether the system gave an epoll set. Without one every watched socket is always ready.
    bool isOpen() const { return epoll_ >= 0; }

    // Starts a new round: asks the system, without waiting, which watched sockets are
    // readable (or closed, or failed), and adds those that asked to be stepped.
    void poll();

    // Asking only when told to. The set is itself a descriptor, readable while any of its
    // sockets is: an owner whose loop can watch it once (EventLoop::watchReadableOnce) calls
    // askOnlyWhenSignalled with what rearms that watch, and signal() from the watch. From
    // then on poll() asks the system only after a signal, or while the last question found
    // something (a socket left readable is found again, as before), and rearms the watch when
    // a question finds nothing: a node that nobody talks to makes no system call in its
    // ticks. The watch is taken to be armed already; the first poll() asks.
    void askOnlyWhenSignalled(std::function<void()> rearm) {
        rearm_ = std::move(rearm);
        signalled_ = true;
        watched_ = true;
    }
    int descriptor() const { return epoll_; }
    void signal() {
        signalled_ = true;
        watched_ = false;
    }
    // The sockets ready in this round, each once, in no particular order.
    std::vector<BufferedSocket*> readySockets() const;
    int watchedCount() const {
        return static_cast<int>(slots_.size() - free_.size() - leaving_.size());
    }

private:
    friend class BufferedSocket;
    friend class ListenSocket;

    // A socket's place (a listener's has no BufferedSocket); handed out by join and given
    // back by leave.
    int join(BufferedSocket* socket, ListenSocket* listener, int fd);
    void leave(int slot, int fd);
    // Ready in the next round, whatever the system says; or, when `always` is false, only if
    // the socket then still has bytes to send or a state that needs a step (so that bytes
    // written and sent within one tick cost no step in the next).
    void wake(int slot, bool always = true);
    // Ready in this round already.
    void markReady(int slot);
    bool isReady(int slot) const {
        return epoll_ < 0 || slots_[static_cast<size_t>(slot)].readyRound == round_;
    }

    struct Slot {
        bool used = false;
        BufferedSocket* socket = nullptr;
        ListenSocket* listener = nullptr;
        uint32_t readyRound = 0;
        uint32_t wakeRound = 0;
        bool always = false;  // the wake for wakeRound holds whatever the socket's state
    };

    net::Transport& transport_;
    int epoll_ = -1;
    std::function<void()> rearm_;  // set: asking only when signalled
    bool signalled_ = false;       // the owner's watch saw the set readable since the last question
    bool watched_ = false;         // the owner's watch is armed
    uint32_t round_ = 1;
    std::vector<Slot> slots_;
    std::vector<int> free_;
    // Slots given back in this round: taken again only after the next query, so that no
    // list of this round names a slot that a new socket holds.
    std::vector<int> leaving_;
    std::vector<int> woken_;  // slots to be ready in round_ + 1
    std::vector<int> ready_;  // slots found ready in round_ (a freed one is passed over)
    std::vector<int> wokenNow_;
    std::vector<epoll_event> events_;
};

}  // namespace skarvion
