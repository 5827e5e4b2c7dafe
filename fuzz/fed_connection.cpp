/*
 * Both ends are driven from one thread: bytes sent on the peer wait in the kernel until the
 * wrapped socket is pumped, so callers alternate sending and pumping.
 */
#include "fed_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace skarvion::fuzz {

FedConnection::FedConnection() {
    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0);
    peer = fds[1];
    socket = std::make_unique<BufferedSocket>(fds[0], sockaddr_in{});
}

FedConnection::~FedConnection() {
    if (peer >= 0) ::close(peer);
}

void FedConnection::advanceRing(size_t count, uint8_t fill) {
    if (count == 0) return;
    const std::vector<uint8_t> filler(count, fill);
    // One send must take all the filler, so count has to fit the socket buffer; choice 255 gives
    // 255 * 32 = 8160 bytes.
    FUZZ_CHECK(::send(peer, filler.data(), filler.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(filler.size()));
    std::vector<uint8_t> drained(count);
    size_t got = 0;
    while (got < count) {
        FUZZ_CHECK(socket->pump() != PumpResult::Closed);
        got += static_cast<size_t>(
            socket->readBytes(drained.data() + got, static_cast<int>(count - got)));
    }
    FUZZ_CHECK(drained == filler);
}

bool FedConnection::sendNextPiece(const std::vector<uint8_t>& stream, size_t& written,
                                  Chunks& chunks) {
    if (written >= stream.size()) return false;
    const size_t n = chunks.next(stream.size() - written);
    const ssize_t sent = ::send(peer, stream.data() + written, n, MSG_NOSIGNAL);
    FUZZ_CHECK(sent > 0 || errno == EAGAIN || errno == EWOULDBLOCK);
    // A full socket buffer also gives false, with written unchanged, so callers compare written
    // with the stream's size to recognise the end.
    if (sent <= 0) return false;
    written += static_cast<size_t>(sent);
    return true;
}

}  // namespace skarvion::fuzz
