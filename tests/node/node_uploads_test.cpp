// A node serving files as a whole: the status report's upload figures, and a give request over
// real overlay links between two nodes that ends in a served upload.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/message_id.h"
#include "overlay/peer_network.h"
#include "share/share_index.h"
#include "support/file_fetch.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/node_harness.h"
#include "support/same_bytes.h"
#include "transfer/downloads.h"
#include "transfer/uploads.h"
#include "ui/panes/main_window.h"

namespace skarvion {
namespace {

using test::FileFetch;
using test::NodeHarness;
using test::TempDir;
using test::TestNode;

// The first two groups of the report: what runs now, and the totals' upload line.
std::string uploadFigures(int current, int total) {
    return "right now:\r\n netcon: 0\r\n uploads: " + std::to_string(current) +
           "\r\n downloads: 0\r\ntotal:\r\n uploads: " + std::to_string(total) + "\r\n";
}

TEST(NodeUploads, TheStatusReportCountsServedRequests) {
    TempDir shared;
    const std::string content = test::patternBytes(200000, 3);
    shared.write("song.mp3", content);
    NodeHarness harness;
    TestNode& n = harness.add({{"databasepath", shared.path()}});
    ASSERT_TRUE(harness.tickUntil([&] { return n.node->shares().fileCount() == 1; }, 500));
    auto shown = [&] { return n.dialog(MainWindow::kResource).text(MainWindow::kStatus); };
    EXPECT_TRUE(n.node->statusText().starts_with(uploadFigures(0, 0))) << n.node->statusText();

    // A peer that does not read yet keeps its upload running.
    FileFetch song(n.port, test::peerFileRequest(0, "song.mp3"));
    ASSERT_TRUE(harness.tickUntil(
        [&] {
            song.step(false);
            return n.node->uploads().count() == 1;
        },
        500));
    // The report is refreshed as the upload starts, before it joins the running ones; the
    // next refresh (a Ping here) counts it.
    EXPECT_TRUE(n.node->statusText().starts_with(uploadFigures(0, 1))) << n.node->statusText();
    n.dialog(MainWindow::kResource).click(MainWindow::kPing);
    EXPECT_TRUE(n.node->statusText().starts_with(uploadFigures(1, 1))) << n.node->statusText();
    EXPECT_EQ(shown(), n.node->statusText());

    // A name that is not shared counts too, and runs until its page has gone.
    FileFetch missing(n.port, test::peerFileRequest(0, "other.mp3"));
    ASSERT_TRUE(harness.tickUntil(
        [&] {
            missing.step();
            return n.node->stats().totalUploads == 2;
        },
        500));
    EXPECT_TRUE(n.node->statusText().starts_with(uploadFigures(1, 2))) << n.node->statusText();
    ASSERT_TRUE(missing.runToClose(harness));
    ASSERT_TRUE(harness.tickUntil([&] { return n.node->uploads().count() == 1; }, 100));
    EXPECT_TRUE(n.node->statusText().starts_with(uploadFigures(1, 2))) << n.node->statusText();
    EXPECT_TRUE(
        missing.received().starts_with("HTTP 200 OK\r\nContent-Type: text/html\r\n\r\nThis "))
        << missing.received();

    ASSERT_TRUE(song.runToClose(harness));
    EXPECT_TRUE(test::sameBytes(song.body(), content));
    ASSERT_TRUE(harness.tickUntil([&] { return n.node->uploads().count() == 0; }, 100));
    EXPECT_TRUE(n.node->statusText().starts_with(uploadFigures(0, 2))) << n.node->statusText();
    EXPECT_EQ(shown(), n.node->statusText());
}

// A is the downloader, B holds the file. A reaches B only over the overlay: the location it
// has for the file names a port where nothing listens, so A asks B through its link to connect
// out; B's give connection carries A's request and B's upload.
TEST(NodeUploads, AGiveRequestOverTheOverlayEndsInAServedUpload) {
    TempDir shared;
    TempDir saved;
    const std::string content = test::patternBytes(100000, 5);
    shared.write("a song.mp3", content);
    NodeHarness harness;
    TestNode& a = harness.add({{"downloadpath", saved.path()}});
    TestNode& b = harness.add({{"databasepath", shared.path()}});
    ASSERT_TRUE(harness.tickUntil([&] { return b.node->shares().fileCount() == 1; }, 500));

    a.node->addHost("127.0.0.1:" + std::to_string(b.port));
    ASSERT_TRUE(harness.tickUntil(
        [&] { return a.node->network().linkCount() == 1 && b.node->network().linkCount() == 1; }));

    const std::string location = "127.0.0.1:" + std::to_string(test::freeLoopbackPort()) +
                                 ":0:" + idToHex(b.node->clientId());
    a.node->queueDownload("a song.mp3", std::to_string(content.size()), location);
    RowTable& downloads = a.node->tables().downloads;
    RowTable& uploads = b.node->tables().uploads;
    ASSERT_TRUE(harness.tickUntil([&] {
        return downloads.rowCount() == 1 && downloads.cell(0, 2) == "Complete" &&
               b.node->uploads().count() == 0 && uploads.rowCount() == 1;
    }));

    EXPECT_TRUE(test::sameBytes(saved.read("a song.mp3"), content));
    EXPECT_EQ(b.node->stats().totalUploads, 1);
    EXPECT_EQ(uploads.cell(0, 0), "a song.mp3");
    EXPECT_EQ(uploads.cell(0, 1), "127.0.0.1");
    EXPECT_EQ(uploads.cell(0, 2), "Complete");
    EXPECT_EQ(uploads.userPointer(0), 0u);
    // The first attempt and the give connection.
    EXPECT_EQ(a.node->stats().totalDownloads, 2);
    EXPECT_EQ(a.node->network().linkCount(), 1) << "the link stays";
}

}  // namespace
}  // namespace skarvion
