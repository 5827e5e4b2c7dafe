// An ordinary HTTP client (curl, when the machine has it) fetching a shared file from an upload
// transfer over loopback: the standard response must satisfy a strict client.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "upload_fixture.h"

namespace skarvion {
namespace {

using test::patternBytes;

constexpr const char* kCurl = "/usr/bin/curl";

class HttpClient : public test::UploadFixture {
protected:
    void SetUp() override {
        if (::access(kCurl, X_OK) != 0) GTEST_SKIP() << "no curl here";
        UploadFixture::SetUp();
    }

    // Runs curl with `options` on the path and serves its one request; its exit code.
    std::optional<int> fetch(const std::string& path, std::vector<std::string> options) {
        std::vector<std::string> argv = {kCurl, "-s", "-S", "--max-time", "30"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("http://127.0.0.1:" + std::to_string(listener->listenPort()) + path);
        test::Process curl(argv);
        if (!curl.started()) return std::nullopt;

        std::unique_ptr<BufferedSocket> accepted;
        std::unique_ptr<UploadTransfer> transfer;
        std::optional<int> exitCode;
        test::stepUntil(
            [&] {
                if (!accepted && !transfer) accepted = listener->accept();
                if (accepted) {
                    // Classification: the first line once two have arrived.
                    accepted->pump();
                    if (accepted->countLines() >= 2) {
                        char line[512];
                        if (accepted->readLine(line, 512) == 0) {
                            transfer = std::make_unique<UploadTransfer>(std::move(accepted), line,
                                                                        shares, clock, uploads);
                        }
                        accepted.reset();
                    }
                }
                if (transfer) {
                    const PumpResult result = transfer->pump();
                    if (result == PumpResult::Closed || result == PumpResult::Failed) {
                        transfer.reset();
                    }
                }
                exitCode = curl.wait(1);
            },
            [&] { return exitCode.has_value(); }, 20000);
        if (!exitCode) ADD_FAILURE() << curl.stderrText();
        return exitCode;
    }
};

TEST_F(HttpClient, CurlFetchesTheWholeFileAndTheRestFromAnOffset) {
    const std::string content = patternBytes(50000, 11);
    share("a song.mp3", content);
    const std::string out = dir.file("out");

    EXPECT_EQ(fetch("/get/0/a%20song.mp3", {"-o", out}), 0);
    EXPECT_TRUE(test::sameBytes(dir.read("out"), content));

    EXPECT_EQ(fetch("/get/0/a%20song.mp3", {"-r", "100-", "-o", out}), 0);
    EXPECT_TRUE(test::sameBytes(dir.read("out"), content.substr(100)));

    // Resuming a file that is already whole: nothing is left to send.
    dir.write("partial", content);
    EXPECT_EQ(fetch("/get/0/a%20song.mp3", {"-C", "-", "-o", dir.file("partial")}), 0);
    EXPECT_TRUE(test::sameBytes(dir.read("partial"), content));
}

TEST_F(HttpClient, CurlSeesANameThatIsNotSharedAsNotFound) {
    share("a song.mp3", "x");
    // -f: an HTTP error status ends curl with code 22.
    EXPECT_EQ(fetch("/get/0/other.mp3", {"-f", "-o", dir.file("out")}), 22);
}

}  // namespace
}  // namespace skarvion
