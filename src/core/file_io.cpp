#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "core/file_descriptor.h"

namespace skarvion::fileio {

namespace {

bool writeAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The target of a symbolic link, as written in the link; empty when it cannot be read.
std::string linkTarget(const std::string& link) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length <= 0) return std::string();
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        if (buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// The file that `path` finally names: symbolic links are followed one after another, a
// relative target taken from the link's own directory. The last one need not exist yet.
// Empty when a link cannot be read or the links go round in a circle.
std::string followLinks(const std::string& path) {
    constexpr int kMostLinks = 40;  // as many as the system itself follows
    std::string current = path;
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        if (followed == kMostLinks) return std::string();
        std::string target = linkTarget(current);
        if (target.empty()) return std::string();
        const size_t slash = current.rfind('/');
        if (target.front() == '/' || slash == std::string::npos) {
            current = std::move(target);
        } else {
            current = current.substr(0, slash + 1) + target;
        }
    }
}

void syncDirectoryOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
    const int saved = errno;
    FileDescriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() >= 0) ::fsync(handle.get());
    errno = saved;
}

}  // namespace

ReadResult readWholeFile(const std::string& path, std::string& content) {
    content.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return ReadResult::Failed;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return ReadResult::Failed;
    }
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            content.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        content.append(chunk, static_cast<size_t>(n));
    }
    return ReadResult::Ok;
}

bool replaceFile(const std::string& path, const std::string& content) {
    // A link the user made stays a link: the file it leads to is the one replaced, by a
    // temporary file beside that file.
    errno = 0;
    const std::string target = followLinks(path);
    if (target.empty()) {
        if (errno == 0) errno = ELOOP;
        return false;
    }
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        // rename() would happily replace a file the user made read-only; honour that instead.
        if (!S_ISREG(info.st_mode)) {
            errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (::access(target.c_str(), W_OK) != 0) return false;
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }

    std::string temporary = target + kTemporarySuffix;
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.get() < 0) return false;
    // Every byte on the disk before the rename, so that the name never leads to a file the
    // disk does not fully hold yet.
    bool written = ::fchmod(file.get(), mode) == 0 && writeAll(file.get(), content) &&
                   ::fsync(file.get()) == 0;
    int failure = errno;
    if (!file.close() && written) {
        written = false;
        failure = errno;
    }
    if (!written || ::rename(name.data(), target.c_str()) != 0) {
        if (written) failure = errno;
        ::unlink(name.data());
        errno = failure;
        return false;
    }
    // The rename itself reaches the disk with the directory; until then a crash may still
    // show the old file, which is whole too. A directory that cannot be synced changes
    // nothing about the file, so that is not a failure.
    syncDirectoryOf(target);
    return true;
}

bool isTemporaryOf(std::string_view name, std::string_view fileName) {
    constexpr size_t kRandom = 6;
    const std::string_view mark = kTemporaryMark;
    if (name.size() != fileName.size() + mark.size() + kRandom) return false;
    if (!name.starts_with(fileName) || name.substr(fileName.size(), mark.size()) != mark) {
        return false;
    }
    for (char c : name.substr(fileName.size() + mark.size())) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

int removeStaleTemporaries(const std::string& directory, std::string_view fileName,
                           int64_t olderThanSeconds) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!listing) return 0;
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryOf(entry->d_name, fileName)) continue;
        struct stat info {};
        // Only regular files: never a link's target or a directory of the same name.
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        if (now - static_cast<int64_t>(info.st_mtime) < olderThanSeconds) continue;
        if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace skarvion::fileio
