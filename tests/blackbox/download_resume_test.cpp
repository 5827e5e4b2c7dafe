// Downloads that survive a crash of either side, with real processes killed by SIGKILL in the
// middle of a transfer: the serving node (the real executable), then the downloading node (a
// node that queues its download from its command line). Each time the partial file is
// continued from where it stopped, and the result is the file, byte for byte. Both sides run
// at full speed (uploads not throttled, downloads as fast as their rings grow).

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/message_id.h"
#include "core/row_table.h"
#include "node/node.h"
#include "share/share_index.h"
#include "support/loopback.h"
#include "support/node_harness.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "transfer/downloads.h"
#include "transfer/upload_transfer.h"
#include "transfer/uploads.h"
#include "ui/panes/downloads_pane.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::Process;
using test::TempDir;
using test::TestNode;

// The side in this process moves at most one ring (1 MiB at its largest) per step, so a kill
// once kKillAfter bytes have come lands well inside the file: what the system still holds
// for the connection when the kill comes (its socket buffers, tens of MiB at most) cannot
// complete it.
constexpr int64_t kFileSize = 96 * 1024 * 1024;
constexpr int64_t kKillAfter = 4 * 1024 * 1024;
constexpr const char* kServerId = "00112233445566778899AABBCCDDEEFF";

std::string fileContent(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 88172645u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

int64_t sizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

// Ticks the nodes of this process, a millisecond apart (the other side is a process on its
// own 20 ms tick), until `done` holds or `boundMs` have passed.
bool driveUntil(NodeHarness& harness, const std::function<bool()>& done, int boundMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        harness.tickAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

bool underWay(const std::string& path) {
    const int64_t size = sizeOf(path);
    return size >= kKillAfter && size < kFileSize;
}

// The serving side as the real executable: it shares one file under a fixed identity.
struct ServingProcess {
    TempDir profile;
    TempDir shared;
    uint16_t port = test::freeLoopbackPort();
    std::unique_ptr<Process> process;

    explicit ServingProcess(const std::string& content) {
        shared.write("big.mp3", content);
        profile.write("Skarvion.ini", "[Skarvion]\nport=" + std::to_string(port) +
                                          "\nkeepupnet=0\ndatabasepath=" + shared.path() +
                                          "\nclientid128=" + kServerId + "\n");
        profile.write("skarvion.net", "");
    }
    void start() {
        process = std::make_unique<Process>(
            std::vector<std::string>{SKARVION_EXE, "--headless", "--profile", profile.path()});
        ASSERT_TRUE(process->waitForStderr("SIGTERM")) << process->stderrText();
    }
    std::string location() const { return "127.0.0.1:" + std::to_string(port) + ":0:" + kServerId; }
};

TEST(DownloadResume, AServingNodeKilledMidTransferIsResumedFromThePartialFile) {
    const std::string content = fileContent(kFileSize);
    ServingProcess server(content);
    server.start();

    TempDir downloadDirectory;
    const std::string partial = downloadDirectory.file("big.mp3");
    NodeHarness harness;
    // Not listening, this node dials the holder on 127.0.0.1 directly.
    TestNode& n = harness.add({{"port", "0"}, {"downloadpath", downloadDirectory.path()}});
    const RowTable& downloads = n.node->tables().downloads;
    n.node->queueDownload("big.mp3", std::to_string(kFileSize), server.location());

    ASSERT_TRUE(driveUntil(harness, [&] { return underWay(partial); }));
    server.process->signal(SIGKILL);
    ASSERT_TRUE(server.process->wait().has_value());
    ASSERT_TRUE(driveUntil(harness, [&] { return downloads.userPointer(0) == 0; }));
    EXPECT_EQ(downloads.cell(0, 2), "Error") << "short of the announced length";
    const int64_t kept = sizeOf(partial);
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, kFileSize);
    EXPECT_EQ(content.compare(0, static_cast<size_t>(kept), downloadDirectory.read("big.mp3")), 0);

    server.start();
    ui::MemoryDialog& pane = n.dialog(DownloadsPane::kResource);
    pane.selectRows(DownloadsPane::kDownloads, {0});
    pane.click(DownloadsPane::kResume);
    harness.tickAll();
    ASSERT_EQ(n.node->downloads().activeCount(), 1);
    EXPECT_NE(n.node->downloads().transfer(0).request().find(
                  "\r\nRange: bytes=" + std::to_string(kept) + "-\r\n"),
              std::string::npos)
        << n.node->downloads().transfer(0).request();

    ASSERT_TRUE(driveUntil(harness, [&] { return downloads.userPointer(0) == 0; }));
    EXPECT_EQ(downloads.cell(0, 2), "Complete");
    EXPECT_EQ(downloads.cell(0, 1), std::to_string(kFileSize));
    EXPECT_TRUE(downloadDirectory.read("big.mp3") == content);

    server.process->signal(SIGTERM);
    EXPECT_EQ(server.process->wait(), 0);
}

// The downloading node in a process of its own, killed and started again with the same
// download: the serving node, here in this process, sees the second request begin exactly
// where the partial file ends, so nothing fetched before the kill is fetched again.
TEST(DownloadResume, ADownloadingNodeKilledMidTransferResumesWhenTheDownloadIsQueuedAgain) {
    const std::string content = fileContent(kFileSize);
    TempDir shared;
    shared.write("big.mp3", content);
    NodeHarness harness;
    TestNode& server = harness.add({{"databasepath", shared.path()}});
    ASSERT_TRUE(driveUntil(harness, [&] { return server.node->shares().fileCount() == 1; }));
    const std::string location =
        "127.0.0.1:" + std::to_string(server.port) + ":0:" + idToHex(server.node->clientId());

    TempDir profile;
    TempDir downloadDirectory;
    const std::string partial = downloadDirectory.file("big.mp3");
    profile.write("Skarvion.ini", "[Skarvion]\nport=0\nkeepupnet=0\ndownloadpath=" +
                                      downloadDirectory.path() + "\n");
    profile.write("skarvion.net", "");
    const std::vector<std::string> command = {SKARVION_TEST_DOWNLOADER, profile.path(), "big.mp3",
                                              std::to_string(kFileSize), location};

    // The range start of every upload the server begins, once it has sent file bytes (its
    // request has been read whole by then).
    std::vector<int64_t> rangeStarts;
    std::vector<const UploadTransfer*> seen;
    auto noteUploads = [&] {
        const auto& active = server.node->uploads().active();
        // An upload that has ended is forgotten, so a new one at its address is new.
        std::erase_if(seen, [&](const UploadTransfer* upload) {
            return std::none_of(active.begin(), active.end(),
                                [&](const auto& live) { return live.get() == upload; });
        });
        for (const auto& upload : active) {
            if (upload->position() <= upload->rangeStart() ||
                std::find(seen.begin(), seen.end(), upload.get()) != seen.end()) {
                continue;
            }
            seen.push_back(upload.get());
            rangeStarts.push_back(upload->rangeStart());
        }
    };

    auto first = std::make_unique<Process>(command);
    ASSERT_TRUE(first->waitForStderr("downloader running")) << first->stderrText();
    ASSERT_TRUE(driveUntil(harness, [&] {
        noteUploads();
        return underWay(partial);
    }));
    first->signal(SIGKILL);
    ASSERT_TRUE(first->wait().has_value());
    // The server notices the connection is gone and ends its upload.
    ASSERT_TRUE(driveUntil(harness, [&] { return server.node->uploads().count() == 0; }));
    const int64_t kept = sizeOf(partial);
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, kFileSize);

    auto second = std::make_unique<Process>(command);
    ASSERT_TRUE(second->waitForStderr("downloader running")) << second->stderrText();
    ASSERT_TRUE(driveUntil(harness, [&] {
        noteUploads();
        return sizeOf(partial) == kFileSize;
    }));
    EXPECT_TRUE(second->waitForStderr("status: Complete")) << second->stderrText();
    EXPECT_EQ(rangeStarts, (std::vector<int64_t>{0, kept}));
    EXPECT_TRUE(downloadDirectory.read("big.mp3") == content) << sizeOf(partial) << " bytes";

    second->signal(SIGTERM);
    EXPECT_EQ(second->wait(), 0);
}

}  // namespace
}  // namespace skarvion
