#pragma once

#include <string>
#include <string_view>

namespace skarvion::web {

// The node's texts are bytes: file names and search texts come off the network in whatever
// encoding the other side used. JSON needs UTF-8, so valid UTF-8 is kept as it is and every
// other byte is read as Latin-1, the most likely encoding of such a name.
std::string toUtf8(std::string_view bytes);

}  // namespace skarvion::web
