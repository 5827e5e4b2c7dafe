/*
 * Moves bytes between endpoints held in one table, where a descriptor is an index and both ends of
 * a connection name each other by it. A send writes straight into the receiver's buffer and adds a
 * mark saying when those bytes count as arrived; a receive hands out only what marks now due
 * cover. Arrivals still ahead wait in one queue, which is drained only when a ready set is
 * queried. Slots are reused, so queued arrivals and ready-list entries carry generation numbers
 * that tell a slot's present use from an earlier one.
 */
#include "simnet/memory_network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/clock.h"

namespace skarvion::sim {

namespace {

// Any ring's worth of unread bytes above this is given back once the end has read it all, so
// that a burst does not keep its buffer for the life of the connection.
constexpr size_t kKeptBuffer = 16 * 1024;

// Compares through the signed difference, so the order survives the 32-bit tick wrapping: later(5,
// 0xFFFFFFF0) differs by 21 and gives 5.
uint32_t later(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0 ? a : b;
}

}  // namespace

// A zero state would stay zero through every shift and xor in lossWait, so a seed of 0 becomes 1.
MemoryNetwork::MemoryNetwork(const Clock& clock, uint32_t seed)
    : clock_(clock), random_(seed == 0 ? 1 : seed) {}

uint32_t MemoryNetwork::now() const {
    return clock_.tickCount();
}

LinkShape MemoryNetwork::shapeFor(uint32_t from, uint32_t to) const {
    return rule_ ? rule_(from, to) : shape_;
}

// The pointer goes into endpoints_, so it must not be used after allocate, which may grow the
// table.
MemoryNetwork::Endpoint* MemoryNetwork::endpoint(int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= endpoints_.size()) return nullptr;
    Endpoint& e = endpoints_[static_cast<size_t>(fd)];
    return e.kind == Kind::Free ? nullptr : &e;
}

// Takes the slot freed last before growing the table. Both generations outlive the reset, so
// entries made for the slot's former use still fail to match.
int MemoryNetwork::allocate(Kind kind, uint32_t address, uint16_t port) {
    int fd;
    if (!free_.empty()) {
        fd = free_.back();
        free_.pop_back();
    } else {
        fd = static_cast<int>(endpoints_.size());
        endpoints_.emplace_back();
    }
    Endpoint& e = endpoints_[static_cast<size_t>(fd)];
    const uint32_t generation = e.generation;
    const uint32_t watchGeneration = e.watchGeneration;
    e = Endpoint{};
    e.generation = generation;
    e.watchGeneration = watchGeneration;
    e.kind = kind;
    e.address = address;
    e.port = port;
    return fd;
}

// Does not tell the other end: close runs endTowardsPeer first, because the reset wipes the peer
// link. Raising both generations voids queued arrivals and ready-list entries, which are dropped
// when they are next met.
void MemoryNetwork::release(int fd) {
    Endpoint& e = endpoints_[static_cast<size_t>(fd)];
    if (e.set >= 0) --sets_[static_cast<size_t>(e.set)].members;
    const uint32_t generation = e.generation + 1;
    const uint32_t watchGeneration = e.watchGeneration + 1;
    e = Endpoint{};
    e.generation = generation;
    e.watchGeneration = watchGeneration;
    free_.push_back(fd);
}

// Gives the extra delay of one send, 0 when it is not lost. Links without loss return before
// drawing, so they leave the random sequence untouched.
uint32_t MemoryNetwork::lossWait(const LinkShape& shape) {
    if (shape.lossPercent <= 0) return 0;
    // A small generator of the network's own, so that a run is the same for the same seed.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    // Chances are counted in millionths: 2.5 percent loses the draws below 25000.
    if (static_cast<double>(random_ % 1000000u) >= shape.lossPercent * 10000.0) return 0;
    ++sendsLost_;
    // With a delay of 50 ms the wait is 200 ms, with 150 ms it is 300 ms.
    return std::max(kRetransmitMs, 2 * shape.delayMs);
}

void MemoryNetwork::arrivesAt(int fd, uint32_t at) {
    if (reached(at)) {
        list(fd);
        return;
    }
    due_.push(Due{at, fd, endpoints_[static_cast<size_t>(fd)].generation});
}

// An endpoint nobody watches is passed over here; watch checks readability itself, so nothing that
// arrived earlier is missed. The flag keeps an endpoint from being listed twice.
void MemoryNetwork::list(int fd) {
    Endpoint& e = endpoints_[static_cast<size_t>(fd)];
    if (e.set < 0 || e.listed) return;
    e.listed = true;
    sets_[static_cast<size_t>(e.set)].listed.emplace_back(fd, e.watchGeneration);
}

void MemoryNetwork::advance() {
    while (!due_.empty() && reached(due_.top().at)) {
        const Due due = due_.top();
        due_.pop();
        // The descriptor may have been closed and reused since this arrival was queued; it then
        // belongs to another connection.
        if (endpoints_[static_cast<size_t>(due.fd)].generation == due.generation) list(due.fd);
    }
}

// Gives the stream offset up to which bytes may be read now. Marks stand in order of arrival, so
// the scan stops at the first one not yet due; with none due the answer is `taken`, meaning
// nothing to read.
uint64_t MemoryNetwork::arrivedEnd(const Endpoint& e) const {
    uint64_t end = e.taken;
    for (size_t i = e.markHead; i < e.marks.size() && reached(e.marks[i].at); ++i) {
        end = e.marks[i].end;
    }
    return end;
}

bool MemoryNetwork::isReadable(const Endpoint& e) const {
    if (e.kind == Kind::Listener) {
        return e.acceptHead < e.accepts.size() && reached(e.accepts[e.acceptHead].at);
    }
    if (e.markHead < e.marks.size() && reached(e.marks[e.markHead].at)) return true;
    if (e.ending && reached(e.endAt)) return true;
    // A refusal counts as readable once it is due, so a set watching the connecting socket reports
    // it. A successful connect does not by itself make the socket readable.
    return e.refused && reached(e.connectedAt);
}

// Cuts the link on both sides, so a later close of the other end finds no peer and the connection
// is counted down once. Bytes already in the peer's buffer stay readable there.
void MemoryNetwork::endTowardsPeer(Endpoint& e) {
    if (e.peer < 0) return;
    Endpoint& peer = endpoints_[static_cast<size_t>(e.peer)];
    peer.peer = -1;
    peer.ending = true;
    // The end may not overtake data: closing at 1000 with a 50 ms delay, while the last send
    // arrives at 1200, puts the end at 1200.
    peer.endAt = later(now() + e.shape.delayMs, e.lastArrival);
    arrivesAt(e.peer, peer.endAt);
    e.peer = -1;
    --openConnections_;
}

int MemoryNetwork::openStream(uint32_t address) {
    return allocate(Kind::Stream, address, 0);
}

net::ConnectStatus MemoryNetwork::startConnect(int fd, const sockaddr_in& remote) {
    Endpoint* client = endpoint(fd);
    if (!client || client->kind != Kind::Stream || client->connectIssued) {
        return net::ConnectStatus::Failed;
    }
    // Set before the outcome is known, so a refused socket cannot be connected again; a new one is
    // needed.
    client->connectIssued = true;
    client->port = nextPort_++;
    // The 16-bit counter goes from 65535 to 0, which brings it back to 32768.
    if (nextPort_ < 32768) nextPort_ = 32768;
    client->peerAddress = remote.sin_addr.s_addr;
    client->peerPort = ntohs(remote.sin_port);
    client->shape = shapeFor(client->address, client->peerAddress);
    // Copied out because `client` may dangle after the allocate below.
    const uint32_t delay = client->shape.delayMs;
    auto found = listeners_.find(uint64_t{client->peerAddress} << 16 | client->peerPort);
    if (found == listeners_.end()) {
        // The refusal comes back after a round trip.
        client->refused = true;
        client->connectedAt = now() + 2 * delay;
        arrivesAt(fd, client->connectedAt);
        return net::ConnectStatus::InProgress;
    }
    const int listenFd = found->second;
    // The server's end exists from here on, before anyone accepts it, so the client's sends
    // already have a buffer to go to.
    const int serverFd = allocate(Kind::Stream, client->peerAddress, client->peerPort);
    // allocate may have moved the table: look both up again.
    Endpoint& c = endpoints_[static_cast<size_t>(fd)];
    Endpoint& server = endpoints_[static_cast<size_t>(serverFd)];
    server.connectIssued = true;
    server.peer = fd;
    server.peerAddress = c.address;
    server.peerPort = c.port;
    server.shape = shapeFor(server.address, c.address);
    c.peer = serverFd;
    // The connect is complete at the client after a round trip, and the connection waits to be
    // accepted once the client's acknowledgement has arrived.
    c.connectedAt = now() + 2 * delay;
    // With 30 ms each way, the client is connected after 60 ms and the listener can accept after
    // 90.
    const uint32_t acceptAt = now() + 2 * delay + server.shape.delayMs;
    endpoints_[static_cast<size_t>(listenFd)].accepts.push_back(Pending{serverFd, acceptAt});
    arrivesAt(listenFd, acceptAt);
    ++openConnections_;
    return net::ConnectStatus::InProgress;
}

net::ConnectStatus MemoryNetwork::checkConnect(int fd) {
    Endpoint* e = endpoint(fd);
    if (!e || !e->connectIssued) return net::ConnectStatus::Failed;
    // Tested before `refused`, so that a refusal stays hidden until its round trip has passed.
    if (!reached(e->connectedAt)) return net::ConnectStatus::InProgress;
    if (e->refused) return net::ConnectStatus::Failed;
    return net::ConnectStatus::Connected;
}

// Takes as much as the window has room for and returns that count, which may be less than
// `length`. Ready sets report only reading, so a sender told kWouldBlock has to try again by
// itself.
int MemoryNetwork::send(int fd, const void* bytes, int length) {
    Endpoint* e = endpoint(fd);
    if (length <= 0) return net::kWouldBlock;
    if (!e || e->kind != Kind::Stream || e->refused) return net::kEnded;
    if (e->peer < 0) {
        // The other end is gone: once its end has arrived the connection is reset; before
        // that, what is sent is lost on the way.
        if (e->ending && reached(e->endAt)) return net::kEnded;
        return e->ending ? length : net::kEnded;
    }
    Endpoint& peer = endpoints_[static_cast<size_t>(e->peer)];
    // Unread and in-flight bytes both use up the window: with 60000 outstanding, a send of 10000
    // takes 5536.
    const int room = kWindow - static_cast<int>(peer.total - peer.taken);
    const int n = std::min(length, room);
    if (n <= 0) return net::kWouldBlock;
    if (peer.head > 0 && peer.head == peer.bytes.size()) {
        peer.bytes.clear();
        peer.head = 0;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    peer.bytes.insert(peer.bytes.end(), from, from + n);
    peer.total += static_cast<uint64_t>(n);

    // Sends queue behind each other on a limited link. At 10000 bytes per second, two sends of
    // 1000 bytes in the same tick leave after 100 and 200 ms. The time is a double so that
    // fractions of a millisecond add up over small sends.
    const double start = std::max(static_cast<double>(now()), e->busyUntil);
    double leaves = start;
    if (e->shape.bytesPerSecond > 0) {
        leaves = start + 1000.0 * n / e->shape.bytesPerSecond;
        e->busyUntil = leaves;
    }
    uint32_t at = now() + static_cast<uint32_t>(std::ceil(leaves - now())) + e->shape.delayMs +
                  lossWait(e->shape);
    // Holds a send behind an earlier, slower one: if a lost send arrives at 1250, one that would
    // arrive at 1060 is moved to 1250 as well. arrivedEnd relies on this order.
    at = later(at, e->lastArrival);
    e->lastArrival = at;
    // Bytes arriving at the same moment share one mark, which is simply extended.
    if (!peer.marks.empty() && peer.marks.size() > peer.markHead && peer.marks.back().at == at) {
        peer.marks.back().end = peer.total;
    } else {
        peer.marks.push_back(Mark{peer.total, at});
    }
    bytesSent_ += static_cast<uint64_t>(n);
    arrivesAt(e->peer, at);
    return n;
}

// Arrived bytes are handed out before the end is reported, so kEnded does not hide data that can
// still be read.
int MemoryNetwork::receive(int fd, void* bytes, int length) {
    Endpoint* e = endpoint(fd);
    if (!e || e->kind != Kind::Stream || e->refused) return net::kEnded;
    const uint64_t end = arrivedEnd(*e);
    const int n = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(length), end - e->taken));
    if (n > 0) {
        std::memcpy(bytes, e->bytes.data() + e->head, static_cast<size_t>(n));
        e->head += static_cast<size_t>(n);
        e->taken += static_cast<uint64_t>(n);
        // A mark read only in part stays and keeps the endpoint readable: of a mark ending at
        // 1000, a read of 600 leaves it, and the next one takes 400 and passes it.
        while (e->markHead < e->marks.size() && e->marks[e->markHead].end <= e->taken) {
            ++e->markHead;
        }
        if (e->markHead == e->marks.size()) {
            e->marks.clear();
            e->markHead = 0;
        }
        if (e->head == e->bytes.size()) {
            e->bytes.clear();
            e->head = 0;
            if (e->bytes.capacity() > kKeptBuffer) e->bytes.shrink_to_fit();
        } else if (e->head > kKeptBuffer && e->head * 2 > e->bytes.size()) {
            // Runs only when more than half the buffer has been read, so fewer bytes are moved
            // than were consumed. Marks hold stream offsets, not buffer positions, and need no
            // change.
            e->bytes.erase(e->bytes.begin(), e->bytes.begin() + static_cast<std::ptrdiff_t>(e->head));
            e->head = 0;
        }
        return n;
    }
    if (e->ending && reached(e->endAt)) return net::kEnded;
    return net::kWouldBlock;
}

// Unread bytes may still be waiting when this is true. A refused connect answers true at once,
// without waiting for the refusal to arrive as checkConnect does.
bool MemoryNetwork::peerHasEnded(int fd) {
    Endpoint* e = endpoint(fd);
    return !e || e->refused || (e->ending && reached(e->endAt));
}

uint32_t MemoryNetwork::localAddressOf(int fd) {
    Endpoint* e = endpoint(fd);
    return e ? e->address : 0;
}

// Closing a free slot does nothing. `e` stays valid throughout, since release never resizes the
// table.
void MemoryNetwork::close(int fd) {
    Endpoint* e = endpoint(fd);
    if (!e) return;
    if (e->kind == Kind::Listener) {
        listeners_.erase(uint64_t{e->address} << 16 | e->port);
        // Connections nobody accepted are ended towards their clients.
        for (size_t i = e->acceptHead; i < e->accepts.size(); ++i) {
            const int waiting = e->accepts[i].fd;
            // Must come before release, which would wipe the link to the client. It does nothing
            // when the client has already closed.
            endTowardsPeer(endpoints_[static_cast<size_t>(waiting)]);
            release(waiting);
        }
    } else {
        endTowardsPeer(*e);
    }
    release(fd);
}

int MemoryNetwork::openListener(uint32_t address, uint16_t port) {
    const uint64_t key = uint64_t{address} << 16 | port;
    if (listeners_.count(key) != 0) {
        errno = EADDRINUSE;
        return -1;
    }
    const int fd = allocate(Kind::Listener, address, port);
    listeners_[key] = fd;
    return fd;
}

// Only the head of the queue is looked at, and the queue is in order of connect calls. The
// connection handed out may already hold data, or have been ended by its client.
int MemoryNetwork::accept(int listenFd, sockaddr_in& peer) {
    Endpoint* l = endpoint(listenFd);
    if (!l || l->kind != Kind::Listener || l->acceptHead >= l->accepts.size() ||
        !reached(l->accepts[l->acceptHead].at)) {
        errno = EAGAIN;
        return -1;
    }
    const int fd = l->accepts[l->acceptHead++].fd;
    if (l->acceptHead == l->accepts.size()) {
        l->accepts.clear();
        l->acceptHead = 0;
    }
    const Endpoint& e = endpoints_[static_cast<size_t>(fd)];
    peer = sockaddr_in{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = e.peerAddress;
    peer.sin_port = htons(e.peerPort);
    return fd;
}

int MemoryNetwork::openReadySet() {
    int set;
    if (!freeSets_.empty()) {
        set = freeSets_.back();
        freeSets_.pop_back();
    } else {
        set = static_cast<int>(sets_.size());
        sets_.emplace_back();
    }
    sets_[static_cast<size_t>(set)] = ReadySet{true, 0, {}};
    return set;
}

void MemoryNetwork::closeReadySet(int set) {
    if (set < 0 || static_cast<size_t>(set) >= sets_.size()) return;
    // An entry whose generation differs is from an earlier watch; the endpoint may now be on
    // another set's list, and its flag must stay.
    for (const auto& [fd, generation] : sets_[static_cast<size_t>(set)].listed) {
        Endpoint& e = endpoints_[static_cast<size_t>(fd)];
        if (e.watchGeneration == generation) e.listed = false;
    }
    // Members that outlive their set (none, when the query's owner has let its sockets go).
    if (sets_[static_cast<size_t>(set)].members > 0) {
        // Scans the whole table, hence the member count that lets it be skipped.
        for (Endpoint& e : endpoints_) {
            if (e.set == set) {
                e.set = -1;
                ++e.watchGeneration;
            }
        }
    }
    sets_[static_cast<size_t>(set)] = ReadySet{};
    freeSets_.push_back(set);
}

// Also moves an endpoint from another set, or changes its tag in the same one. The new generation
// voids its old list entry, while arrivals still queued keep working because they go by the slot's
// other generation.
void MemoryNetwork::watch(int set, int fd, uint64_t tag) {
    Endpoint* e = endpoint(fd);
    if (!e || set < 0 || static_cast<size_t>(set) >= sets_.size()) return;
    if (e->set >= 0) --sets_[static_cast<size_t>(e->set)].members;
    ++sets_[static_cast<size_t>(set)].members;
    ++e->watchGeneration;
    e->set = set;
    e->tag = tag;
    e->listed = false;
    if (isReadable(*e)) list(fd);
}

// The list entry is left behind with an outdated generation, and the set's next query drops it.
void MemoryNetwork::unwatch(int set, int fd) {
    Endpoint* e = endpoint(fd);
    if (!e || e->set != set) return;
    --sets_[static_cast<size_t>(set)].members;
    ++e->watchGeneration;
    e->set = -1;
    e->listed = false;
}

// Compacts the list in place while reporting. Readable members beyond `capacity` stay listed for a
// later query: with three ready and room for two, the third is reported once an earlier one has
// been drained.
int MemoryNetwork::readyMembers(int set, epoll_event* events, int capacity) {
    if (set < 0 || static_cast<size_t>(set) >= sets_.size()) return -1;
    advance();
    auto& listed = sets_[static_cast<size_t>(set)].listed;
    int n = 0;
    size_t kept = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto [fd, generation] = listed[i];
        Endpoint& e = endpoints_[static_cast<size_t>(fd)];
        // The `listed` flag is left alone here, as it may belong to a newer entry for the same
        // endpoint.
        if (e.watchGeneration != generation || e.set != set) continue;
        // Level-triggered: a member stays listed while it is readable, and leaves the list
        // (until something new arrives for it) once it is not.
        if (!isReadable(e)) {
            // Without this, list would take the endpoint for listed and ignore its next arrival.
            e.listed = false;
            continue;
        }
        listed[kept++] = listed[i];
        if (n < capacity) {
            events[n].events = EPOLLIN;
            events[n].data.u64 = e.tag;
            ++n;
        }
    }
    listed.resize(kept);
    return n;
}

}  // namespace skarvion::sim
