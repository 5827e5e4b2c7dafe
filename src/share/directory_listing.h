#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvion {

struct DirectoryEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;  // d_type as readdir reported it
};

// One open directory being walked: its entries in name order, so that a tree that does not
// change yields the same file indices on every scan and every file system, and the directory
// itself held open so that its entries are opened relative to it.
//
// A directory may hold hundreds of thousands of entries, and the walk must not stall a tick
// reading or sorting them all at once: the listing is read a part at a time (each part sorted
// as it is read), and once it is complete the parts are merged as the entries are taken.
class DirectoryListing {
public:
    // Directory entries read in one part; the walk looks at its clock after each part.
    static constexpr int kEntriesPerRead = 1024;

    // Opens the directory and reads the first part of its listing. None when the directory
    // cannot be opened or is no directory.
    static std::optional<DirectoryListing> open(const std::string& path);

    // Reads the next part of the listing; true once the listing is complete.
    bool readMore();
    bool isComplete() const { return complete_; }
    // The next entry by name ("." and ".." never appear), or none when the listing is done
    // or not yet complete.
    const DirectoryEntry* next();
    // Descriptor of the open directory, for openat and fstatat.
    int fd() const;

private:
    struct Closer {
        void operator()(DIR* dir) const { closedir(dir); }
    };
    // Where the merge stands in one sorted part.
    struct Cursor {
        size_t part;
        size_t position;
    };

    explicit DirectoryListing(DIR* dir) : dir_(dir) {}
    // Orders the cursors so that the one whose entry comes first by name is at the top.
    bool comesAfter(const Cursor& a, const Cursor& b) const;

    std::unique_ptr<DIR, Closer> dir_;
    std::vector<std::vector<DirectoryEntry>> parts_;
    std::vector<Cursor> merge_;  // a heap over the parts not yet taken to the end
    bool complete_ = false;
};

}  // namespace skarvion
