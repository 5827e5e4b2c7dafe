/*
 * Keeps settings in memory in front of one section of an ini file. The first read of a key goes to
 * the file and remembers the outcome, so later reads and changes touch only memory. Setters mark
 * their entries as changed, and flush, which the destructor also runs, hands the marked ones to
 * the ini writer in a single call. Numbers and texts live in separate lists, so a key used as both
 * has two independent entries.
 */
#include "core/settings_store.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/ini_file.h"
#include "core/paths.h"

namespace skarvion {

namespace {

// Lookups and new entries both cut the key here, so keys that agree in their first kKeyLength
// characters are one setting.
std::string_view cutKey(std::string_view key) {
    return key.substr(0, SettingsStore::kKeyLength);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Optional blanks, an optional sign, then decimal digits up to the first other character.
// Digits beyond 32 bits wrap, the way the number would if it were written with "%u" and read
// back with "%d". No digits at all: the value is not a number and the default applies.
std::optional<int32_t> parseInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    size_t firstDigit = i;
    uint32_t magnitude = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10u + static_cast<uint32_t>(text[i] - '0');
        ++i;
    }
    if (i == firstDigit) return std::nullopt;
    // Unsigned negation wraps by definition: "-1" becomes 4294967295 here and -1 after the cast,
    // the same result as reading "4294967295".
    if (negative) magnitude = 0u - magnitude;
    return static_cast<int32_t>(magnitude);
}

}  // namespace

SettingsStore::SettingsStore(std::string filePath, std::string_view section)
    : filePath_(std::move(filePath)),
      section_(section.empty() ? std::string("config")
                               : std::string(section.substr(0, kSectionLength))) {
    // An empty path is derived from the executable's, using the section name already cut and
    // defaulted above.
    if (filePath_.empty()) {
        filePath_ = settingsFileFromExecutable(paths::executablePath(), section_);
    }
}

SettingsStore::~SettingsStore() {
    flush();
}

SettingsStore::IntEntry* SettingsStore::findInt(std::string_view key) {
    std::string_view wanted = cutKey(key);
    for (IntEntry& entry : ints_) {
        if (entry.key == wanted) return &entry;
    }
    return nullptr;
}

SettingsStore::TextEntry* SettingsStore::findText(std::string_view key) {
    std::string_view wanted = cutKey(key);
    for (TextEntry& entry : texts_) {
        if (entry.key == wanted) return &entry;
    }
    return nullptr;
}

int32_t SettingsStore::getInt(std::string_view key, int32_t defaultValue) {
    if (IntEntry* entry = findInt(key)) return entry->value;
    std::string stored(cutKey(key));
    int32_t value = defaultValue;
    if (auto text = ini::readValue(filePath_, section_, stored, kReadBuffer)) {
        if (auto number = parseInt(*text)) value = *number;
    }
    // A default is remembered too, so a later call with a different default still gets this one.
    // Being unmarked, it is not written by flush.
    ints_.push_back(IntEntry{std::move(stored), value, false});
    return value;
}

void SettingsStore::setInt(std::string_view key, int32_t value) {
    if (IntEntry* entry = findInt(key)) {
        entry->value = value;
        entry->changed = true;
        return;
    }
    ints_.push_back(IntEntry{std::string(cutKey(key)), value, true});
}

const std::string& SettingsStore::getString(std::string_view key, std::string_view defaultText) {
    if (TextEntry* entry = findText(key)) return entry->text;
    std::string stored(cutKey(key));
    std::optional<std::string> text = ini::readValue(filePath_, section_, stored, kReadBuffer);
    // The default applies only when the read yields no value; an empty text that was read is kept.
    texts_.push_back(
        TextEntry{std::move(stored), text ? std::move(*text) : std::string(defaultText), false});
    return texts_.back().text;
}

void SettingsStore::setString(std::string_view key, std::string_view text) {
    if (TextEntry* entry = findText(key)) {
        entry->text.assign(text);
        entry->changed = true;
        return;
    }
    texts_.push_back(TextEntry{std::string(cutKey(key)), std::string(text), true});
}

bool SettingsStore::flush() {
    std::vector<std::pair<std::string, std::string>> values;
    for (IntEntry& entry : ints_) {
        if (!entry.changed) continue;
        values.emplace_back(entry.key, std::to_string(entry.value));
        entry.changed = false;
    }
    for (TextEntry& entry : texts_) {
        if (!entry.changed) continue;
        values.emplace_back(entry.key, entry.text);
        entry.changed = false;
    }
    if (values.empty()) return true;
    return ini::writeValues(filePath_, section_, values);
}

// The last dot or slash decides: with section "config", "/opt/node.bin" gives "/opt/node.ini",
// "/opt/node" gives "/opt/config.ini", and a bare "node" gives "config.ini". A dot in a directory
// name does not count, since a slash follows it.
std::string settingsFileFromExecutable(std::string_view executablePath, std::string_view section) {
    size_t mark = executablePath.find_last_of("./");
    if (mark == std::string_view::npos) return std::string(section) + ".ini";
    std::string name(executablePath.substr(0, mark + 1));
    if (executablePath[mark] == '.') return name + "ini";
    return name.append(section).append(".ini");
}

}  // namespace skarvion
