// The file name a download is asked to fetch comes from a search result or a give line, that
// is, from any peer. Whatever it holds, the download writes nothing outside its download
// directory: after the run, the scratch area holds the download directory and nothing else,
// and the directory holds at most the one file the name after the last '/' or '\' names. A
// name that is empty, "." or "..", or whose request holds a control byte, is never opened.
//
// Input: the request path after "/get/1/" (a fuzzed name, separators and all).

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/row_table.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "transfer/download_transfer.h"

using namespace skarvion;

namespace {

std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.c_str());
    FUZZ_CHECK(listing != nullptr);
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string requestPath =
        "/get/1/" + std::string(reinterpret_cast<const char*>(data), size);

    // The scratch area holds the download directory only; the directory starts empty.
    const std::string area = fuzz::scratchDirectory();
    const std::string directory = area + "/downloads";
    ::mkdir(directory.c_str(), 0700);
    for (const std::string& name : entriesOf(directory)) {
        FUZZ_CHECK(::unlink((directory + "/" + name).c_str()) == 0);
    }

    // An independent reading of the name.
    const size_t separator = requestPath.find_last_of("/\\");
    const std::string name = requestPath.substr(separator + 1);
    bool control = false;
    for (unsigned char c : requestPath) control = control || c < 0x20 || c == 0x7F;
    const std::string request = "GET " + requestPath + " HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n";
    const bool safeName = !name.empty() && name != "." && name != ".." && !control;
    const bool opened = safeName && request.size() <= DownloadTransfer::kMaxRequest;

    fuzz::FedConnection fed;
    RowTable table;
    for (const char* title : {"File", "Size", "Status", "Location"}) table.addColumn(title, 0);
    ManualClock clock;
    {
        DownloadTransfer transfer(std::move(fed.socket), requestPath, directory, table, clock);
        table.insertRow(0, "x", DownloadTransfer::Table::pointerOf(&transfer));
        FUZZ_CHECK(transfer.localPath() == (safeName ? directory + "/" + name : std::string()));

        const std::string answer = "HTTP 200 OK\r\nContent-length:2\r\n\r\nok";
        FUZZ_CHECK(::send(fed.peer, answer.data(), answer.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(answer.size()));
        std::string received;
        bool ended = false;
        for (int round = 0; !ended; ++round) {
            FUZZ_CHECK(round < 100);
            if (round == 3) ::shutdown(fed.peer, SHUT_WR);
            const PumpResult result = transfer.pump();
            ended = result == PumpResult::Failed || result == PumpResult::Closed;
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fed.peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                received.append(buffer, static_cast<size_t>(n));
            }
        }
        const std::string status = table.cell(0, 2);
        if (opened) {
            FUZZ_CHECK(received == request);
            // A name the file system refuses (too long, say) cannot be written, and says so.
            FUZZ_CHECK(status == "Complete" || status == "Can't Write");
            const std::vector<std::string> entries = entriesOf(directory);
            if (status == "Complete") {
                FUZZ_CHECK(entries == std::vector<std::string>{name});
                FUZZ_CHECK(fuzz::readScratchFile(directory + "/" + name) == "ok");
            } else {
                FUZZ_CHECK(entries.empty());
            }
        } else {
            FUZZ_CHECK(received.empty());
            FUZZ_CHECK(status == "Error");
            FUZZ_CHECK(entriesOf(directory).empty());
        }
    }
    FUZZ_CHECK(entriesOf(area) == std::vector<std::string>{"downloads"});
    return 0;
}
