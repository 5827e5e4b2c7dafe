// A link's message assembly, fed the byte stream a peer may send, over a real connected
// socket pair so that the bytes take the same road as on a live connection: the socket's
// pump fills the receive ring, the link cuts messages out of it. The messages that come out
// are compared with a plain walk over the stream; a header announcing an impossible length
// must break the link at exactly that header, and a broken link must stay inert. Every
// message taken is queued back on the link, as the router forwards, and what the peer then
// receives must be those messages byte for byte.
//
// The last input byte shapes how the stream is cut into writes (0: all at once), the one
// before it where in the socket's receive ring the stream starts; the rest is the stream.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/clock.h"
#include "core/net_stats.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "net/buffered_socket.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"

using namespace skarvion;
using fuzz::le32;

namespace {

struct Framed {
    MessageHeader::Bytes header{};
    std::vector<uint8_t> payload;
};

struct Walk {
    std::vector<Framed> messages;
    bool breaks = false;  // the header after the last message announces an impossible length
};

Walk walk(const std::vector<uint8_t>& stream) {
    Walk result;
    size_t at = 0;
    while (stream.size() - at >= MessageHeader::kSize) {
        const auto length = static_cast<int32_t>(le32(stream.data() + at + 19));
        if (length < 0 || length > PeerLink::kMaxPayloadLength) {
            result.breaks = true;
            break;
        }
        const size_t whole = MessageHeader::kSize + static_cast<size_t>(length);
        if (stream.size() - at < whole) break;
        Framed framed;
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), MessageHeader::kSize,
                    framed.header.begin());
        framed.payload.assign(
            stream.begin() + static_cast<std::ptrdiff_t>(at) + MessageHeader::kSize,
            stream.begin() + static_cast<std::ptrdiff_t>(at + whole));
        result.messages.push_back(std::move(framed));
        at += whole;
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    fuzz::Chunks chunks(provider.ConsumeIntegral<uint8_t>());
    const size_t startOffset = fuzz::FedConnection::ringOffset(provider.ConsumeIntegral<uint8_t>());
    const std::vector<uint8_t> stream = provider.ConsumeRemainingBytes<uint8_t>();
    const Walk expected = walk(stream);

    fuzz::FedConnection fed;
    // Bytes of the handshake went through the ring before the link took the connection over;
    // here they move the stream's start, so that short streams reach the ring's wrap too.
    fed.advanceRing(startOffset, '\n');

    NetStats stats;
    ManualClock clock;
    PeerLink link(std::move(fed.socket), stats, clock);
    BufferedSocket& socket = *link.socket();

    size_t written = 0;
    size_t taken = 0;
    std::vector<uint8_t> echoExpected;  // what the peer must receive back
    std::vector<uint8_t> echoed;        // what it did receive
    uint8_t buffer[4096];

    for (int round = 0;; ++round) {
        FUZZ_CHECK(round < 1'000'000);  // a link that never settles is a fault in itself
        bool progress = fed.sendNextPiece(stream, written, chunks);

        const PumpResult pumped = socket.pump();
        FUZZ_CHECK(pumped == PumpResult::Active || pumped == PumpResult::Idle);
        progress = progress || pumped == PumpResult::Active;

        const int waitingBefore = socket.available();
        const int freeBefore = socket.freeSpace();
        const int queuedBefore = link.queueCount();
        link.service();
        progress = progress || socket.available() != waitingBefore ||
                   socket.freeSpace() != freeBefore || link.queueCount() != queuedBefore;

        Message message;
        if (link.takeMessage(message) == 0) {
            FUZZ_CHECK(!link.isBroken());
            FUZZ_CHECK(taken < expected.messages.size());
            const Framed& want = expected.messages[taken];
            FUZZ_CHECK(message.payload != nullptr);
            FUZZ_CHECK(message.payloadLength == message.payload->length());
            FUZZ_CHECK(MessageHeader::of(message).encode() == want.header);
            FUZZ_CHECK(message.payload->bytes == want.payload);
            ++taken;
            if (link.enqueue(message) == 0) {
                echoExpected.insert(echoExpected.end(), want.header.begin(), want.header.end());
                echoExpected.insert(echoExpected.end(), want.payload.begin(), want.payload.end());
            }
            progress = true;
        }
        FUZZ_CHECK(link.takeMessage(message) == 1);  // one message per step, never two

        const ssize_t got = ::recv(fed.peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            echoed.insert(echoed.end(), buffer, buffer + got);
            progress = true;
        }

        if (link.isBroken()) break;
        if (!progress && written == stream.size()) break;
    }

    FUZZ_CHECK(taken == expected.messages.size());
    FUZZ_CHECK(link.isBroken() == expected.breaks);
    FUZZ_CHECK(link.receivedCount() == static_cast<int32_t>(taken));
    FUZZ_CHECK(stats.messages == static_cast<int32_t>(taken));
    FUZZ_CHECK(echoed.size() <= echoExpected.size());
    FUZZ_CHECK(std::equal(echoed.begin(), echoed.end(), echoExpected.begin()));

    if (link.isBroken()) {
        // The owner destroys a broken link; until then nothing may come out of it or go in.
        const int waiting = socket.available();
        for (int i = 0; i < 3; ++i) {
            link.service();
            Message message;
            FUZZ_CHECK(link.takeMessage(message) == 1);
            FUZZ_CHECK(socket.available() == waiting);
        }
    } else {
        FUZZ_CHECK(echoed == echoExpected);
        FUZZ_CHECK(link.queueCount() == 0);
    }
    return 0;
}
