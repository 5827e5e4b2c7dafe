#pragma once

#include "support/loopback_pair.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/row_table.h"
#include "net/buffered_socket.h"

namespace skarvion::test {

// One TCP connection on 127.0.0.1 made with the bare system calls. The client end becomes the
// BufferedSocket a download owns; the serving end is what the test writes as the other node.
// The test can ask how much the client end has received, so that it knows a piece it sent has
// reached the download before it sends the next: every cut of a response is then really seen.
class ServedConnection {
public:
    ServedConnection();
    ~ServedConnection();
    ServedConnection(const ServedConnection&) = delete;
    ServedConnection& operator=(const ServedConnection&) = delete;

    bool ok() const { return clientFd_ >= 0 && servingFd_ >= 0; }
    // The client end, once; it owns the descriptor from then on.
    std::unique_ptr<BufferedSocket> takeClient();

    // Every byte the client end's TCP has received so far, read or not.
    uint64_t clientReceived() const;
    // Bytes that arrived at the client end and are not yet in its receive ring.
    int clientWaiting() const;

    // Sends all of `bytes` from the serving end.
    bool send(std::string_view bytes);
    uint64_t sent() const { return sent_; }
    // What has arrived at the serving end so far, appended to `into`.
    void receive(std::string& into);
    // An orderly end of what the serving end sends.
    void closeServing();

private:
    int clientFd_ = -1;
    int ownedClient_ = -1;
    int servingFd_ = -1;
    uint64_t sent_ = 0;
};

// Remembers every text set in one column of a table, in order.
class CellLog final : public RowTableView {
public:
    CellLog(RowTable& table, int column) : table_(table), column_(column) { table.bind(this); }
    ~CellLog() override { table_.bind(nullptr); }
    CellLog(const CellLog&) = delete;
    CellLog& operator=(const CellLog&) = delete;

    void columnAdded(int) override {}
    void rowInserted(int) override {}
    void rowRemoved(int) override {}
    void cellChanged(int row, int column) override {
        if (column == column_) texts.push_back(table_.cell(row, column));
    }
    void rowsReset() override {}
    int usableWidth() const override { return 1000; }
    int columnPixelWidth(int) const override { return 0; }
    void setColumnPixelWidth(int, int) override {}

    std::vector<std::string> texts;

private:
    RowTable& table_;
    int column_;
};

// The columns of the downloads table and of the queue, as the downloads pane adds them.
void addDownloadColumns(RowTable& table);
void addQueueColumns(RowTable& table);

}  // namespace skarvion::test
