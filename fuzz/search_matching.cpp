// Search texts as they arrive in SearchRequests, matched against an index of arbitrary paths.
// The packed keyword list is compared with a step-by-step reading of the splitting rules, and
// the hits with a position-by-position search for every keyword in every path, which the
// matcher's eight-positions-at-a-time scan must agree with exactly: same files, same order,
// and no more than the limit; the hits made of them carry the same names and sizes. Only the
// part of each path below its shared directory is searched.
//
// Input: the search text, then up to 16 paths (each followed by its size and the length of
// its shared directory's part), then the limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/ascii.h"
#include "core/clock.h"
#include "fuzz_support.h"
#include "overlay/hit_list.h"
#include "share/search_matching.h"
#include "share/share_index.h"

using namespace skarvion;

namespace {

std::string plainSplit(std::string_view text) {
    std::string out;
    bool inWord = false;
    bool inQuotes = false;
    for (char raw : text) {
        const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw + 32) : raw;
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (letterOrDigit) {
            out += c;
            inWord = true;
        } else if (c == '"') {
            if (inQuotes) {
                out += '\0';
                inWord = false;
            }
            inQuotes = !inQuotes;
        } else if (inQuotes) {
            out += c;
        } else {
            if (inWord) out += '\0';
            inWord = false;
        }
    }
    out += '\0';
    out += '\0';
    return out;
}

std::vector<std::string> keywordsIn(const std::string& packed) {
    std::vector<std::string> keywords;
    size_t at = 0;
    for (;;) {
        const size_t end = packed.find('\0', at);
        if (end == std::string::npos || end == at) break;
        keywords.push_back(packed.substr(at, end - at));
        at = end + 1;
    }
    return keywords;
}

uint8_t folded(char c) {
    return static_cast<uint8_t>(static_cast<uint8_t>(c) | 0x20);
}

bool foundIn(std::string_view path, const std::string& keyword) {
    const char second = keyword.size() > 1 ? keyword[1] : '\0';
    const std::string_view rest =
        std::string_view(keyword).substr(std::min<size_t>(2, keyword.size()));
    for (size_t j = 0; j < path.size(); ++j) {
        const char next = j + 1 < path.size() ? path[j + 1] : '\0';
        if (folded(path[j]) != folded(keyword[0]) || folded(next) != folded(second)) continue;
        if (rest.empty()) return true;
        if (j + 2 + rest.size() <= path.size() &&
            equalsIgnoringCase(path.substr(j + 2, rest.size()), rest)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string text = provider.ConsumeRandomLengthString(300);
    ManualClock clock;
    ShareIndex index("", "mp3", clock);
    std::vector<std::string> paths;
    std::vector<size_t> shareParts;
    const int files = provider.ConsumeIntegralInRange<int>(0, 16);
    for (int i = 0; i < files; ++i) {
        std::string path = provider.ConsumeRandomLengthString(700);
        const uint32_t fileSize = provider.ConsumeIntegral<uint32_t>();
        const size_t sharePart = provider.ConsumeIntegralInRange<size_t>(0, 720);
        index.addFile(path, fileSize, sharePart);
        paths.push_back(std::move(path));
        shareParts.push_back(sharePart);
    }
    const int limit = provider.ConsumeIntegralInRange<int>(-2, 20);

    const std::string packed = splitKeywords(text);
    FUZZ_CHECK(packed == plainSplit(text));
    FUZZ_CHECK(packed.size() <= text.size() + 2);
    const std::vector<std::string> keywords = keywordsIn(packed);

    FUZZ_CHECK(index.fileCount() == files);
    std::vector<int32_t> expected;
    for (int i = 0; i < files; ++i) {
        const std::string& path = index.files()[static_cast<size_t>(i)].path;
        FUZZ_CHECK(path == paths[static_cast<size_t>(i)].substr(0, SharedFile::kMaxPath));
        // Below the shared directory: what is left of the stored path after its part.
        const std::string below =
            path.substr(std::min(shareParts[static_cast<size_t>(i)], path.size()));
        const bool all = std::all_of(keywords.begin(), keywords.end(),
                                     [&](const std::string& k) { return foundIn(below, k); });
        if (all && (limit < 0 || expected.size() < static_cast<size_t>(limit))) {
            expected.push_back(i);
        }
    }

    const std::vector<int32_t> matches = findMatches(index, text, limit);
    FUZZ_CHECK(matches == expected);

    // The hits of an answer: the list may already hold some; they stay first.
    HitList hits;
    addHit(hits, -1, "earlier", "", 1);
    addFileHits(hits, index, matches);
    FUZZ_CHECK(hits.entries.size() == expected.size() + 1);
    FUZZ_CHECK(hits.entries[0].fileIndex == -1 && hits.entries[0].name == "earlier");
    for (size_t h = 0; h < expected.size(); ++h) {
        const Hit& hit = hits.entries[h + 1];
        const SharedFile& file = index.files()[static_cast<size_t>(expected[h])];
        FUZZ_CHECK(hit.fileIndex == expected[h]);
        FUZZ_CHECK(hit.fileSize == file.size);
        FUZZ_CHECK(hit.name == fileNameOf(file.path).substr(0, Hit::kMaxText));
        FUZZ_CHECK(hit.extra.empty());
    }
    return 0;
}
