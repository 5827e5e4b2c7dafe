#include "ui/display_probe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace skarvion::ui {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isSocket(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool socketAcceptsConnection(const std::string& path) {
    // connect takes the generic address form; the local one is handed over as a member of
    // the same union rather than through a pointer cast.
    union {
        sockaddr_un local;
        sockaddr generic;
    } address{};
    address.local.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.local.sun_path)) return false;
    std::memcpy(address.local.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking: a server whose backlog is full must not stall the start. A full backlog
    // (EAGAIN) still means somebody listens there.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool listening = connect(fd, &address.generic, sizeof(address.local)) == 0 || errno == EAGAIN;
    close(fd);
    return listening;
}

bool waylandReachable(const DisplayEnvironment& environment) {
    const std::string& name = environment.waylandDisplay;
    if (name.empty()) return false;
    if (name.front() == '/') return isSocket(name);
    if (environment.runtimeDir.empty()) return false;
    return isSocket(environment.runtimeDir + "/" + name);
}

bool x11Reachable(const DisplayEnvironment& environment) {
    const std::string& display = environment.display;
    size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    // host:N goes over the network (or an ssh tunnel); nothing short of Qt itself can tell.
    if (colon != 0) return true;
    size_t end = display.find('.', 1);
    std::string number = display.substr(1, end == std::string::npos ? end : end - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return socketAcceptsConnection(environment.x11SocketDir + "/X" + number);
}

}  // namespace

DisplayEnvironment currentDisplayEnvironment() {
    DisplayEnvironment environment;
    environment.qpaPlatform = variable("QT_QPA_PLATFORM");
    environment.waylandDisplay = variable("WAYLAND_DISPLAY");
    environment.runtimeDir = variable("XDG_RUNTIME_DIR");
    environment.display = variable("DISPLAY");
    return environment;
}

bool displayAvailable(const DisplayEnvironment& environment) {
    if (!environment.qpaPlatform.empty()) return true;
    return waylandReachable(environment) || x11Reachable(environment);
}

}  // namespace skarvion::ui
