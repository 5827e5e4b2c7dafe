// Which file a request line asks for, and which lines of the request change the answer.
#include "transfer/upload_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "share/share_index.h"
#include "support/temp_dir.h"
#include "transfer/upload_transfer.h"

namespace skarvion {
namespace {

struct RequestCase {
    std::string line;
    bool served;  // file mode; otherwise the page is sent
    std::string name;
};

// The name is compared ignoring case, with a '\' of the stored path read as '/'.
class RequestLines : public ::testing::Test {
protected:
    RequestLines() : shares(std::string(), std::string(), clock) {
        shares.addFile(dir.path() + "/music/Song.MP3", 0);
        dir.write("music/Song.MP3", "song");
        add("a b.mp3");
        add("100%.mp3");
        add("a.mp3");
        shares.addFile(dir.file("gone.mp3"), 0);  // index 4: listed, no longer on disk
        add(kDeep);  // index 5: a name longer than the 259 characters kept
    }

    void add(const std::string& name) { shares.addFile(dir.write(name, "x"), 1); }

    // A transfer made on a connection that is never started, so nothing goes on the wire.
    std::unique_ptr<UploadTransfer> transferFor(const std::string& line) {
        return std::make_unique<UploadTransfer>(
            std::make_unique<BufferedSocket>("127.0.0.1", 9, nullptr), line, shares, clock, rows);
    }

    static inline const std::string kDeep =
        std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f') + ".mp3";

    test::TempDir dir;
    ManualClock clock;
    ShareIndex shares;
    RowTable rows;
};

TEST_F(RequestLines, EachLineNamesItsFileOrGetsThePage) {
    const std::vector<RequestCase> cases = {
        {"GET /get/0/song.mp3 HTTP/1.0", true, "song.mp3"},
        {"GET /get/0/music/song.mp3 HTTP/1.0", true, "music/song.mp3"},
        {"GET /get/0/ong.mp3 HTTP/1.0", false, "ong.mp3"},  // no '/' before the name
        {"GET /get/0/music\\song.mp3 HTTP/1.0", false, "music\\song.mp3"},
        {"get /get/0/Song.MP3 http/1.1", true, "Song.MP3"},
        {"GET /GET/3/A.MP3 HTTP/1.0", true, "A.MP3"},
        {"GET /get/1/a%20b.mp3 HTTP/1.0", true, "a b.mp3"},
        {"GET /get/1/a b.mp3 HTTP/1.0", true, "a b.mp3"},
        {"GET /get/2/100%25.mp3 HTTP/1.0", true, "100%.mp3"},
        // Sent unencoded, the '%' of the name starts an escape.
        {"GET /get/2/100%.mp3 HTTP/1.0", false, "100\xFDp3"},
        {"GET /get/3/a.mp3%00.exe HTTP/1.0", true, "a.mp3"},
        {"GET /get/3a.mp3 HTTP/1.0", true, "a.mp3"},
        {"GET /get/03/a.mp3 HTTP/1.0", true, "a.mp3"},
        {"GET /get//a.mp3 HTTP/1.0", false, "a.mp3"},  // no index digits
        {"GET /get/a.mp3 HTTP/1.0", false, "a.mp3"},
        // 2^32 + 3 would wrap to index 3 in 32 bits; it names no file.
        {"GET /get/4294967299/a.mp3 HTTP/1.0", false, "a.mp3"},
        {"GET /get/99999999999999999999999/a.mp3 HTTP/1.0", false, "a.mp3"},
        {"GET /get/2147483647/a.mp3 HTTP/1.0", false, "a.mp3"},
        {"GET /get/6/x.mp3 HTTP/1.0", false, "x.mp3"},        // no such index
        {"GET /get/4/gone.mp3 HTTP/1.0", false, "gone.mp3"},  // does not open
        {"GET /get/3/ HTTP/1.0", false, ""},
        {"GET /get/3/a.mp3", false, ""},  // no "HTTP": no path
        {"GET /get/3/a.mp3 HTTP", true, "a.mp3"},
        {"GET /get/3/a.mp3 xHTTP/1.0", false, "a.mp3 "},  // the path ends before the x
        {"GET /get/3/a.mp3 http.mp3 HTTP/1.0", false, "a.mp3 http.mp3"},
        {"GET HTTP/1.0", false, ""},  // "HTTP" at the very start
        {"GET / HTTP/1.0", false, ""},
        {"GET /index.html HTTP/1.0", false, ""},
        {"PUT /get/3/a.mp3 HTTP/1.0", false, ""},
        {"GET /get/5/" + kDeep + " HTTP/1.0", true, kDeep.substr(0, 259)},
        // Its first 259 characters fit, the whole name does not.
        {"GET /get/5/" + kDeep.substr(0, 259) + "x HTTP/1.0", false, kDeep.substr(0, 259)},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto transfer = transferFor(c.line);
        EXPECT_EQ(!transfer->isBannerMode(), c.served);
        EXPECT_EQ(transfer->name(), c.name);
    }
}

TEST_F(RequestLines, AServedFileIsMeasuredWhenOpened) {
    auto transfer = transferFor("GET /get/0/song.mp3 HTTP/1.0");
    ASSERT_FALSE(transfer->isBannerMode());
    EXPECT_EQ(transfer->size(), 4);  // the index said 0; the file has 4 bytes
}

// Shares as the walk finds them on disk. A '\' is part of a name here, and a path cut to the
// record's length names another file: neither may open anything but the file that was found,
// least of all one beside the share.
TEST(SharedPaths, OnlyTheFileFoundIsServed) {
    struct Layout {
        std::string file;     // below the shared directory; deep ones below directories too
        std::string request;  // the name asked for at index 0
        bool served;
        bool deep = false;
    };
    const std::vector<Layout> layouts = {
        {"..\\outside.mp3", "outside.mp3", true},
        {"..\\/outside.mp3", "outside.mp3", true},  // in a directory named "..\"
        {"AC\\DC.mp3", "DC.mp3", true},
        {"AC\\DC.mp3", "AC/DC.mp3", true},
        // Cut to the record's 511 characters, the path ends in "private.txt", beside it.
        {"private.txt.mp3", "private.txt", false, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.file.substr(0, 20));
        test::TempDir dir;
        dir.write("outside.mp3", "OUTSIDE THE SHARE");
        const std::string share = "share";
        std::string file = layout.file;
        if (layout.deep) {
            // Directories below the share, so that the whole path is 4 characters longer than
            // a record holds and the cut falls just before ".mp3".
            const size_t prefix = dir.path().size() + 1 + share.size() + 1;
            const size_t whole = SharedFile::kMaxPath + 4;
            ASSERT_LT(prefix + file.size() + 2, whole);
            size_t rest = whole - prefix - file.size();
            std::string directories;
            while (rest > 0) {
                const size_t name = rest > 202 ? 200 : rest - 1;
                directories += std::string(name, 'd') + "/";
                rest -= name + 1;
            }
            file = directories + file;
        }
        const std::string inside = dir.write(share + "/" + file, "found");
        if (inside.size() > SharedFile::kMaxPath) {
            const std::string cut = inside.substr(0, SharedFile::kMaxPath);
            ASSERT_TRUE(cut.ends_with("private.txt"));
            dir.write(cut.substr(dir.path().size() + 1), "PRIVATE");
        }
        ManualClock clock;
        ShareIndex shares(dir.file(share), "mp3", clock);
        for (int steps = 0; shares.scanStep(50) != -1; ++steps) ASSERT_LT(steps, 1000);
        ASSERT_EQ(shares.fileCount(), 1);
        RowTable rows;
        UploadTransfer transfer(std::make_unique<BufferedSocket>("127.0.0.1", 9, nullptr),
                                "GET /get/0/" + layout.request + " HTTP/1.0", shares, clock, rows);
        EXPECT_EQ(!transfer.isBannerMode(), layout.served);
        if (layout.served) {
            EXPECT_EQ(transfer.size(), 5);  // "found", not the file outside
        }
    }
}

TEST(PercentDecode, EscapesBecomeBytesWhateverTheirCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {"%41%62", "Ab"},
        {"%4a%4A", "JJ"},
        {"%FF", "\xFF"},
        {"%zz", "\xCA"},  // 'Z' counts 42: 16 * 42 + 42 kept to 8 bits
        {"%G0", "p"},
        {"%%41", "T1"},  // '%' counts -11, '4' counts 4: -172 kept to 8 bits
        {"a%00b", "a"},
        {"%00", ""},
        // Escapes cut short by the end are kept as they stand; nothing past the end is read.
        {"%", "%"},
        {"a%", "a%"},
        {"a%4", "a%4"},
    };
    for (const auto& [text, decoded] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(percentDecode(text), decoded);
    }
}

TEST(RangeLines, OnlyAnOpenRangeMovesTheStart) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"Range: bytes=100-", 100},
        {"range: BYTES=100-", 100},
        {"RANGE: BYTES=7-", 7},
        {"Range: bytes=0-", 0},
        {"Range: bytes= 100-", 100},  // characters before the digits are skipped
        {"Range: bytes=x100-", 100},
        {"Range: bytes=100-200", 0},
        {"Range: bytes=-100", 0},
        {"Range: bytes=100- ", 0},
        {"Range: bytes=100", 0},
        {"Range: bytes=100--", 0},
        {"Range: bytes=", 0},
        {"Range: bytes=-", 0},
        {"Range: bytes=4294967396-", 4294967396},
        {"Range: bytes=9223372036854775807-", kMax},
        {"Range: bytes=9223372036854775808-", 0},  // no 64-bit offset: the whole file
        {"Range: bytes=99999999999999999999999-", 0},
        {"Range:bytes=100-", std::nullopt},
        {"Range: bytes", std::nullopt},
        {"Content-Range: bytes=100-", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, start] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(rangeStartOf(line), start);
    }
}

TEST(HostLines, AnyLetterCaseCounts) {
    EXPECT_TRUE(isHostLine("Host: 127.0.0.1:6346"));
    EXPECT_TRUE(isHostLine("host:x"));
    EXPECT_TRUE(isHostLine("HOST:"));
    EXPECT_FALSE(isHostLine("Host"));
    EXPECT_FALSE(isHostLine(" Host: x"));
    EXPECT_FALSE(isHostLine("X-Host: x"));
}

}  // namespace
}  // namespace skarvion
