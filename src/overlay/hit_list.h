#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skarvion {

class ShareIndex;

// One answer of a SearchReply: a shared file's index, size and name (and an `extra` text this
// node always leaves empty). Texts keep at most 255 characters, as on the wire.
struct Hit {
    static constexpr size_t kMaxText = 255;
    int32_t fileIndex = 0;
    uint32_t fileSize = 0;
    std::string name;
    std::string extra;
};

struct HitList {
    std::vector<Hit> entries;
    int count() const { return static_cast<int>(entries.size()); }
};

// Appends one hit; name and extra are cut to 255 characters.
void addHit(HitList& hits, int32_t fileIndex, std::string_view name, std::string_view extra,
            uint32_t fileSize);
// Appends a hit for each of the shared files at `fileIndices` (as findMatches answers them),
// in that order: the index, the file name of the record's path, an empty extra and the size.
// An index the share index does not hold adds nothing.
void addFileHits(HitList& hits, const ShareIndex& index, const std::vector<int32_t>& fileIndices);
// 0 and a copy of the hit at `position` (when `out` is given); 1 when there is none.
int getHit(const HitList& hits, int position, Hit* out);
void clearHits(HitList& hits);

}  // namespace skarvion
