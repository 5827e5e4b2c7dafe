// The classification of an incoming connection: the first lines any peer may send, fed over a
// real socket pair in pieces, through the node's own step. What becomes of the connection (a
// link with its reply, an upload or a give answer with the first line, or dropped) is
// compared with a plain reading of the bytes that had arrived when the step decided: two
// line ends by the ring's count (a CR or LF after a byte that is neither, or after the same
// byte) within its 8192 bytes and before the time limit; the first line, as a 512-byte read
// takes it, under 512 bytes, the handshake's compared byte for byte, the others by their first
// four bytes and handed on as the C string they are read into. A link must get every byte
// after the two lines, untouched.
//
// Input: how the stream is cut into writes, where in the ring it starts, at which step the
// clock jumps past the time limit (0: never), whether the peer hangs up after sending; the
// rest is the stream.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/random.h"
#include "core/row_table.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "line_model.h"
#include "net/buffered_socket.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "peers/incoming_connections.h"

using namespace skarvion;

namespace {

constexpr size_t kRing = BufferedSocket::kRingSize;

struct QuietEvents final : NodeEvents {
    int statusShown = 0;
    void showStatus() override { ++statusShown; }
    void startPing() override {}
    void postPing() override {}
};

// The line as the handlers see it: its text up to the first NUL, since it is handed on as a
// C string.
std::string textOf(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to));
    while (!text.empty() && fuzz::isLineEnd(static_cast<uint8_t>(text.back()))) text.pop_back();
    return std::string(text.c_str());
}

enum class Fate { Waiting, Link, Upload, Give, Dropped };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    fuzz::Chunks chunks(provider.ConsumeIntegral<uint8_t>());
    const size_t startOffset = fuzz::FedConnection::ringOffset(provider.ConsumeIntegral<uint8_t>());
    const int lateStep = provider.ConsumeIntegral<uint8_t>();
    const bool hangUp = provider.ConsumeBool();
    const std::vector<uint8_t> stream = provider.ConsumeRemainingBytes<uint8_t>();

    NetStats stats;
    ManualClock clock;
    Random random;
    QuietEvents events;
    RowTable connections;
    for (const char* title : {"Host", "Type", "Info"}) connections.addColumn(title, 33333);
    PeerNetwork network([](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random);
    IncomingConnections incoming(connections, network, stats, clock, events);
    Fate fate = Fate::Waiting;
    std::string handedLine;
    std::unique_ptr<BufferedSocket> handed;
    incoming.setUploadHandoff([&](std::unique_ptr<BufferedSocket> socket, const std::string& line) {
        fate = Fate::Upload;
        handedLine = line;
        handed = std::move(socket);
    });
    incoming.setGiveHandoff([&](std::unique_ptr<BufferedSocket> socket, const std::string& line) {
        fate = Fate::Give;
        handedLine = line;
        handed = std::move(socket);
    });

    fuzz::FedConnection fed;
    fed.advanceRing(startOffset, 'x');
    incoming.addIncoming(std::move(fed.socket));

    size_t written = 0;
    size_t arrivedAtDecision = 0;
    bool late = false;
    bool hungUp = false;
    int idle = 0;
    for (int step = 1; incoming.count() == 1; ++step) {
        FUZZ_CHECK(step < 1'000'000);
        const bool sent = fed.sendNextPiece(stream, written, chunks);
        if (!sent && written == stream.size() && hangUp && !hungUp) {
            ::shutdown(fed.peer, SHUT_WR);
            hungUp = true;
        }
        if (step == lateStep) {
            clock.advance(IncomingConnections::kFirstLinesTimeoutMs);
            late = true;
        }
        // A socket pair delivers at once: the step's pump sees everything written so far,
        // as much as the ring holds.
        arrivedAtDecision = std::min(written, kRing);
        incoming.classifyIncoming();
        if (!sent && written == stream.size() && ++idle > 3) break;
    }
    if (incoming.count() == 0 && fate == Fate::Waiting) {
        fate = network.linkCount() == 1 ? Fate::Link : Fate::Dropped;
    }

    // The plain reading of the same bytes.
    Fate expected = Fate::Waiting;
    const size_t arrived = arrivedAtDecision;
    const bool twoLines = fuzz::countLineEnds(stream, arrived) >= 2;
    bool firstWhole = false;
    const size_t afterFirst = fuzz::lineRead(stream, 0, arrived, firstWhole);
    std::string firstLine;
    if (late) {
        expected = Fate::Dropped;
    } else if (!twoLines) {
        // The ring full without two lines, or the peer gone: nothing more can come.
        expected = arrived == kRing || hungUp ? Fate::Dropped : Fate::Waiting;
    } else if (!firstWhole) {
        expected = Fate::Dropped;
    } else {
        firstLine = textOf(stream, 0, afterFirst);
        // The handshake line byte for byte; the others by their first four bytes.
        const std::string exact(stream.begin(),
                                stream.begin() + static_cast<std::ptrdiff_t>(afterFirst));
        if (exact == "SKARVION CONNECT/0.4\n" || exact == "SKARVION CONNECT/0.4\r" ||
            exact == "SKARVION CONNECT/0.4\r\n" || exact == "SKARVION CONNECT/0.4\n\r") {
            expected = Fate::Link;
        } else if (firstLine.rfind("GET ", 0) == 0) {
            expected = Fate::Upload;
        } else if (firstLine.rfind("GIV ", 0) == 0) {
            expected = Fate::Give;
        } else {
            expected = Fate::Dropped;
        }
    }
    if (fate != expected) {
        std::fprintf(stderr, "became %d, read as %d, with %zu of %zu bytes arrived\n",
                     static_cast<int>(fate), static_cast<int>(expected), arrived, stream.size());
    }
    FUZZ_CHECK(fate == expected);
    FUZZ_CHECK(incoming.count() == (fate == Fate::Waiting ? 1 : 0));
    FUZZ_CHECK(network.linkCount() == (fate == Fate::Link ? 1 : 0));
    FUZZ_CHECK(connections.rowCount() == (fate == Fate::Link ? 1 : 0));

    if (fate == Fate::Upload || fate == Fate::Give) {
        FUZZ_CHECK(handedLine == firstLine);
        // The handler reads the rest of the request from what is left.
        FUZZ_CHECK(handed && handed->available() == static_cast<int>(arrived - afterFirst));
    }
    if (fate == Fate::Link) {
        FUZZ_CHECK(connections.cell(0, 1) == "Incoming");
        FUZZ_CHECK(connections.cell(0, 2) == "Connected");
        FUZZ_CHECK(events.statusShown == 1);
        // Every byte after the request's second line is the link's, and the answer goes out.
        bool secondWhole = false;
        const size_t afterSecond = fuzz::lineRead(stream, afterFirst, arrived, secondWhole);
        BufferedSocket& linked = *network.link(0).socket();
        const int rest = static_cast<int>(arrived - afterSecond);
        FUZZ_CHECK(linked.available() == rest);
        std::vector<uint8_t> peeked(static_cast<size_t>(rest));
        FUZZ_CHECK(linked.peek(peeked.data(), rest) == rest);
        FUZZ_CHECK(std::equal(peeked.begin(), peeked.end(),
                              stream.begin() + static_cast<std::ptrdiff_t>(afterSecond)));
        linked.pump();
        uint8_t reply[32];
        const ssize_t got = ::recv(fed.peer, reply, sizeof reply, MSG_DONTWAIT);
        FUZZ_CHECK(got == 13 && std::memcmp(reply, "SKARVION OK\n\n", 13) == 0);
    }
    if (fate == Fate::Dropped) {
        // Closed (reset, when bytes were left unread), and nothing answered.
        uint8_t byte;
        const ssize_t got = ::recv(fed.peer, &byte, 1, MSG_DONTWAIT);
        FUZZ_CHECK(got == 0 || (got < 0 && errno == ECONNRESET));
    }
    return 0;
}
