#include "share/search_matching.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ascii.h"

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

// One keyword, prepared once per search. A position of a path starts it when the folded
// first two bytes agree and the rest agrees ignoring case; most positions fail the first two
// compares, and those are made on eight positions at a time.
class Keyword {
public:
    explicit Keyword(std::string_view text)
        : first_(fold(text[0])), second_(fold(text.size() > 1 ? text[1] : '\0')), rest_(text) {
        rest_.remove_prefix(text.size() > 1 ? 2 : 1);
    }

    bool foundIn(std::string_view path) const {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHighs = 0x8080808080808080ull;
        constexpr uint64_t kCaseBits = 0x2020202020202020ull;
        const uint64_t wantFirst = kOnes * first_;
        const uint64_t wantSecond = kOnes * second_;
        const size_t length = path.size();
        size_t j = 0;
        // Each block reads the eight bytes at j and the eight at j + 1, all inside the path.
        for (; j + 9 <= length; j += 8) {
            uint64_t here;
            uint64_t next;
            std::memcpy(&here, path.data() + j, 8);
            std::memcpy(&next, path.data() + j + 1, 8);
            const uint64_t differ =
                ((here | kCaseBits) ^ wantFirst) | ((next | kCaseBits) ^ wantSecond);
            // Zero in some byte of `differ` exactly when some position of the block may match.
            if (((differ - kOnes) & ~differ & kHighs) == 0) continue;
            for (size_t k = j; k < j + 8; ++k) {
                if (startsAt(path, k)) return true;
            }
        }
        for (; j < length; ++j) {
            if (startsAt(path, j)) return true;
        }
        return false;
    }

private:
    bool startsAt(std::string_view path, size_t j) const {
        if (fold(path[j]) != first_) return false;
        // The path ends in a NUL, which bit 0x20 turns into a space.
        const char next = j + 1 < path.size() ? path[j + 1] : '\0';
        if (fold(next) != second_) return false;
        if (rest_.empty()) return true;
        if (j + 2 + rest_.size() > path.size()) return false;
        return equalsIgnoringCase(path.substr(j + 2, rest_.size()), rest_);
    }

    uint8_t first_;
    uint8_t second_;
    std::string_view rest_;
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

std::vector<int32_t> findMatches(const ShareIndex& index, std::string_view text, int limit) {
    std::vector<int32_t> matches;
    if (limit == 0) return matches;
    const std::string packed = splitKeywords(text);
    std::vector<Keyword> keywords;
    for (std::string_view keyword : keywordsOf(packed)) keywords.emplace_back(keyword);
    int remaining = limit;
    const std::vector<SharedFile>& files = index.files();
    for (size_t i = 0; i < files.size(); ++i) {
        const SharedFile& file = files[i];
        const std::string_view searched = std::string_view(file.path).substr(file.searchFrom);
        bool found = true;
        for (const Keyword& keyword : keywords) {
            if (!keyword.foundIn(searched)) {
                found = false;
                break;
            }
        }
        if (!found) continue;
        matches.push_back(static_cast<int32_t>(i));
        if (remaining > 0 && --remaining == 0) break;
    }
    return matches;
}

}  // namespace skarvion
