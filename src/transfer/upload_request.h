#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skarvion {

// What the first line of a file request asks for: "GET /get/<index>/<name> HTTP/1.0", as the
// downloading side writes it, and whatever else a peer or an ordinary web client may send.
struct UploadRequest {
    // The most characters of the requested name that are kept and shown.
    static constexpr size_t kMaxName = 259;

    // The decoded path began with "/get/".
    bool hasGetPath = false;
    // Digits followed "/get/".
    bool hasIndexDigits = false;
    // The file index the digits name; -1 (no file) when there were none or when they name a
    // number too large for 32 bits, so that a long run of digits never wraps round to a file.
    int32_t index = -1;
    // Everything after the index and its '/', in full: the whole of it must fit the file.
    std::string requestedName;
    // Its first 259 characters: what the uploads list shows.
    std::string name;
};

// The request line's path, before decoding: the text after "GET " up to the blank before the
// last "HTTP" (searched for backwards, in any letter case). Empty when the line does not begin
// with "GET " in some letter case, or when "HTTP" is missing or right at the path's start.
std::string_view requestPathOf(std::string_view requestLine);

// Each '%' and the two characters after it become one byte, every other character is copied.
// The two characters are not checked for being hexadecimal digits: each is upper-cased and
// counts as its code minus 55 for 'A' to 'F' and minus 48 otherwise, and the byte is 16 times
// the first plus the second, kept to 8 bits. A '%' with fewer than two characters after it is
// copied as it stands, with what follows it. The result ends at its first NUL, so that "%00"
// ends the decoded text there.
std::string percentDecode(std::string_view text);

UploadRequest parseUploadRequest(std::string_view requestLine);

// Whether `path` (a shared file's path, '\' read as '/') ends in `name` ignoring ASCII case,
// with a '/' just before it: the name may be the file's own name or a trailing part of its
// path.
bool pathFitsName(std::string_view path, std::string_view name);

// For a header line that begins "Range: bytes=" in any letter case: the first byte asked for,
// which is 0 unless the line ends in digits and a single '-' (an open range from that byte on).
// A start too large for a 64-bit file offset counts as no start (0). None for other lines.
std::optional<int64_t> rangeStartOf(std::string_view line);

// A "Host:" header line, in any letter case. Every HTTP client since HTTP/1.0 sends one and
// the node's own downloader never does, so it tells which of the two response forms is due.
bool isHostLine(std::string_view line);

}  // namespace skarvion
