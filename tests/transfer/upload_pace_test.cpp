// The two paces of an upload: throttled, the classic 4096 bytes a step on the classic ring;
// not throttled, as much as the connection takes, the send ring growing while it takes it all
// and never past its bound. Either way the peer gets the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transfer/transfer_pace.h"
#include "upload_fixture.h"

namespace skarvion {
namespace {

using test::patternBytes;
using test::peerRequest;
using test::sameBytes;

const std::string kPeerHeader =
    "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\n";

struct PacedRun {
    std::string received;
    int64_t largestStep = 0;
    int largestRing = 0;
    int64_t largestRingBytes = 0;
    int steps = 0;
};

class UploadPace : public test::UploadFixture {
protected:
    // Steps the transfer and a peer that reads everything until the connection is closed.
    PacedRun runAtPace(const std::string& request, bool throttled) {
        PacedRun run;
        auto transfer = startTransfer(request);
        if (!transfer) return run;
        transfer->setPace(throttled, nullptr);
        // A peer that can take a whole grown ring at a time.
        pair.client->resizeReceiveRing(transfer_pace::kMaxRing);
        PumpResult result = PumpResult::Idle;
        test::stepUntil(
            [&] {
                const int64_t before = transfer->position();
                result = transfer->pump();
                ++run.steps;
                // The Range line moves the position to the range start without a byte queued.
                run.largestStep =
                    std::max(run.largestStep,
                             transfer->position() - std::max(before, transfer->rangeStart()));
                run.largestRing = std::max(run.largestRing, transfer->connection().sendCapacity());
                run.largestRingBytes =
                    std::max(run.largestRingBytes, transfer->connection().ringBytes());
                pair.client->pump();
                run.received += test::drain(*pair.client);
            },
            [&] { return result == PumpResult::Closed || result == PumpResult::Failed; }, 200000);
        EXPECT_EQ(transfer->outcome(), UploadTransfer::Outcome::Complete);
        transfer.reset();
        run.received += readUntilClosed();
        return run;
    }
};

TEST_F(UploadPace, ThrottledAndUnthrottledUploadsOfTheSameFileAreByteIdentical) {
    // Not a multiple of any ring size, so that the last block is short and rings wrap.
    const std::string content = patternBytes(3 * 1024 * 1024 + 12345, 7);
    share("song.mp3", content);
    struct Case {
        std::string rangeLines;
        std::string header;
        size_t bodyStart;
    };
    const std::vector<Case> cases = {
        {"", "Content-length:" + std::to_string(content.size()) + "\r\n\r\n", 0},
        {"Range: bytes=100001-\r\n",
         "Content-range: bytes=100001-" + std::to_string(content.size() - 1) + "/" +
             std::to_string(content.size()) + "\r\n\r\n",
         100001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rangeLines);
        const std::string expected = kPeerHeader + c.header + content.substr(c.bodyStart);
        const PacedRun throttled = runAtPace(peerRequest("/get/0/song.mp3", c.rangeLines), true);
        const PacedRun unthrottled = runAtPace(peerRequest("/get/0/song.mp3", c.rangeLines), false);
        EXPECT_TRUE(sameBytes(throttled.received, expected));
        EXPECT_TRUE(sameBytes(unthrottled.received, expected));

        // The classic pace, on the classic ring.
        EXPECT_EQ(throttled.largestStep, UploadTransfer::kBlockSize);
        EXPECT_EQ(throttled.largestRing, BufferedSocket::kRingSize);
        // As much as the connection takes, the ring grown, within the bound.
        EXPECT_GT(unthrottled.largestStep, 16 * UploadTransfer::kBlockSize);
        EXPECT_GT(unthrottled.largestRing, 16 * BufferedSocket::kRingSize);
        EXPECT_LE(unthrottled.largestRingBytes, transfer_pace::kMaxTransferRingBytes);
        EXPECT_LT(unthrottled.steps * 20, throttled.steps);
    }
}

// A banner and a small file look the same at either pace: the standard answer's length is
// kept to, and the page is sent whole.
TEST_F(UploadPace, AnswersOtherThanAFileAreAlike) {
    const std::string content = patternBytes(70000, 8);
    share("song.mp3", content);
    for (bool throttled : {true, false}) {
        SCOPED_TRACE(throttled);
        const PacedRun served = runAtPace(
            "GET /get/0/song.mp3 HTTP/1.1\r\nHost: x\r\nRange: bytes=69000-\r\n\r\n", throttled);
        EXPECT_TRUE(
            served.received.ends_with("Content-Length: 1000\r\n\r\n" + content.substr(69000)));
        auto banner = startTransfer(peerRequest("/get/0/other.mp3"));
        ASSERT_TRUE(banner);
        banner->setPace(throttled, nullptr);
        EXPECT_TRUE(runToClose(banner).starts_with("HTTP 200 OK\r\nContent-Type: text/html"));
    }
}

}  // namespace
}  // namespace skarvion
