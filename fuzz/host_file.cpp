// The host file as anybody may have left it, read the way the catcher fills its rows at
// start-up: pieces of at most 511 characters up to and including a line feed, cut at a NUL,
// without their line feed, pieces under two characters skipped, and the built-in endpoint
// added when fewer than four rows came in and it was not among them. The rows are compared
// with that plain reading; the file the catcher then writes must read back as the same rows;
// and hosts offered by PingReplies must be added at the top only when new and reachable.
//
// Input: the last byte says how many offers follow it from the end (six bytes each: address,
// port); everything before is the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/ascii.h"
#include "core/row_table.h"
#include "fuzz_support.h"
#include "net/socket_api.h"
#include "overlay/host_catcher.h"

using namespace skarvion;

namespace {

std::vector<std::string> plainReading(std::string_view content) {
    std::vector<std::string> rows;
    bool endpointPending = true;
    size_t at = 0;
    while (at < content.size()) {
        size_t length = std::min(content.size() - at, HostCatcher::kMaxLine);
        const size_t newline = content.substr(at, length).find('\n');
        if (newline != std::string_view::npos) length = newline + 1;
        std::string_view piece = content.substr(at, length);
        at += length;
        piece = piece.substr(0, piece.find('\0'));
        if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
        if (piece.size() < 2) continue;
        if (equalsIgnoringCase(piece, HostCatcher::kDefaultEndpoint)) endpointPending = false;
        rows.emplace_back(piece);
    }
    if (rows.size() < 4 && endpointPending) rows.emplace_back(HostCatcher::kDefaultEndpoint);
    return rows;
}

std::vector<std::string> rowsOf(const RowTable& table) {
    std::vector<std::string> rows;
    for (int row = 0; row < table.rowCount(); ++row) rows.push_back(table.cell(row, 0));
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    struct Offer {
        uint32_t address;
        uint16_t port;
    };
    std::vector<Offer> offers(provider.ConsumeIntegral<uint8_t>() % 4);
    for (Offer& offer : offers) {
        offer.address = provider.ConsumeIntegral<uint32_t>();
        offer.port = provider.ConsumeIntegral<uint16_t>();
    }
    const std::string content = provider.ConsumeRemainingBytesAsString();
    const std::string path = fuzz::writeScratchFile("skarvion.net", content);

    RowTable catcherTable;
    RowTable connections;
    HostCatcher catcher(catcherTable, connections, path);
    catcher.loadHostFile();
    const std::vector<std::string> loaded = rowsOf(catcherTable);
    FUZZ_CHECK(loaded == plainReading(content));
    FUZZ_CHECK(catcher.hostCount() == static_cast<int>(loaded.size()));

    catcher.saveHostFile();
    {
        RowTable again;
        RowTable noConnections;
        HostCatcher reread(again, noConnections, path);
        reread.loadHostFile();
        FUZZ_CHECK(rowsOf(again) == loaded);
    }

    // A PingReply's host joins at the top unless the filter refuses it or it is known.
    const LocalAddresses local;  // no links, nothing forced: private ranges are refused
    for (const Offer& offer : offers) {
        const std::string text =
            net::formatDottedAddress(offer.address) + ":" + std::to_string(offer.port);
        std::vector<std::string> rows = rowsOf(catcherTable);
        const bool known = std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
            return equalsIgnoringCase(std::string_view(row).substr(0, 255), text);
        });
        const bool added = isReachableAddress(text, local) == 1 && !known;
        catcher.offerHost(offer.address, offer.port, local);
        if (added) rows.insert(rows.begin(), text);
        FUZZ_CHECK(rowsOf(catcherTable) == rows);
    }
    return 0;
}
