// The settings file as anybody may have edited it: readValue over arbitrary content, compared
// with a plain reading of the same lines, and the settings store's views of it (numbers, texts
// and the client identifier's hexadecimal form) for the same key.
//
// Input: the section and the key (each a short text), the buffer size, then the file content.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/ascii.h"
#include "core/ini_file.h"
#include "core/message_id.h"
#include "core/settings_store.h"
#include "fuzz_support.h"

using namespace skarvion;

namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Lines end at LF, with one CR before it taken as part of the line end.
template <class Visit>
void forEachLine(std::string_view content, Visit visit) {
    while (!content.empty()) {
        size_t newline = content.find('\n');
        std::string_view line = content.substr(0, newline);
        if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!visit(line)) return;
        if (newline == std::string_view::npos) return;
        content.remove_prefix(newline + 1);
    }
}

// The value of the first line for `key` after the first header of `section`, up to the next
// header: "[name]" opens a section, ';' and '#' start comments, "key=value" holds a value, the
// blanks around it and one pair of quotes enclosing it aside.
std::optional<std::string> plainReading(std::string_view content, std::string_view section,
                                        std::string_view key, size_t bufferSize) {
    bool inSection = false;
    bool sectionSeen = false;
    std::optional<std::string> found;
    forEachLine(content, [&](std::string_view raw) {
        const std::string_view line = trimBlanks(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') return true;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) return true;
            if (sectionSeen) return false;  // the section's end
            inSection = equalsIgnoringCase(trimBlanks(line.substr(1, close - 1)), section);
            sectionSeen = inSection;
            return true;
        }
        if (!inSection) return true;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return true;
        if (!equalsIgnoringCase(trimBlanks(line.substr(0, equals)), key)) return true;
        std::string_view value = trimBlanks(line.substr(equals + 1));
        // One pair of enclosing quotes is not part of the value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        found = std::string(value.substr(0, bufferSize > 0 ? bufferSize - 1 : 0));
        return false;
    });
    return found;
}

// Optional blanks and sign, then digits, wrapping at 32 bits; none at all is no number.
std::optional<int32_t> plainNumber(std::string_view text) {
    text = text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits == 0) return std::nullopt;
    uint32_t magnitude = 0;
    for (char c : text.substr(0, digits)) magnitude = magnitude * 10u + (c - '0');
    return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = provider.ConsumeRandomLengthString(40);
    const std::string key = provider.ConsumeRandomLengthString(40);
    const size_t bufferSize = provider.ConsumeIntegralInRange<size_t>(0, 4096);
    const std::string content = provider.ConsumeRemainingBytesAsString();
    const std::string path = fuzz::writeScratchFile("settings.ini", content);

    const std::optional<std::string> value = ini::readValue(path, section, key, bufferSize);
    FUZZ_CHECK(value == plainReading(content, section, key, bufferSize));

    // The store reads the same file with its own limits: keys and sections cut, a section
    // of its own when none is given, and the store's read buffer.
    const std::string storeSection =
        section.empty() ? std::string("config") : section.substr(0, SettingsStore::kSectionLength);
    const std::string storeKey = key.substr(0, SettingsStore::kKeyLength);
    const std::optional<std::string> stored =
        plainReading(content, storeSection, storeKey, SettingsStore::kReadBuffer);
    {
        SettingsStore store(path, section);
        const std::string& text = store.getString(key, "\x01none");
        FUZZ_CHECK(text == stored.value_or("\x01none"));
        const std::optional<int32_t> number = stored ? plainNumber(*stored) : std::nullopt;
        FUZZ_CHECK(store.getInt(key, -77) == number.value_or(-77));

        MessageId id;
        if (idFromHex(text, id) == 0) {
            FUZZ_CHECK(text.size() >= 32);
            FUZZ_CHECK(idToHex(id) == text.substr(0, 32));
        } else {
            FUZZ_CHECK(text.size() < 32 || text.substr(0, 32).find_first_not_of(
                                               "0123456789ABCDEF") != std::string::npos);
        }
    }
    // Nothing was set, so the store's shutdown must leave the file as it was.
    FUZZ_CHECK(fuzz::readScratchFile(path) == content);
    return 0;
}
