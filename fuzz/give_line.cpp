// Give connections as any peer may open them: a GIV line, the line after it, and a downloads
// table whose rows hold fuzzed names and location texts, some waiting for a give connection.
// The match is compared with an independent reading (the key between "GIV " and the first '/'
// after the first ':', the name after it; the first waiting row whose location text after its
// second ':' is the key and whose name is the name), and a matched connection must carry
// exactly the request for that key's index and that name, or nothing when the name may not
// become a file. No file is made by any of it.
//
// Input: texts from the front (per row a name and a location text, then the GIV line's text
// after "GIV " and the line after it), bytes from the end (the number of rows, then a state
// byte per row).

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/row_table.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "overlay/message.h"
#include "transfer/downloads.h"

using namespace skarvion;

namespace {

class QuietNetwork final : public DownloadsNetwork {
public:
    uint16_t listeningPort() const override { return 6346; }
    LocalAddresses localAddresses() const override { return {}; }
    uint32_t ownAddress() const override { return 0; }
    void sendMessage(Message&, int) override { FUZZ_CHECK(false); }
};

class QuietEvents final : public NodeEvents {
public:
    void showStatus() override {}
    void startPing() override {}
    void postPing() override {}
};

int64_t libraryNumber(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value == LLONG_MIN ? -LLONG_MAX : value;
}

std::string withoutLineEnds(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

bool directoryIsEmpty(const std::string& directory) {
    DIR* listing = ::opendir(directory.c_str());
    FUZZ_CHECK(listing != nullptr);
    int entries = 0;
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ++entries;
    }
    ::closedir(listing);
    return entries == 0;
}

struct Row {
    bool waiting = false;
    std::string name;
    std::string location;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    std::vector<Row> rows(provider.ConsumeIntegral<uint8_t>() % 5);
    for (Row& row : rows) {
        row.waiting = (provider.ConsumeIntegral<uint8_t>() & 1) != 0;
        row.name = provider.ConsumeRandomLengthString(450);
        row.location = provider.ConsumeRandomLengthString(450);
    }
    // A first line as the classification hands it over: no line end, at most 511 characters.
    std::string line = "GIV " + withoutLineEnds(provider.ConsumeRandomLengthString(507));
    const std::string after = withoutLineEnds(provider.ConsumeRandomLengthString(4000));

    RowTable downloadsTable;
    RowTable queueTable;
    for (const char* title : {"File", "Size", "Status", "Location"}) {
        downloadsTable.addColumn(title, 0);
    }
    for (const char* title : {"File", "Size", "Location"}) queueTable.addColumn(title, 0);
    // Rows listed top first.
    for (size_t i = rows.size(); i-- > 0;) {
        const int at = downloadsTable.insertRow(0, rows[i].name,
                                                rows[i].waiting ? Downloads::kWaitingForGive : 0);
        downloadsTable.setCell(at, 2, "Requesting");
        downloadsTable.setCell(at, 3, rows[i].location);
    }

    // The independent reading.
    int match = -1;
    std::string key;
    std::string name;
    const std::string text = line.substr(4);
    const size_t colon = text.find(':');
    const size_t slash = colon == std::string::npos ? colon : text.find('/', colon + 1);
    if (slash != std::string::npos) {
        key = text.substr(0, slash);
        name = text.substr(slash + 1);
        for (size_t i = 0; i < rows.size() && match < 0; ++i) {
            const std::string location = rows[i].location.substr(0, 399);
            const size_t first = location.find(':');
            const size_t second =
                first == std::string::npos ? first : location.find(':', first + 1);
            if (second == std::string::npos || location.substr(second + 1) != key) continue;
            if (rows[i].name.substr(0, 399) != name || !rows[i].waiting) continue;
            match = static_cast<int>(i);
        }
    }

    const std::string directory = fuzz::scratchDirectory();
    QuietNetwork network;
    QuietEvents events;
    NetStats stats;
    ManualClock clock;
    Downloads downloads(downloadsTable, queueTable, network, nullptr, stats, events, clock);
    downloads.setDownloadDirectory(directory);

    fuzz::FedConnection fed;
    const std::string sent = line + "\n" + after + "\n";
    FUZZ_CHECK(::send(fed.peer, sent.data(), sent.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(sent.size()));
    for (int round = 0; fed.socket->available() < static_cast<int>(sent.size()); ++round) {
        FUZZ_CHECK(round < 1000);
        fed.socket->pump();
    }
    char first[513];
    FUZZ_CHECK(fed.socket->readLine(first, 512) == 0);
    FUZZ_CHECK(line == first || line.find('\0') != std::string::npos);
    if (line != first) return 0;  // a NUL in the line: the classification's copy ends there
    BufferedSocket& socket = *fed.socket;
    const int result = downloads.acceptGiveConnection(std::move(fed.socket), line);
    FUZZ_CHECK(result == (match >= 0 ? 0 : 1));

    std::string received;
    for (int round = 0; round < 4; ++round) {
        downloads.step();
        char buffer[2048];
        ssize_t n;
        while ((n = ::recv(fed.peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        if (row == match) continue;
        FUZZ_CHECK(downloadsTable.userPointer(row) ==
                   (rows[i].waiting ? Downloads::kWaitingForGive : 0));
        FUZZ_CHECK(downloadsTable.cell(row, 2) == "Requesting");
    }
    if (match < 0) {
        FUZZ_CHECK(received.empty());
        FUZZ_CHECK(downloads.activeCount() == 0 && stats.totalDownloads == 0);
        return 0;
    }

    // The line after the GIV line is gone, all of it.
    FUZZ_CHECK(stats.totalDownloads == 1);
    const std::string path = "/get/" + std::to_string(libraryNumber(key)) + "/" + name;
    const std::string request = "GET " + path + " HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n";
    const std::string fileName = path.substr(path.find_last_of("/\\") + 1);
    bool control = false;
    for (unsigned char c : path) control = control || c < 0x20 || c == 0x7F;
    const bool requested = !fileName.empty() && fileName != "." && fileName != ".." && !control &&
                           request.size() <= DownloadTransfer::kMaxRequest;
    if (requested) {
        FUZZ_CHECK(received == request);
        FUZZ_CHECK(downloads.activeCount() == 1);
        FUZZ_CHECK(socket.available() == 0);
        FUZZ_CHECK(downloadsTable.cell(match, 2) == "Connecting(2)");
        FUZZ_CHECK(downloadsTable.userPointer(match) ==
                   DownloadTransfer::Table::pointerOf(&downloads.transfer(0)));
    } else {
        FUZZ_CHECK(received.empty());
        FUZZ_CHECK(downloads.activeCount() == 0);
        FUZZ_CHECK(downloadsTable.cell(match, 2) == "Error");
        FUZZ_CHECK(downloadsTable.userPointer(match) == 0);
    }
    FUZZ_CHECK(directoryIsEmpty(directory));
    return 0;
}
