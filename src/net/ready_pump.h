#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <vector>

namespace skarvion {

class BufferedSocket;

// What a ReadyPump runs for a connection that has become ready: its owner's step (the same
// step the tick runs, so that a connection is never driven two ways).
class ReadyStep {
public:
    virtual void stepWhenReady() = 0;

protected:
    ~ReadyStep() = default;
};

// The connections that are stepped as soon as the system finds them ready, not only once a
// tick: those of file transfers, which would otherwise move at most a ring's worth of bytes
// per 20 ms. An epoll set of its own, separate from the tick's readiness query; its descriptor
// is readable whenever a member is ready, so the node's loop watches it (watchReadable) and
// calls run() when it is.
//
// A member is asked about for reading while its receive ring has room and for writing while
// bytes wait in its send ring; nothing once its connection has ended. What it waits on is
// worked out again after each of its steps here (settle) and for every member once a tick
// (settleAll), so that a step of the tick that changed the rings is seen too. A member whose
// step here moved nothing, however ready the system said it was (an error condition, say),
// is left out until the next tick, whose own step of it goes on as before: so the loop never
// spins on a connection that cannot move.
class ReadyPump {
public:
    ReadyPump();
    ~ReadyPump();
    ReadyPump(const ReadyPump&) = delete;
    ReadyPump& operator=(const ReadyPump&) = delete;

    // Whether the system gave an epoll set; without one nothing is ever ready here, and the
    // members are stepped by the tick alone.
    bool isOpen() const { return epoll_ >= 0; }
    int descriptor() const { return epoll_; }

    // One round: every member the system finds ready is stepped once.
    void run();
    // Once a tick, after the transfers' steps: every member's interest worked out anew, and
    // those left out since their last step here taken back in.
    void settleAll();
    int memberCount() const { return static_cast<int>(members_.size() - free_.size()); }

private:
    friend class BufferedSocket;

    struct Member {
        BufferedSocket* socket = nullptr;
        ReadyStep* step = nullptr;
        uint32_t events = 0;  // what the epoll set holds for it; 0: not in it
    };

    int join(BufferedSocket* socket, ReadyStep* step);
    void leave(int slot);
    void setStep(int slot, ReadyStep* step);
    // Brings the epoll set in line with what the member waits on (nothing when `mute`).
    void settle(int slot, bool mute);

    int epoll_ = -1;
    std::vector<Member> members_;
    std::vector<int> free_;
    std::vector<epoll_event> events_;
};

}  // namespace skarvion
