#include "search/playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/file_descriptor.h"
#include "core/paths.h"
#include "search/result_location.h"

namespace skarvion {

namespace {

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool holdsControl(std::string_view text) {
    for (char c : text) {
        if (isControl(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// What a URL path carries as it is: the unreserved characters, the sub-delimiters but '+', and
// ':', '@'. Anything else a player might rewrite, cut at, or read as the start of a query or
// fragment; '+' is escaped as well, since some servers read it as a blank. So is '/': a name
// from a search reply such as "../../admin/x" would otherwise leave "/get/N/" once the player
// removes its dot segments, and fetch another path from the host the reply named. The serving
// side decodes "%2F" back to '/'.
bool travelsAsItIs(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view kAsItIs = "-._~!$&'()*,;=:@";
    return kAsItIs.find(static_cast<char>(c)) != std::string_view::npos;
}

bool writeAll(int fd, std::string_view content) {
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

}  // namespace

std::string encodeStreamName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (travelsAsItIs(u)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0x0F]);
        }
    }
    return out;
}

PlaylistText buildPlaylist(const std::vector<StreamEntry>& entries) {
    PlaylistText playlist;
    for (const StreamEntry& entry : entries) {
        ResultLocation where;
        if (parseResultLocation(entry.location, where) != 0) continue;
        if (holdsControl(entry.name) || holdsControl(where.host)) continue;
        // A dot segment however it is written: some players read "%2E%2E" as ".." too.
        if (entry.name == "." || entry.name == "..") continue;
        playlist.text += "http://" + where.host + ':' + std::to_string(where.port) + "/get/" +
                         std::to_string(where.fileIndex) + '/' + encodeStreamName(entry.name) +
                         '\n';
        ++playlist.lines;
    }
    return playlist;
}

PlaylistFile writePlaylist(const std::string& directory, const PlaylistText& playlist) {
    PlaylistFile result;
    result.path = paths::join(directory, kPlaylistFileName);

    // In a shared directory with the sticky bit the rename below could not replace another
    // user's file anyway; refusing here says the same for a directory without it.
    struct stat existing {};
    if (::lstat(result.path.c_str(), &existing) == 0) {
        if (existing.st_uid != ::geteuid() || S_ISDIR(existing.st_mode)) return result;
    } else if (errno != ENOENT) {
        return result;
    }

    // mkostemp creates the file with O_EXCL and mode 0600: nobody else can have it open, and
    // nobody else can open it later.
    std::string temporary = result.path + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) return result;
    bool written = writeAll(file.get(), playlist.text);
    written = file.close() && written;
    // rename replaces a link at the final name instead of following it.
    if (!written || ::rename(temporary.c_str(), result.path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    result.written = true;
    result.lines = playlist.lines;
    return result;
}

}  // namespace skarvion
