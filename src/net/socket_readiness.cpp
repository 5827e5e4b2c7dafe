#include "net/socket_readiness.h"

#include <sys/epoll.h>

#include "core/hot_path.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/transport.h"

namespace skarvion {

SocketReadiness::SocketReadiness() : SocketReadiness(net::systemTransport()) {}

SocketReadiness::SocketReadiness(net::Transport& transport)
    : transport_(transport), epoll_(transport.openReadySet()) {}

SocketReadiness::~SocketReadiness() {
    // Sockets that outlive the query would otherwise ask a gone object.
    for (Slot& slot : slots_) {
        if (slot.socket) slot.socket->forgetReadiness();
        if (slot.listener) slot.listener->forgetReadiness();
    }
    if (epoll_ >= 0) transport_.closeReadySet(epoll_);
}

int SocketReadiness::join(BufferedSocket* socket, ListenSocket* listener, int fd) {
    int slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<int>(slots_.size());
        slots_.emplace_back();
    }
    slots_[static_cast<size_t>(slot)] = Slot{true, socket, listener, 0, 0, false};
    // Level-triggered: bytes left in the kernel (a full ring, a budget used up) are reported
    // again at the next query.
    if (epoll_ >= 0 && fd >= 0) transport_.watchReadable(epoll_, fd, static_cast<uint64_t>(slot));
    return slot;
}

void SocketReadiness::leave(int slot, int fd) {
    if (slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return;
    if (epoll_ >= 0 && fd >= 0) transport_.stopWatching(epoll_, fd);
    slots_[static_cast<size_t>(slot)] = Slot{};
    leaving_.push_back(slot);
}

void SocketReadiness::wake(int slot, bool always) {
    Slot& s = slots_[static_cast<size_t>(slot)];
    if (s.wakeRound == round_ + 1) {
        s.always = s.always || always;
        return;
    }
    s.wakeRound = round_ + 1;
    s.always = always;
    woken_.push_back(slot);
}

void SocketReadiness::markReady(int slot) {
    Slot& s = slots_[static_cast<size_t>(slot)];
    if (s.readyRound == round_) return;
    s.readyRound = round_;
    ready_.push_back(slot);
}

SKARVION_HOT void SocketReadiness::poll() {
    ++round_;
    ready_.clear();
    wokenNow_.swap(woken_);
    woken_.clear();
    for (int slot : wokenNow_) {
        const Slot& s = slots_[static_cast<size_t>(slot)];
        if (s.used && (s.always || !s.socket || s.socket->isUnsettled())) markReady(slot);
    }
    free_.insert(free_.end(), leaving_.begin(), leaving_.end());
    leaving_.clear();
    if (epoll_ < 0 || slots_.empty()) return;
    // Nothing became readable since a question that found nothing: the answer is known.
    if (rearm_ && watched_ && !signalled_) return;
    signalled_ = false;
    // Room for every watched socket, so one call answers for all of them.
    if (events_.size() < slots_.size()) events_.resize(slots_.size());
    int n = transport_.readyMembers(epoll_, events_.data(), static_cast<int>(events_.size()));
    if (rearm_ && n == 0 && !watched_) {
        // Armed again after the question, so that whatever turned readable since is
        // reported at the loop's next wait.
        watched_ = true;
        rearm_();
    }
    for (int i = 0; i < n; ++i) {
        int slot = static_cast<int>(events_[static_cast<size_t>(i)].data.u64);
        if (slots_[static_cast<size_t>(slot)].used) markReady(slot);
    }
}

SKARVION_HOT std::vector<BufferedSocket*> SocketReadiness::readySockets() const {
    std::vector<BufferedSocket*> sockets;
    sockets.reserve(ready_.size());
    for (int slot : ready_) {
        const Slot& s = slots_[static_cast<size_t>(slot)];
        if (s.socket && s.readyRound == round_) sockets.push_back(s.socket);
    }
    return sockets;
}

}  // namespace skarvion
