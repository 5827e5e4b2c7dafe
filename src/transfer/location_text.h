#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/message_id.h"

namespace skarvion {

// Where a search result's file can be fetched, as its location text names it:
// "address:port:index:client identifier" (the identifier as 32 upper-case hex digits).
struct LocationText {
    std::string host;       // the text before the first ':'
    int64_t port = 0;       // the number after the first ':'
    int32_t fileIndex = 0;  // the number after the second ':'
    bool hasClientId = false;
    ClientId clientId;  // the 32 hex digits after the third ':', when they are there
};

// 0 when the text has at least two ':' and its file index is 0 or more and fits 32 bits
// (the index goes into the request path and into a GiveRequest); 1 otherwise. Nothing else
// is refused here: a host or port that cannot be reached fails when it is dialled.
int parseLocation(std::string_view text, LocationText& location);

// The location text of a file with index `fileIndex` at a node answering from `address`
// (network byte order) and `port`, whose client identifier is `clientId`.
std::string formatLocation(uint32_t address, uint16_t port, int32_t fileIndex,
                           const ClientId& clientId);

// What a GIV line names to find this location's download again: the text after the second
// ':' ("index:identifier"). None when the text has fewer than two ':'.
std::optional<std::string_view> giveKeyOf(std::string_view location);

}  // namespace skarvion
