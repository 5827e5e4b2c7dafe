#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

ReadResult readWholeFile(const std::string& path, std::string& content) {
    content.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::Failed;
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
    const std::string target = followLinks(path);
    if (target.empty()) return false;
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        // rename() would happily replace a file the user made read-only; honour that instead.
        if (!S_ISREG(info.st_mode) || ::access(target.c_str(), W_OK) != 0) return false;
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }

    std::string temporary = target + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.get() < 0) return false;
    bool written = ::fchmod(file.get(), mode) == 0 && writeAll(file.get(), content) &&
                   ::fsync(file.get()) == 0;
    written = file.close() && written;
    if (!written || ::rename(name.data(), target.c_str()) != 0) {
        ::unlink(name.data());
        return false;
    }
    return true;
}

}  // namespace skarvion::fileio
