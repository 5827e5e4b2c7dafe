/*
 * Converts between location texts and their fields by finding the colons from the left:
 * parseLocation turns the pieces into numbers and an identifier, while giveKeyOf cuts out the
 * unconverted tail for comparison with a GIV line's key.
 */
#include "transfer/location_text.h"

#include <limits>

#include "net/socket_api.h"
#include "transfer/decimal_text.h"

namespace skarvion {

int parseLocation(std::string_view text, LocationText& location) {
    location = LocationText{};
    const size_t first = text.find(':');
    if (first == std::string_view::npos) return 1;
    const size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) return 1;

    const int64_t index = leadingNumber(text.substr(second + 1));
    // Tested at 64 bits before the cast below, so 2147483648 is refused instead of turning into a
    // negative index.
    if (index < 0 || index > std::numeric_limits<int32_t>::max()) return 1;

    location.host = std::string(text.substr(0, first));
    location.port = leadingNumber(text.substr(first + 1));
    location.fileIndex = static_cast<int32_t>(index);
    const size_t third = text.find(':', second + 1);
    if (third != std::string_view::npos) {
        location.hasClientId = idFromHex(text.substr(third + 1), location.clientId) == 0;
        // A malformed identifier does not fail the parse; this clears whatever idFromHex may have
        // written.
        if (!location.hasClientId) location.clientId = ClientId{};
    }
    return 0;
}

std::string formatLocation(uint32_t address, uint16_t port, int32_t fileIndex,
                           const ClientId& clientId) {
    return net::formatDottedAddress(address) + ":" + std::to_string(port) + ":" +
           std::to_string(fileIndex) + ":" + idToHex(clientId);
}

std::optional<std::string_view> giveKeyOf(std::string_view location) {
    const size_t first = location.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = location.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    return location.substr(second + 1);
}

}  // namespace skarvion
