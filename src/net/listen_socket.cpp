/*
 * Opens a listener through the transport and hands out one waiting connection per accept() call as
 * a BufferedSocket. watchWith() ties the descriptor to a readiness query, whose slot then answers
 * mayAccept(); accept() itself does not consult that answer.
 */
#include "net/listen_socket.h"

#include <cerrno>

#include "core/hot_path.h"
#include "core/spare_descriptor.h"
#include "net/buffered_socket.h"
#include "net/socket_api.h"
#include "net/socket_readiness.h"
#include "net/transport.h"

namespace skarvion {

namespace {

constexpr int kBacklog = 8;

}  // namespace

ListenSocket::ListenSocket(uint16_t port, SpareDescriptor* spare)
    : ListenSocket(port, spare, net::systemTransport()) {}

ListenSocket::ListenSocket(uint16_t port, SpareDescriptor* spare, net::Transport& transport)
    : transport_(transport), fd_(transport.openListener(port, kBacklog)), port_(port),
      spare_(spare) {}

ListenSocket::~ListenSocket() {
    // Leaves the query first, while fd_ is still open for leave() to unregister.
    watchWith(nullptr);
    transport_.closeSocket(fd_);
}

void ListenSocket::watchWith(SocketReadiness* readiness) {
    if (readiness == readiness_) return;
    if (readiness_) readiness_->leave(readinessSlot_, fd_);
    readiness_ = readiness;
    readinessSlot_ = -1;
    if (!readiness_ || fd_ < 0) {
        readiness_ = nullptr;
        return;
    }
    readinessSlot_ = readiness_->join(nullptr, this, fd_);
    // Connections queued before joining have not been reported by this query, so the listener
    // counts as ready until the next poll() starts a new round.
    readiness_->markReady(readinessSlot_);
}

SKARVION_HOT bool ListenSocket::mayAccept() const {
    return !readiness_ || readiness_->isReady(readinessSlot_);
}

std::unique_ptr<BufferedSocket> ListenSocket::accept() {
    if (fd_ < 0) return nullptr;
    sockaddr_in peer{};
    int fd = transport_.acceptOne(fd_, peer);
    if (fd < 0) {
        if ((errno == EMFILE || errno == ENFILE) && spare_) {
            SpareDescriptor::Lend lend(*spare_);
            // The borrowed connection is closed inside this scope, before `lend` is destroyed.
            int refused = transport_.acceptOne(fd_, peer);
            if (refused >= 0) transport_.closeSocket(refused);
        } else if (spare_) {
            spare_->refill();
        }
        return nullptr;
    }
    return std::make_unique<BufferedSocket>(fd, peer, transport_);
}

}  // namespace skarvion
