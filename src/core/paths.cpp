/*
 * Works out where the program's files live from environment variables, the password database, the
 * path of the executable and the user-dirs.dirs file. A source that gives nothing leads to the
 * next choice, or to an empty result from executablePath and downloadDirectoryFrom. Only
 * ensureDirectory creates anything; defaultProfileDirectory calls it when it cannot use the
 * executable's own directory.
 */
#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/file_io.h"

namespace skarvion::paths {

namespace {

std::string environment(const char* name) {
    // An unset variable and an empty one look the same to the callers, which fall back in both
    // cases.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) return withoutTrailingSlashes(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and found is then null. pw_dir points
    // into buffer, so it is copied into a string before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return withoutTrailingSlashes(found->pw_dir);
    }
    return "/";
}

// Relative values of the XDG variables are to be ignored, as if unset.
std::string configHome() {
    std::string configured = environment("XDG_CONFIG_HOME");
    if (!configured.empty() && configured.front() == '/') return withoutTrailingSlashes(configured);
    return join(homeDirectory(), ".config");
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The '\r' is cut at the end only, so that files with CR LF line ends read the same.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string downloadDirectoryFrom(const std::string& content, const std::string& home) {
    constexpr std::string_view kName = "XDG_DOWNLOAD_DIR=";
    std::string found;
    size_t start = 0;
    while (start < content.size()) {
        size_t stop = content.find('\n', start);
        if (stop == std::string::npos) stop = content.size();
        std::string_view line = trim(std::string_view(content).substr(start, stop - start));
        // Moved on before any of the continue statements below, which would otherwise read the
        // same line forever.
        start = stop + 1;
        if (line.substr(0, kName.size()) != kName) continue;
        std::string_view value = line.substr(kName.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        std::string path;
        // The name must end there or be followed by '/', so "$HOMER/x" is not taken for it. With
        // home "/home/user", "$HOME/Downloads" gives "/home/user/Downloads".
        if (value.substr(0, 5) == "$HOME" && (value.size() == 5 || value[5] == '/')) {
            path = home + std::string(value.substr(5));
        } else if (value.substr(0, 7) == "${HOME}" && (value.size() == 7 || value[7] == '/')) {
            path = home + std::string(value.substr(7));
        } else if (!value.empty() && value.front() == '/') {
            path = std::string(value);
        } else {
            // An unusable value, such as a relative path, does not undo a good one from an earlier
            // line.
            continue;
        }
        found = withoutTrailingSlashes(path);
    }
    return found;
}

std::string executablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        // readlink adds no NUL and cuts a long path silently, so a result that fills the buffer
        // may be incomplete. A path of 256 bytes fills the first buffer and is read again with
        // 512; growth ends at 1 MiB.
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        if (buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string defaultProfileDirectory() {
    std::string executable = executablePath();
    size_t slash = executable.rfind('/');
    if (slash != std::string::npos) {
        // For an executable directly in the root, "/name", the part before the slash would be
        // empty, so "/" is given instead.
        std::string directory = slash == 0 ? std::string("/") : executable.substr(0, slash);
        if (::access(directory.c_str(), W_OK) == 0) return directory;
    }
    std::string profile = join(configHome(), "skarvion");
    ensureDirectory(profile);
    return profile;
}

std::string downloadDirectory() {
    std::string home = homeDirectory();
    std::string content;
    if (fileio::readWholeFile(join(configHome(), "user-dirs.dirs"), content) ==
        fileio::ReadResult::Ok) {
        std::string configured = downloadDirectoryFrom(content, home);
        if (!configured.empty()) return configured;
    }
    return join(home, "Downloads");
}

std::string temporaryDirectory() {
    std::string directory = environment("TMPDIR");
    if (directory.empty()) directory = "/tmp";
    return withoutTrailingSlashes(directory);
}

std::string join(const std::string& directory, const std::string& name) {
    // An empty directory gives the name unchanged, leading slashes included. Otherwise "a/" and
    // "/b" give "a/b".
    if (directory.empty()) return name;
    std::string_view rest(name);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string joined = directory;
    if (joined.back() != '/') joined.push_back('/');
    return joined.append(rest);
}

bool ensureDirectory(const std::string& directory) {
    if (directory.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // create_directories returns false for a directory that was already there, so the answer comes
    // from this test instead. The error_code forms report failure without throwing.
    return std::filesystem::is_directory(directory, error);
}

}  // namespace skarvion::paths
