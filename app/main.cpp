// skarvion: the node. Headless, it runs here on a poll() loop and never loads a window
// toolkit; when a window is wanted and a display can be had, it hands over to the desktop
// program beside it, which is the same node with its window.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "command_line.h"
#include "core/close_signals.h"
#include "core/paths.h"
#include "net/socket_api.h"
#include "ui/display_probe.h"

int main(int argc, char** argv) {
    skarvion::app::CommandLine line;
    int parsed = skarvion::app::parseCommandLine(argc, argv, line);
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;

    if (!line.headless) {
#ifdef SKARVION_DESKTOP_NAME
        if (skarvion::ui::displayAvailable(skarvion::ui::currentDisplayEnvironment())) {
            std::string self = skarvion::paths::executablePath();
            std::string directory = self.substr(0, self.find_last_of('/') + 1);
            std::string desktop = directory + SKARVION_DESKTOP_NAME;
            execv(desktop.c_str(), argv);
            std::fprintf(stderr, "skarvion: cannot start %s, running headless\n", desktop.c_str());
        } else {
            std::fprintf(stderr, "skarvion: no display can be opened, running headless\n");
        }
#else
        std::fprintf(stderr, "skarvion: built without a window toolkit, running headless\n");
#endif
    }

    // SIGINT, SIGTERM and SIGHUP wait until the loop runs; it turns them into the node's orderly
    // close, so that even a signal sent during start-up ends the node in order.
    skarvion::holdCloseSignals();
    skarvion::letOversizedWritesFail();
    skarvion::net::raiseDescriptorLimit();
    return skarvion::app::runHeadless(line, "");
}
