#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "share/directory_listing.h"
#include "share/extension_list.h"

namespace skarvion {

// One shared file. Its position in the index is the file index this node advertises.
struct SharedFile {
    // The record's path field holds 511 characters and its terminator; longer paths are cut,
    // and the cut path is what searches see and what transfer requests are checked against.
    static constexpr size_t kMaxPath = 511;
    std::string path;
    // Where in `path` the part below the shared directory begins (its subfolders and file
    // name): searches look there only, so that a word of the directory's own location (a user
    // name, "home") does not answer with every file shared under it. 0: the whole path.
    uint32_t searchFrom = 0;
    // Bytes, as read from the opened file; files of 4 GiB and more read 0xFFFFFFFF, the
    // largest size a hit can carry.
    uint32_t size = 0;
    // The path was longer than kMaxPath: what is left names another file, or none, so it is
    // shown and searched but never opened.
    bool cut = false;
};

// The files this node offers: built by an incremental depth-first walk of the configured
// directories, a little at every tick, keeping the regular files whose extension is listed.
// The index is live while the walk runs; searches, pings and uploads use what it has found.
class ShareIndex {
public:
    // A directory whose path does not fit the 1023 characters of the walk's directory field is
    // not entered, and nothing below it is shared.
    static constexpr size_t kMaxDirectoryPath = 1023;
    // `directories` as in rescan, `extensions` as in setExtensions; the walk starts at once.
    ShareIndex(std::string_view directories, std::string_view extensions, const Clock& clock);
    ShareIndex(const ShareIndex&) = delete;
    ShareIndex& operator=(const ShareIndex&) = delete;

    // Rebuilds the extension list; files already indexed stay, files examined later use it.
    void setExtensions(std::string_view text);
    // Abandons the walk in progress (closing every open directory) and starts a new one over
    // the ';'-separated directory list, numbering from 0 again. The directory written last is
    // walked first; empty pieces are ignored.
    void rescan(std::string_view directories);
    // Walks for about `budgetMs` milliseconds, resuming exactly where the last step stopped.
    // -1 when no walk is in progress, else fileCount() after the step; the step that finds
    // the walk finished ends it and still answers the count.
    int32_t scanStep(int budgetMs);
    bool isScanning() const { return scanning_; }

    // 0 and the record's path and size (each only when asked for); 1, touching nothing, for an
    // index outside 0 .. fileCount() - 1.
    int fileAt(int32_t index, std::string* path, uint32_t* size) const;
    // Whether the record's path was cut to kMaxPath; false for an index outside the records.
    bool pathWasCut(int32_t index) const {
        return index >= 0 && index < fileCount() && files_[static_cast<size_t>(index)].cut;
    }
    int32_t fileCount() const { return static_cast<int32_t>(files_.size()); }
    // Sum of size / 1024 over the records (a file under 1 KB adds nothing), held at the
    // largest 32-bit value rather than wrapping.
    int32_t totalKilobytes() const;
    bool isSharedExtension(std::string_view extension) const;
    const ExtensionList& extensions() const { return extensions_; }
    const std::vector<SharedFile>& files() const { return files_; }

    // Appends a record exactly as the walk does: path cut to 511 characters, size counted in
    // the kilobyte total, searched from `searchFrom` on (held within the cut path). The walk's
    // own way in; also fills an index without a file system.
    void addFile(std::string_view path, uint32_t size, size_t searchFrom = 0);

private:
    struct DirectorySearch {
        std::string path;
        std::optional<DirectoryListing> listing;  // none until the directory is opened
        // Length of the shared directory this one lies in, with its separator: where the
        // paths of the files found below it begin to be searched.
        size_t searchFrom = 0;
    };

    void handleEntry(const DirectorySearch& directory, const DirectoryEntry& entry);
    void addFileIfShared(const DirectorySearch& directory, const DirectoryEntry& entry,
                         bool followLink);
    bool pastDeadline(uint32_t deadline) const;

    const Clock& clock_;
    ExtensionList extensions_;
    std::vector<SharedFile> files_;
    int64_t totalKilobytes_ = 0;
    bool scanning_ = false;
    // Last in, first out: the top entry is the directory being listed or the next to open.
    std::vector<DirectorySearch> scanStack_;
};

// The file name of a record's path: the text after its last '/' or '\', the whole path when it
// has neither.
std::string_view fileNameOf(std::string_view path);

// `directory` and `name` with one '/' between them; none is added after a directory that
// already ends in '/'. A '\' is a character of a name here, like any other.
std::string joinPath(std::string_view directory, std::string_view name);

}  // namespace skarvion
