/*
 * Turns a request body into checked values, and results into JSON answers. parseJsonBody gives
 * either an object or a ready refusal, so a caller looks at the refusal first and then wraps the
 * object in BodyFields, which refers to it and must not outlive it. The field readers report
 * through fail(), which keeps the first error, so several fields can be read in a row and failed()
 * checked once at the end.
 */
#include "web/json_body.h"

#include "web/request_checks.h"

namespace skarvion::web {

std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

HttpResponse jsonResponse(int status, const Json& value) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = dumpJson(value);
    return response;
}

HttpResponse jsonError(int status, std::string_view message) {
    return jsonResponse(status, Json{{"error", std::string(message)}});
}

JsonBody parseJsonBody(const HttpRequest& request) {
    JsonBody body;
    if (!isJsonContentType(request.header("content-type"))) {
        body.refusal = jsonError(415, "a command's body must be sent as application/json");
        return body;
    }
    // With exceptions off, a parse failure, an empty body included, comes back as a discarded
    // value instead of a throw.
    body.value = Json::parse(request.body, nullptr, false);
    if (body.value.is_discarded()) {
        body.refusal = jsonError(400, "the body is not valid JSON");
    } else if (!body.value.is_object()) {
        body.refusal = jsonError(400, "the body must be a JSON object");
    }
    return body;
}

const Json* BodyFields::find(std::string_view name) const {
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
}

bool BodyFields::has(std::string_view name) const {
    return find(name) != nullptr;
}

bool BodyFields::onlyKnown(std::initializer_list<std::string_view> known) {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
        bool found = false;
        for (std::string_view name : known) found = found || it.key() == name;
        if (!found) {
            fail("unknown field \"" + it.key() + "\"");
            return false;
        }
    }
    return true;
}

void BodyFields::require(std::string_view name) {
    // Tests presence alone: {"a": null} passes for "a" and is refused later by the reader of its
    // type.
    if (!has(name)) fail("the field \"" + std::string(name) + "\" is missing");
}

std::optional<int64_t> BodyFields::integer(std::string_view name, int64_t min, int64_t max) {
    const Json* field = find(name);
    if (!field) return std::nullopt;
    std::string range = std::to_string(min) + " to " + std::to_string(max);
    if (!field->is_number_integer()) {
        fail("\"" + std::string(name) + "\" must be a whole number from " + range);
        return std::nullopt;
    }
    // An unsigned number past the signed range is out of every range we take.
    if (field->is_number_unsigned() && field->get<uint64_t>() > static_cast<uint64_t>(max)) {
        fail("\"" + std::string(name) + "\" must be from " + range);
        return std::nullopt;
    }
    // With a max of 0 or more, an unsigned number too large for int64_t has been turned away
    // above. Read here, 18446744073709551615 would become -1 and pass a range such as -5 to 5.
    int64_t value = field->get<int64_t>();
    if (value < min || value > max) {
        fail("\"" + std::string(name) + "\" must be from " + range);
        return std::nullopt;
    }
    return value;
}

std::optional<bool> BodyFields::boolean(std::string_view name) {
    const Json* field = find(name);
    if (!field) return std::nullopt;
    if (!field->is_boolean()) {
        fail("\"" + std::string(name) + "\" must be true or false");
        return std::nullopt;
    }
    return field->get<bool>();
}

std::optional<std::string> BodyFields::text(std::string_view name, size_t maxBytes) {
    const Json* field = find(name);
    if (!field) return std::nullopt;
    if (!field->is_string()) {
        fail("\"" + std::string(name) + "\" must be a text");
        return std::nullopt;
    }
    const std::string& value = field->get_ref<const std::string&>();
    // Counts bytes, not characters: "é" takes two in UTF-8.
    if (value.size() > maxBytes) {
        fail("\"" + std::string(name) + "\" is longer than " + std::to_string(maxBytes) + " bytes");
        return std::nullopt;
    }
    // A NUL would end the text early in every place that keeps it.
    if (value.find('\0') != std::string::npos) {
        fail("\"" + std::string(name) + "\" must not hold a NUL character");
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<uint64_t>> BodyFields::rowKeys(std::string_view name) {
    const Json* field = find(name);
    if (!field) return std::nullopt;
    std::string message = "\"" + std::string(name) + "\" must be a list of row keys";
    if (!field->is_array() || field->empty()) {
        fail(message + " with at least one key");
        return std::nullopt;
    }
    std::vector<uint64_t> keys;
    for (const Json& item : *field) {
        // The parser stores a whole number without a minus sign as unsigned, so -1, 1.5 and "1"
        // fail the first test and 0 the second. One bad key refuses the whole list; repeated keys
        // are kept.
        if (!item.is_number_unsigned() || item.get<uint64_t>() == 0) {
            fail(message + " (positive whole numbers)");
            return std::nullopt;
        }
        keys.push_back(item.get<uint64_t>());
    }
    return keys;
}

}  // namespace skarvion::web
