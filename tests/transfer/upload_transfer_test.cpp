// One upload over a real loopback connection: what the requester receives, byte for byte, and
// what the uploads row shows.
#include "transfer/upload_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "upload_fixture.h"

namespace skarvion {
namespace {

using test::patternBytes;
using test::peerRequest;
using test::sameBytes;
using Outcome = UploadTransfer::Outcome;

// The body sent when no file is served. Both forms of that answer are built from it, and the
// expected Content-Length of the 404 is taken from its size, so a change of wording in the server
// is followed here in one place.
const std::string kPage =
    "This isn't a web server, it's a Skarvion server.<BR>What's Skarvion? Click <a "
    "href=\"https://skarvion.org/\">here</a> to find out.\n";
// The answer without a Host line. It gives no length, so the close of the connection is what marks
// the end of the page.
const std::string kPeerBanner = "HTTP 200 OK\r\nContent-Type: text/html\r\n\r\n" + kPage;
// Stops before the line that depends on the request: a test appends either a Content-length or a
// Content-range line, then the blank line. The comparison is byte for byte, so the missing space
// after "Content-type:" matters.
const std::string kPeerHeader =
    "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\n";

using UploadTransferTest = test::UploadFixture;

// 20000 bytes take several pumps at 4096 bytes a block: four full blocks and a last one of 3616.
TEST_F(UploadTransferTest, TheWholeFileFollowsItsHeaderAndTheConnectionCloses) {
    const std::string content = patternBytes(20000, 1);
    share("song.mp3", content);
    auto transfer = startTransfer(peerRequest("/get/0/song.mp3"));
    ASSERT_TRUE(transfer);
    showInList(transfer.get());
    EXPECT_TRUE(
        sameBytes(runToClose(transfer), kPeerHeader + "Content-length:20000\r\n\r\n" + content));
    EXPECT_EQ(lastOutcome, Outcome::Complete);
    EXPECT_EQ(uploads.cellText(0, 2), "Complete");
}

TEST_F(UploadTransferTest, TheRangeLineDecidesWhereTheBodyStarts) {
    const std::string content = patternBytes(1000, 2);
    share("song.mp3", content);
    struct Case {
        // Complete header lines with their line ends, ready to be put into the request.
        std::string rangeLines;
        // What follows kPeerHeader, including the blank line that ends the header.
        std::string header;
        std::string body;
    };
    // A start other than 0 replaces Content-length with Content-range, whose end is the last byte,
    // 1000 - 1 = 999. A start past the end is echoed as it came, with an empty body, which is why
    // 2000-999 is expected. 4294967396 is 2^32 + 100: held in 32 bits it would become 100 and send
    // 900 bytes. The last case is the largest signed 64-bit value, where adding to the start would
    // overflow.
    const std::vector<Case> cases = {
        {"Range: bytes=100-\r\n", "Content-range: bytes=100-999/1000\r\n\r\n", content.substr(100)},
        {"range: bytes=100-\r\n", "Content-range: bytes=100-999/1000\r\n\r\n", content.substr(100)},
        // A later Range line overrides an earlier one.
        {"Range: bytes=100-\r\nRange: bytes=100-200\r\n", "Content-length:1000\r\n\r\n", content},
        {"Range: bytes=-100\r\n", "Content-length:1000\r\n\r\n", content},
        {"Range: bytes=0-\r\n", "Content-length:1000\r\n\r\n", content},
        {"Range: bytes=2000-\r\n", "Content-range: bytes=2000-999/1000\r\n\r\n", ""},
        {"Range: bytes=4294967396-\r\n", "Content-range: bytes=4294967396-999/1000\r\n\r\n", ""},
        {"Range: bytes=9223372036854775807-\r\n",
         "Content-range: bytes=9223372036854775807-999/1000\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rangeLines);
        auto transfer = startTransfer(peerRequest("/get/0/song.mp3", c.rangeLines));
        ASSERT_TRUE(transfer);
        EXPECT_TRUE(sameBytes(runToClose(transfer), kPeerHeader + c.header + c.body));
        EXPECT_EQ(lastOutcome, Outcome::Complete);
    }
}

TEST_F(UploadTransferTest, FilesOfMoreThan4GiBShowTheirRealSizeAndOffsets) {
    // A sparse file: its size costs no disk.
    const int64_t size = (int64_t{5} << 30) + 472;
    const std::string path = dir.write("big.iso", "");
    std::error_code error;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size), error);
    if (error) GTEST_SKIP() << "no sparse file of 5 GiB here: " << error.message();
    // The size given to the index is the largest 32-bit value and differs from the real one, so
    // the size checked below can't have come from the index.
    shares.addFile(path, 0xFFFFFFFFu);
    // The start is exactly 5 GiB, 5368709120, which leaves the last 472 bytes to send. Kept in 32
    // bits it would be 1073741824 and the body would run on for gigabytes.
    const std::string start = std::to_string(size - 472);

    auto transfer = startTransfer(peerRequest("/get/0/big.iso", "Range: bytes=" + start + "-\r\n"));
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->size(), size);
    // The part of a sparse file that was never written reads as zeros, so the body is 472 zero
    // bytes. The last position named is the size less 1.
    EXPECT_TRUE(sameBytes(runToClose(transfer), kPeerHeader + "Content-range: bytes=" + start +
                                                    "-" + std::to_string(size - 1) + "/" +
                                                    std::to_string(size) + "\r\n\r\n" +
                                                    std::string(472, '\0')));

    // The same range with a Host line: the Content-Length here counts the 472 bytes that remain,
    // while the full size stands after the '/' of Content-Range.
    transfer = startTransfer("GET /get/0/big.iso HTTP/1.1\r\nHost: x\r\nRange: bytes=" + start +
                             "-\r\n\r\n");
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(sameBytes(runToClose(transfer),
                          "HTTP/1.0 206 Partial Content\r\nServer: Skarvion\r\nContent-Type: "
                          "application/octet-stream\r\nContent-Range: bytes " +
                              start + "-" + std::to_string(size - 1) + "/" + std::to_string(size) +
                              "\r\nContent-Length: 472\r\n\r\n" + std::string(472, '\0')));
}

// With a size of 0 there is nothing to divide by, and the row shows a fixed 666 for the
// percentage. The outcome is still Complete, so the text of the row can't be used to tell how an
// upload ended.
TEST_F(UploadTransferTest, AnEmptyFileHasALengthOfZeroAndItsProgressShows666) {
    share("empty.mp3", "");
    auto transfer = startTransfer(peerRequest("/get/0/empty.mp3"));
    ASSERT_TRUE(transfer);
    showInList(transfer.get());
    // More than a second since the transfer was made: the step that meets the end also shows
    // progress, over "Complete", with no time since the header for a rate.
    clock.advance(1500);
    EXPECT_TRUE(sameBytes(runToClose(transfer), kPeerHeader + "Content-length:0\r\n\r\n"));
    EXPECT_EQ(lastOutcome, Outcome::Complete);
    EXPECT_EQ(uploads.cellText(0, 2), "666% (0.0k/s)");
}

TEST_F(UploadTransferTest, ProgressIsShownWhenMoreThanASecondHasPassed) {
    const std::string content = patternBytes(20000, 3);
    share("song.mp3", content);
    auto transfer = startTransfer(peerRequest("/get/0/song.mp3"));
    ASSERT_TRUE(transfer);
    showInList(transfer.get());
    std::string received;
    // Moves the clock first, then pumps the transfer once, which sends at most one block of 4096
    // bytes. The client is emptied in the same step so that a full ring doesn't hold back the next
    // block and change the positions expected below.
    auto step = [&](uint32_t ms) {
        clock.advance(ms);
        transfer->pump();
        pair.client->pump();
        received += test::drain(*pair.client);
    };

    step(10);  // the header and the first block; the rate counts from here
    EXPECT_EQ(transfer->position(), 4096);
    // The clock stands at 1000 ms. The text needs more than a second, so the block is sent but the
    // cell stays empty.
    step(990);  // exactly a second since the transfer was made: not yet
    EXPECT_EQ(transfer->position(), 8192);
    EXPECT_EQ(uploads.cellText(0, 2), "");
    // 1001 ms since the transfer was made, and 991 ms since the header went out at 10 ms. 12288 of
    // 20000 bytes is 61.44%, cut to 61.
    step(1);
    EXPECT_EQ(transfer->position(), 12288);
    // 12288 bytes in 991 ms: 12399.6 bytes a second, rounded to 12400.
    EXPECT_EQ(uploads.cellText(0, 2), "61% (12.4k/s)");
    // Now at 2001 ms, exactly a second after the text was last shown, so the row keeps the old
    // figures although another block has gone out.
    step(1000);
    EXPECT_EQ(uploads.cellText(0, 2), "61% (12.4k/s)");
    // At 2002 ms the last 3616 bytes are sent. 20000 bytes in the 1992 ms since the header are
    // about 10040 bytes a second, shown as 10.0k.
    step(1);  // meets the end; the progress text replaces "Complete"
    EXPECT_EQ(transfer->outcome(), Outcome::Complete);
    EXPECT_EQ(uploads.cellText(0, 2), "100% (10.0k/s)");
    // The steps above have already drained part of the response, so what is left is appended
    // before the whole is compared.
    received += runToClose(transfer);
    EXPECT_TRUE(sameBytes(received, kPeerHeader + "Content-length:20000\r\n\r\n" + content));
}

// A send ring with little room, emptied a few bytes per step: nothing may be refused by it.
class NearlyFullRing : public test::UploadFixture {
protected:
    // Connects, fills the server's ring, then hands the socket to a new transfer. The filler has
    // to be written before the move, because pair.server is null afterwards. A failed connection
    // gives null, which the callers check.
    std::unique_ptr<UploadTransfer> startBehindFiller(const std::string& request) {
        if (!connectWithRequest(request)) return nullptr;
        EXPECT_EQ(pair.server->writeBytes(filler.data(), static_cast<int>(filler.size())), 0);
        return std::make_unique<UploadTransfer>(std::move(pair.server), firstLine, shares, clock,
                                                uploads);
    }
    // Leaves 40 bytes free in the ring. The header for a file of 20000 bytes is 88 bytes long and
    // the page is longer still, so neither fits at first. The filler was queued first and so leads
    // the expected bytes.
    const std::string filler = patternBytes(BufferedSocket::kRingSize - 40, 4);
};

TEST_F(NearlyFullRing, TheBannerIsSentWholeInPiecesAndThenTheConnectionCloses) {
    auto transfer = startBehindFiller(peerRequest("/"));
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(transfer->isBannerMode());
    // The client takes 16 bytes a step, so room comes back in small amounts and the page has to be
    // continued from where the last piece stopped. A piece lost or repeated would show in the
    // comparison.
    EXPECT_TRUE(sameBytes(runToClose(transfer, 16), filler + kPeerBanner));
    // A request that is not served ends as "Error" once the page is out.
    EXPECT_EQ(lastOutcome, Outcome::Error);
}

TEST_F(NearlyFullRing, TheHeaderWaitsForRoomAndBlocksNeverExceedIt) {
    const std::string content = patternBytes(20000, 5);
    share("song.mp3", content);
    auto transfer = startBehindFiller(peerRequest("/get/0/song.mp3"));
    ASSERT_TRUE(transfer);
    // The 88 bytes of the header need more than the 40 that are free, so nothing of the file may
    // go out until the filler has drained enough. After that a block has to be cut to the room
    // there is: a refused write would leave a gap in the body.
    EXPECT_TRUE(sameBytes(runToClose(transfer, 100),
                          filler + kPeerHeader + "Content-length:20000\r\n\r\n" + content));
    EXPECT_EQ(lastOutcome, Outcome::Complete);
}

TEST_F(UploadTransferTest, ARequestWithAHostLineGetsStandardHttp) {
    const std::string content = patternBytes(1000, 6);
    share("song.mp3", content);
    share("empty.mp3", "");
    // The version answered is HTTP/1.0 even though the requests below say HTTP/1.1.
    const std::string okHeader =
        "HTTP/1.0 200 OK\r\nServer: Skarvion\r\nContent-Type: application/octet-stream\r\n";
    struct Case {
        std::string path;
        // Header lines with their line ends; empty for a request without a Host line.
        std::string headers;
        std::string response;
        Outcome outcome;
    };
    // The Host line counts whether it comes before or after the Range line. For 1000 bytes, a
    // start of 999 is the last that can be met and sends one byte; 1000 gets a 416 with no body,
    // where a peer would get a Content-range and an empty body. That 416 still ends as Complete,
    // because the request named a shared file, while a 404 ends as Error although its page is sent
    // in full.
    const std::vector<Case> cases = {
        {"/get/0/song.mp3", "Host: 127.0.0.1\r\n",
         okHeader + "Content-Length: 1000\r\n\r\n" + content, Outcome::Complete},
        {"/get/0/song.mp3", "host: x\r\nRange: bytes=100-\r\n",
         "HTTP/1.0 206 Partial Content\r\nServer: Skarvion\r\nContent-Type: "
         "application/octet-stream\r\nContent-Range: bytes 100-999/1000\r\nContent-Length: "
         "900\r\n\r\n" +
             content.substr(100),
         Outcome::Complete},
        {"/get/0/song.mp3", "Range: bytes=999-\r\nHost: x\r\n",
         "HTTP/1.0 206 Partial Content\r\nServer: Skarvion\r\nContent-Type: "
         "application/octet-stream\r\nContent-Range: bytes 999-999/1000\r\nContent-Length: "
         "1\r\n\r\n" +
             content.substr(999),
         Outcome::Complete},
        // Ranges that are not open (from a byte to the end) give the whole file, as for peers.
        {"/get/0/song.mp3", "Host: x\r\nRange: bytes=100-200\r\n",
         okHeader + "Content-Length: 1000\r\n\r\n" + content, Outcome::Complete},
        {"/get/0/song.mp3", "Host: x\r\nRange: bytes=1000-\r\n",
         "HTTP/1.0 416 Requested Range Not Satisfiable\r\nServer: Skarvion\r\nContent-Range: "
         "bytes */1000\r\nContent-Length: 0\r\n\r\n",
         Outcome::Complete},
        {"/get/1/empty.mp3", "Host: x\r\n", okHeader + "Content-Length: 0\r\n\r\n",
         Outcome::Complete},
        {"/get/0/other.mp3", "Host: x\r\n",
         "HTTP/1.0 404 Not Found\r\nServer: Skarvion\r\nContent-Type: text/html\r\n"
         "Content-Length: " +
             std::to_string(kPage.size()) + "\r\n\r\n" + kPage,
         Outcome::Error},
        {"/", "Host: x\r\n",
         "HTTP/1.0 404 Not Found\r\nServer: Skarvion\r\nContent-Type: text/html\r\n"
         "Content-Length: " +
             std::to_string(kPage.size()) + "\r\n\r\n" + kPage,
         Outcome::Error},
        // Without one, the same requests get the peers' bytes.
        {"/get/0/song.mp3", "", kPeerHeader + "Content-length:1000\r\n\r\n" + content,
         Outcome::Complete},
        {"/get/0/other.mp3", "", kPeerBanner, Outcome::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.headers);
        // The closing "\r\n" is the blank line that ends the request; without it the transfer
        // would go on waiting for more lines.
        auto transfer = startTransfer("GET " + c.path + " HTTP/1.1\r\nUser-Agent: test\r\n" +
                                      c.headers + "\r\n");
        ASSERT_TRUE(transfer);
        EXPECT_TRUE(sameBytes(runToClose(transfer), c.response));
        EXPECT_EQ(lastOutcome, c.outcome);
    }
}

// A Host line may be the last one to arrive, and it decides between the peers' banner and a 404.
// Nothing can be sent until the blank line has been read.
TEST_F(UploadTransferTest, ThePageWaitsForTheEndOfTheRequest) {
    auto transfer = startTransfer("GET / HTTP/1.0\r\nUser-Agent: test\r\n");
    ASSERT_TRUE(transfer);
    for (int i = 0; i < 20; ++i) {
        transfer->pump();
        pair.client->pump();
    }
    // The request is still open after twenty rounds, so not a byte may have reached the client.
    EXPECT_EQ(pair.client->available(), 0);
    ASSERT_EQ(pair.client->writeText("Host: x\r\n\r\n"), 0);
    const std::string response = runToClose(transfer);
    // The first 22 characters are the status line, which is enough to show that the late Host line
    // was taken into account.
    EXPECT_EQ(response.substr(0, 22), "HTTP/1.0 404 Not Found");
}

// A request that is still unfinished after its time, or whose next line can never end, is
// closed with Error; one that ends in time is served.
TEST_F(UploadTransferTest, ARequestThatDoesNotEndInTimeIsClosed) {
    share("song.mp3", "x");
    // There is no blank line at the end, so this request stays unfinished.
    auto slow = startTransfer("GET /get/0/song.mp3 HTTP/1.0\r\nUser-Agent: a\r\n");
    ASSERT_TRUE(slow);
    showInList(slow.get());
    // One millisecond short of the limit. The line sent next is a valid header, yet it doesn't
    // restart the time: the single millisecond added after the loop is enough to close the
    // connection.
    clock.advance(UploadTransfer::kRequestTimeoutMs - 1);
    ASSERT_EQ(pair.client->writeText("Accept: */*\r\n"), 0);
    for (int i = 0; i < 20; ++i) {
        pair.client->pump();
        EXPECT_NE(slow->pump(), PumpResult::Closed) << "closed before its time";
    }
    clock.advance(1);
    EXPECT_EQ(slow->pump(), PumpResult::Closed);
    EXPECT_EQ(slow->outcome(), Outcome::Error);
    EXPECT_EQ(statusOf(slow.get()), "Error");
    slow.reset();
    EXPECT_EQ(readUntilClosed(), "") << "nothing is answered";

    // The ring full of one line without its end: it cannot end, whatever the time.
    auto stuck = startTransfer("GET /get/0/song.mp3 HTTP/1.0\r\nUser-Agent: a\r\n");
    ASSERT_TRUE(stuck);
    // As many bytes as the ring holds and no line end among them. The clock isn't moved in this
    // part, so the close can't come from the time limit.
    const std::string endless(BufferedSocket::kRingSize, 'a');
    size_t written = 0;
    PumpResult result = PumpResult::Idle;
    ASSERT_TRUE(test::stepUntil(
        [&] {
            // Offers no more than the client's ring has room for and no more than is left of the
            // line. The count moves on only when the write returns 0, so a refused piece is
            // offered again on the next step.
            const int room =
                std::min<int>(pair.client->freeSpace(), static_cast<int>(endless.size() - written));
            if (room > 0 && pair.client->writeBytes(endless.data() + written, room) == 0) {
                written += static_cast<size_t>(room);
            }
            pair.client->pump();
            result = stuck->pump();
        },
        [&] { return result == PumpResult::Closed; }));
    EXPECT_EQ(stuck->outcome(), Outcome::Error);
}

TEST_F(UploadTransferTest, LinesTooLongForTheBufferAreIgnoredWhole) {
    const std::string content = patternBytes(1000, 7);
    share("song.mp3", content);
    // The second piece of the first line reads like a Range line; the second line is exactly
    // as long as the buffer, so its last piece is empty but does not end the request.
    const std::string request = peerRequest(
        "/get/0/song.mp3", std::string(UploadTransfer::kLineBuffer, 'X') + "Range: bytes=100-\r\n" +
                               std::string(UploadTransfer::kLineBuffer, 'Y') +
                               "\r\nRange: bytes=200-\r\n");
    auto transfer = startTransfer(request);
    ASSERT_TRUE(transfer);
    // A body from byte 200 needs the last Range line, which comes after the line of Y. Had the
    // empty last piece of that line been taken for the blank line, the request would have ended
    // before it.
    EXPECT_TRUE(
        sameBytes(runToClose(transfer),
                  kPeerHeader + "Content-range: bytes=200-999/1000\r\n\r\n" + content.substr(200)));
}

TEST_F(UploadTransferTest, AReadErrorBeforeTheEndEndsTheUploadWithError) {
    // A regular file that reports a size and then refuses to be read: the loopback device's
    // speed, which the kernel cannot tell.
    const std::string path = "/sys/class/net/lo/speed";
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte;
    // The read is tried only if the open worked. A refused read is what the test depends on, so a
    // system where the file is missing or can be read skips it.
    const bool refused = probe >= 0 && ::read(probe, &byte, 1) < 0;
    if (probe >= 0) ::close(probe);
    if (!refused) GTEST_SKIP() << path << " is missing or readable here";
    shares.addFile(path, 0);
    auto transfer = startTransfer(peerRequest("/get/0/speed"));
    ASSERT_TRUE(transfer);
    ASSERT_FALSE(transfer->isBannerMode());
    showInList(transfer.get());
    // The size reported for the file varies with the system, so it is taken from the transfer. It
    // must be above 0: an empty file would end as Complete without a failing read.
    const int64_t size = transfer->size();
    EXPECT_GT(size, 0);
    // The header is sent before the read fails, so it promises a length that is never delivered.
    // The close and the outcome are what tell of the error.
    EXPECT_TRUE(sameBytes(runToClose(transfer),
                          kPeerHeader + "Content-length:" + std::to_string(size) + "\r\n\r\n"));
    EXPECT_EQ(lastOutcome, Outcome::Error);
    EXPECT_EQ(uploads.cellText(0, 2), "Error");
}

TEST_F(UploadTransferTest, APeerThatGoesAwayFirstLeavesError) {
    share("big.mp3", patternBytes(1 << 20, 8));
    auto transfer = startTransfer(peerRequest("/get/0/big.mp3"));
    ASSERT_TRUE(transfer);
    showInList(transfer.get());
    // Five pumps send at most 20480 bytes of the 1 MiB, so the file is far from its end when the
    // client is destroyed.
    for (int i = 0; i < 5; ++i) transfer->pump();
    pair.client.reset();
    PumpResult result = PumpResult::Idle;
    // The loss of the peer may show as Closed or as Failed, and both are accepted. The outcome has
    // to be Error either way.
    ASSERT_TRUE(test::stepUntil(
        [&] { result = transfer->pump(); },
        [&] { return result == PumpResult::Closed || result == PumpResult::Failed; }));
    EXPECT_EQ(transfer->outcome(), Outcome::Error);
    EXPECT_EQ(uploads.cellText(0, 2), "Error");
    // Nothing changes it afterwards.
    transfer->pump();
    // An extra pump after the end is allowed and must leave the outcome as it was.
    EXPECT_EQ(transfer->outcome(), Outcome::Error);
}

}  // namespace
}  // namespace skarvion
