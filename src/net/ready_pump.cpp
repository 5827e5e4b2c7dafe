/*
 * Steps connections as soon as an epoll set reports them. join() gives a member a slot, settle()
 * registers its descriptor with that slot number as the event data, and run() turns each event
 * back into a member and calls its step. Member::events mirrors what the set holds, so settle()
 * makes a system call only on a change. Slots of members that left are reused through free_.
 */
#include "net/ready_pump.h"

#include <unistd.h>

#include "net/buffered_socket.h"

namespace skarvion {

ReadyPump::ReadyPump() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

ReadyPump::~ReadyPump() {
    // Sockets that outlive the pump would otherwise leave a gone object.
    for (Member& member : members_) {
        if (member.socket) member.socket->forgetReadyPump();
    }
    if (epoll_ >= 0) ::close(epoll_);
}

int ReadyPump::join(BufferedSocket* socket, ReadyStep* step) {
    int slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<int>(members_.size());
        members_.emplace_back();
    }
    members_[static_cast<size_t>(slot)] = Member{socket, step, 0};
    settle(slot, false);
    return slot;
}

void ReadyPump::leave(int slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= members_.size()) return;
    Member& member = members_[static_cast<size_t>(slot)];
    // A slot already left stops here, so it is not pushed to free_ twice and later handed to two
    // members.
    if (!member.socket) return;
    if (member.events != 0 && epoll_ >= 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, member.socket->fd_, nullptr);
    }
    member = Member{};
    free_.push_back(slot);
}

void ReadyPump::setStep(int slot, ReadyStep* step) {
    if (slot >= 0 && static_cast<size_t>(slot) < members_.size()) {
        members_[static_cast<size_t>(slot)].step = step;
    }
}

void ReadyPump::settle(int slot, bool mute) {
    Member& member = members_[static_cast<size_t>(slot)];
    if (!member.socket || epoll_ < 0) return;
    const uint32_t wanted = mute || !member.step ? 0 : member.socket->readyEvents();
    if (wanted == member.events) return;
    const int fd = member.socket->fd_;
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = static_cast<uint64_t>(slot);
    if (wanted == 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    } else if (member.events == 0) {
        // On failure `events` stays 0, so the next settle() that wants events tries the add again.
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return;
    } else {
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
    }
    member.events = wanted;
}

void ReadyPump::run() {
    if (epoll_ < 0 || members_.empty()) return;
    // One entry per slot, so a single wait can report every registered member; a failed wait
    // returns -1 and the loop below is skipped.
    if (events_.size() < members_.size()) events_.resize(members_.size());
    const int n = ::epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), 0);
    for (int i = 0; i < n; ++i) {
        const int slot = static_cast<int>(events_[static_cast<size_t>(i)].data.u64);
        // A step may have made another member leave; its slot is then empty or new.
        Member& member = members_[static_cast<size_t>(slot)];
        if (!member.socket || !member.step || member.events == 0) continue;
        BufferedSocket* socket = member.socket;
        member.step->stepWhenReady();
        // The step may have joined a member and reallocated members_, so the slot is indexed
        // afresh instead of read through `member`.
        if (members_[static_cast<size_t>(slot)].socket != socket) continue;
        settle(slot, socket->sentSincePump() == 0 && socket->receivedSincePump() == 0);
    }
}

void ReadyPump::settleAll() {
    for (size_t slot = 0; slot < members_.size(); ++slot) settle(static_cast<int>(slot), false);
}

}  // namespace skarvion
