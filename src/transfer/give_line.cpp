#include "transfer/give_line.h"

namespace skarvion {

std::string formatGiveLine(int32_t fileIndex, const ClientId& clientId, std::string_view fileName) {
    std::string line = "GIV " + std::to_string(fileIndex) + ":" + idToHex(clientId) + "/";
    line += fileName;
    line += "\n\n";
    return line;
}

}  // namespace skarvion
