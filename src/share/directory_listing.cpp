#include "share/directory_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace skarvion {

std::optional<DirectoryListing> DirectoryListing::open(const std::string& path) {
    // O_NONBLOCK: a configured path naming a FIFO must fail, not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    DirectoryListing listing(dir);
    // A read error part-way keeps what was read: those entries are as real as a complete list.
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        listing.entries_.push_back(DirectoryEntry{entry->d_name, entry->d_type});
    }
    std::sort(listing.entries_.begin(), listing.entries_.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return listing;
}

const DirectoryEntry* DirectoryListing::next() {
    if (position_ >= entries_.size()) return nullptr;
    return &entries_[position_++];
}

int DirectoryListing::fd() const {
    return dirfd(dir_.get());
}

}  // namespace skarvion
