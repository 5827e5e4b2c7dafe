#pragma once

#include <string>

namespace skarvion::ui {

// What the environment says about a display. Constructing a QApplication without one aborts
// the process, so the node looks before it leaps and runs headless instead.
struct DisplayEnvironment {
    std::string qpaPlatform;     // QT_QPA_PLATFORM
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string runtimeDir;      // XDG_RUNTIME_DIR
    std::string display;         // DISPLAY
    std::string x11SocketDir = "/tmp/.X11-unix";
};

DisplayEnvironment currentDisplayEnvironment();

// True when Qt can be expected to find a display: a platform named outright; a Wayland socket
// that exists; a local X server whose socket accepts a connection; or a remote X display,
// which is trusted as given.
bool displayAvailable(const DisplayEnvironment& environment);

}  // namespace skarvion::ui
