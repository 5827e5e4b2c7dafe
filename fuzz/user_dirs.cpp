// The user-dirs.dirs file (~/.config/user-dirs.dirs), which any program of the user's may have
// written: the download directory read from it against a reading of the same lines with
// regular expressions, for several home directories.
//
// Input: the first byte chooses the home directory; the rest is the file's content.

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "core/paths.h"
#include "fuzz_support.h"

using namespace skarvion;

namespace {

// Lines split at LF (the last one may lack it), blanks and tabs trimmed at both ends and
// carriage returns at the end; the last XDG_DOWNLOAD_DIR= line whose value (out of one pair of
// enclosing quotes) is absolute or starts with $HOME or ${HOME} followed by '/' or nothing
// counts, without its trailing slashes.
std::string plainReading(const std::string& content, const std::string& home) {
    static const std::regex assignment("^[ \\t]*XDG_DOWNLOAD_DIR=([\\s\\S]*?)[ \\t\\r]*$");
    static const std::regex quoted("^\"([\\s\\S]*)\"$");
    static const std::regex fromHome("^(\\$HOME|\\$\\{HOME\\})(/[\\s\\S]*)?$");
    std::string found;
    size_t start = 0;
    while (start < content.size()) {
        size_t stop = content.find('\n', start);
        if (stop == std::string::npos) stop = content.size();
        const std::string line = content.substr(start, stop - start);
        start = stop + 1;
        std::smatch match;
        if (!std::regex_match(line, match, assignment)) continue;
        std::string value = match[1].str();
        // Trimming ran from both ends: a value of blanks only is empty, quotes and all.
        std::smatch inner;
        if (value.size() >= 2 && std::regex_match(value, inner, quoted)) value = inner[1].str();
        std::string path;
        std::smatch home_match;
        if (std::regex_match(value, home_match, fromHome)) {
            path = home + home_match[2].str();
        } else if (!value.empty() && value[0] == '/') {
            path = value;
        } else {
            continue;
        }
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        found = path;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1024) return 0;  // std::regex recurses per character
    static const char* const kHomes[] = {"/home/user", "/", "/srv/a b", "/root"};
    const std::string home = kHomes[data[0] % 4];
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string read = paths::downloadDirectoryFrom(content, home);
    FUZZ_CHECK(read == plainReading(content, home));
    if (!read.empty()) {
        FUZZ_CHECK(read.front() == '/');
        FUZZ_CHECK(read == "/" || read.back() != '/');
    }
    return 0;
}
