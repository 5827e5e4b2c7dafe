// The serving side of a file transfer, fed the request bytes any peer or web client may send.
// Every input is checked twice against a plain reading of the same bytes written here:
//   - the pieces: the request line's path (the backward search for "HTTP"), percent decoding,
//     the "/get/" index and name, the name-fits-path rule, Range and Host lines;
//   - the whole exchange over a real connected socket pair: the request taken as
//     classification takes it (first line into a 512-byte buffer), header lines read as the
//     transfer must read them (pieces of lines too long for the buffer ignored whole), and then
//     every byte the requester receives up to the close must be the response the reading
//     predicts: the page in either form, or the header in either form and the file's bytes
//     from the start the last Range line asked for.
//
// Input: the last byte chooses the send budget of each step, the one before it how full the
// send ring is when the transfer starts, the one before that where in the receive ring the
// request begins, and the fourth from the end how far the clock moves per step; the rest is
// the request as it arrives (at most one ring's worth).

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/clock.h"
#include "core/object_table.h"
#include "core/row_table.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "line_model.h"
#include "net/buffered_socket.h"
#include "share/share_index.h"
#include "transfer/upload_request.h"
#include "transfer/upload_transfer.h"

using namespace skarvion;

namespace {

using fuzz::kLineBuffer;
constexpr size_t kMaxName = 259;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

bool beginsIgnoringCase(std::string_view text, std::string_view prefix) {
    return lower(text.substr(0, prefix.size())) == lower(prefix);
}

// --- The plain reading of the request's pieces ---

std::string pathOf(std::string_view line) {
    if (!beginsIgnoringCase(line, "GET ")) return {};
    const std::string rest(line.substr(4));
    const size_t at = lower(rest).rfind("http");
    if (at == std::string::npos || at == 0) return {};
    return rest.substr(0, at - 1);
}

int hexWorth(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (c >= 'A' && c <= 'F') return 10 + (c - 'A');
    return c - '0';
}

std::string decoded(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int value = 16 * hexWorth(static_cast<unsigned char>(text[i + 1])) +
                              hexWorth(static_cast<unsigned char>(text[i + 2]));
            out.push_back(static_cast<char>(((value % 256) + 256) % 256));
            i += 3;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out.substr(0, out.find('\0'));
}

struct Asked {
    bool getPath = false;
    bool digits = false;
    int32_t index = -1;
    std::string fullName;
};

Asked askedFor(std::string_view line) {
    Asked asked;
    const std::string path = decoded(pathOf(line));
    if (!beginsIgnoringCase(path, "/get/")) return asked;
    asked.getPath = true;
    const size_t first = 5;
    size_t end = path.find_first_not_of("0123456789", first);
    if (end == std::string::npos) end = path.size();
    asked.digits = end > first;
    if (asked.digits) {
        uint64_t value = 0;
        const auto [stop, error] = std::from_chars(path.data() + first, path.data() + end, value);
        FUZZ_CHECK(stop == path.data() + end || error == std::errc::result_out_of_range);
        if (error == std::errc() && value <= static_cast<uint64_t>(INT32_MAX)) {
            asked.index = static_cast<int32_t>(value);
        }
    }
    if (end < path.size() && path[end] == '/') ++end;
    asked.fullName = path.substr(end);
    return asked;
}

bool fits(std::string path, std::string_view name) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.size() <= name.size()) return false;
    const std::string tail = path.substr(path.size() - name.size());
    return lower(tail) == lower(name) && path[path.size() - name.size() - 1] == '/';
}

std::optional<int64_t> rangeOf(std::string_view line) {
    if (line.size() < 13 || lower(line.substr(0, 13)) != "range: bytes=") return std::nullopt;
    const size_t first = line.find_first_of("0123456789", 13);
    if (first == std::string_view::npos) return 0;
    size_t end = line.find_first_not_of("0123456789", first);
    if (end == std::string_view::npos) end = line.size();
    if (line.substr(end) != "-") return 0;
    int64_t start = 0;
    const auto [stop, error] = std::from_chars(line.data() + first, line.data() + end, start);
    return error == std::errc() && stop == line.data() + end ? start : 0;
}

bool hostLine(std::string_view line) {
    return line.size() >= 5 && lower(line.substr(0, 5)) == "host:";
}

// --- Lines as the connection hands them out ---

using fuzz::isLineEnd;

// One line into a buffer of kLineBuffer bytes: complete (true, the text up to a NUL), or a
// piece of kLineBuffer bytes without a line end (false).
bool takeLine(std::deque<uint8_t>& waiting, std::string& text) {
    text.clear();
    const size_t n = std::min(kLineBuffer, waiting.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = waiting.front();
        waiting.pop_front();
        if (isLineEnd(byte)) {
            if (!waiting.empty() && isLineEnd(waiting.front()) && waiting.front() != byte) {
                waiting.pop_front();
            }
            text = text.substr(0, text.find('\0'));
            return true;
        }
        text.push_back(static_cast<char>(byte));
    }
    return false;
}

// --- The shared files and the responses ---

struct Shared {
    std::string content;
    std::vector<std::string> stored;  // index -> stored path
    std::vector<int> kind;            // 0 the file, 1 an empty file, 2 missing
};

const Shared& sharedFiles() {
    // Written once per fuzzing process: the files every run serves from.
    static const Shared* const shared = [] {
        auto* s = new Shared;
        for (int i = 0; i < 1500; ++i) s->content.push_back(static_cast<char>((i * 37 + 11) & 255));
        const std::string file = fuzz::writeScratchFile("Song One.mp3", s->content);
        // A '\' is part of a name: the second file is "a\Song One.mp3" in the same directory,
        // and a request may name it with '/' in the place of its '\'.
        const std::string named = fuzz::writeScratchFile("a\\Song One.mp3", s->content);
        const std::string empty = fuzz::writeScratchFile("empty.mp3", "");
        const std::string directory = fuzz::scratchDirectory();
        s->stored = {file, named, empty, directory + "/gone.mp3"};
        s->kind = {0, 0, 1, 2};
        return s;
    }();
    return *shared;
}

std::string format(const char* pattern, long long a, long long b = 0, long long c = 0,
                   long long d = 0) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return std::string(text, static_cast<size_t>(n));
}

const std::string kPage =
    "This isn't a web server, it's a Skarvion server.<BR>What's Skarvion? Click <a "
    "href=\"https://skarvion.org/\">here</a> to find out.\n";

std::string expectedPage(bool standard) {
    if (!standard) return "HTTP 200 OK\r\nContent-Type: text/html\r\n\r\n" + kPage;
    return "HTTP/1.0 404 Not Found\r\nServer: Skarvion\r\nContent-Type: text/html\r\n"
           "Content-Length: " +
           std::to_string(kPage.size()) + "\r\n\r\n" + kPage;
}

std::string expectedFile(bool standard, int64_t start, const std::string& content) {
    const auto size = static_cast<long long>(content.size());
    const std::string rest = start < size ? content.substr(static_cast<size_t>(start)) : "";
    if (!standard) {
        std::string head = "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\n";
        if (start > 0) {
            head += format("Content-range: bytes=%lld-%lld/%lld\r\n\r\n", start, size - 1, size);
        } else {
            head += format("Content-length:%lld\r\n\r\n", size);
        }
        return head + rest;
    }
    const std::string kind = "Server: Skarvion\r\nContent-Type: application/octet-stream\r\n";
    if (start == 0) {
        return "HTTP/1.0 200 OK\r\n" + kind + format("Content-Length: %lld\r\n\r\n", size) +
               content;
    }
    if (start >= size) {
        return "HTTP/1.0 416 Requested Range Not Satisfiable\r\nServer: Skarvion\r\n" +
               format("Content-Range: bytes */%lld\r\nContent-Length: 0\r\n\r\n", size);
    }
    return "HTTP/1.0 206 Partial Content\r\n" + kind +
           format("Content-Range: bytes %lld-%lld/%lld\r\nContent-Length: %lld\r\n\r\n", start,
                  size - 1, size, size - start) +
           rest;
}

bool isProgressText(const std::string& text) {
    long long percent = 0;
    long long whole = 0;
    int tenth = 0;
    char tail = 0;
    return std::sscanf(text.c_str(), "%lld%% (%lld.%1dk/s%c", &percent, &whole, &tenth, &tail) ==
               4 &&
           tail == ')' && text.back() == ')';
}

void receiveAll(int fd, std::string& into) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        into.append(buffer, static_cast<size_t>(n));
    }
}

void checkPieces(std::string_view text) {
    const std::string decodedText = percentDecode(text);
    FUZZ_CHECK(decodedText.size() <= text.size());
    FUZZ_CHECK(decodedText == decoded(text));
    FUZZ_CHECK(requestPathOf(text) == pathOf(text));

    const UploadRequest request = parseUploadRequest(text);
    const Asked asked = askedFor(text);
    FUZZ_CHECK(request.hasGetPath == asked.getPath);
    FUZZ_CHECK(request.hasIndexDigits == asked.digits);
    FUZZ_CHECK(request.index == asked.index);
    FUZZ_CHECK(request.requestedName == asked.fullName);
    FUZZ_CHECK(request.name == asked.fullName.substr(0, kMaxName));

    FUZZ_CHECK(rangeStartOf(text) == rangeOf(text));
    FUZZ_CHECK(isHostLine(text) == hostLine(text));
    // The text as a stored path against the tail of itself and a name of its own.
    const size_t cut = text.size() / 2;
    FUZZ_CHECK(pathFitsName(text, text.substr(cut)) == fits(std::string(text), text.substr(cut)));
    FUZZ_CHECK(pathFitsName("/music/" + std::string(text), lower(text)) ==
               fits("/music/" + std::string(text), lower(text)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    static constexpr int kBudgets[] = {-1, -1, 16, 64, 256, 1000, 4096, 8192};
    const int budget = kBudgets[provider.ConsumeIntegral<uint8_t>() & 7];
    const int queuedBefore = 32 * provider.ConsumeIntegral<uint8_t>();
    const size_t ringOffset = 32u * provider.ConsumeIntegral<uint8_t>();
    const uint32_t msPerStep = 10u * provider.ConsumeIntegral<uint8_t>();
    std::vector<uint8_t> stream = provider.ConsumeRemainingBytes<uint8_t>();
    if (stream.size() > static_cast<size_t>(BufferedSocket::kRingSize)) {
        stream.resize(BufferedSocket::kRingSize);
    }

    const std::string_view whole(reinterpret_cast<const char*>(stream.data()), stream.size());
    checkPieces(whole);
    checkPieces(whole.substr(0, whole.find_first_of("\r\n")));

    // Classification: two complete lines, the first one fitting its buffer.
    std::deque<uint8_t> waiting(stream.begin(), stream.end());
    if (fuzz::countLineEnds(waiting) < 2) return 0;
    std::string firstLine;
    if (!takeLine(waiting, firstLine)) return 0;

    fuzz::FedConnection fed;
    fed.advanceRing(ringOffset, 'r');
    FUZZ_CHECK(::send(fed.peer, stream.data(), stream.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(stream.size()));
    for (int round = 0; fed.socket->available() < static_cast<int>(stream.size()); ++round) {
        FUZZ_CHECK(round < 100);
        FUZZ_CHECK(fed.socket->pump() != PumpResult::Closed);
    }
    char line[kLineBuffer];
    FUZZ_CHECK(fed.socket->readLine(line, static_cast<int>(kLineBuffer)) == 0);
    FUZZ_CHECK(std::string(line) == firstLine);
    const std::string filler(static_cast<size_t>(queuedBefore), 'q');
    FUZZ_CHECK(fed.socket->writeBytes(filler.data(), queuedBefore) == 0);

    // What the transfer must make of the request.
    const Shared& shared = sharedFiles();
    const Asked asked = askedFor(firstLine);
    bool served = false;
    std::string content;
    if (asked.getPath && asked.digits && asked.index >= 0 &&
        asked.index < static_cast<int32_t>(shared.stored.size()) &&
        fits(shared.stored[static_cast<size_t>(asked.index)], asked.fullName)) {
        const int kind = shared.kind[static_cast<size_t>(asked.index)];
        served = kind != 2;
        if (kind == 0) content = shared.content;
    }
    bool ended = false;
    bool standard = false;
    bool inLongLine = false;
    int64_t start = 0;
    std::string text;
    while (!ended && fuzz::countLineEnds(waiting) > 0) {
        if (!takeLine(waiting, text)) {
            inLongLine = true;
            continue;
        }
        if (inLongLine) {
            inLongLine = false;
            continue;
        }
        if (text.empty()) {
            ended = true;
        } else if (const std::optional<int64_t> range = rangeOf(text)) {
            start = *range;
        } else if (hostLine(text)) {
            standard = true;
        }
    }

    ManualClock clock;
    ShareIndex shares(std::string(), std::string(), clock);
    for (const std::string& path : shared.stored) shares.addFile(path, 0);
    RowTable rows;
    rows.addColumn("File", 40000);
    rows.addColumn("Host", 30000);
    rows.addColumn("Status", 30000);
    auto transfer =
        std::make_unique<UploadTransfer>(std::move(fed.socket), firstLine, shares, clock, rows);
    FUZZ_CHECK(transfer->name() == (asked.getPath ? asked.fullName.substr(0, kMaxName) : ""));
    FUZZ_CHECK(transfer->isBannerMode() == !served);
    ObjectTable<UploadTransfer, UploadColumn>(rows).insertRow(0, transfer->name(), transfer.get());

    std::string received;
    PumpResult result = PumpResult::Idle;
    const int rounds = ended ? 100000 : 4;
    for (int round = 0; round < rounds; ++round) {
        result = transfer->pump(budget);
        receiveAll(fed.peer, received);
        if (result == PumpResult::Closed || result == PumpResult::Failed) break;
        clock.advance(msPerStep);
    }
    if (!ended) {
        // A request that has not ended is answered with nothing yet.
        FUZZ_CHECK(result != PumpResult::Closed && result != PumpResult::Failed);
        FUZZ_CHECK(transfer->outcome() == UploadTransfer::Outcome::Running);
        FUZZ_CHECK(received.size() <= filler.size());
        return 0;
    }
    FUZZ_CHECK(result == PumpResult::Closed);
    FUZZ_CHECK(transfer->answersStandardHttp() == standard);
    const std::string status = rows.cellText(0, 2);
    if (served) {
        FUZZ_CHECK(transfer->outcome() == UploadTransfer::Outcome::Complete);
        FUZZ_CHECK(status == "Complete" || isProgressText(status));
    } else {
        FUZZ_CHECK(transfer->outcome() == UploadTransfer::Outcome::Error);
        FUZZ_CHECK(status == "Error");
    }
    transfer.reset();
    for (int round = 0;; ++round) {
        FUZZ_CHECK(round < 100000);
        char buffer[16384];
        const ssize_t n = ::recv(fed.peer, buffer, sizeof buffer, 0);
        if (n == 0) break;
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
        FUZZ_CHECK(n > 0 || errno == EAGAIN || errno == EWOULDBLOCK);
    }
    const std::string response =
        served ? expectedFile(standard, start, content) : expectedPage(standard);
    FUZZ_CHECK(received == filler + response);
    return 0;
}
