#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "web/http_message.h"

namespace skarvion::web {

using Json = nlohmann::ordered_json;

// Compact JSON text; a text that is not UTF-8 never stops it (every text is converted before
// it goes in, and any byte that slipped through becomes U+FFFD).
std::string dumpJson(const Json& value);

HttpResponse jsonResponse(int status, const Json& value);
// {"error": message} with a 4xx status: what every refused call answers.
HttpResponse jsonError(int status, std::string_view message);

// The JSON object of a command's body, or the answer that refuses it: a body that is no
// JSON object (400), or one sent as another content type than JSON (415).
struct JsonBody {
    Json value;
    std::optional<HttpResponse> refusal;
};
JsonBody parseJsonBody(const HttpRequest& request);

// Reading the fields of a body. Each gives the value or, for a field of the wrong type or out
// of range, sets `error` to a text that names the field. An absent field gives nothing and
// leaves `error` alone.
class BodyFields {
public:
    explicit BodyFields(const Json& object) : object_(object) {}

    // An error unless every field of the object is one of `known`.
    bool onlyKnown(std::initializer_list<std::string_view> known);
    bool has(std::string_view name) const;
    std::optional<int64_t> integer(std::string_view name, int64_t min, int64_t max);
    std::optional<bool> boolean(std::string_view name);
    std::optional<std::string> text(std::string_view name, size_t maxBytes);
    // A list of row keys: at least one, each a positive integer.
    std::optional<std::vector<uint64_t>> rowKeys(std::string_view name);

    const Json& object() const { return object_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // A field that must be there.
    void require(std::string_view name);
    void fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
    }

private:
    const Json* find(std::string_view name) const;

    const Json& object_;
    std::string error_;
};

}  // namespace skarvion::web
