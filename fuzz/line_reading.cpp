// Line reading on a connection's receive ring, fed the bytes a peer may send over a real
// connected socket pair. The handshakes and the transfers take their lines with readLine into
// 512-byte buffers once countLines says a line is waiting; here every answer of countLines,
// byteAt, peek and readLine is compared with a plain model of the waiting bytes, across the
// wrap of the ring, and readLine writes into a heap buffer of exactly the length it is given
// so that one byte too many is caught.
//
// The last three input bytes choose how the stream is cut into writes, how it is read and where
// in the receive ring it starts (so that short streams reach the ring's wrap too); the rest
// is the stream.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fed_connection.h"
#include "fuzz_support.h"
#include "line_model.h"
#include "net/buffered_socket.h"
#include "peers/handshake.h"

using namespace skarvion;

namespace {

constexpr int kCallerBuffer = handshake::kLineBuffer;

using fuzz::isLineEnd;

struct LineRead {
    int result = 1;
    std::vector<char> stored;  // what went into the buffer, the NUL included when there is one
};

LineRead readLineFrom(std::deque<uint8_t>& waiting, int maxLength) {
    LineRead read;
    const size_t n = std::min(static_cast<size_t>(std::max(maxLength, 0)), waiting.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = waiting.front();
        waiting.pop_front();
        if (isLineEnd(byte)) {
            if (!waiting.empty() && isLineEnd(waiting.front()) && waiting.front() != byte) {
                waiting.pop_front();
            }
            read.stored.push_back('\0');
            read.result = 0;
            return read;
        }
        read.stored.push_back(static_cast<char>(byte));
    }
    return read;
}

// Checks every read-only view of the ring against the model.
void compareViews(const BufferedSocket& socket, const std::deque<uint8_t>& waiting) {
    const int count = socket.available();
    FUZZ_CHECK(count == static_cast<int>(waiting.size()));
    std::vector<uint8_t> peeked(static_cast<size_t>(count) + 1);
    FUZZ_CHECK(socket.peek(peeked.data(), count + 1) == count);
    FUZZ_CHECK(std::equal(waiting.begin(), waiting.end(), peeked.begin()));
    FUZZ_CHECK(socket.countLines() == fuzz::countLineEnds(waiting));
}

void probeBytes(BufferedSocket& socket, const std::deque<uint8_t>& waiting, uint32_t salt) {
    const int count = socket.available();
    FUZZ_CHECK(socket.byteAt(-1, false) == -1);
    FUZZ_CHECK(socket.byteAt(count, false) == -1);
    FUZZ_CHECK(socket.byteAt(count, true) == -1);
    FUZZ_CHECK(socket.available() == count);
    if (count == 0) return;
    for (int offset : {0, count - 1, static_cast<int>(salt % static_cast<uint32_t>(count))}) {
        FUZZ_CHECK(socket.byteAt(offset, false) == waiting[static_cast<size_t>(offset)]);
    }
}

// One readLine into a buffer of exactly `maxLength` bytes, compared with the model.
void readOneLine(BufferedSocket& socket, std::deque<uint8_t>& waiting, int maxLength) {
    std::vector<char> buffer(static_cast<size_t>(maxLength));
    const LineRead want = readLineFrom(waiting, maxLength);
    const int result = socket.readLine(buffer.data(), maxLength);
    FUZZ_CHECK(result == want.result);
    FUZZ_CHECK(want.stored.size() <= buffer.size());
    FUZZ_CHECK(std::equal(want.stored.begin(), want.stored.end(), buffer.begin()));
    FUZZ_CHECK(socket.available() == static_cast<int>(waiting.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    fuzz::Chunks chunks(provider.ConsumeIntegral<uint8_t>());
    const uint8_t mode = provider.ConsumeIntegral<uint8_t>();
    const size_t startOffset = fuzz::FedConnection::ringOffset(provider.ConsumeIntegral<uint8_t>());
    const std::vector<uint8_t> stream = provider.ConsumeRemainingBytes<uint8_t>();

    // Mostly the callers' buffer; sometimes lengths around it and tiny ones.
    static constexpr int kLengths[] = {
        kCallerBuffer, kCallerBuffer, kCallerBuffer, kCallerBuffer, kCallerBuffer - 1, 64, 4, 1};
    const int maxLength = kLengths[mode & 7];
    const bool readPartial = (mode & 8) != 0;          // also take lines not yet ended
    const int linesNeeded = (mode & 16) != 0 ? 2 : 1;  // the incoming side waits for two

    fuzz::FedConnection fed;
    BufferedSocket& socket = *fed.socket;

    // No room at all: nothing is taken and nothing is written.
    FUZZ_CHECK(socket.readLine(nullptr, 0) == 1);

    // Bytes that went through the ring before the stream, so that it starts at that offset.
    fed.advanceRing(startOffset, 'f');

    std::deque<uint8_t> waiting;
    size_t written = 0;
    size_t delivered = 0;
    for (uint32_t round = 0;; ++round) {
        FUZZ_CHECK(round < 1'000'000);
        bool progress = fed.sendNextPiece(stream, written, chunks);

        const PumpResult pumped = socket.pump();
        FUZZ_CHECK(pumped == PumpResult::Active || pumped == PumpResult::Idle);
        const int arrived = socket.available() - static_cast<int>(waiting.size());
        FUZZ_CHECK(arrived >= 0 && delivered + static_cast<size_t>(arrived) <= written);
        waiting.insert(waiting.end(), stream.begin() + static_cast<std::ptrdiff_t>(delivered),
                       stream.begin() + static_cast<std::ptrdiff_t>(delivered) + arrived);
        delivered += static_cast<size_t>(arrived);
        progress = progress || arrived > 0;

        compareViews(socket, waiting);
        probeBytes(socket, waiting, round * 2654435761u);

        while (socket.countLines() >= linesNeeded) {
            readOneLine(socket, waiting, maxLength);
            progress = true;
        }

        // A full ring with no line end in it would hold the stream back for good; callers
        // give up on such a peer, the model takes the bytes as an unended line.
        const bool full = socket.available() == BufferedSocket::kRingSize;
        const bool stalled = !progress && written == stream.size();
        if (socket.available() > 0 && (readPartial || full || stalled)) {
            readOneLine(socket, waiting, maxLength);
            progress = true;
        }
        if (!progress && written == stream.size() && delivered == stream.size()) break;
    }
    compareViews(socket, waiting);
    FUZZ_CHECK(waiting.empty());
    return 0;
}
