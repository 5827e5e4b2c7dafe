// The answer a download reads, as any serving node may send it: status line, header lines and
// body, cut into writes of many sizes and fed through a connected socket pair into a download
// that may have a partial file to resume. The outcome (the request written, the last status,
// the size text, and the file left behind) is compared with an independent reading of the
// whole answer at once: however the answer is cut, the download must make the same of it, it
// must never write bytes at a place other than where they belong, and it must leave a partial
// file alone whenever it does not use it.
//
// Lines: a CR or LF ends a line, together with a different one right after it. A line longer
// than 511 characters is judged by its first 512 and the rest is passed over; a line that has
// not ended is judged only once 8192 bytes of it are waiting (the receive ring is full).
//
// Input: the answer, then (taken from the end) a byte for the cutting, a byte for the ring
// offset and a byte for the partial file (0: none, else its length plus one).

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/clock.h"
#include "core/row_table.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "transfer/download_transfer.h"

using namespace skarvion;

namespace {

constexpr size_t kPiece = 512;
constexpr size_t kRing = 8192;
constexpr const char* kName = "f.bin";

bool isEnd(char c) {
    return c == '\r' || c == '\n';
}

int64_t libraryNumber(std::string_view text) {
    const std::string copy(text);  // strtoll stops at a NUL, as every reader of digits must
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    return value == LLONG_MIN ? -LLONG_MAX : value;
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

std::string_view afterBlanks(std::string_view text) {
    size_t at = text.find_first_not_of(" \t");
    return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// One line of the answer as the download judges it.
struct Line {
    std::string text;  // at most kPiece characters
    size_t next = 0;   // where the following line begins
};

// The line at `at`, or none when the download cannot take one there yet.
std::optional<Line> lineAt(const std::string& answer, size_t at) {
    size_t end = at;
    while (end < answer.size() && !isEnd(answer[end])) ++end;
    Line line;
    line.text = answer.substr(at, std::min(end - at, kPiece));
    if (end == answer.size()) {
        // Unended: taken in pieces only once the ring is full of it; what is left of it when
        // the answer ends is never read.
        if (end - at < kRing) return std::nullopt;
        line.next = answer.size();
        return line;
    }
    line.next = end + 1;
    if (line.next < answer.size() && isEnd(answer[line.next]) && answer[line.next] != answer[end]) {
        ++line.next;
    }
    return line;
}

struct Expected {
    std::string status;
    std::string size;
    std::optional<std::string> file;
};

Expected readWhole(const std::string& answer, const std::optional<std::string>& partial) {
    Expected out{"Error", "(queued)", partial};
    std::optional<Line> status = lineAt(answer, 0);
    if (!status) return out;  // closed before the status line
    if (status->text.find("200") == std::string::npos) {
        out.status = "Requesting";
        return out;
    }
    int64_t end = 0;
    int64_t start = 0;
    bool announced = false;
    bool html = false;
    size_t at = status->next;
    for (;;) {
        std::optional<Line> line = lineAt(answer, at);
        if (!line) return out;  // the headers never ended
        at = line->next;
        const std::string_view text = line->text;
        if (text.empty()) break;
        if (startsWithFolded(text, "Content-length:")) {
            end = libraryNumber(afterBlanks(text.substr(15)));
            start = 0;
            announced = true;
        } else if (startsWithFolded(text, "Content-range: bytes=")) {
            const std::string_view rest = afterBlanks(text.substr(21));
            start = libraryNumber(rest);
            // The '-' after the first number (its own sign, if it had one, is not it).
            size_t digits = rest.find_first_not_of(" \t\n\v\f\r");
            if (digits != std::string_view::npos && (rest[digits] == '-' || rest[digits] == '+')) {
                ++digits;
            }
            if (digits != std::string_view::npos) {
                digits = rest.find_first_not_of("0123456789", digits);
            }
            const size_t dash =
                digits == std::string_view::npos ? std::string_view::npos : rest.find('-', digits);
            if (dash == std::string_view::npos) {
                end = 0;
            } else {
                const int64_t last = libraryNumber(rest.substr(dash + 1));
                end = last == LLONG_MAX ? LLONG_MAX : last + 1;
            }
            announced = true;
        } else if (startsWithFolded(text, "Content-Type:")) {
            html = startsWithFolded(afterBlanks(text.substr(13)), "text/html");
        }
    }
    if (html && !announced) return out;  // the banner
    std::string file;
    if (start != 0) {
        if (!partial || partial->empty() || start != static_cast<int64_t>(partial->size())) {
            out.status = "Error Resp";
            return out;
        }
        file = *partial;
    }
    const std::string body = answer.substr(at);
    size_t take = body.size();
    if (end > 0) {
        const int64_t room = end - static_cast<int64_t>(file.size());
        take = room <= 0 ? 0 : std::min<size_t>(take, static_cast<size_t>(room));
    }
    file += body.substr(0, take);
    out.file = file;
    const bool reached = end > 0 && static_cast<int64_t>(file.size()) >= end;
    // The size text of the headers' end, replaced by the file's size when body bytes make the
    // download complete.
    out.size = end > 0 ? std::to_string(end) : "?";
    if (reached && !body.empty()) out.size = std::to_string(file.size());
    out.status = end > 0 && !reached ? "Error" : "Complete";
    return out;
}

std::optional<std::string> readFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return fuzz::readScratchFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    fuzz::Chunks chunks(provider.ConsumeIntegral<uint8_t>());
    const size_t ringOffset = 32u * provider.ConsumeIntegral<uint8_t>();
    const uint8_t partialChoice = provider.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> stream = provider.ConsumeRemainingBytes<uint8_t>();
    const std::string answer(stream.begin(), stream.end());

    const std::string directory = fuzz::scratchDirectory();
    const std::string path = directory + "/" + kName;
    ::unlink(path.c_str());
    std::optional<std::string> partial;
    if (partialChoice != 0) {
        partial = std::string(partialChoice - 1u, 'p');
        fuzz::writeScratchFile(kName, *partial);
    }

    fuzz::FedConnection fed;
    fed.advanceRing(ringOffset, 'r');
    RowTable table;
    for (const char* title : {"File", "Size", "Status", "Location"}) table.addColumn(title, 0);
    ManualClock clock;
    DownloadTransfer transfer(std::move(fed.socket), std::string("/get/1/") + kName, directory,
                              table, clock);
    table.insertRow(0, kName, DownloadTransfer::Table::pointerOf(&transfer));
    table.setCell(0, 1, "(queued)");

    std::string request;
    size_t written = 0;
    bool ended = false;
    bool shut = false;
    for (uint32_t round = 0; !ended; ++round) {
        FUZZ_CHECK(round < 2'000'000);
        // Not before the request has left (in the second pump), so that it is always seen.
        if (!fed.sendNextPiece(stream, written, chunks) && written == stream.size() && !shut &&
            round >= 2) {
            ::shutdown(fed.peer, SHUT_WR);
            shut = true;
        }
        const PumpResult result = transfer.pump();
        ended = result == PumpResult::Failed || result == PumpResult::Closed;
        char buffer[2048];
        ssize_t n;
        while ((n = ::recv(fed.peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            request.append(buffer, static_cast<size_t>(n));
        }
        clock.advance(7);
    }

    std::string wantRequest =
        std::string("GET /get/1/") + kName + " HTTP/1.0\r\nUser-Agent: Skarvion\r\n";
    if (partial && !partial->empty()) {
        wantRequest += "Range: bytes=" + std::to_string(partial->size()) + "-\r\n";
    }
    wantRequest += "\r\n";
    FUZZ_CHECK(request == wantRequest);

    const Expected want = readWhole(answer, partial);
    FUZZ_CHECK(table.cell(0, 2) == want.status);
    FUZZ_CHECK(table.cell(0, 1) == want.size);
    FUZZ_CHECK(readFile(path) == want.file);
    return 0;
}
