/*
 * Writes and reads the line that opens a give connection; the parsed key keeps index and
 * identifier joined as one string, with neither checked.
 */
#include "transfer/give_line.h"

namespace skarvion {

std::string formatGiveLine(int32_t fileIndex, const ClientId& clientId, std::string_view fileName) {
    std::string line = "GIV " + std::to_string(fileIndex) + ":" + idToHex(clientId) + "/";
    line += fileName;
    line += "\n\n";
    return line;
}

int parseGiveLine(std::string_view line, GiveLine& give) {
    give = GiveLine{};
    constexpr std::string_view kPrefix = "GIV ";
    if (line.substr(0, kPrefix.size()) != kPrefix) return 1;
    const std::string_view text = line.substr(kPrefix.size());
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return 1;
    // The search starts after the colon and stops at the first slash, so "GIV 7:AB/a/b.txt" gives
    // the key "7:AB" and the name "a/b.txt".
    const size_t slash = text.find('/', colon + 1);
    if (slash == std::string_view::npos) return 1;
    give.key = std::string(text.substr(0, slash));
    give.fileName = std::string(text.substr(slash + 1));
    return 0;
}

}  // namespace skarvion
