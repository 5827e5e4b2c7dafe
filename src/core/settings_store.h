#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/setting_keys.h"

namespace skarvion {

// Write-back cache over the settings file. A key is read from the file the first time it is
// asked for and answered from memory afterwards; values that are set are marked changed and
// reach the file only in flush(), which the destructor runs. Keys are compared on their
// first 16 characters, case-sensitively, in the cache (the file matches them ignoring case).
class SettingsStore {
public:
    static constexpr size_t kKeyLength = 16;
    static constexpr size_t kSectionLength = 31;
    // Holds the longest text the node itself stores (the 4095 characters of the shared
    // directory and extension lists) with its terminator: a list cut at 2047 characters when
    // read back could end in the start of another path, a parent of the directory meant.
    static constexpr size_t kReadBuffer = 4096;

    // `section` is cut to 31 characters; empty gives "config". An empty `filePath` means the
    // file named after the executable (settingsFileFromExecutable).
    SettingsStore(std::string filePath, std::string_view section);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    int32_t getInt(std::string_view key, int32_t defaultValue);
    void setInt(std::string_view key, int32_t value);
    // The text stays valid until the same key is set again or the store is destroyed.
    const std::string& getString(std::string_view key, std::string_view defaultText);
    void setString(std::string_view key, std::string_view text);

    // The same through the one table of keys (core/setting_keys.h), with the table's default.
    int32_t get(const IntSetting& setting) { return getInt(setting.key, setting.fallback); }
    void set(const IntSetting& setting, int32_t value) { setInt(setting.key, value); }
    const std::string& get(const TextSetting& setting) {
        return getString(setting.key, setting.fallback);
    }
    // For the keys whose default is known only at run time (the download directory, the web
    // interface's switch).
    int32_t get(const IntSetting& setting, int32_t runtimeDefault) {
        return getInt(setting.key, runtimeDefault);
    }
    const std::string& get(const TextSetting& setting, std::string_view runtimeDefault) {
        return getString(setting.key, runtimeDefault);
    }
    void set(const TextSetting& setting, std::string_view text) { setString(setting.key, text); }

    // Writes every changed entry (integers first, then texts, each in the order first seen)
    // and clears the marks. False when the file could not be written (errno tells why): the
    // changes are lost and the file keeps what it had; the caller tells the user. The
    // destructor's own flush has nobody to tell, so whoever cares flushes first.
    bool flush();

    const std::string& filePath() const { return filePath_; }
    const std::string& section() const { return section_; }

private:
    struct IntEntry {
        std::string key;  // at most 16 characters
        int32_t value;
        bool changed;
    };
    struct TextEntry {
        std::string key;
        std::string text;
        bool changed;
    };
    IntEntry* findInt(std::string_view key);
    TextEntry* findText(std::string_view key);

    std::string filePath_;
    std::string section_;
    // deque: entries never move, so texts handed out stay where they are.
    std::deque<IntEntry> ints_;
    std::deque<TextEntry> texts_;
};

// The settings file's name derived from the executable's path: the text after the last '.'
// becomes "ini"; a path whose last '.' lies before its last separator (or that has neither)
// gets the section name and ".ini" after that separator. "/opt/x/skarvion" with the section
// "Skarvion" gives "/opt/x/Skarvion.ini".
std::string settingsFileFromExecutable(std::string_view executablePath, std::string_view section);

}  // namespace skarvion
