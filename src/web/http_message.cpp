/*
 * Finds headers and query arguments by one linear, case-sensitive scan; the pointer returned leads
 * into the request's own vector and lasts only while that vector stays unchanged.
 */
#include "web/http_message.h"

namespace skarvion::web {

namespace {

const std::string* findValue(const std::vector<std::pair<std::string, std::string>>& pairs,
                             std::string_view name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) return &value;
    }
    return nullptr;
}

}  // namespace

const std::string* HttpRequest::header(std::string_view name) const {
    return findValue(headers, name);
}

const std::string* HttpRequest::queryValue(std::string_view name) const {
    return findValue(query, name);
}

}  // namespace skarvion::web
