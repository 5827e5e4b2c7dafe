#include "ui/toolkit.h"

#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace skarvion::ui {

std::optional<uint32_t> parseUnsignedField(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool launchDesktopOpen(const std::string& path) {
    // The path goes to xdg-open as one argument: no shell ever sees it. xdg-open may run the
    // player in the foreground, and the node must not wait for that: a go-between child
    // starts it and exits at once, so the launcher is adopted by init, which reaps it.
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()),
                               nullptr};
    pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
        pid_t launcher = 0;
        int started = posix_spawnp(&launcher, "xdg-open", nullptr, nullptr, argv.data(), environ);
        _exit(started == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace skarvion::ui
