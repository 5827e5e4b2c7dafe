// The uploads pane driven as a user drives it, on a node that serves real requests over
// loopback.
#include "ui/panes/uploads_pane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "node/node.h"
#include "share/share_index.h"
#include "support/file_fetch.h"
#include "support/loopback_pair.h"
#include "support/node_harness.h"
#include "transfer/uploads.h"

namespace skarvion {
namespace {

using test::FileFetch;
using test::NodeHarness;
using test::TempDir;
using test::TestNode;

constexpr uintmax_t kBigSize = uintmax_t{64} << 20;

// A node sharing a small file and a big one (sparse, so it costs no disk), each fetched by a
// peer the test drives.
class UploadsPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        small = test::patternBytes(3000, 7);
        shared.write("small.mp3", small);
        std::filesystem::resize_file(shared.write("big.mp3", ""), kBigSize);
        start({});
    }

    void start(std::map<std::string, std::string> settings) {
        settings["databasepath"] = shared.path();
        n = &harness.add(settings);
        ASSERT_TRUE(harness.tickUntil([&] { return n->node->shares().fileCount() == 2; }, 500));
    }

    ui::MemoryDialog& pane() const { return n->dialog(UploadsPane::kResource); }
    RowTable& rows() const { return n->node->tables().uploads; }
    Uploads& uploads() const { return n->node->uploads(); }

    // A peer asking for one of the two files.
    std::unique_ptr<FileFetch> request(const std::string& name) {
        return std::make_unique<FileFetch>(
            n->port, test::peerFileRequest(test::sharedIndexOf(*n->node, name), name));
    }
    // A completed row: the small file fetched to its end.
    void completeOne() {
        auto fetch = request("small.mp3");
        ASSERT_TRUE(fetch->runToClose(harness));
        ASSERT_TRUE(harness.tickUntil([&] { return uploads().count() == 0; }, 100));
        ASSERT_EQ(fetch->body(), small);
    }
    // A running row: the big file asked for by a peer that does not read yet.
    std::unique_ptr<FileFetch> startBig() {
        auto fetch = request("big.mp3");
        const int before = uploads().count();
        EXPECT_TRUE(harness.tickUntil(
            [&] {
                fetch->step(false);
                return uploads().count() > before;
            },
            500));
        return fetch;
    }
    bool running(int row) const { return rows().userPointer(row) != 0; }
    std::string status(int row) const { return rows().cell(row, 2); }
    bool fileHas(const std::string& line) const {
        return n->profile.read("Skarvion.ini").find("\n" + line + "\n") != std::string::npos;
    }

    TempDir shared;
    std::string small;
    NodeHarness harness;
    TestNode* n = nullptr;
};

TEST_F(UploadsPaneTest, ItsControlsAndTheListItShows) {
    const ui::DialogTemplate& t = pane().dialogTemplate();
    EXPECT_EQ(t.resource, 103);
    EXPECT_EQ(t.width, 272);
    struct Expected {
        int id;
        ui::ControlKind kind;
        const char* text;
    };
    const Expected controls[] = {
        {1017, ui::ControlKind::ListView, ""},
        {1011, ui::ControlKind::Button, "Kill selected"},
        {1013, ui::ControlKind::Button, "Clear completed"},
        {1031, ui::ControlKind::CheckBox, "Auto clear completed uploads"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(pane().hasControl(c.id));
        EXPECT_EQ(pane().kind(c.id), c.kind);
        EXPECT_EQ(pane().text(c.id), c.text);
    }
    bool labelled = false;
    for (const auto& c : t.controls) labelled = labelled || c.text == "Uploads:";
    EXPECT_TRUE(labelled);
    EXPECT_FALSE(pane().checked(UploadsPane::kAutoClear));

    EXPECT_EQ(pane().boundTable(UploadsPane::kUploads), &rows());
    ui::MemoryListView* view = pane().listView(UploadsPane::kUploads);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titles(), (std::vector<std::string>{"File", "Host", "Status"}));
    completeOne();
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(view->rows()[0], (std::vector<std::string>{"small.mp3", "127.0.0.1", "Complete"}));
}

TEST_F(UploadsPaneTest, KillSelectedEndsARunningUploadAndLeavesACompletedRow) {
    completeOne();
    auto big = startBig();
    ASSERT_EQ(rows().rowCount(), 2);  // big (running) above small (completed)
    ASSERT_TRUE(running(0));
    ASSERT_FALSE(running(1));

    // Nothing selected: nothing happens.
    pane().click(UploadsPane::kKillSelected);
    EXPECT_EQ(uploads().active()[0]->connection().state(), SocketState::Connected);

    pane().selectRows(UploadsPane::kUploads, {0, 1});
    pane().click(UploadsPane::kKillSelected);
    EXPECT_EQ(uploads().active()[0]->connection().state(), SocketState::Draining);
    EXPECT_EQ(rows().rowCount(), 2) << "rows stay until their upload ends";
    EXPECT_EQ(status(1), "Complete");

    ASSERT_TRUE(big->runToClose(harness));
    ASSERT_TRUE(harness.tickUntil([&] { return uploads().count() == 0; }, 100));
    EXPECT_LT(big->body().size(), kBigSize) << "the upload ended before its file did";
    ASSERT_EQ(rows().rowCount(), 2);
    EXPECT_FALSE(running(0));
    EXPECT_EQ(status(0), "Error");
    EXPECT_EQ(status(1), "Complete");

    // Killing finished rows does nothing.
    pane().click(UploadsPane::kKillSelected);
    EXPECT_EQ(rows().rowCount(), 2);
}

TEST_F(UploadsPaneTest, ClearCompletedTakesEveryFinishedRowAndNoRunningOne) {
    completeOne();
    completeOne();
    auto big = startBig();
    ASSERT_EQ(rows().rowCount(), 3);
    pane().selectRows(UploadsPane::kUploads, {0, 1});  // selected or not makes no difference
    pane().click(UploadsPane::kClearCompleted);
    ASSERT_EQ(rows().rowCount(), 1);
    EXPECT_EQ(rows().cell(0, 0), "big.mp3");
    EXPECT_TRUE(running(0));
    pane().click(UploadsPane::kClearCompleted);
    EXPECT_EQ(rows().rowCount(), 1);
    EXPECT_EQ(pane().listView(UploadsPane::kUploads)->rows().size(), 1u);
}

TEST_F(UploadsPaneTest, AutoClearIsReadWhenAnUploadEndsAndStored) {
    completeOne();
    auto big = startBig();
    ASSERT_EQ(rows().rowCount(), 2);

    // Checked while the big upload runs: its row goes when it ends, the older one stays.
    pane().click(UploadsPane::kAutoClear);
    EXPECT_TRUE(pane().checked(UploadsPane::kAutoClear));
    EXPECT_TRUE(n->node->autoClearUploads());
    EXPECT_EQ(rows().rowCount(), 2) << "checking the box deletes no completed row";
    pane().selectRows(UploadsPane::kUploads, {0});
    pane().click(UploadsPane::kKillSelected);
    ASSERT_TRUE(harness.tickUntil(
        [&] {
            big->step();
            return uploads().count() == 0;
        },
        20000));
    ASSERT_EQ(rows().rowCount(), 1);
    EXPECT_EQ(rows().cell(0, 0), "small.mp3");
    completeOne();
    EXPECT_EQ(rows().rowCount(), 1);

    // Unchecked: the next one stays.
    pane().click(UploadsPane::kAutoClear);
    EXPECT_FALSE(n->node->autoClearUploads());
    completeOne();
    EXPECT_EQ(rows().rowCount(), 2);

    pane().click(UploadsPane::kAutoClear);
    n->stop();
    EXPECT_TRUE(fileHas("autoclearul=1"));

    // The next start shows the box checked and clears at once.
    start({{"autoclearul", "1"}});
    EXPECT_TRUE(pane().checked(UploadsPane::kAutoClear));
    completeOne();
    EXPECT_EQ(rows().rowCount(), 0);
    pane().click(UploadsPane::kAutoClear);
    n->stop();
    EXPECT_TRUE(fileHas("autoclearul=0"));
}

TEST_F(UploadsPaneTest, TheColumnWidthsAreStoredAtClose) {
    // 600 usable pixels: 300, 120 and 180 are half, a fifth and three tenths.
    pane().dragColumn(UploadsPane::kUploads, 0, 300);
    pane().dragColumn(UploadsPane::kUploads, 1, 120);
    pane().dragColumn(UploadsPane::kUploads, 2, 180);
    n->dialog(101).requestClose();
    n->loop.runPosted();
    n->stop();  // the window goes first, then the node writes its settings
    EXPECT_TRUE(fileHas("slvw_w1=50000"));
    EXPECT_TRUE(fileHas("slvw_w2=20000"));
    EXPECT_TRUE(fileHas("slvw_w3=30000"));

    // And shown so at the next start.
    start({{"slvw_w1", "25000"}, {"slvw_w2", "25000"}, {"slvw_w3", "50000"}});
    ui::MemoryListView* view = pane().listView(UploadsPane::kUploads);
    EXPECT_EQ(view->columnPixelWidth(0), 150);
    EXPECT_EQ(view->columnPixelWidth(2), 300);
}

}  // namespace
}  // namespace skarvion
