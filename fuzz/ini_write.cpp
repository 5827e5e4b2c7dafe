// Writing one setting into a settings file of arbitrary content, as the store does at
// shutdown. Afterwards the key must read back exactly as the value written (a value is one
// line: anything from its first line break on is not part of it), and the file must be the
// old one with exactly that key's line replaced or added, plus the section's header when the
// section was missing: no other line may appear, vanish or change. Writing the same value
// again must leave the file byte for byte as it is.
//
// Then the settings store writes a batch of further keys into the same section at its
// shutdown, numbers and texts; a new store must read each back, and the first key must keep
// its value.
//
// Input: the section and the key (each mapped onto the letters, digits and '_' that the
// node's names use), the value, then the file content; the store's batch is taken from the
// last bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/ascii.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "fuzz_support.h"

using namespace skarvion;

namespace {

std::string nameFrom(std::string raw, size_t longest) {
    static constexpr std::string_view kAlphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    raw.resize(std::min(raw.size(), longest));
    // Names already made of those characters stay as they are, so that inputs can name the
    // sections and keys their file content holds.
    for (char& c : raw) {
        if (kAlphabet.find(c) == std::string_view::npos) {
            c = kAlphabet[static_cast<uint8_t>(c) % kAlphabet.size()];
        }
    }
    return raw.empty() ? std::string("k") : raw;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The texts of the lines. CRs at the end of a line are left out, so that a last line without
// a line end compares equal to itself once the writer has given it one.
std::vector<std::string> linesOf(std::string_view content) {
    std::vector<std::string> lines;
    while (!content.empty()) {
        const size_t newline = content.find('\n');
        std::string_view line = content.substr(0, newline);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (newline == std::string_view::npos) break;
        content.remove_prefix(newline + 1);
    }
    return lines;
}

bool hasSection(const std::vector<std::string>& lines, std::string_view section) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& raw) {
        const std::string_view line = trimBlanks(raw);
        if (line.empty() || line.front() != '[') return false;
        const size_t close = line.find(']');
        return close != std::string_view::npos &&
               equalsIgnoringCase(trimBlanks(line.substr(1, close - 1)), section);
    });
}

// The line holding a value: in quotes when the blanks around it or quotes enclosing it would
// otherwise be lost on reading.
std::string valueLine(std::string_view key, std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    std::string line = std::string(key) + "=";
    if (!value.empty() && (blank(value.front()) || blank(value.back()) || quoted)) {
        return line + "\"" + std::string(value) + "\"";
    }
    return line + std::string(value);
}

// Texts the store is asked to keep: blanks, quotes, separators and line breaks where they
// hurt most.
constexpr std::string_view kTexts[] = {
    "",        " padded ", "/home/a b/music;/srv/x",           "a=b=c", "[Skarvion]", "x\r\ny=1",
    "\t-12\t", "\"q\"",    "00112233445566778899AABBCCDDEEFF",
};

struct BatchEntry {
    std::string key;
    bool isNumber;
    int32_t number;
    std::string_view text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = nameFrom(provider.ConsumeRandomLengthString(40), 31);
    const std::string key = nameFrom(provider.ConsumeRandomLengthString(40), 16);
    const std::string value = provider.ConsumeRandomLengthString(300);
    std::vector<BatchEntry> batch(provider.ConsumeIntegralInRange<size_t>(0, 3));
    for (BatchEntry& entry : batch) {
        entry.key = "s" + std::to_string(provider.ConsumeIntegral<uint16_t>());
        entry.isNumber = provider.ConsumeBool();
        entry.number = provider.ConsumeIntegral<int32_t>();
        entry.text = kTexts[provider.ConsumeIntegral<uint8_t>() % std::size(kTexts)];
    }
    const std::string content = provider.ConsumeRemainingBytesAsString();
    const std::string path = fuzz::writeScratchFile("write.ini", content);

    FUZZ_CHECK(ini::writeValues(path, section, {{key, value}}));
    const std::string written = fuzz::readScratchFile(path);

    const std::string_view firstLine =
        std::string_view(value).substr(0, std::min(value.find_first_of("\r\n"), value.size()));
    const std::optional<std::string> readBack = ini::readValue(path, section, key, 1 << 20);
    FUZZ_CHECK(readBack && *readBack == firstLine);

    const std::vector<std::string> before = linesOf(content);
    const std::vector<std::string> after = linesOf(written);
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
        ++prefix;
    }
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::vector<std::string> removed(before.begin() + static_cast<std::ptrdiff_t>(prefix),
                                           before.end() - static_cast<std::ptrdiff_t>(suffix));
    const std::vector<std::string> added(after.begin() + static_cast<std::ptrdiff_t>(prefix),
                                         after.end() - static_cast<std::ptrdiff_t>(suffix));
    const std::string keyLine = valueLine(key, firstLine);
    if (!hasSection(before, section)) {
        const std::vector<std::string> sectionAdded = {"[" + section + "]", keyLine};
        FUZZ_CHECK(removed.empty() && added == sectionAdded);
    } else if (added.empty()) {
        // The key's line already read exactly so.
        FUZZ_CHECK(removed.empty());
    } else {
        FUZZ_CHECK(removed.size() <= 1 && added.size() == 1 && added[0] == keyLine);
        if (!removed.empty()) {
            const std::string_view old = trimBlanks(removed[0]);
            const size_t equals = old.find('=');
            FUZZ_CHECK(equals != std::string_view::npos &&
                       equalsIgnoringCase(trimBlanks(old.substr(0, equals)), key));
        }
    }

    FUZZ_CHECK(ini::writeValues(path, section, {{key, value}}));
    FUZZ_CHECK(fuzz::readScratchFile(path) == written);

    // Keys of the batch that name the first key or an earlier entry (ignoring case, as the
    // file does) would overwrite each other's line; the node's keys never do.
    std::vector<BatchEntry> distinct;
    for (const BatchEntry& entry : batch) {
        const auto same = [&](std::string_view other) {
            return equalsIgnoringCase(other, entry.key);
        };
        if (same(key) || std::any_of(distinct.begin(), distinct.end(),
                                     [&](const BatchEntry& e) { return same(e.key); })) {
            continue;
        }
        distinct.push_back(entry);
    }
    {
        SettingsStore store(path, section);
        for (const BatchEntry& entry : distinct) {
            if (entry.isNumber) {
                store.setInt(entry.key, entry.number);
            } else {
                store.setString(entry.key, entry.text);
            }
        }
    }
    SettingsStore reread(path, section);
    for (const BatchEntry& entry : distinct) {
        if (entry.isNumber) {
            FUZZ_CHECK(reread.getInt(entry.key, entry.number ^ 1) == entry.number);
        } else {
            const std::string_view text = entry.text;
            const std::string_view first =
                text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
            FUZZ_CHECK(reread.getString(entry.key, "\x01none") == first);
        }
    }
    FUZZ_CHECK(ini::readValue(path, section, key, 1 << 20) == readBack);
    return 0;
}
