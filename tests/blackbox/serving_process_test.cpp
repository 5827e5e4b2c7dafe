// The real executable serving a shared file to ordinary HTTP clients (curl, GStreamer) and to
// peers, whose requests carry no Host line and get the node's own response form.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/file_fetch.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/node_harness.h"
#include "support/process.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"
#include "transfer/upload_response.h"

namespace skarvion {
namespace {

using test::FileFetch;
using test::Process;
using test::TempDir;

constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kGstLaunch = "/usr/bin/gst-launch-1.0";
constexpr const char* kGstInspect = "/usr/bin/gst-inspect-1.0";
constexpr const char* kName = "a song.mp3";
// The blank of the name is escaped for clients that take a URL. The peer requests in these tests
// send it as a plain blank.
constexpr const char* kPath = "/get/0/a%20song.mp3";

// A headless node whose profile shares one directory with one file in it.
class ServingProcess : public ::testing::Test {
protected:
    void SetUp() override {
        content = test::patternBytes(50000, 21);
        files.write(kName, content);
        profile.write("Skarvion.ini", "[Skarvion]\nport=" + std::to_string(port) +
                                          "\nkeepupnet=0\ndatabasepath=" + files.path() + "\n");
        node = std::make_unique<Process>(
            std::vector<std::string>{SKARVION_EXE, "--headless", "--profile", profile.path()});
        ASSERT_TRUE(node->waitForStderr("SIGTERM")) << node->stderrText();
        // The first tick scans the directory; until then a request gets the page.
        bool served = false;
        for (int attempt = 0; attempt < 50 && !served; ++attempt) {
            // The file's answer is a header plus all 50000 bytes, so it is longer than the
            // content, while the page is far shorter. The size alone tells them apart.
            served = fetchRaw(test::peerFileRequest(0, kName)).size() > content.size();
        }
        ASSERT_TRUE(served) << "the node never served its file";
    }

    // GoogleTest calls this even when SetUp failed or the test skipped itself, so the node may not
    // exist yet. Otherwise every test also requires a clean exit with 0.
    void TearDown() override {
        if (!node) return;
        node->signal(SIGTERM);
        EXPECT_EQ(node->wait(), 0);
    }

    std::string url(const std::string& path = kPath) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Everything the node sends for one request written as it stands, up to its close.
    std::string fetchRaw(const std::string& request) {
        // The request goes out unchanged, which lets a test leave out the Host line or put a plain
        // blank in the path. The close marks the end of the answer, since some answers carry no
        // length.
        FileFetch fetch(port, request);
        EXPECT_TRUE(fetch.runToClose(none)) << "the node never closed the connection";
        return fetch.received();
    }

    test::RunResult curl(std::vector<std::string> options, const std::string& path = kPath) {
        // With -s and -S together the progress meter is off but errors are still printed, so a
        // failed run explains itself in its output. The time limit keeps a stalled transfer from
        // hanging the test.
        std::vector<std::string> argv = {kCurl, "-s", "-S", "--max-time", "30"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(url(path));
        return test::runToEnd(argv);
    }

    TempDir profile;
    TempDir files;
    TempDir out;
    uint16_t port = test::freeLoopbackPort();
    std::string content;
    // Declared after the directories and so destroyed before them: the process object goes while
    // the files it serves still exist.
    std::unique_ptr<Process> node;
    test::NodeHarness none;  // steps other processes at a millisecond each
};

TEST_F(ServingProcess, CurlGetsTheExactBytesWholeAndFromAnOffset) {
    if (::access(kCurl, X_OK) != 0) GTEST_SKIP() << "no " << kCurl << " (scripts/setup.sh)";
    auto whole = curl({"-o", out.file("whole")});
    EXPECT_EQ(whole.exitCode, 0) << whole.output;
    EXPECT_TRUE(test::sameBytes(out.read("whole"), content));

    // Bytes 100 to the end are 49900 of the 50000, compared with the content without its first 100
    // bytes.
    auto rest = curl({"-r", "100-", "-o", out.file("rest")});
    EXPECT_EQ(rest.exitCode, 0) << rest.output;
    EXPECT_TRUE(test::sameBytes(out.read("rest"), content.substr(100)));

    // The body is thrown away and only the status is printed, so the output is exactly the code. A
    // client that sends a Host line gets a real 404 here, unlike the peers in the next test.
    auto missing = curl({"-o", "/dev/null", "-w", "%{http_code}"}, "/get/0/other.mp3");
    EXPECT_EQ(missing.output, "404");
}

TEST_F(ServingProcess, WithoutAHostLineThePeersGetTheirOwnResponseForm) {
    // Both answers start with these lines, so a range is answered with 200 as well. Only the line
    // after them differs: a length for the whole file, a range for a part.
    const std::string header =
        "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\n";
    EXPECT_TRUE(test::sameBytes(fetchRaw(test::peerFileRequest(0, kName)),
                                header + "Content-length:50000\r\n\r\n" + content));
    // The last position is inclusive: from offset 100 of 50000 bytes the range reads
    // 100-49999/50000, which is 49900 bytes.
    EXPECT_TRUE(test::sameBytes(
        fetchRaw(
            "GET /get/0/a song.mp3 HTTP/1.0\r\nUser-Agent: Skarvion\r\nRange: bytes=100-\r\n\r\n"),
        header + "Content-range: bytes=100-49999/50000\r\n\r\n" + content.substr(100)));
    // The page for what is not served, under the same first line.
    const std::string page =
        "HTTP 200 OK\r\nContent-Type: text/html\r\n\r\nThis isn't a web server, it's a Skarvion "
        "server.<BR>What's Skarvion? Click <a href=\"" +
        std::string(kProjectPage) + "\">here</a> to find out.\n";
    // A name that is not shared and the bare root get the same page, byte for byte, so the status
    // line does not tell a peer that the file is missing.
    EXPECT_TRUE(test::sameBytes(fetchRaw(test::peerFileRequest(0, "other.mp3")), page));
    EXPECT_TRUE(test::sameBytes(fetchRaw("GET / HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n"), page));
}

TEST_F(ServingProcess, GStreamerFetchesTheExactBytes) {
    if (::access(kGstLaunch, X_OK) != 0) {
        GTEST_SKIP() << "no " << kGstLaunch
                     << ": install gstreamer1.0-tools and gstreamer1.0-plugins-good to run this";
    }
    // The launcher can be installed without the plugin that holds the HTTP source. The inspector
    // exits with a nonzero code for an element it does not know, which skips the test instead of
    // failing it.
    if (test::runToEnd({kGstInspect, "souphttpsrc"}).exitCode != 0) {
        GTEST_SKIP() << "GStreamer has no souphttpsrc: install gstreamer1.0-plugins-good";
    }
    // The exclamation mark that links the two elements is an argument of its own, and the escaped
    // URL keeps blanks out of the location.
    auto run = test::runToEnd({kGstLaunch, "-q", "souphttpsrc", "location=" + url(), "!",
                               "filesink", "location=" + out.file("streamed")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(test::sameBytes(out.read("streamed"), content));
}

}  // namespace
}  // namespace skarvion
