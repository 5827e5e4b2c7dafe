#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skarvion {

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
// 0 and a copy of the hit at `position` (when `out` is given); 1 when there is none.
int getHit(const HitList& hits, int position, Hit* out);
void clearHits(HitList& hits);

}  // namespace skarvion
