/*
 * Checks whether the probe can tell that a graphical display is within reach, using real Unix
 * sockets in a temporary folder instead of the system's own. A local X display counts only if
 * something listens on its socket, while for Wayland it is enough that the socket exists. Each
 * case is a set of environment values with the expected answer.
 */
#include "ui/display_probe.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_dir.h"

namespace skarvion::ui {
namespace {

// A Unix socket at `path`, listening or merely bound (a server that died).
int unixSocket(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is never written, so the path stays
    // terminated; a longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Without listen the socket file exists, but a connection to it is refused.
    if (listening) {
        EXPECT_EQ(listen(fd, 1), 0);
    }
    return fd;
}

TEST(DisplayProbeTest, FindsADisplayOnlyWhereOneCanBeReached) {
    skarvion::test::TempDir dir;
    int server = unixSocket(dir.file("X5"), true);
    int dead = unixSocket(dir.file("X6"), false);
    int wayland = unixSocket(dir.file("wayland-0"), false);

    struct Case {
        const char* what;
        // The cases fill this in the order platform, Wayland name, runtime folder, DISPLAY.
        DisplayEnvironment environment;
        bool expected;
    };
    const Case cases[] = {
        {"nothing at all", {}, false},
        {"a platform named outright", {"offscreen", "", "", ""}, true},
        {"a live local X server", {"", "", "", ":5"}, true},
        {"a screen of a live X server", {"", "", "", ":5.0"}, true},
        {"an X socket nobody listens on", {"", "", "", ":6"}, false},
        {"an X display without a socket", {"", "", "", ":7"}, false},
        {"a malformed DISPLAY", {"", "", "", "five"}, false},
        {"a remote X display", {"", "", "", "otherhost:0"}, true},
        {"a Wayland socket in the runtime dir", {"", "wayland-0", dir.path(), ""}, true},
        {"a Wayland socket by its path", {"", dir.file("wayland-0"), "", ""}, true},
        {"a Wayland name without its socket", {"", "wayland-1", dir.path(), ""}, false},
        {"a Wayland name without a runtime dir", {"", "wayland-0", "", ""}, false},
        {"no Wayland socket, but X", {"", "wayland-1", dir.path(), ":5"}, true},
    };
    // Taken by value because the cases are const and the socket folder is set here; ":5" then
    // leads to X5 in the temporary folder.
    for (Case c : cases) {
        c.environment.x11SocketDir = dir.path();
        EXPECT_EQ(displayAvailable(c.environment), c.expected) << c.what;
    }
    // Closed only after the loop, since ":5" is reachable only while its listener is open.
    close(server);
    close(dead);
    close(wayland);
}

}  // namespace
}  // namespace skarvion::ui
