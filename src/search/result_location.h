#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/message_id.h"

namespace skarvion {

// Where a search result lives, as its "Location" text says: the answering node's dotted
// address, ':', its port in unsigned decimal, ':', the file index in decimal, ':', its client
// identifier as 32 upper-case hex digits, e.g. 1.2.3.4:6346:7:000102030405060708090A0B0C0D0E0F.
// The text is the only record of a result's source; it travels unchanged into the download
// queue and the downloads table, which read it back the same way.
std::string formatResultLocation(uint32_t address, int32_t port, int32_t fileIndex,
                                 const ClientId& clientId);

struct ResultLocation {
    std::string host;       // the text before the first ':'
    int32_t port = 0;       // the number after the first ':'
    int32_t fileIndex = 0;  // the number after the second ':'
};

// 0 and the host, port and file index; 1 when the text has fewer than two ':' or the index
// is negative. Numbers are read like a text-to-integer conversion: leading blanks, an optional
// sign, digits up to the first other character (none is 0).
int parseResultLocation(std::string_view text, ResultLocation& out);

}  // namespace skarvion
