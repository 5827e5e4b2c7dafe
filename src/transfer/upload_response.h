#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skarvion {

// The project's own page, which the page sent for requests that are not served points to.
inline constexpr std::string_view kProjectPage = "https://skarvion.org/";

// Everything sent, before the close, for a request that is not served. The node's peers get
// a page under the same "HTTP 200 OK" as a served file (their downloader tells the two apart
// by what follows); a web client (standardHttp) gets the same page as "HTTP/1.0 404 Not Found".
std::string bannerResponse(bool standardHttp);

// The header block in front of a file's bytes from `rangeStart` on. The peers' form has a
// Content-range line for a start above 0 and a Content-length line otherwise; the standard
// form is 200 with the length, 206 with the range and the length of the rest, or 416 for a
// start at or past the end.
std::string fileResponseHeader(bool standardHttp, int64_t rangeStart, int64_t size);

// The progress text of an upload: the share of the file reached (666 for an empty file) and
// the rate since the header was queued, "%d%% (%d.%dk/s)"; `elapsedMs` 0 shows a rate of 0.0.
std::string uploadProgressText(int64_t position, int64_t rangeStart, int64_t size,
                               uint32_t elapsedMs);

}  // namespace skarvion
