#include "transfer/upload_request.h"

#include <cstdint>
#include <limits>

#include "core/ascii.h"

namespace skarvion {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The worth of one character of an escape: not checked for being a hexadecimal digit, so
// that "%zz" decodes to a byte like any other escape does.
int escapeValue(char c) {
    const char upper = upperAscii(c);
    const int code = static_cast<unsigned char>(upper);
    return upper >= 'A' && upper <= 'F' ? code - 55 : code - 48;
}

}  // namespace

std::string_view requestPathOf(std::string_view requestLine) {
    static constexpr std::string_view kMethod = "GET ";
    static constexpr std::string_view kProtocol = "HTTP";
    if (!startsWithIgnoringCase(requestLine, kMethod)) return {};
    const std::string_view rest = requestLine.substr(kMethod.size());
    if (rest.size() < kProtocol.size()) return {};
    for (size_t at = rest.size() - kProtocol.size() + 1; at-- > 0;) {
        if (equalsIgnoringCase(rest.substr(at, kProtocol.size()), kProtocol)) {
            // The character before "HTTP" is the blank that ends the path; "HTTP" at the very
            // start leaves no path at all.
            return at > 0 ? rest.substr(0, at - 1) : std::string_view();
        }
    }
    return {};
}

std::string percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escape cut short by the end of the text is kept as it stands.
        if (c == '%' && text.size() - i > 2) {
            const int value = 16 * escapeValue(text[i + 1]) + escapeValue(text[i + 2]);
            c = static_cast<char>(static_cast<unsigned>(value) & 0xFFu);
            i += 2;
        }
        if (c == '\0') break;
        decoded.push_back(c);
    }
    return decoded;
}

UploadRequest parseUploadRequest(std::string_view requestLine) {
    static constexpr std::string_view kGetPath = "/get/";
    UploadRequest request;
    const std::string path = percentDecode(requestPathOf(requestLine));
    if (!startsWithIgnoringCase(path, kGetPath)) return request;
    request.hasGetPath = true;

    size_t at = kGetPath.size();
    int64_t index = 0;
    bool tooLarge = false;
    for (; at < path.size() && isDigit(path[at]); ++at) {
        request.hasIndexDigits = true;
        if (tooLarge) continue;
        index = index * 10 + (path[at] - '0');
        tooLarge = index > std::numeric_limits<int32_t>::max();
    }
    if (request.hasIndexDigits && !tooLarge) request.index = static_cast<int32_t>(index);
    if (at < path.size() && path[at] == '/') ++at;

    request.requestedName = path.substr(at);
    request.name = request.requestedName.substr(0, UploadRequest::kMaxName);
    return request;
}

bool pathFitsName(std::string_view path, std::string_view name) {
    if (path.size() <= name.size()) return false;
    const size_t tail = path.size() - name.size();
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (!separator(path[tail - 1])) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char stored = path[tail + i];
        if (stored == '\\') stored = '/';
        if (lowerAscii(stored) != lowerAscii(name[i])) return false;
    }
    return true;
}

std::optional<int64_t> rangeStartOf(std::string_view line) {
    static constexpr std::string_view kRange = "Range: bytes=";
    if (!startsWithIgnoringCase(line, kRange)) return std::nullopt;
    size_t at = kRange.size();
    while (at < line.size() && !isDigit(line[at])) ++at;
    int64_t start = 0;
    bool tooLarge = false;
    for (; at < line.size() && isDigit(line[at]); ++at) {
        const int digit = line[at] - '0';
        if (start > (std::numeric_limits<int64_t>::max() - digit) / 10) tooLarge = true;
        if (!tooLarge) start = start * 10 + digit;
    }
    // Only an open range ("from byte n on") is honoured; anything else is the whole file.
    const bool openRange = at + 1 == line.size() && line[at] == '-';
    return openRange && !tooLarge ? start : 0;
}

bool isHostLine(std::string_view line) {
    return startsWithIgnoringCase(line, "Host:");
}

}  // namespace skarvion
