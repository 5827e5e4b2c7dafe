#pragma once

#include <string_view>

namespace skarvion::web {

// One file of the web page, built into the executable from src/web/page/ (no file is read at
// run time and nothing comes from elsewhere).
struct PageAsset {
    std::string_view path;
    std::string_view contentType;
    std::string_view body;
};

// The asset served at `path` ("/" is the page itself), or nullptr.
const PageAsset* findPageAsset(std::string_view path);

}  // namespace skarvion::web
