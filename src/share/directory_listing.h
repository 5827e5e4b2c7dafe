#pragma once

#include <dirent.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvion {

struct DirectoryEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;  // d_type as readdir reported it
};

// One open directory being walked: its entries, read at opening and sorted by name so that a
// tree that does not change yields the same file indices on every scan and every file system,
// and the directory itself held open so that its entries are opened relative to it.
class DirectoryListing {
public:
    // None when the directory cannot be opened or is no directory.
    static std::optional<DirectoryListing> open(const std::string& path);

    // The next entry ("." and ".." never appear), or none when the listing is done.
    const DirectoryEntry* next();
    // Descriptor of the open directory, for openat and fstatat.
    int fd() const;

private:
    struct Closer {
        void operator()(DIR* dir) const { closedir(dir); }
    };

    explicit DirectoryListing(DIR* dir) : dir_(dir) {}

    std::unique_ptr<DIR, Closer> dir_;
    std::vector<DirectoryEntry> entries_;
    size_t position_ = 0;
};

}  // namespace skarvion
