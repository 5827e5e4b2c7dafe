/*
 * Moves bytes between two rings in memory and one non-blocking TCP socket, so owners read and
 * write the rings while a regular call to pump() does the network work. The same call carries the
 * connection through its states: look up the host, start the connect, wait for it, then send
 * before receiving, and finally drain and end. Each ring is described by a count and one position,
 * the read position for sending and the write position for receiving; the other end is computed
 * with a mask. A state of Closed or Failed does not close the descriptor, which stays open until
 * the destructor runs.
 */
#include "net/buffered_socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <sys/epoll.h>

#include "net/ready_pump.h"
#include "net/resolver_cache.h"
#include "net/socket_api.h"
#include "net/socket_readiness.h"
#include "net/transport.h"

namespace skarvion {

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;

// Takes an int so that the -1 byteAt gives for "no such byte" can be passed in; it matches neither
// value.
bool isLineEnd(int byte) {
    return byte == kCR || byte == kLF;
}

// Positions are wrapped with `& (capacity - 1)`, which works only for a power of two. 16384 &
// 16383 is 0 and passes; 12288 & 12287 is 8192, so that size is refused.
bool isRingSize(int capacity) {
    return capacity >= BufferedSocket::kRingSize && capacity <= BufferedSocket::kMaxRingSize &&
           (capacity & (capacity - 1)) == 0;
}

}  // namespace

BufferedSocket::BufferedSocket(std::string_view host, uint16_t port, ResolverCache* resolver)
    : BufferedSocket(host, port, resolver, net::systemTransport()) {}

// state_ starts as Failed, so each early return below leaves a connection whose pump answers
// Failed. An empty host gets past this constructor and fails at the first pump instead.
BufferedSocket::BufferedSocket(std::string_view host, uint16_t port, ResolverCache* resolver,
                               net::Transport& transport)
    : transport_(&transport),
      port_(port),
      receiveRing_(new uint8_t[kRingSize]),
      sendRing_(new uint8_t[kRingSize]),
      resolver_(resolver) {
    remote_.sin_family = AF_INET;
    remote_.sin_port = htons(port);
    remote_.sin_addr.s_addr = net::kNoAddress;
    // A host text the field cannot hold is refused rather than cut: a cut name would be
    // looked up, and perhaps connected to, as a different host.
    if (host.size() > kMaxHostText) return;
    fd_ = transport_->openStreamSocket();
    if (fd_ < 0) return;
    host_.assign(host);
    // When this yields kNoAddress, pumpOnce takes the host as a name still to be looked up; with
    // any other value the resolver is not asked and may be null.
    remote_.sin_addr.s_addr = net::parseDottedAddress(host_);
    state_ = SocketState::Resolving;
}

BufferedSocket::BufferedSocket(int fd, const sockaddr_in& peer)
    : BufferedSocket(fd, peer, net::systemTransport()) {}

// The socket takes over `fd` and closes it in its destructor. There is no lookup or connect to do,
// so the first pump already moves bytes.
BufferedSocket::BufferedSocket(int fd, const sockaddr_in& peer, net::Transport& transport)
    : transport_(&transport),
      fd_(fd),
      receiveRing_(new uint8_t[kRingSize]),
      sendRing_(new uint8_t[kRingSize]),
      remote_(peer),
      state_(SocketState::Connected),
      connected_(true) {
    if (fd_ >= 0) transport_->makeNonBlocking(fd_);
}

// Both registrations are given up before the descriptor is closed: leaving the readiness query
// still passes fd_, and once closed that number may be given to another file or socket.
BufferedSocket::~BufferedSocket() {
    watchWith(nullptr);
    pumpWhenReady(nullptr, nullptr);
    transport_->shutdownAndClose(fd_);
}

void BufferedSocket::watchWith(SocketReadiness* readiness) {
    if (readiness == readiness_) return;
    // Slots belong to the query that gave them out, so the old one is returned before readiness_
    // is replaced.
    if (readiness_) readiness_->leave(readinessSlot_, fd_);
    readiness_ = readiness;
    readinessSlot_ = -1;
    if (!readiness_) return;
    readinessSlot_ = readiness_->join(this, nullptr, fd_);
    // Nothing is known of it yet: it is stepped in this round and the next, and from then on
    // when the query or its own state says so.
    readiness_->markReady(readinessSlot_);
    readiness_->wake(readinessSlot_);
}

// Joining the pump it is already in only swaps the step and keeps the slot. The step is held as a
// plain pointer, so it must stay alive until it is replaced or the socket leaves the pump.
void BufferedSocket::pumpWhenReady(ReadyPump* pump, ReadyStep* step) {
    if (pump == readyPump_) {
        if (readyPump_) readyPump_->setStep(readySlot_, step);
        return;
    }
    if (readyPump_) readyPump_->leave(readySlot_);
    readyPump_ = pump;
    readySlot_ = readyPump_ ? readyPump_->join(this, step) : -1;
}

// Connecting and resolving give 0, so those stages advance through ordinary pumps. Writability is
// asked for only while bytes wait, because an idle TCP socket is nearly always writable and would
// keep waking the loop.
uint32_t BufferedSocket::readyEvents() const {
    if (fd_ < 0 || (state_ != SocketState::Connected && state_ != SocketState::Draining)) return 0;
    uint32_t events = 0;
    if (receiveCount_ < receiveCapacity_) events |= EPOLLIN;
    if (sendCount_ > 0) events |= EPOLLOUT;
    return events;
}

// Spans handed out by sendSpace or receivedSpan point into the old memory and must not be used
// after a change of size. The new ring is allocated before anything is altered, so a failed
// allocation leaves the old one intact.
bool BufferedSocket::resizeRing(std::unique_ptr<uint8_t[]>& ring, int& capacity, int& start,
                                int count, int newCapacity) {
    if (!isRingSize(newCapacity) || count > newCapacity) return false;
    if (newCapacity == capacity) return true;
    // The waiting bytes move to the start of the new ring, oldest first.
    std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(newCapacity)]);
    // The bytes lie in up to two runs. With a capacity of 8192, start 8000 and count 500, the
    // first copy takes 192 bytes up to the end and the second takes the other 308 from the front.
    const int first = std::min(count, capacity - start);
    std::memcpy(grown.get(), ring.get() + start, static_cast<size_t>(first));
    std::memcpy(grown.get() + first, ring.get(), static_cast<size_t>(count - first));
    ring = std::move(grown);
    capacity = newCapacity;
    start = 0;
    return true;
}

bool BufferedSocket::resizeSendRing(int capacity) {
    if (sendRead_ == sendCapacity_) sendRead_ = 0;
    return resizeRing(sendRing_, sendCapacity_, sendRead_, sendCount_, capacity);
}

bool BufferedSocket::resizeReceiveRing(int capacity) {
    // The same size moves nothing, and the write position must not move either.
    if (capacity == receiveCapacity_) return true;
    // This ring stores no read position, so it is worked out from the write position. Write 100
    // with count 300 in 8192 gives 7992; adding the capacity keeps the sum from going negative
    // before the mask.
    int oldest = (receiveWrite_ - receiveCount_ + receiveCapacity_) & (receiveCapacity_ - 1);
    if (!resizeRing(receiveRing_, receiveCapacity_, oldest, receiveCount_, capacity)) return false;
    // The bytes now begin at 0, so writing goes on right behind them. If they fill the new ring
    // exactly, this equals the capacity, and the next receiving step takes it back to 0.
    receiveWrite_ = receiveCount_;
    return true;
}

// With capacity 8192, read position 8000 and 100 bytes queued, the place is 8100 and the room 92.
// Once those 92 are committed, the next call starts at 0 and offers 8000, so filling the ring can
// take two rounds.
std::span<uint8_t> BufferedSocket::sendSpace() {
    const int place = (sendRead_ + sendCount_) & (sendCapacity_ - 1);
    const int room = std::min(sendCapacity_ - sendCount_, sendCapacity_ - place);
    return {sendRing_.get() + place, static_cast<size_t>(room)};
}

void BufferedSocket::commitSend(int n) {
    // Limited to the run sendSpace offers now, so commit before asking for the next span; a larger
    // `n` is cut, not carried over the wrap.
    n = std::clamp(n, 0, static_cast<int>(sendSpace().size()));
    if (n == 0) return;
    if (sendCount_ == 0 && readiness_) readiness_->wake(readinessSlot_, false);
    sendCount_ += n;
}

std::span<const uint8_t> BufferedSocket::receivedSpan() const {
    const int oldest = (receiveWrite_ - receiveCount_ + receiveCapacity_) & (receiveCapacity_ - 1);
    const int run = std::min(receiveCount_, receiveCapacity_ - oldest);
    return {receiveRing_.get() + oldest, static_cast<size_t>(run)};
}

// Lowering the count is enough, since the oldest position is derived from it. At most the current
// run goes; bytes beyond the wrap need another receivedSpan and another call.
void BufferedSocket::discardReceived(int n) {
    receiveCount_ -= std::clamp(n, 0, static_cast<int>(receivedSpan().size()));
}

bool BufferedSocket::needsPump() const {
    if (!readiness_ || state_ != SocketState::Connected || sendCount_ > 0) return true;
    return readiness_->isReady(readinessSlot_);
}

void BufferedSocket::wakeNextRound() {
    if (readiness_) readiness_->wake(readinessSlot_);
}

void BufferedSocket::wakeIfUnsettled() {
    if (readiness_ && isUnsettled()) readiness_->wake(readinessSlot_);
}

// A length of 0, from an empty ring or a spent budget, makes no transport call and counts as
// success. When the transport reports the end, the ring and the allowance stay as they were.
bool BufferedSocket::sendSome(int length, int& allowance, bool& moved) {
    if (length <= 0) return true;
    int sent = transport_->sendSome(fd_, sendRing_.get() + sendRead_, length);
    if (sent == net::kEnded) {
        state_ = SocketState::Closed;
        return false;
    }
    sendRead_ += sent;
    sendCount_ -= sent;
    allowance -= sent;
    moved = moved || sent > 0;
    return true;
}

bool BufferedSocket::receiveSome(int length, int& allowance, bool& moved) {
    if (length <= 0) return true;
    int got = transport_->receiveSome(fd_, receiveRing_.get() + receiveWrite_, length);
    if (got == net::kEnded) {
        state_ = SocketState::Closed;
        return false;
    }
    receiveWrite_ += got;
    receiveCount_ += got;
    allowance -= got;
    moved = moved || got > 0;
    return true;
}

// With read position 8000 and 500 bytes queued in 8192, the first call offers 192 and the second
// 308. If the first sends less than offered, the read position stops short of the end and the rest
// waits for a later step.
bool BufferedSocket::sendFromRing(int& allowance, bool& moved) {
    // At most two calls, the second only after wrapping to the start of the ring.
    if (sendCount_ <= 0) return true;
    if (!sendSome(std::min({sendCapacity_ - sendRead_, sendCount_, allowance}), allowance, moved)) {
        return false;
    }
    if (sendRead_ == sendCapacity_) {
        sendRead_ = 0;
        if (!sendSome(std::min(sendCount_, allowance), allowance, moved)) return false;
    }
    return true;
}

// While draining, this can empty the ring but leaves the state as it is; the change to Closed is
// made by the next pump.
PumpResult BufferedSocket::flush(int budget) {
    if (fd_ < 0) return PumpResult::Failed;
    if (state_ != SocketState::Connected && state_ != SocketState::Draining) {
        // SocketState and PumpResult share their numbers for the states that reach this cast, so
        // those values must be kept equal in both enums.
        return static_cast<PumpResult>(state_);
    }
    int allowance = budget < 0 ? sendCapacity_ : budget;
    int before = allowance;
    bool moved = false;
    bool sent = sendFromRing(allowance, moved);
    // Added to the total, not stored over it, and before the failure check, so bytes that left
    // ahead of an error are still counted.
    sentSincePump_ += before - allowance;
    wakeIfUnsettled();
    if (!sent) return PumpResult::Closed;
    return moved ? PumpResult::Active : PumpResult::Idle;
}

PumpResult BufferedSocket::pump(int budget) {
    PumpResult result = pumpOnce(budget);
    wakeIfUnsettled();
    return result;
}

PumpResult BufferedSocket::pumpOnce(int budget) {
    // Reset ahead of every early return, so a pump that only resolves or connects reports 0 bytes
    // both ways.
    sentSincePump_ = 0;
    receivedSincePump_ = 0;
    int sendAllowance = budget < 0 ? sendCapacity_ : budget;
    int receiveAllowance = budget < 0 ? receiveCapacity_ : budget;

    if (fd_ < 0 || state_ == SocketState::Failed) return PumpResult::Failed;

    if (state_ == SocketState::Resolving) {
        if (host_.empty()) {
            state_ = SocketState::Failed;
            return PumpResult::Failed;
        }
        if (remote_.sin_addr.s_addr == net::kNoAddress) {
            if (resolver_ == nullptr) {
                state_ = SocketState::Failed;
                return PumpResult::Failed;
            }
            uint32_t address = net::kNoAddress;
            int found = resolver_->lookup(host_, address);
            // A lookup still under way leaves the state at Resolving, and the next pump asks
            // again. An answer of 0 means `address` has been filled in; anything else ends the
            // attempt.
            if (found == 1) return PumpResult::Resolving;
            if (found != 0) {
                state_ = SocketState::Failed;
                return PumpResult::Failed;
            }
            remote_.sin_addr.s_addr = address;
        }
        switch (transport_->startConnect(fd_, remote_)) {
            case net::ConnectStatus::Connected:
                state_ = SocketState::Connected;
                connected_ = true;
                // Active here reports progress in the connection, not bytes: queued data waits for
                // the next pump.
                return PumpResult::Active;
            case net::ConnectStatus::InProgress:
                state_ = SocketState::Connecting;
                return PumpResult::Connecting;
            case net::ConnectStatus::Failed:
                state_ = SocketState::Failed;
                return PumpResult::Failed;
        }
    }

    if (state_ == SocketState::Connecting) {
        switch (transport_->checkConnect(fd_)) {
            case net::ConnectStatus::InProgress:
                return PumpResult::Connecting;
            case net::ConnectStatus::Failed:
                state_ = SocketState::Failed;
                return PumpResult::Failed;
            case net::ConnectStatus::Connected:
                state_ = SocketState::Connected;
                connected_ = true;
                // Unlike a connect that succeeds at once, this one goes on to send and receive in
                // the same pump.
                break;
        }
    }

    if (state_ != SocketState::Connected && state_ != SocketState::Draining) {
        return static_cast<PumpResult>(state_);
    }

    bool moved = false;

    // Send before receiving; at most two calls each way, the second only after wrapping to
    // the start of the ring.
    const int sendBudget = sendAllowance;
    bool sent = sendFromRing(sendAllowance, moved);
    sentSincePump_ = sendBudget - sendAllowance;
    if (!sent) return PumpResult::Closed;

    const int receiveBudget = receiveAllowance;
    // With write position 8000 and 300 bytes waiting in 8192, the first call may take 192 bytes up
    // to the end. The second may then take 7700 from the front, stopping exactly at the oldest
    // unread byte.
    if (receiveCount_ < receiveCapacity_) {
        bool received = receiveSome(std::min({receiveCapacity_ - receiveWrite_,
                                              receiveCapacity_ - receiveCount_, receiveAllowance}),
                                    receiveAllowance, moved);
        if (received && receiveWrite_ == receiveCapacity_) {
            receiveWrite_ = 0;
            received = receiveSome(std::min(receiveCapacity_ - receiveCount_, receiveAllowance),
                                   receiveAllowance, moved);
        }
        receivedSincePump_ = receiveBudget - receiveAllowance;
        // Bytes received earlier, even in this same pump, stay in the ring, so an owner can still
        // read them after Closed.
        if (!received) return PumpResult::Closed;
    } else if (transport_->peerHasEnded(fd_)) {
        // A full ring reads nothing, so the close behind the waiting bytes would never be
        // seen: a connection whose peer is gone is retired whatever its ring holds.
        state_ = SocketState::Closed;
        return PumpResult::Closed;
    }

    // Checked after receiving, so a peer that ends the connection during the drain is noticed even
    // if bytes still wait to go.
    if (state_ == SocketState::Draining) {
        if (sendCount_ > 0) return PumpResult::Draining;
        state_ = SocketState::Closed;
        return PumpResult::Closed;
    }
    return moved ? PumpResult::Active : PumpResult::Idle;
}

// All or nothing: text that does not fit is not queued in part. The state is not looked at, so
// bytes may be queued before the connection is up and leave once it is.
int BufferedSocket::writeBytes(const void* bytes, int length) {
    if (length < 0 || length > freeSpace()) return -1;
    if (length == 0) return 0;
    const auto* from = static_cast<const uint8_t*>(bytes);
    int place = (sendRead_ + sendCount_) & (sendCapacity_ - 1);
    int first = std::min(length, sendCapacity_ - place);
    std::memcpy(sendRing_.get() + place, from, static_cast<size_t>(first));
    if (length > first) {
        std::memcpy(sendRing_.get(), from + first, static_cast<size_t>(length - first));
    }
    // Bytes that wait to go are a reason for the next round's step.
    if (sendCount_ == 0 && readiness_) readiness_->wake(readinessSlot_, false);
    sendCount_ += length;
    return 0;
}

int BufferedSocket::writeText(std::string_view text) {
    // Compared as size_t before the narrowing below: a text of 4294967300 bytes would otherwise
    // turn into a length of 4.
    if (text.size() > static_cast<size_t>(sendCapacity_)) return -1;
    return writeBytes(text.data(), static_cast<int>(text.size()));
}

// Shifts fix the byte order whatever the machine: 0x01020304 goes out as 04 03 02 01.
int BufferedSocket::writeInt32LE(uint32_t value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return writeBytes(bytes, 4);
}

int BufferedSocket::freeSpace() const {
    return sendCapacity_ - sendCount_;
}

int BufferedSocket::available() const {
    return receiveCount_;
}

// Copies the oldest bytes without taking them off the ring, so a second call returns the same
// ones. A zero or negative `n` copies nothing.
int BufferedSocket::peek(void* destination, int n) const {
    int count = std::min(n, receiveCount_);
    if (count <= 0) return 0;
    auto* to = static_cast<uint8_t*>(destination);
    const int mask = receiveCapacity_ - 1;
    int oldest = (receiveWrite_ - receiveCount_ + receiveCapacity_) & mask;
    int first = std::min(count, receiveCapacity_ - oldest);
    std::memcpy(to, receiveRing_.get() + oldest, static_cast<size_t>(first));
    if (count > first) {
        std::memcpy(to + first, receiveRing_.get(), static_cast<size_t>(count - first));
    }
    return count;
}

int BufferedSocket::readBytes(void* destination, int n) {
    int count = peek(destination, n);
    // The copy is complete before the count drops, which is what frees the room for the next
    // receive.
    receiveCount_ -= count;
    return count;
}

uint32_t BufferedSocket::readInt32LE() {
    // Callers check that four bytes wait; should fewer be there, the missing ones read as 0
    // rather than the counts going wrong.
    uint8_t bytes[4] = {};
    // Takes whatever is there: if only 34 12 (hex) wait, both are consumed and the result is
    // 0x1234.
    readBytes(bytes, 4);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int BufferedSocket::byteAt(int offset, bool remove) {
    if (offset < 0 || offset >= receiveCount_) return -1;
    const int mask = receiveCapacity_ - 1;
    int oldest = (receiveWrite_ - receiveCount_ + receiveCapacity_) & mask;
    int value = receiveRing_[static_cast<size_t>((oldest + offset) & mask)];
    if (remove) --receiveCount_;
    return value;
}

// Removes nothing and walks all the waiting bytes at each call. Text at the end with no line end
// behind it is not counted.
int BufferedSocket::countLines() const {
    const int mask = receiveCapacity_ - 1;
    int oldest = (receiveWrite_ - receiveCount_ + receiveCapacity_) & mask;
    int previous = 0;
    int lines = 0;
    for (int i = 0; i < receiveCount_; ++i) {
        int byte = receiveRing_[static_cast<size_t>((oldest + i) & mask)];
        if (isLineEnd(byte) && (!isLineEnd(previous) || byte == previous)) ++lines;
        previous = byte;
    }
    return lines;
}

// The terminator takes the place of the line end, so a line of 9 characters needs a `maxLength` of
// at least 10, and `buffer` must hold `maxLength` bytes.
int BufferedSocket::readLine(char* buffer, int maxLength) {
    int n = std::min(maxLength, receiveCount_);
    for (int i = 0; i < n; ++i) {
        int byte = byteAt(0, true);
        if (isLineEnd(byte)) {
            // CR LF and LF CR end one line; CR CR and LF LF end two.
            int next = byteAt(0, false);
            if (isLineEnd(next) && next != byte) byteAt(0, true);
            buffer[i] = '\0';
            return 0;
        }
        buffer[i] = static_cast<char>(byte);
    }
    return 1;
}

void BufferedSocket::closeWhenSent() {
    // The close is carried out by the next pump, which the owner must not skip.
    if (readiness_) readiness_->wake(readinessSlot_);
    switch (state_) {
        case SocketState::Resolving:
        case SocketState::Connecting:
            // Bytes queued before the connection came up are never sent in this case.
            state_ = SocketState::Closed;
            break;
        case SocketState::Connected:
            // Chosen even when the send ring is already empty; the next pump then finds nothing
            // left to send and sets Closed.
            state_ = SocketState::Draining;
            break;
        case SocketState::Failed:
        case SocketState::Draining:
        case SocketState::Closed:
            // A connection that has ended stays ended: draining a failed one would later
            // report it Closed, as if it had finished well.
            break;
    }
}

uint32_t BufferedSocket::localAddress() const {
    return transport_->localAddressOf(fd_);
}

uint32_t BufferedSocket::remoteAddress() const {
    return remote_.sin_addr.s_addr;
}

uint16_t BufferedSocket::remotePort() const {
    return port_;
}

}  // namespace skarvion
