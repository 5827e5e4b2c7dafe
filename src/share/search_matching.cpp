#include "share/search_matching.h"

#include "core/ascii.h"

#include <cstdint>
#include <vector>

namespace skarvion {

namespace {

bool isKeywordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

uint8_t fold(char c) {
    return static_cast<uint8_t>(c) | 0x20;
}

std::vector<std::string_view> keywordsOf(const std::string& packed) {
    std::vector<std::string_view> keywords;
    size_t at = 0;
    while (at < packed.size()) {
        const size_t end = packed.find('\0', at);
        if (end == at || end == std::string::npos) break;
        keywords.push_back(std::string_view(packed).substr(at, end - at));
        at = end + 1;
    }
    return keywords;
}

// One keyword, prepared once per search: most positions of a path are rejected by the two
// folded byte compares alone.
struct Keyword {
    explicit Keyword(std::string_view text)
        : first(fold(text[0])), second(fold(text.size() > 1 ? text[1] : '\0')), rest(text) {
        rest.remove_prefix(text.size() > 1 ? 2 : 1);
    }

    bool foundIn(std::string_view path) const {
        const size_t length = path.size();
        for (size_t j = 0; j < length; ++j) {
            if (fold(path[j]) != first) continue;
            // The path ends in a NUL, which bit 0x20 turns into a space.
            const char next = j + 1 < length ? path[j + 1] : '\0';
            if (fold(next) != second) continue;
            if (rest.empty()) return true;
            if (j + 2 + rest.size() > length) continue;
            if (equalsIgnoringCase(path.substr(j + 2, rest.size()), rest)) return true;
        }
        return false;
    }

    uint8_t first;
    uint8_t second;
    std::string_view rest;
};

}  // namespace

std::string splitKeywords(std::string_view text) {
    std::string packed;
    packed.reserve(text.size() + 2);
    bool inWord = false;
    bool inQuotes = false;
    for (const char raw : text) {
        const char c = lowerAscii(raw);
        if (isKeywordByte(c)) {
            packed.push_back(c);
            inWord = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            if (!inQuotes) {
                // Closing a phrase ends the keyword even when the phrase was empty, which is
                // how an empty phrase can end the list.
                packed.push_back('\0');
                inWord = false;
            }
        } else if (inQuotes) {
            packed.push_back(c);
        } else if (inWord) {
            packed.push_back('\0');
            inWord = false;
        }
    }
    packed.push_back('\0');
    packed.push_back('\0');
    return packed;
}

void findMatches(const ShareIndex& index, std::string_view text, HitList& hits, int limit) {
    if (limit == 0) return;
    const std::string packed = splitKeywords(text);
    std::vector<Keyword> keywords;
    for (std::string_view keyword : keywordsOf(packed)) keywords.emplace_back(keyword);
    int remaining = limit;
    const std::vector<SharedFile>& files = index.files();
    for (size_t i = 0; i < files.size(); ++i) {
        const SharedFile& file = files[i];
        bool matches = true;
        for (const Keyword& keyword : keywords) {
            if (!keyword.foundIn(file.path)) {
                matches = false;
                break;
            }
        }
        if (!matches) continue;
        addHit(hits, static_cast<int32_t>(i), fileNameOf(file.path), {}, file.size);
        if (remaining > 0 && --remaining == 0) return;
    }
}

}  // namespace skarvion
