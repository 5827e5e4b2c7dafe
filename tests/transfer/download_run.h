#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/row_table.h"
#include "support/temp_dir.h"
#include "transfer/download_transfer.h"
#include "transfer/served_connection.h"

namespace skarvion::test {

// One download against a serving side the test writes, over a real loopback connection: the
// transfer, its row in a downloads table, the log of the row's status texts and the manual
// clock that the progress texts read.
class DownloadRun {
public:
    static constexpr const char* kQueuedSize = "(queued)";

    DownloadRun() { addDownloadColumns(table); }

    // Writes a partial file of that content first, when given.
    void writePartial(const std::string& name, const std::string& content) {
        directory.write(name, content);
    }
    // The transfer on the served connection, and its row as the download manager makes it.
    void start(std::string_view requestPath = "/get/7/song.bin",
               std::optional<std::string> downloadDirectory = std::nullopt) {
        start(served.takeClient(), requestPath, downloadDirectory);
    }
    void start(std::unique_ptr<BufferedSocket> connection, std::string_view requestPath,
               std::optional<std::string> downloadDirectory = std::nullopt) {
        transfer = std::make_unique<DownloadTransfer>(std::move(connection), requestPath,
                                                      downloadDirectory.value_or(directory.path()),
                                                      table, clock);
        int row = table.insertRow(0, remoteFileName(requestPath),
                                  DownloadTransfer::Table::pointerOf(transfer.get()));
        table.setCell(row, 1, kQueuedSize);
        table.setCell(row, 2, download_status::kConnecting);
    }

    // One pump, unless the transfer has ended already.
    void pumpOnce();
    // Pumps until the request has arrived at the serving end (or the transfer ended).
    bool readRequest();
    // Sends a piece and pumps until the transfer's connection has taken all of it into its
    // ring, so that the transfer has seen exactly what was sent so far.
    bool deliver(std::string_view piece);
    // Ends the serving side's sending and pumps until the transfer ends.
    bool finish();
    // The whole exchange: request, the response in one piece, the end.
    bool serve(std::string_view response) { return readRequest() && deliver(response) && finish(); }

    std::string status() const { return table.cell(0, 2); }
    std::string size() const { return table.cell(0, 1); }
    // The row's status texts, each once where the same text was shown again at once.
    std::vector<std::string> shownStatuses() const;
    std::optional<std::string> file(const std::string& name = "song.bin") const;

    TempDir directory;
    RowTable table;
    CellLog statuses{table, 2};
    ManualClock clock;
    ServedConnection served;
    std::unique_ptr<DownloadTransfer> transfer;
    std::string request;
    PumpResult result = PumpResult::Idle;
    bool ended = false;
};

}  // namespace skarvion::test
