// The download transfer beyond the answers themselves: which names may become files, where
// files go, local files that cannot be written, connections that never come up, the progress
// text, and lengths of 2 GiB and more.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback.h"
#include "transfer/download_run.h"

namespace skarvion {
namespace {

using test::DownloadRun;
using test::stepUntil;

const std::string kHead = "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\n";

// Lists one level only, without "." and "..", and in no particular order.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A partial file of `length` bytes that takes no room: only its last 10 bytes are written.
void writeSparsePartial(const std::string& path, int64_t length, const std::string& tail) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the empty file leaves a hole that reads as zeros. For 25,000,000 bytes with a tail
    // of 10, the hole is 24,999,990 bytes long.
    ASSERT_EQ(::ftruncate(fd, length - static_cast<int64_t>(tail.size())), 0);
    // ftruncate does not move the file offset, which is still 0, so without this seek the tail
    // would land at the start.
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), length - static_cast<int64_t>(tail.size()));
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// A missing file gives -1, so it cannot be mistaken for an empty one.
int64_t fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

TEST(DownloadNames, OnlyTheNameAfterTheLastSeparatorInTheDownloadDirectory) {
    struct Case {
        std::string requestPath;
        const char* localName;
    };
    // Both '/' and '\' separate parts of a requested path, and only the last part is kept, so ".."
    // parts before it have no effect. "..song" is an ordinary name that merely begins with dots.
    const Case cases[] = {
        {"/get/7/song.bin", "song.bin"},
        {"/get/7/music/a b.mp3", "a b.mp3"},
        {"/get/7/../../escape.bin", "escape.bin"},
        {"/get/7/a\\..\\..\\b.bin", "b.bin"},
        {"song.bin", "song.bin"},
        {"/get/7/..song", "..song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestPath);
        DownloadRun run;
        run.start(c.requestPath);
        // Nothing has been pumped yet: the local path is settled when the transfer is made.
        EXPECT_EQ(run.transfer->localPath(), run.directory.file(c.localName));
    }
    // A slash is added only where the directory does not already end with one.
    EXPECT_EQ(localFilePath("/d/", "n"), "/d/n");
    EXPECT_EQ(localFilePath("/d", "n"), "/d/n");
    // '\' is no separator on this system: the file still goes inside the directory.
    EXPECT_EQ(localFilePath("/d\\", "n"), "/d\\/n");
}

// Such a name is never opened, and the request is never sent: the download ends "Error" at
// its first pump, also when its connection never came up (it must not ask for a give).
TEST(DownloadNames, RefusedNamesAreNeverOpened) {
    // Refused are names that are empty, "." or "..", names with control characters, and one that
    // is too long. A line break earlier in the path is refused too, although the name after it
    // would be fine. "\x01" and "b" are separate literals because the hex escape would otherwise
    // take in the b, and the NUL case passes its length, 12, to keep what follows the NUL.
    const std::string refused[] = {
        "/get/7/",
        "/get/7/.",
        "/get/7/..",
        "/get/7/music\\..",
        "/get/7/x\\",
        "/get/7/a\x01"
        "b",
        "/get/7/tab\there",
        "/get/7/del\x7F",
        "/get/7/line\r\nRange: bytes=5-",
        std::string("/get/7/nul\0x", 12),
        "/get/7\r\nX-Injected: 1/song.bin",
        "/get/7/" + std::string(1100, 'n'),
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        DownloadRun run;
        run.start(path);
        // The overlong name is excepted from having an empty local path, but must fail at the
        // first pump like the others.
        EXPECT_TRUE(run.transfer->localPath().empty() || path.size() > 1000);
        run.pumpOnce();
        EXPECT_EQ(run.result, PumpResult::Failed);
        EXPECT_EQ(run.status(), "Error");
        EXPECT_TRUE(entriesOf(run.directory.path()).empty());
        run.served.receive(run.request);
        EXPECT_EQ(run.request, "");
    }
    // With an ordinary name, a connection that never comes up ends at "Requesting", as
    // ConnectionThatNeverComesUpIsRequesting checks. A refused name must end at "Error" instead.
    DownloadRun neverUp;
    neverUp.start(std::make_unique<BufferedSocket>("127.0.0.1", test::freeLoopbackPort(), nullptr),
                  "/get/7/..");
    ASSERT_TRUE(stepUntil([&] { neverUp.pumpOnce(); }, [&] { return neverUp.ended; }));
    EXPECT_EQ(neverUp.status(), "Error");
}

TEST(DownloadFiles, TheDownloadDirectoryIsCreatedWhenMissing) {
    DownloadRun run;
    // Two levels are missing, so creating only the last one would not be enough.
    const std::string directory = run.directory.file("new/deeper");
    run.start("/get/7/song.bin", directory);
    ASSERT_TRUE(run.serve(kHead + "Content-length:3\r\n\r\nabc"));
    EXPECT_EQ(run.status(), "Complete");
    EXPECT_EQ(run.file("new/deeper/song.bin"), "abc");
}

TEST(DownloadFiles, CantWriteStaysTheLastStatus) {
    {
        SCOPED_TRACE("a directory has the file's name");
        DownloadRun run;
        std::filesystem::create_directory(run.directory.file("song.bin"));
        run.start();
        // serve succeeds although the transfer fails, because its steps also count a transfer that
        // has ended as done. The failure shows in the result and the statuses.
        ASSERT_TRUE(run.serve(kHead + "Content-length:3\r\n\r\nabc"));
        EXPECT_EQ(run.result, PumpResult::Failed);
        // "Downloading" must not appear before the failure, nor "Error" after it.
        EXPECT_EQ(run.shownStatuses(), (std::vector<std::string>{"Connecting", "Can't Write"}));
        EXPECT_TRUE(std::filesystem::is_directory(run.directory.file("song.bin")));
    }
    {
        SCOPED_TRACE("the download directory is a file");
        DownloadRun run;
        run.directory.write("plain", "not a directory");
        run.start("/get/7/song.bin", run.directory.file("plain"));
        ASSERT_TRUE(run.serve(kHead + "Content-length:3\r\n\r\nabc"));
        EXPECT_EQ(run.shownStatuses(), (std::vector<std::string>{"Connecting", "Can't Write"}));
        EXPECT_EQ(run.file("plain"), "not a directory");
    }
}

TEST(DownloadFiles, ConnectionThatNeverComesUpIsRequesting) {
    DownloadRun run;
    run.writePartial("song.bin", "kept");
    run.start(std::make_unique<BufferedSocket>("127.0.0.1", test::freeLoopbackPort(), nullptr),
              "/get/7/song.bin");
    ASSERT_TRUE(stepUntil([&] { run.pumpOnce(); }, [&] { return run.ended; }));
    EXPECT_EQ(run.status(), "Requesting");
    EXPECT_EQ(run.file(), "kept");
}

// The body goes to the file as fast as it is received: one pump empties the receive ring.
TEST(DownloadFiles, OnePumpWritesEverythingReceived) {
    DownloadRun run;
    const std::string body = test::patternBytes(8000, 3);
    run.start();
    ASSERT_TRUE(run.readRequest());
    // The announced length is 1000 bytes more than the body sent below, so the transfer is still
    // open and incomplete when its position is checked.
    ASSERT_TRUE(run.deliver(kHead + "Content-length:9000\r\n\r\n"));
    ASSERT_TRUE(run.served.send(body));
    // The step is empty on purpose: it waits for all 8000 bytes to arrive without pumping, so that
    // the single pump below has everything to read.
    ASSERT_TRUE(stepUntil([] {}, [&] { return run.served.clientReceived() == run.served.sent(); }));
    run.pumpOnce();
    EXPECT_EQ(run.transfer->position(), 8000);
    EXPECT_EQ(run.transfer->connection().available(), 0);
    EXPECT_EQ(run.file(), body);
}

TEST(DownloadProgress, PercentageAndRateOfAResumedLargeFile) {
    DownloadRun run;
    // 25,000,000 of 30,000,000 bytes is 83.3 percent, and the few bytes added below leave it at
    // 83.
    writeSparsePartial(run.directory.file("song.bin"), 25'000'000, "0123456789");
    run.start();
    ASSERT_TRUE(run.readRequest());
    EXPECT_NE(run.request.find("Range: bytes=25000000-\r\n"), std::string::npos);
    ASSERT_TRUE(run.deliver(kHead + "Content-range: bytes=25000000-29999999/30000000\r\n\r\n"));
    ASSERT_TRUE(run.deliver(std::string(1000, 'a')));
    EXPECT_EQ(run.status(), "Downloading");

    // 1000 bytes in 2000 ms are 500 a second. The 25,000,000 bytes already on disk do not count
    // towards the rate.
    run.clock.advance(2000);
    run.pumpOnce();
    EXPECT_EQ(run.status(), "83% (0.5k/s)");

    // Not again within the second.
    run.clock.advance(500);
    // An update at this point would show a different rate, since 1950 bytes in 2500 ms are 780 a
    // second. The unchanged text proves that there was none.
    ASSERT_TRUE(run.deliver(std::string(950, 'b')));
    EXPECT_EQ(run.status(), "83% (0.5k/s)");
    // Now exactly 1000 ms have passed since the last text, which is still not enough: the interval
    // must be exceeded.
    run.clock.advance(500);
    run.pumpOnce();
    EXPECT_EQ(run.status(), "83% (0.5k/s)");

    // 1950 bytes in 3100 ms: 629 bytes a second.
    run.clock.advance(100);
    run.pumpOnce();
    EXPECT_EQ(run.status(), "83% (0.6k/s)");
    EXPECT_EQ(run.size(), "30000000");
}

TEST(DownloadProgress, UnknownLengthAndRounding) {
    DownloadRun run;
    // With a clock that does not start at 0, a rate measured from tick 0 instead of from the end
    // of the headers would come out wrong.
    run.clock.setTick(5000);
    run.start();
    ASSERT_TRUE(run.readRequest());
    // No time since the headers ended: the rate counts as -1 and reads 0.0.
    ASSERT_TRUE(run.deliver(kHead + "\r\n"));
    // Without a length there is no percentage to work out, and 666 is shown in its place.
    EXPECT_EQ(run.status(), "666% (0.0k/s)");
    EXPECT_EQ(run.size(), "?");

    ASSERT_TRUE(run.deliver(std::string(950, 'a')));
    // 1001 ms is just over the update interval, and 950 bytes in that time are 949 a second.
    run.clock.advance(1001);
    run.pumpOnce();
    EXPECT_EQ(run.status(), "666% (0.9k/s)");

    // 2499 bytes in 2500 ms round to 1000 bytes a second.
    ASSERT_TRUE(run.deliver(std::string(1549, 'b')));
    run.clock.advance(1499);
    run.pumpOnce();
    EXPECT_EQ(run.status(), "666% (1.0k/s)");

    // With no length to fall short of, the close itself completes the download.
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.status(), "Complete");
    EXPECT_EQ(run.file()->size(), 2499u);
}

TEST(DownloadLengths, TwoGigabytesAndMoreResumeAndComplete) {
    // More than a signed 32-bit integer can hold, so a narrower type anywhere along the way would
    // break the request, the seek or the size.
    const int64_t partial = 3'221'225'472;  // 3 GiB
    DownloadRun run;
    writeSparsePartial(run.directory.file("song.bin"), partial, "0123456789");
    run.start();
    ASSERT_TRUE(run.readRequest());
    EXPECT_NE(run.request.find("Range: bytes=3221225472-\r\n"), std::string::npos);
    // The range includes both ends: 3221225472 to 3221225481 are the ten bytes sent, and the total
    // is one more than the last offset.
    ASSERT_TRUE(run.serve(kHead + "Content-range: bytes=3221225472-3221225481/3221225482\r\n\r\n"
                                  "abcdefghij"));
    EXPECT_EQ(run.status(), "Complete");
    EXPECT_EQ(run.size(), "3221225482");
    // Only the size and the seam are checked, since run.file() would read 3 GiB into memory.
    EXPECT_EQ(fileSize(run.directory.file("song.bin")), partial + 10);
    int fd = ::open(run.directory.file("song.bin").c_str(), O_RDONLY);
    char tail[20];
    // Reads the ten old bytes before the seam and the ten new ones after it, which shows that the
    // body was appended without a gap or an overlap.
    EXPECT_EQ(::pread(fd, tail, sizeof tail, partial - 10), 20);
    ::close(fd);
    EXPECT_EQ(std::string(tail, 20), "0123456789abcdefghij");
}

TEST(DownloadLengths, LengthsBeyondThirtyTwoAndSixtyFourBits) {
    struct Case {
        const char* header;
        const char* size;
    };
    // The first length is too big for 32 bits and is kept exactly. The other two numbers do not
    // fit in 64 bits and stop at the largest signed value instead of wrapping around. In the range
    // case the size follows from the range's end, not from the total of 1 after the slash.
    const Case cases[] = {
        {"Content-length:5000000000", "5000000000"},
        {"Content-length: 99999999999999999999999", "9223372036854775807"},
        {"Content-range: bytes=0-99999999999999999999999/1", "9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        DownloadRun run;
        run.start();
        ASSERT_TRUE(run.serve(kHead + c.header + "\r\n\r\n" + "abcdefghij"));
        // The announced end cannot be reached: the download is short of it.
        EXPECT_EQ(run.status(), "Error");
        EXPECT_EQ(run.size(), c.size);
        // The ten bytes that did arrive stay in the file, though the download failed.
        EXPECT_EQ(run.file(), "abcdefghij");
    }
}

}  // namespace
}  // namespace skarvion
