#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "share/share_index.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"
#include "transfer/upload_transfer.h"

namespace skarvion::test {

// A shared directory, an index over it, the uploads list and a listener on 127.0.0.1 whose
// accepted connections are handed to upload transfers as classification would hand them.
class UploadFixture : public ::testing::Test {
protected:
    UploadFixture() : shares(std::string(), std::string(), clock) {
        uploads.addColumn("File", 40000);
        uploads.addColumn("Host", 30000);
        uploads.addColumn("Status", 30000);
    }

    void SetUp() override {
        listener = std::make_unique<ListenSocket>(freeLoopbackPort());
        ASSERT_TRUE(listener->isListening());
    }

    // Writes the file into the shared directory and appends it to the index under `stored`
    // (its own path when empty); answers its file index.
    int share(const std::string& name, const std::string& content,
              const std::string& stored = std::string()) {
        const std::string path = dir.write(name, content);
        shares.addFile(stored.empty() ? path : stored, static_cast<uint32_t>(content.size()));
        return shares.fileCount() - 1;
    }

    // A connection whose peer end (`peer`) has sent `request`; the accepted end waits in
    // `server` with the request's first line taken off, as classification leaves it.
    bool connectWithRequest(const std::string& request) {
        if (!connectPair(*listener, pair)) return false;
        if (pair.client->writeText(request) != 0) return false;
        const bool arrived = stepUntil(
            [&] {
                pair.client->pump();
                pair.server->pump();
            },
            [&] { return pair.server->countLines() >= 2; });
        if (!arrived) return false;
        char line[512];
        if (pair.server->readLine(line, 512) != 0) return false;
        firstLine = line;
        return true;
    }

    // The transfer made on the accepted end of a connection that sent `request`.
    std::unique_ptr<UploadTransfer> startTransfer(const std::string& request) {
        if (!connectWithRequest(request)) {
            ADD_FAILURE() << "the request did not arrive";
            return nullptr;
        }
        return std::make_unique<UploadTransfer>(std::move(pair.server), firstLine, shares, clock,
                                                uploads);
    }

    // Steps the transfer (with `budget`) and the peer until the transfer reports the end of
    // its connection, then destroys it and reads what the peer got up to the close.
    std::string runToClose(std::unique_ptr<UploadTransfer>& transfer, int budget = -1) {
        std::string received;
        PumpResult result = PumpResult::Idle;
        const bool ended = stepUntil(
            [&] {
                result = transfer->pump(budget);
                pair.client->pump();
                received += drain(*pair.client);
            },
            [&] { return result == PumpResult::Closed || result == PumpResult::Failed; }, 200000);
        EXPECT_TRUE(ended) << "the transfer never ended";
        lastOutcome = transfer->outcome();
        transfer.reset();
        received += readUntilClosed();
        return received;
    }

    // What the peer end receives until the connection is closed.
    std::string readUntilClosed() {
        std::string received;
        PumpResult result = PumpResult::Idle;
        stepUntil(
            [&] {
                result = pair.client->pump();
                received += drain(*pair.client);
            },
            [&] { return result == PumpResult::Closed || result == PumpResult::Failed; });
        received += drain(*pair.client);
        EXPECT_EQ(result, PumpResult::Closed) << "the peer never saw the close";
        return received;
    }

    // The Status cell of the row that shows `transfer`, or "" without one.
    std::string statusOf(const UploadTransfer* transfer) const {
        const int row = uploads.findRowByPointer(UploadTable::pointerOf(transfer));
        return row < 0 ? std::string() : uploads.cellText(row, 2);
    }

    // Gives the transfer a row, as the uploads list does for a named request.
    void showInList(UploadTransfer* transfer) {
        UploadTable(uploads).insertRow(0, transfer->name(), transfer);
    }

    TempDir dir;
    ManualClock clock;
    ShareIndex shares;
    RowTable uploads;
    std::unique_ptr<ListenSocket> listener;
    LoopbackPair pair;
    std::string firstLine;
    UploadTransfer::Outcome lastOutcome = UploadTransfer::Outcome::Running;
};

// The request the node's own downloader writes.
inline std::string peerRequest(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.0\r\nUser-Agent: Skarvion\r\n" + extra + "\r\n";
}

}  // namespace skarvion::test
