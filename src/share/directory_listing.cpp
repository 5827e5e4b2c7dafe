/*
 * Reads a directory in bounded parts, sorts each by name and merges them through a heap of
 * cursors. open() does the first read, readMore() has to be repeated until it returns true, and
 * only then does next() yield entries. The parts stay unchanged from that point, so the merge only
 * moves cursors over them.
 */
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
    // fdopendir takes over the descriptor only when it succeeds, so on failure it still has to be
    // closed here.
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    DirectoryListing listing(dir);
    listing.readMore();
    return listing;
}

bool DirectoryListing::comesAfter(const Cursor& a, const Cursor& b) const {
    // The operands are swapped because the standard heap functions keep the largest element in
    // front.
    return parts_[b.part][b.position].name < parts_[a.part][a.position].name;
}

bool DirectoryListing::readMore() {
    if (complete_) return true;
    std::vector<DirectoryEntry> part;
    int read = 0;
    // A read error part-way ends the listing with what was read: those entries are as real
    // as a complete list.
    for (const dirent* entry; read < kEntriesPerRead && (entry = readdir(dir_.get())); ++read) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        part.push_back(DirectoryEntry{entry->d_name, entry->d_type});
    }
    std::sort(part.begin(), part.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    if (!part.empty()) parts_.push_back(std::move(part));
    // The count includes "." and "..", and a full part proves nothing about the end: a directory
    // of exactly 1024 raw entries needs one more call, which reads none and completes the listing.
    if (read == kEntriesPerRead) return false;

    complete_ = true;
    for (size_t i = 0; i < parts_.size(); ++i) merge_.push_back(Cursor{i, 0});
    std::make_heap(merge_.begin(), merge_.end(),
                   [this](const Cursor& a, const Cursor& b) { return comesAfter(a, b); });
    return true;
}

const DirectoryEntry* DirectoryListing::next() {
    if (!complete_ || merge_.empty()) return nullptr;
    auto order = [this](const Cursor& a, const Cursor& b) { return comesAfter(a, b); };
    // pop_heap moves the cursor with the smallest name to the back, where it can be advanced and
    // pushed again. With parts {a, d} and {b}, taking a leaves that cursor at d, so b comes next.
    std::pop_heap(merge_.begin(), merge_.end(), order);
    Cursor& top = merge_.back();
    const DirectoryEntry* entry = &parts_[top.part][top.position];
    if (++top.position < parts_[top.part].size()) {
        std::push_heap(merge_.begin(), merge_.end(), order);
    } else {
        merge_.pop_back();
    }
    return entry;
}

int DirectoryListing::fd() const {
    return dirfd(dir_.get());
}

}  // namespace skarvion
