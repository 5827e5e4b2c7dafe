/*
 * Builds, reads and empties the list of hits that a search reply carries; addFileHits turns share
 * index numbers into entries through addHit, which cuts their texts.
 */
#include "overlay/hit_list.h"

#include "share/share_index.h"

namespace skarvion {

namespace {
std::string_view cut(std::string_view text) {
    return text.size() > Hit::kMaxText ? text.substr(0, Hit::kMaxText) : text;
}
}  // namespace

void addHit(HitList& hits, int32_t fileIndex, std::string_view name, std::string_view extra,
            uint32_t fileSize) {
    hits.entries.push_back(
        Hit{fileIndex, fileSize, std::string(cut(name)), std::string(cut(extra))});
}

void addFileHits(HitList& hits, const ShareIndex& index, const std::vector<int32_t>& fileIndices) {
    const std::vector<SharedFile>& files = index.files();
    for (int32_t fileIndex : fileIndices) {
        // The sign is tested first because a negative index cast to size_t becomes a huge number;
        // with 5 files, index 5 is skipped too.
        if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= files.size()) continue;
        const SharedFile& file = files[static_cast<size_t>(fileIndex)];
        addHit(hits, fileIndex, fileNameOf(file.path), {}, file.size);
    }
}

int getHit(const HitList& hits, int position, Hit* out) {
    if (position < 0 || position >= hits.count()) return 1;
    if (out) *out = hits.entries[static_cast<size_t>(position)];
    return 0;
}

void clearHits(HitList& hits) {
    hits.entries.clear();
    // clear alone keeps the capacity, so the memory is asked back separately.
    hits.entries.shrink_to_fit();
}

}  // namespace skarvion
