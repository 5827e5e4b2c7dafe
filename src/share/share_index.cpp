#include "share/share_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "core/file_descriptor.h"

namespace skarvion {

namespace {

uint32_t clampedSize(off_t size) {
    constexpr off_t kLargest = std::numeric_limits<uint32_t>::max();
    return size >= kLargest ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(size);
}

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string joinPath(std::string_view directory, std::string_view name) {
    std::string joined;
    joined.reserve(directory.size() + 1 + name.size());
    joined.append(directory);
    if (!directory.empty() && directory.back() != '/') {
        joined.push_back('/');
    }
    joined.append(name);
    return joined;
}

ShareIndex::ShareIndex(std::string_view directories, std::string_view extensions,
                       const Clock& clock)
    : clock_(clock) {
    setExtensions(extensions);
    rescan(directories);
}

void ShareIndex::setExtensions(std::string_view text) {
    extensions_.assign(text);
}

bool ShareIndex::isSharedExtension(std::string_view extension) const {
    return extensions_.contains(extension);
}

void ShareIndex::rescan(std::string_view directories) {
    scanStack_.clear();
    files_.clear();
    totalKilobytes_ = 0;
    scanning_ = true;
    size_t start = 0;
    while (start < directories.size()) {
        size_t end = directories.find(';', start);
        if (end == std::string_view::npos) end = directories.size();
        const std::string_view root = directories.substr(start, end - start);
        scanStack_.push_back(
            DirectorySearch{std::string(root), std::nullopt, joinPath(root, "").size()});
        start = end + 1;
    }
}

bool ShareIndex::pastDeadline(uint32_t deadline) const {
    // On the difference, so that a deadline just past the 32-bit wrap still lies ahead.
    return static_cast<int32_t>(clock_.tickCount() - deadline) > 0;
}

int32_t ShareIndex::scanStep(int budgetMs) {
    if (!scanning_) return -1;
    const uint32_t deadline = clock_.tickCount() + static_cast<uint32_t>(budgetMs);
    // Opening a directory, reading a further part of its listing and handling one of its
    // entries are the units of work; the clock is read after each, so every step gets
    // something done and overruns by at most one unit.
    while (!scanStack_.empty()) {
        DirectorySearch current = std::move(scanStack_.back());
        scanStack_.pop_back();
        if (!current.listing) {
            if (current.path.empty()) continue;
            if (current.path.size() <= kMaxDirectoryPath) {
                current.listing = DirectoryListing::open(current.path);
            }
            // A directory that does not open is dropped without a look at the clock.
            if (!current.listing) continue;
            // Opening counts as handling its first entry (the listing's own "."): an empty
            // directory costs a look at the clock like any other.
            if (pastDeadline(deadline)) {
                scanStack_.push_back(std::move(current));
                return fileCount();
            }
        }
        // A listing too long for the first read is read a part at a time, each part a unit of
        // work; its entries are handled once it is complete, when their order is known.
        while (!current.listing->isComplete()) {
            current.listing->readMore();
            if (pastDeadline(deadline)) {
                scanStack_.push_back(std::move(current));
                return fileCount();
            }
        }
        // Subdirectories found here are pushed while this directory is off the stack, and it
        // goes back on top of them when the step ends, so it is listed to the end before any
        // of them is entered, and they are entered last found first.
        while (const DirectoryEntry* entry = current.listing->next()) {
            handleEntry(current, *entry);
            if (pastDeadline(deadline)) {
                scanStack_.push_back(std::move(current));
                return fileCount();
            }
        }
    }
    scanning_ = false;
    scanStack_.clear();
    scanStack_.shrink_to_fit();
    return fileCount();
}

void ShareIndex::handleEntry(const DirectorySearch& directory, const DirectoryEntry& entry) {
    switch (entry.type) {
        case DT_DIR:
            scanStack_.push_back(DirectorySearch{joinPath(directory.path, entry.name), std::nullopt,
                                                 directory.searchFrom});
            return;
        case DT_REG:
            addFileIfShared(directory, entry, false);
            return;
        case DT_LNK:
            // Links are followed to files only; never entering a linked directory is what
            // keeps a link back up the tree from walking in circles.
            addFileIfShared(directory, entry, true);
            return;
        case DT_UNKNOWN: {
            struct stat info;
            if (fstatat(directory.listing->fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
                0) {
                return;
            }
            if (S_ISDIR(info.st_mode)) {
                scanStack_.push_back(DirectorySearch{joinPath(directory.path, entry.name),
                                                     std::nullopt, directory.searchFrom});
            } else if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
                addFileIfShared(directory, entry, S_ISLNK(info.st_mode));
            }
            return;
        }
        default:
            // FIFOs, sockets and devices: opening one can block the node or disturb a device,
            // and none of them is a file anybody can download.
            return;
    }
}

void ShareIndex::addFileIfShared(const DirectorySearch& directory, const DirectoryEntry& entry,
                                 bool followLink) {
    const std::string_view extension = extensionOf(entry.name);
    if (extension.empty() || !extensions_.contains(extension)) return;
    const int directoryFd = directory.listing->fd();
    if (followLink) {
        struct stat target;
        if (fstatat(directoryFd, entry.name.c_str(), &target, 0) != 0 || !S_ISREG(target.st_mode)) {
            return;
        }
    }
    // Opening, not just asking for the size, keeps files this node could not serve out of the
    // index. O_NONBLOCK guards against a FIFO put in the file's place since the listing.
    const FileDescriptor file(
        openat(directoryFd, entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return;
    struct stat info;
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    addFile(joinPath(directory.path, entry.name), clampedSize(info.st_size), directory.searchFrom);
}

void ShareIndex::addFile(std::string_view path, uint32_t size, size_t searchFrom) {
    std::string stored(path.substr(0, SharedFile::kMaxPath));
    const auto from = static_cast<uint32_t>(std::min(searchFrom, stored.size()));
    files_.push_back(SharedFile{std::move(stored), from, size, path.size() > SharedFile::kMaxPath});
    totalKilobytes_ += size / 1024;
}

int32_t ShareIndex::totalKilobytes() const {
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(totalKilobytes_ < kLargest ? totalKilobytes_ : kLargest);
}

int ShareIndex::fileAt(int32_t index, std::string* path, uint32_t* size) const {
    if (index < 0 || index >= fileCount()) return 1;
    const SharedFile& file = files_[static_cast<size_t>(index)];
    if (path) *path = file.path;
    if (size) *size = file.size;
    return 0;
}

}  // namespace skarvion
