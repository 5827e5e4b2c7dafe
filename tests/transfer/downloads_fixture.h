#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/message.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "transfer/downloads.h"
#include "transfer/served_connection.h"

namespace skarvion::test {

// The network as the download manager sees it, set by the test; what it sends is kept.
class FakeDownloadsNetwork final : public DownloadsNetwork {
public:
    uint16_t listeningPort() const override { return port; }
    LocalAddresses localAddresses() const override { return local; }
    uint32_t ownAddress() const override { return own; }
    void sendMessage(Message& message, int ttl) override {
        sent.push_back(message);
        ttls.push_back(ttl);
    }

    uint16_t port = 0;
    LocalAddresses local;
    uint32_t own = 0;
    std::vector<Message> sent;
    std::vector<int> ttls;
};

class CountingEvents final : public NodeEvents {
public:
    void showStatus() override { ++statusShown; }
    void startPing() override {}
    void postPing() override {}
    int statusShown = 0;
};

// A node that holds files, as far as downloads see one: it listens on loopback, takes every
// connection and keeps what each one asked for. The test answers through `connections`.
class Holder {
public:
    static constexpr const char* kClientHex = "0123456789ABCDEF0123456789ABCDEF";

    Holder() : port_(freeLoopbackPort()), listener_(port_) {}

    // The location text of the file with this index here.
    std::string location(int index) const {
        return "127.0.0.1:" + std::to_string(port_) + ":" + std::to_string(index) + ":" +
               kClientHex;
    }
    void pump() {
        while (auto socket = listener_.accept()) {
            connections.push_back(std::move(socket));
            requests.emplace_back();
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            if (!connections[i]) continue;
            const PumpResult result = connections[i]->pump();
            std::string bytes(static_cast<size_t>(connections[i]->available()), '\0');
            connections[i]->readBytes(bytes.data(), static_cast<int>(bytes.size()));
            requests[i] += bytes;
            // Gone, or all sent after closeWhenSent: the connection is closed for real.
            if (result == PumpResult::Closed || result == PumpResult::Failed) {
                connections[i].reset();
            }
        }
    }
    // The connection whose request line asks for the path (it may be closed by now); -1 when
    // none has asked yet.
    int connectionAsking(const std::string& path) const {
        for (size_t i = 0; i < requests.size(); ++i) {
            if (requests[i].rfind("GET " + path + " HTTP/1.0\r\n", 0) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    uint16_t port() const { return port_; }

    std::vector<std::unique_ptr<BufferedSocket>> connections;
    std::vector<std::string> requests;

private:
    uint16_t port_;
    ListenSocket listener_;
};

// A download manager over its two tables, with a fake network, a download directory and a
// holder to dial.
struct DownloadsFixture {
    DownloadsFixture() {
        addDownloadColumns(downloadsTable);
        addQueueColumns(queueTable);
        downloads.setDownloadDirectory(directory.path());
    }

    void tick() {
        downloads.step();
        holder.pump();
    }
    bool tickUntil(const std::function<bool()>& done) {
        return stepUntil([&] { tick(); }, done);
    }
    std::vector<std::string> column(const RowTable& table, int column) const {
        std::vector<std::string> texts;
        for (int row = 0; row < table.rowCount(); ++row) texts.push_back(table.cell(row, column));
        return texts;
    }
    int rowNamed(const std::string& name) const {
        for (int row = 0; row < downloadsTable.rowCount(); ++row) {
            if (downloadsTable.cell(row, 0) == name) return row;
        }
        return -1;
    }

    TempDir directory;
    RowTable downloadsTable;
    RowTable queueTable;
    FakeDownloadsNetwork network;
    NetStats stats;
    CountingEvents events;
    ManualClock clock;
    Holder holder;
    Downloads downloads{downloadsTable, queueTable, network, nullptr, stats, events, clock};
};

}  // namespace skarvion::test
