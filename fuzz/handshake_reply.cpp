// The reply to this node's own handshake, as any dialled host may send it: the node dials a
// listener of this target's on 127.0.0.1 through its own handshake step, the target answers
// with the fuzzed bytes in pieces, and what becomes of the connection (a link, "Not Skarvion",
// or gone with its row) is compared with a plain reading of the bytes that had arrived when
// the step decided. A link must then read its messages from exactly the byte after the reply:
// the OK line's end and one empty line, each LF, CR LF or a lone CR, as far as they are there.
//
// Input: how the reply is cut into writes, at which step the clock jumps past the time limit
// (0: never), whether the host hangs up after sending; the rest is the reply.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/random.h"
#include "core/row_table.h"
#include "fuzz_support.h"
#include "line_model.h"
#include "net/buffered_socket.h"
#include "net/resolver_cache.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "peers/outgoing_handshakes.h"

using namespace skarvion;
using fuzz::le32;

namespace {

constexpr size_t kRing = BufferedSocket::kRingSize;

struct CountingEvents final : NodeEvents {
    int pings = 0;
    void showStatus() override {}
    void startPing() override {}
    void postPing() override { ++pings; }
};

// A listener on the loopback address only, made once for the whole run.
struct LoopbackListener {
    int fd = -1;
    uint16_t port = 0;
    LoopbackListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(fd >= 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0);
        FUZZ_CHECK(::listen(fd, 8) == 0);
        socklen_t length = sizeof at;
        FUZZ_CHECK(::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0);
        port = ntohs(at.sin_port);
    }
};

// Where the messages begin: after the OK line's text, at most two line ends, each a LF, a
// CR LF or a lone CR; the first other byte ends the reply early.
size_t repliesEnd(const std::vector<uint8_t>& bytes, size_t from) {
    size_t at = from;
    for (int ends = 0; ends < 2 && at < bytes.size() && fuzz::isLineEnd(bytes[at]); ++ends) {
        at += bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
    }
    return at;
}

struct Framed {
    std::vector<uint8_t> header;
    std::vector<uint8_t> payload;
};

// Messages one after the other; a header announcing an impossible length ends the walk.
std::vector<Framed> messagesIn(const std::vector<uint8_t>& bytes, size_t at, bool& breaks) {
    std::vector<Framed> found;
    breaks = false;
    while (bytes.size() - at >= MessageHeader::kSize) {
        const auto length = static_cast<int32_t>(le32(bytes.data() + at + 19));
        if (length < 0 || length > PeerLink::kMaxPayloadLength) {
            breaks = true;
            break;
        }
        if (bytes.size() - at - MessageHeader::kSize < static_cast<size_t>(length)) break;
        Framed framed;
        framed.header.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at) + 23);
        at += MessageHeader::kSize;
        framed.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at) + length);
        at += static_cast<size_t>(length);
        found.push_back(std::move(framed));
    }
    return found;
}

enum class Fate { Pending, Link, NotSkarvion, Gone };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LoopbackListener listener;
    FuzzedDataProvider provider(data, size);
    fuzz::Chunks chunks(provider.ConsumeIntegral<uint8_t>());
    const int lateStep = provider.ConsumeIntegral<uint8_t>();
    const bool hangUp = provider.ConsumeBool();
    const std::vector<uint8_t> stream = provider.ConsumeRemainingBytes<uint8_t>();

    NetStats stats;
    ManualClock clock;
    Random random;
    CountingEvents events;
    RowTable connections;
    for (const char* title : {"Host", "Type", "Info"}) connections.addColumn(title, 33333);
    PeerNetwork network([](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random);
    ResolverCache resolver(clock);
    OutgoingHandshakes outgoing(connections, network, resolver, stats, clock, events);
    outgoing.startOutgoing("127.0.0.1", listener.port);

    // The connection arrives with the node's handshake.
    int host = -1;
    std::string request;
    for (int round = 0; request.size() < 22; ++round) {
        FUZZ_CHECK(round < 1000000);
        outgoing.pumpPending();
        if (host < 0) host = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (host < 0) continue;
        char buffer[64];
        const ssize_t got = ::recv(host, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) request.append(buffer, static_cast<size_t>(got));
    }
    FUZZ_CHECK(request == "SKARVION CONNECT/0.4\n\n");
    FUZZ_CHECK(connections.rowCount() == 1 && connections.cell(0, 2) == "Connecting");

    size_t written = 0;
    size_t arrived = 0;
    bool late = false;
    bool hungUp = false;
    int quiet = 0;
    for (int step = 1; outgoing.pendingCount() == 1; ++step) {
        FUZZ_CHECK(step < 1'000'000);
        bool sent = false;
        if (written < stream.size()) {
            const size_t n = chunks.next(stream.size() - written);
            const ssize_t put = ::send(host, stream.data() + written, n, MSG_NOSIGNAL);
            if (put > 0) {
                written += static_cast<size_t>(put);
                sent = true;
            }
        } else if (hangUp && !hungUp) {
            ::shutdown(host, SHUT_WR);
            hungUp = true;
            sent = true;
        }
        if (step == lateStep) {
            clock.advance(OutgoingHandshakes::kReplyTimeoutMs);
            late = true;
        }
        // Loopback bytes may take a moment: the step is repeated until the ring holds what
        // was sent, as far as it can (and, once the host has hung up, until that is seen).
        const size_t due = std::min(written, kRing);
        for (int wait = 0; wait < 100000 && outgoing.pendingCount() == 1; ++wait) {
            outgoing.pumpPending();
            if (late || outgoing.pendingCount() == 0) break;
            // The pending socket is the only one: its row names it.
            auto* socket = reinterpret_cast<BufferedSocket*>(connections.userPointer(0));
            if (!hungUp && socket && static_cast<size_t>(socket->available()) >= due) break;
        }
        arrived = due;
        if (!sent && ++quiet > 3) break;
    }

    Fate fate = Fate::Pending;
    if (outgoing.pendingCount() == 0) {
        if (network.linkCount() == 1) {
            fate = Fate::Link;
        } else if (connections.rowCount() == 1) {
            fate = Fate::NotSkarvion;
        } else {
            fate = Fate::Gone;
        }
    }

    // The plain reading.
    Fate expected = Fate::Pending;
    bool whole = false;
    const size_t lineStop = fuzz::lineRead(stream, 0, arrived, whole);
    // Compared byte for byte: a NUL inside the line makes it another line.
    std::string text(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(lineStop));
    while (!text.empty() && fuzz::isLineEnd(static_cast<uint8_t>(text.back()))) text.pop_back();
    if (late) {
        expected = Fate::Gone;
    } else if (fuzz::countLineEnds(stream, arrived) == 0) {
        expected = arrived == kRing || hungUp ? Fate::Gone : Fate::Pending;
    } else {
        expected = whole && text == "SKARVION OK" ? Fate::Link : Fate::NotSkarvion;
    }
    if (fate != expected) {
        std::fprintf(stderr, "became %d, read as %d, with %zu of %zu bytes arrived\n",
                     static_cast<int>(fate), static_cast<int>(expected), arrived, stream.size());
    }
    FUZZ_CHECK(fate == expected);

    if (fate == Fate::NotSkarvion) {
        FUZZ_CHECK(connections.cell(0, 2) == "Not Skarvion");
        FUZZ_CHECK(connections.userPointer(0) == 0);
    }
    if (fate == Fate::Link) {
        FUZZ_CHECK(connections.rowCount() == 1);
        FUZZ_CHECK(connections.cell(0, 2) == "Connected");
        FUZZ_CHECK(connections.cell(0, 0) == "127.0.0.1:" + std::to_string(listener.port));
        FUZZ_CHECK(events.pings == 1);
        // The rest of the stream goes to the link, which must find its messages exactly
        // where the reply ends.
        const size_t textEnd = std::strlen("SKARVION OK");
        bool breaks = false;
        const std::vector<Framed> want = messagesIn(stream, repliesEnd(stream, textEnd), breaks);
        PeerLink& link = network.link(0);
        size_t taken = 0;
        // Until what is due has come (loopback bytes may lag behind a busy machine), and a
        // little longer, so that a message too many would show.
        int still = 0;
        auto settled = [&] { return taken == want.size() && (!breaks || link.isBroken()); };
        for (int round = 0; round < 1'000'000 && still < 200 && !link.isBroken(); ++round) {
            if (written < stream.size()) {
                const ssize_t put = ::send(host, stream.data() + written,
                                           chunks.next(stream.size() - written), MSG_NOSIGNAL);
                if (put > 0) written += static_cast<size_t>(put);
            }
            const int before = link.socket()->available();
            link.socket()->pump();
            link.service();
            Message message;
            bool moved = link.socket()->available() != before;
            if (link.takeMessage(message) == 0) {
                FUZZ_CHECK(taken < want.size());
                const MessageHeader::Bytes header = MessageHeader::of(message).encode();
                FUZZ_CHECK(std::equal(header.begin(), header.end(), want[taken].header.begin()));
                FUZZ_CHECK(message.payload->bytes == want[taken].payload);
                ++taken;
                moved = true;
            }
            still = moved || written < stream.size() || !settled() ? 0 : still + 1;
        }
        FUZZ_CHECK(taken == want.size());
        FUZZ_CHECK(link.isBroken() == breaks);
    }
    if (fate == Fate::Gone) FUZZ_CHECK(connections.rowCount() == 0);
    ::close(host);
    return 0;
}
