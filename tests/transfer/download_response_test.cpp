// What a download makes of each kind of answer, against a partial file or none: the request it
// writes, its last status, its size text, the file left behind and the statuses its row showed.
// The same answers cut at every byte must give the same results.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/download_run.h"

namespace skarvion {
namespace {

using test::DownloadRun;

// The lengths and ranges of the accepted answers mostly refer to these 500 bytes. A partial file
// made of the first 100 gives kBody again only when the rest is appended at exactly that place.
const std::string kBody = test::patternBytes(500, 7);
const std::string kHead = "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\n";
// As long as the 100-byte partial file but with content of its own: a case that ends with kBody
// shows that the old bytes were replaced, and one that ends with kOther shows that they were left
// alone.
const std::string kOther(100, 'x');
// It has status 200 and an HTML type but no length, and must not become a file. HTML with a length
// is an ordinary download, as HtmlWithALengthIsAFile checks.
const std::string kBanner =
    "HTTP 200 OK\r\nContent-Type: text/html\r\n\r\nThis isn't a web server, it's a Skarvion "
    "server.<BR>What's Skarvion? Click <a href=\"http://skarvion.invalid/\">here</a> to find "
    "out.\n";
// Expected when there is no partial file, and also when the partial file is empty.
constexpr const char* kPlainRequest =
    "GET /get/7/song.bin HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n";
// The partial files that are not empty are all 100 bytes long, so the resumed request starts at
// offset 100, the first byte still needed.
constexpr const char* kRangeRequest =
    "GET /get/7/song.bin HTTP/1.0\r\nUser-Agent: Skarvion\r\nRange: bytes=100-\r\n\r\n";

struct ResponseCase {
    const char* name;
    std::optional<std::string> partial;  // the file there before the download, if any
    std::string response;
    const char* request;
    const char* status;
    // The row's size cell at the end: the full length of the file even after a resume, "?" when
    // the answer gave no length, or the initial queued text when no answer was accepted.
    const char* size;
    std::optional<std::string> file;  // the file afterwards; none: no file
    // Compared only when the answer comes in one piece; pieces can bring progress texts in
    // between.
    std::vector<std::string> shown;
};

std::vector<ResponseCase> responseCases() {
    const std::vector<std::string> completed = {"Connecting", "Downloading", "Complete"};
    // This line has 611 characters before its line end and the next one exactly 512. Each must
    // pass as a single header: if the second were split after 512 characters, its own CR LF would
    // look like the blank line, and the body would start two bytes too early.
    const std::string longLine = "X-Padding: " + std::string(600, 'p') + "\r\n";
    const std::string exactLine = std::string(512, 'q') + "\r\n";
    // The end of a range is inclusive. With 100 bytes on disk, bytes=100-499/500 leaves 400 to
    // come, 100-99/100 leaves none and is complete, and 100-49/50 ends below what is already there
    // and is refused. A refused range stays at "Error Resp", while a status without 200 goes on to
    // "Requesting". The NUL case passes its length, 44, because the literal would otherwise end at
    // the first NUL; its line holding only a NUL must not count as the blank line that ends the
    // headers.
    return {
        {"WholeFileNoneThere", std::nullopt, kHead + "Content-length:500\r\n\r\n" + kBody,
         kPlainRequest, "Complete", "500", kBody, completed},
        {"ResumesAtThePartialFilesEnd", kBody.substr(0, 100),
         kHead + "Content-range: bytes=100-499/500\r\n\r\n" + kBody.substr(100), kRangeRequest,
         "Complete", "500", kBody, completed},
        {"LengthAnswerStartsThePartialFileOver", kOther,
         kHead + "Content-length:500\r\n\r\n" + kBody, kRangeRequest, "Complete", "500", kBody,
         completed},
        {"EmptyPartialFileIsNoPartialFile", std::string(),
         kHead + "Content-length:500\r\n\r\n" + kBody, kPlainRequest, "Complete", "500", kBody,
         completed},
        {"RangeFromZeroStartsOver", kOther,
         kHead + "Content-range: bytes=0-499/500\r\n\r\n" + kBody, kRangeRequest, "Complete", "500",
         kBody, completed},
        {"LengthAfterRangeStartsOver", kBody.substr(0, 100),
         kHead + "Content-range: bytes=100-499/500\r\nContent-length:500\r\n\r\n" + kBody,
         kRangeRequest, "Complete", "500", kBody, completed},
        {"NoLengthRunsUntilTheClose", std::nullopt, kHead + "\r\n" + kBody, kPlainRequest,
         "Complete", "?", kBody, completed},
        {"BytesPastTheAnnouncedLengthAreNotKept", std::nullopt,
         kHead + "Content-length:500\r\n\r\n" + kBody + "EXTRA BYTES", kPlainRequest, "Complete",
         "500", kBody, completed},
        {"HeaderNamesInAnyCaseAndBlanks", std::nullopt,
         "HTTP 200 OK\r\ncontent-LENGTH:   500\r\n\r\n" + kBody, kPlainRequest, "Complete", "500",
         kBody, completed},
        {"LineFeedsAlone", std::nullopt, "HTTP 200 OK\nContent-length:500\n\n" + kBody,
         kPlainRequest, "Complete", "500", kBody, completed},
        {"OverlongHeaderLines", std::nullopt,
         kHead + longLine + "Content-length:500" + std::string(700, ' ') + "\r\n" + exactLine +
             "\r\n" + kBody,
         kPlainRequest, "Complete", "500", kBody, completed},
        {"NulBytesInsideLines", std::nullopt,
         std::string("HTTP 200 OK\0\r\n\0\r\nContent-length:500\0junk\r\n\r\n", 44) + kBody,
         kPlainRequest, "Complete", "500", kBody, completed},
        {"HtmlWithALengthIsAFile", std::nullopt,
         "HTTP 200 OK\r\nContent-Type: text/html\r\nContent-length:500\r\n\r\n" + kBody,
         kPlainRequest, "Complete", "500", kBody, completed},
        {"CutShort",
         std::nullopt,
         kHead + "Content-length:500\r\n\r\n" + kBody.substr(0, 200),
         kPlainRequest,
         "Error",
         "500",
         kBody.substr(0, 200),
         {"Connecting", "Downloading", "Error"}},
        {"ResumedAndCutShort",
         kBody.substr(0, 100),
         kHead + "Content-range: bytes=100-499/500\r\n\r\n" + kBody.substr(100, 150),
         kRangeRequest,
         "Error",
         "500",
         kBody.substr(0, 250),
         {"Connecting", "Downloading", "Error"}},
        {"RefusedKeepsThePartialFile",
         kOther,
         "HTTP/1.0 404 Not Found\r\n\r\n",
         kRangeRequest,
         "Requesting",
         DownloadRun::kQueuedSize,
         kOther,
         {"Connecting", "Error Resp", "Requesting"}},
        {"StatusWithout200",
         std::nullopt,
         "HTTP 500 Server Error\r\nContent-length:5\r\n\r\nabcde",
         kPlainRequest,
         "Requesting",
         DownloadRun::kQueuedSize,
         std::nullopt,
         {"Connecting", "Error Resp", "Requesting"}},
        {"BannerNoneThere",
         std::nullopt,
         kBanner,
         kPlainRequest,
         "Error",
         DownloadRun::kQueuedSize,
         std::nullopt,
         {"Connecting", "Error"}},
        {"BannerKeepsThePartialFile",
         kOther,
         kBanner,
         kRangeRequest,
         "Error",
         DownloadRun::kQueuedSize,
         kOther,
         {"Connecting", "Error"}},
        {"RangeStartNotThePartialLength",
         kBody.substr(0, 100),
         kHead + "Content-range: bytes=50-499/500\r\n\r\n" + kBody.substr(50),
         kRangeRequest,
         "Error Resp",
         DownloadRun::kQueuedSize,
         kBody.substr(0, 100),
         {"Connecting", "Error Resp"}},
        // The holder's file is shorter than the partial one: ours is another file.
        {"RangeEndingBeforeThePartialEnd",
         kOther,
         kHead + "Content-range: bytes=100-49/50\r\n\r\n",
         kRangeRequest,
         "Error Resp",
         DownloadRun::kQueuedSize,
         kOther,
         {"Connecting", "Error Resp"}},
        {"RangeEndingBeforeItsStart",
         kOther,
         kHead + "Content-range: bytes=100-5/500\r\n\r\n" + kBody.substr(100),
         kRangeRequest,
         "Error Resp",
         DownloadRun::kQueuedSize,
         kOther,
         {"Connecting", "Error Resp"}},
        // The partial file was whole already: nothing follows, and that is complete.
        {"RangeOfNothingLeft", kOther, kHead + "Content-range: bytes=100-99/100\r\n\r\n",
         kRangeRequest, "Complete", "100", kOther, completed},
        {"RangeWithoutAPartialFile",
         std::nullopt,
         kHead + "Content-range: bytes=100-499/500\r\n\r\n" + kBody.substr(100),
         kPlainRequest,
         "Error Resp",
         DownloadRun::kQueuedSize,
         std::nullopt,
         {"Connecting", "Error Resp"}},
        {"ClosedBeforeTheHeadersEnd",
         kOther,
         "HTTP 200 OK\r\nServer: Skarvion\r\n",
         kRangeRequest,
         "Error",
         DownloadRun::kQueuedSize,
         kOther,
         {"Connecting", "Error"}},
        {"ClosedWithoutAWord",
         std::nullopt,
         "",
         kPlainRequest,
         "Error",
         DownloadRun::kQueuedSize,
         std::nullopt,
         {"Connecting", "Error"}},
    };
}

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name for the
// parameter instead of dumping the object's bytes.
void PrintTo(const ResponseCase& c, std::ostream* out) {
    *out << c.name;
}

// The checks do not stop at the first failure, so one broken case reports all its differences. An
// absent file and an empty file are different results here, so a download that leaves an empty
// file where none is expected fails.
void expectOutcome(const DownloadRun& run, const ResponseCase& c) {
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.request, c.request);
    EXPECT_EQ(run.status(), c.status);
    EXPECT_EQ(run.size(), c.size);
    EXPECT_EQ(run.file(), c.file);
}

class DownloadResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(DownloadResponse, InOnePiece) {
    const ResponseCase& c = GetParam();
    DownloadRun run;
    // This tests whether a partial file is given, not whether it has content: an empty string
    // still creates an empty file. It is written before the transfer is made, so the transfer
    // finds it whenever it looks.
    if (c.partial) run.writePartial("song.bin", *c.partial);
    run.start();
    ASSERT_TRUE(run.serve(c.response));
    expectOutcome(run, c);
    EXPECT_EQ(run.shownStatuses(), c.shown);
}

// A line end split between two receives (CR in one, LF in the next) is one line end, and the
// headers end where they end, however the answer is cut.
TEST_P(DownloadResponse, CutInTwoAtEveryByte) {
    const ResponseCase& c = GetParam();
    // Where no CR LF pair marks the end of the headers, as with line feeds alone or a close before
    // that point, the whole answer counts as headers and is cut everywhere.
    const size_t headerEnd = c.response.find("\r\n\r\n") != std::string::npos
                                 ? c.response.find("\r\n\r\n") + 4
                                 : c.response.size();
    // Cuts go on to two bytes into the body, where the answer is that long; later ones would only
    // split the body. For WholeFileNoneThere the headers take 86 bytes, so last is 88 and the loop
    // makes 89 downloads. An empty answer gets one round with two empty pieces.
    const size_t last = std::min(c.response.size(), headerEnd + 2);
    for (size_t cut = 0; cut <= last; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        DownloadRun run;
        if (c.partial) run.writePartial("song.bin", *c.partial);
        run.start();
        ASSERT_TRUE(run.readRequest());
        // deliver returns only once the transfer has taken this piece, so the two pieces cannot
        // merge into one receive and the cut really happens where it is meant to.
        ASSERT_TRUE(run.deliver(std::string_view(c.response).substr(0, cut)));
        ASSERT_TRUE(run.deliver(std::string_view(c.response).substr(cut)));
        ASSERT_TRUE(run.finish());
        expectOutcome(run, c);
        // The checks in expectOutcome do not end the test by themselves. Stopping here reports the
        // first bad cut instead of repeating the failure for those after it.
        if (testing::Test::HasFailure()) return;
    }
}

TEST_P(DownloadResponse, OneByteAtATime) {
    const ResponseCase& c = GetParam();
    DownloadRun run;
    if (c.partial) run.writePartial("song.bin", *c.partial);
    run.start();
    ASSERT_TRUE(run.readRequest());
    // Each byte is sent and taken before the next, so every line end is split. Once the transfer
    // has ended, deliver sends nothing and succeeds, which lets a refused answer run through to
    // its last byte.
    for (char byte : c.response) ASSERT_TRUE(run.deliver(std::string_view(&byte, 1)));
    ASSERT_TRUE(run.finish());
    expectOutcome(run, c);
}

// The case name becomes the last part of the test name, so names must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, DownloadResponse, testing::ValuesIn(responseCases()),
                         [](const testing::TestParamInfo<ResponseCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace skarvion
