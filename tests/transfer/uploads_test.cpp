// The uploads list: its rows, the counts of the status report, the commands and the step that
// retires finished uploads.
#include "transfer/uploads.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/net_stats.h"
#include "core/node_events.h"
#include "upload_fixture.h"

namespace skarvion {
namespace {

using test::patternBytes;
using test::peerRequest;

// Remembers how many uploads were current each time the status report was refreshed.
class RecordingEvents final : public NodeEvents {
public:
    explicit RecordingEvents(const Uploads* const& uploads) : uploads_(uploads) {}
    void showStatus() override { counts.push_back(uploads_ ? uploads_->count() : -1); }
    void startPing() override {}
    void postPing() override {}
    std::vector<int> counts;

private:
    const Uploads* const& uploads_;
};

class UploadsTest : public test::UploadFixture {
protected:
    UploadsTest() : events(watched), list(uploads, shares, clock, stats, events) {
        watched = &list;
    }

    // A new upload whose peer sent `request`; the peer ends are kept for stepAll.
    void start(const std::string& request) {
        ASSERT_TRUE(connectWithRequest(request));
        peers.push_back(std::move(pair.client));
        list.startUpload(std::move(pair.server), firstLine);
    }

    // Steps the uploads, with every peer reading what arrives, until `done` holds.
    bool stepUntil(const std::function<bool()>& done) {
        return test::stepUntil(
            [&] {
                list.stepUploads();
                for (auto& peer : peers) {
                    peer->pump();
                    test::drain(*peer);
                }
            },
            done, 200000);
    }

    std::string cell(int row, int column) const { return uploads.cellText(row, column); }
    bool hasUpload(int row) const { return uploads.userPointer(row) != 0; }

    NetStats stats;
    const Uploads* watched = nullptr;
    RecordingEvents events;
    Uploads list;
    std::vector<std::unique_ptr<BufferedSocket>> peers;
};

TEST_F(UploadsTest, NamedRequestsGetARowEveryRequestCountsAndEndedRowsStay) {
    share("song.mp3", patternBytes(10000, 1));
    start(peerRequest("/get/0/song.mp3"));
    start(peerRequest("/get/9/missing.mp3"));
    start(peerRequest("/"));  // names nothing: served the page, never shown

    EXPECT_EQ(stats.totalUploads, 3);
    EXPECT_EQ(list.count(), 3);
    // Refreshed at each start, before the new upload joins the list.
    EXPECT_EQ(events.counts, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(uploads.rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "missing.mp3");  // the newest on top
    EXPECT_EQ(cell(1, 0), "song.mp3");
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cell(row, 1), "127.0.0.1");
        EXPECT_EQ(cell(row, 2), "Connecting");
        EXPECT_TRUE(hasUpload(row));
    }

    ASSERT_TRUE(stepUntil([&] { return list.count() == 0; }));
    // Each retirement is reported once the upload has left the list.
    EXPECT_EQ(events.counts, (std::vector<int>{0, 1, 2, 2, 1, 0}));
    ASSERT_EQ(uploads.rowCount(), 2);
    EXPECT_EQ(cell(0, 2), "Error");
    EXPECT_EQ(cell(1, 2), "Complete");
    EXPECT_FALSE(hasUpload(0));
    EXPECT_FALSE(hasUpload(1));
    EXPECT_EQ(stats.totalUploads, 3);
}

TEST_F(UploadsTest, AutoClearIsReadWhenAnUploadEnds) {
    share("song.mp3", patternBytes(1000, 2));
    start(peerRequest("/get/0/song.mp3"));
    ASSERT_TRUE(stepUntil([&] { return list.count() == 0; }));
    ASSERT_EQ(uploads.rowCount(), 1);

    start(peerRequest("/get/0/song.mp3"));
    // Set while the upload runs: its row goes when it ends; the completed row stays.
    list.setAutoClear(true);
    ASSERT_TRUE(stepUntil([&] { return list.count() == 0; }));
    ASSERT_EQ(uploads.rowCount(), 1);
    EXPECT_EQ(cell(0, 2), "Complete");

    list.setAutoClear(false);
    start(peerRequest("/get/0/song.mp3"));
    ASSERT_TRUE(stepUntil([&] { return list.count() == 0; }));
    EXPECT_EQ(uploads.rowCount(), 2);
}

TEST_F(UploadsTest, KillSelectedClosesTheSelectedRunningUploadsOnly) {
    const std::string content = patternBytes(4 << 20, 3);
    share("big.mp3", content);
    share("small.mp3", "small");
    start(peerRequest("/get/1/small.mp3"));
    ASSERT_TRUE(stepUntil([&] { return list.count() == 0; }));
    start(peerRequest("/get/0/big.mp3"));
    start(peerRequest("/get/0/big.mp3"));
    list.stepUploads();
    ASSERT_EQ(uploads.rowCount(), 3);  // big, big, small (completed)

    // A completed row selected with a running one: only the running upload is touched.
    uploads.setSelected(1, true);
    uploads.setSelected(2, true);
    list.killSelected();
    // Row 1 shows the first big upload.
    EXPECT_EQ(list.active()[0]->connection().state(), SocketState::Draining);
    EXPECT_EQ(list.active()[1]->connection().state(), SocketState::Connected);
    EXPECT_EQ(uploads.rowCount(), 3);  // rows stay until their upload ends

    ASSERT_TRUE(stepUntil([&] { return list.count() == 1; }));
    EXPECT_TRUE(hasUpload(0));
    EXPECT_FALSE(hasUpload(1));
    // The killed upload ended before its file did.
    EXPECT_EQ(cell(1, 2), "Error");
    EXPECT_EQ(cell(2, 2), "Complete");
}

TEST_F(UploadsTest, ClearCompletedNeverTouchesARunningUpload) {
    share("big.mp3", patternBytes(4 << 20, 4));
    share("small.mp3", "small");
    start(peerRequest("/get/1/small.mp3"));
    ASSERT_TRUE(stepUntil([&] { return list.count() == 0; }));
    start(peerRequest("/get/0/big.mp3"));
    ASSERT_EQ(uploads.rowCount(), 2);

    uploads.setSelected(0, true);  // selected or not makes no difference
    list.clearCompleted();
    ASSERT_EQ(uploads.rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "big.mp3");
    EXPECT_TRUE(hasUpload(0));
    list.clearCompleted();
    EXPECT_EQ(uploads.rowCount(), 1);
}

TEST_F(UploadsTest, ClearingTheListAtShutdownLeavesNoRowNamingAnUpload) {
    share("big.mp3", patternBytes(1 << 20, 5));
    start(peerRequest("/get/0/big.mp3"));
    list.stepUploads();
    list.clear();
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(uploads.rowCount(), 1);
    EXPECT_FALSE(hasUpload(0));
}

}  // namespace
}  // namespace skarvion
