/*
 * Builds the text an upload sends ahead of or in place of file bytes, and the progress text for
 * its row. The flag standardHttp picks between the peers' own form and standard HTTP/1.0 in both
 * response builders. Figures go through format, while scaledQuotient does the progress arithmetic
 * in 128 bits. Nothing here keeps state, so the functions can be called in any order.
 */
#include "transfer/upload_response.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace skarvion {

namespace {

// Every figure is printed from 64 bits: files of 2 GiB and more, and range starts beyond 32
// bits, show their real values.
std::string format(const char* pattern, auto... values) {
    // A pattern's result must stay under 256 characters: snprintf returns the uncut length, and
    // that length is what gets copied out of the buffer.
    char text[256];
    const int length = std::snprintf(text, sizeof text, pattern, values...);
    return std::string(text, static_cast<size_t>(length < 0 ? 0 : length));
}

std::string bannerPage() {
    std::string page =
        "This isn't a web server, it's a Skarvion server.<BR>What's Skarvion? Click <a href=";
    page += '"';
    page += kProjectPage;
    page += '"';
    page += ">here</a> to find out.\n";
    return page;
}

// Products of two 64-bit values, divided, without overflow; results beyond 64 bits (a range
// start far past a tiny file, say) are held at the largest value.
int64_t scaledQuotient(int64_t value, int64_t factor, int64_t divisor, int64_t roundingAdd) {
    const __int128 wide = (static_cast<__int128>(value) * factor + roundingAdd) / divisor;
    const __int128 largest = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(wide > largest ? largest : wide);
}

}  // namespace

std::string bannerResponse(bool standardHttp) {
    const std::string page = bannerPage();
    if (!standardHttp) return "HTTP 200 OK\r\nContent-Type: text/html\r\n\r\n" + page;
    // The page is appended after formatting, so only the header has to fit format's buffer.
    return format(
               "HTTP/1.0 404 Not Found\r\nServer: Skarvion\r\nContent-Type: text/html\r\n"
               "Content-Length: %zu\r\n\r\n",
               page.size()) +
           page;
}

std::string fileResponseHeader(bool standardHttp, int64_t rangeStart, int64_t size) {
    if (!standardHttp) {
        std::string header =
            "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\n";
        if (rangeStart > 0) {
            return header + format("Content-range: bytes=%" PRId64 "-%" PRId64 "/%" PRId64
                                   "\r\n\r\n",
                                   rangeStart, size - 1, size);
        }
        return header + format("Content-length:%" PRId64 "\r\n\r\n", size);
    }
    if (rangeStart <= 0) {
        return format(
            "HTTP/1.0 200 OK\r\nServer: Skarvion\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: %" PRId64 "\r\n\r\n",
            size);
    }
    // With a size of 1000, a start of 1000 ends here, while 999 goes on to 206 with "999-999/1000"
    // and a length of 1.
    if (rangeStart >= size) {
        return format(
            "HTTP/1.0 416 Requested Range Not Satisfiable\r\nServer: Skarvion\r\n"
            "Content-Range: bytes */%" PRId64 "\r\nContent-Length: 0\r\n\r\n",
            size);
    }
    return format(
        "HTTP/1.0 206 Partial Content\r\nServer: Skarvion\r\nContent-Type: "
        "application/octet-stream\r\nContent-Range: bytes %" PRId64 "-%" PRId64 "/%" PRId64
        "\r\nContent-Length: %" PRId64 "\r\n\r\n",
        rangeStart, size - 1, size, size - rangeStart);
}

std::string uploadProgressText(int64_t position, int64_t rangeStart, int64_t size,
                               uint32_t elapsedMs) {
    // An empty file must not reach the division; readTransferLook takes 666 as an unknown share.
    const int64_t percent = size == 0 ? 666 : scaledQuotient(position, 100, size, 0);
    // Adding half the divisor rounds to the nearest byte per second: 4096 bytes in 1500 ms give
    // 4096750 / 1500 = 2731, shown as "2.7k/s".
    const int64_t rate =
        elapsedMs == 0 ? 0 : scaledQuotient(position - rangeStart, 1000, elapsedMs, elapsedMs / 2);
    return format("%" PRId64 "%% (%" PRId64 ".%" PRId64 "k/s)", percent, rate / 1000,
                  (rate % 1000) / 100);
}

}  // namespace skarvion
