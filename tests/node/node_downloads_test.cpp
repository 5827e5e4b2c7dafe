// Two whole nodes on loopback in one process: one shares a file, the other downloads it by
// its location text, directly or, when it cannot reach the holder, over a give connection.
// What both windows show (the downloads pane of one, the uploads pane of the other) is
// followed tick by tick, on a clock that moves 20 ms per tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/message_id.h"
#include "core/row_table.h"
#include "node/node.h"
#include "overlay/peer_network.h"
#include "share/share_index.h"
#include "support/node_harness.h"
#include "support/temp_dir.h"
#include "transfer/downloads.h"
#include "transfer/uploads.h"
#include "ui/panes/downloads_pane.h"
#include "ui/panes/main_window.h"
#include "ui/panes/uploads_pane.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TempDir;
using test::TestNode;

// About 1.5 s at a throttled upload's 4096 bytes a tick, so that both sides show progress.
constexpr size_t kFileSize = 300 * 1024;

// Every byte value, line ends and NULs among them, in an order that does not repeat soon.
std::string fileContent(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

// The texts one cell showed, each change once, in order.
struct CellHistory {
    std::vector<std::string> texts;
    void note(const std::string& text) {
        if (texts.empty() || texts.back() != text) texts.push_back(text);
    }
    bool has(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Progress texts "%d%% (%d.%dk/s)" with a percentage short of the whole file.
    int partialProgressTexts() const {
        int count = 0;
        for (const std::string& text : texts) {
            int percent = -1;
            int whole = -1;
            int tenth = -1;
            char end[8] = {};
            if (std::sscanf(text.c_str(), "%d%% (%d.%1dk/s%7s", &percent, &whole, &tenth, end) ==
                    4 &&
                std::string(end) == ")" && text == progressText(percent, whole, tenth) &&
                percent > 0 && percent < 100) {
                ++count;
            }
        }
        return count;
    }
    static std::string progressText(int percent, int whole, int tenth) {
        return std::to_string(percent) + "% (" + std::to_string(whole) + "." +
               std::to_string(tenth) + "k/s)";
    }
};

class NodeDownloads : public ::testing::Test {
protected:
    NodeDownloads() {
        shared.write("song.mp3", content);
        holder = &harness.add({{"databasepath", shared.path()}, {"throttle", "1"}});
        downloader = &harness.add({{"downloadpath", downloadDirectory}});
        // The downloader joins the holder, as a node that found it in a search has.
        downloader->node->addHost("127.0.0.1:" + std::to_string(holder->port));
    }

    // Ticks both nodes, 20 ms of clock each, noting what the windows show, until `done`.
    bool run(const std::function<bool()>& done, int maxTicks = 2000) {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            harness.tickAll();
            clock.advance(Node::kTickMs);
            note();
        }
        return done();
    }
    void note() {
        const auto& rows = downloader->dialog(DownloadsPane::kResource)
                               .listView(DownloadsPane::kDownloads)
                               ->rows();
        if (!rows.empty()) {
            downloadStatus.note(rows[0][2]);
            downloadSize.note(rows[0][1]);
        }
        const auto& uploads =
            holder->dialog(UploadsPane::kResource).listView(UploadsPane::kUploads)->rows();
        if (!uploads.empty()) uploadStatus.note(uploads[0][2]);
        const std::string& report =
            downloader->dialog(MainWindow::kResource).text(MainWindow::kStatus);
        if (report.find("right now:\r\n netcon: 1\r\n uploads: 0\r\n downloads: 1\r\n") !=
            std::string::npos) {
            sawOneRunning = true;
        }
        titles.note(downloader->dialog(MainWindow::kResource).title());
    }
    bool joined() {
        return downloader->node->network().linkCount() == 1 &&
               holder->node->network().linkCount() == 1 && holder->node->shares().fileCount() == 1;
    }
    std::string location(const std::string& address) const {
        return address + ":" + std::to_string(holder->port) +
               ":0:" + idToHex(holder->node->clientId());
    }
    bool finished() const {
        const RowTable& rows = downloader->node->tables().downloads;
        return rows.rowCount() == 1 && rows.userPointer(0) == 0 &&
               holder->node->uploads().count() == 0;
    }
    std::string downloaded() const { return downloads.read("new/dir/song.mp3"); }

    ManualClock clock;
    TempDir shared;
    TempDir downloads;
    // Does not exist yet: the first download makes it.
    std::string downloadDirectory = downloads.file("new/dir");
    std::string content = fileContent(kFileSize);
    NodeHarness harness{clock};
    TestNode* holder = nullptr;
    TestNode* downloader = nullptr;
    CellHistory downloadStatus;
    CellHistory downloadSize;
    CellHistory uploadStatus;
    CellHistory titles;
    bool sawOneRunning = false;
};

TEST_F(NodeDownloads, AFileArrivesWholeByItsLocationTextAndBothSidesShowIt) {
    ASSERT_TRUE(run([&] { return joined(); }));
    ASSERT_FALSE(std::filesystem::exists(downloadDirectory));
    downloader->node->queueDownload("song.mp3", std::to_string(kFileSize), location("127.0.0.1"));
    ASSERT_TRUE(run([&] { return finished(); }));

    EXPECT_TRUE(downloaded() == content) << downloaded().size() << " bytes";
    // What shows after each tick (a text replaced within a tick is never on the screen).
    EXPECT_EQ(downloadStatus.texts.front(), "Connecting");
    EXPECT_GE(downloadStatus.partialProgressTexts(), 1)
        << ::testing::PrintToString(downloadStatus.texts);
    EXPECT_EQ(downloadStatus.texts.back(), "Complete");
    EXPECT_EQ(downloadSize.texts.back(), std::to_string(kFileSize));
    EXPECT_FALSE(downloadStatus.has("Requesting"));

    const RowTable& uploads = holder->node->tables().uploads;
    ASSERT_EQ(uploads.rowCount(), 1);
    EXPECT_EQ(uploads.cell(0, 0), "song.mp3");
    EXPECT_EQ(uploads.cell(0, 1), "127.0.0.1");
    EXPECT_EQ(uploadStatus.texts.front(), "Connecting");
    EXPECT_GE(uploadStatus.partialProgressTexts(), 1)
        << ::testing::PrintToString(uploadStatus.texts);
    EXPECT_EQ(uploadStatus.texts.back(), "Complete");

    // The status reports: one download while it ran, none now, one in all.
    EXPECT_TRUE(sawOneRunning);
    const std::string& report = downloader->node->statusText();
    EXPECT_NE(report.find("right now:\r\n netcon: 1\r\n uploads: 0\r\n downloads: 0\r\n"
                          "total:\r\n uploads: 0\r\n downloads: 1\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(downloader->dialog(MainWindow::kResource).text(MainWindow::kStatus), report);
    EXPECT_NE(holder->node->statusText().find("total:\r\n uploads: 1\r\n downloads: 0\r\n"),
              std::string::npos)
        << holder->node->statusText();
}

// The holder names an address of a private network that this node, which listens and has
// no address of that network, refuses: it is never dialled. The GiveRequest travels over the
// overlay link, the holder connects back with its GIV line, and the file comes that way.
TEST_F(NodeDownloads, AHolderThatCannotBeReachedGivesTheFileOverItsOwnConnection) {
    ASSERT_TRUE(run([&] { return joined(); }));
    ASSERT_NE(downloader->node->listener(), nullptr);
    downloader->node->queueDownload("song.mp3", std::to_string(kFileSize),
                                    location("192.168.77.1"));
    ASSERT_TRUE(run([&] { return finished(); }));

    EXPECT_TRUE(downloaded() == content) << downloaded().size() << " bytes";
    // The download failed in the tick that started it, and its row waited for the holder.
    ASSERT_GE(downloadStatus.texts.size(), 4u) << ::testing::PrintToString(downloadStatus.texts);
    EXPECT_EQ(
        std::vector<std::string>(downloadStatus.texts.begin(), downloadStatus.texts.begin() + 2),
        (std::vector<std::string>{"Requesting", "Connecting(2)"}));
    EXPECT_GE(downloadStatus.partialProgressTexts(), 1);
    EXPECT_EQ(downloadStatus.texts.back(), "Complete");
    EXPECT_EQ(uploadStatus.texts.back(), "Complete");
    EXPECT_EQ(holder->node->tables().uploads.cell(0, 0), "song.mp3");

    // The first try and the give connection each count as a download.
    EXPECT_NE(downloader->node->statusText().find("total:\r\n uploads: 0\r\n downloads: 2\r\n"),
              std::string::npos)
        << downloader->node->statusText();
    EXPECT_EQ(downloader->node->tables().downloads.cell(0, 3), location("192.168.77.1"));
}

// The window's title counts the downloads running, and the desktop hears of each download
// that ends: one that arrived whole, one the holder could not serve.
TEST_F(NodeDownloads, TheTitleCountsRunningDownloadsAndTheDesktopHearsOfEachEnd) {
    ASSERT_TRUE(run([&] { return joined(); }));
    const std::string plain = MainWindow::windowTitle();
    EXPECT_EQ(downloader->dialog(MainWindow::kResource).title(), plain);
    downloader->node->queueDownload("song.mp3", std::to_string(kFileSize), location("127.0.0.1"));
    downloader->node->queueDownload("missing.mp3", "10", location("127.0.0.1"));
    const RowTable& rows = downloader->node->tables().downloads;
    ASSERT_TRUE(run([&] {
        return rows.rowCount() == 2 && rows.userPointer(0) == 0 && rows.userPointer(1) == 0;
    }));

    EXPECT_TRUE(titles.has(plain + " - 2 downloads running"))
        << ::testing::PrintToString(titles.texts);
    EXPECT_TRUE(titles.has(plain + " - 1 download running"));
    EXPECT_EQ(titles.texts.back(), plain);
    using Notice = ui::MemoryToolkit::Notice;
    EXPECT_EQ(downloader->toolkit.notices,
              (std::vector<Notice>{{"Download failed", "missing.mp3: Error"},
                                   {"Download complete", "song.mp3"}}));
    // The holder's window counts no downloads of its own.
    EXPECT_TRUE(holder->toolkit.notices.empty());
    EXPECT_EQ(holder->dialog(MainWindow::kResource).title(), plain);
}

}  // namespace
}  // namespace skarvion
