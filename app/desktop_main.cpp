// skarvion-desktop: the node with its window on Qt. Started by skarvion when a window is
// wanted; the files keep the names skarvion gives them.
#include <cstdio>
#include <memory>
#include <string>

#include "command_line.h"
#include "core/clock.h"
#include "core/close_signals.h"
#include "core/paths.h"
#include "net/socket_api.h"
#include "node/node.h"
#include "node/node_window.h"
#include "ui/qt/qt_loop.h"
#include "ui/qt/qt_toolkit.h"
#include "web/web_interface.h"

int main(int argc, char** argv) {
    skarvion::app::CommandLine line;
    int parsed = skarvion::app::parseCommandLine(argc, argv, line);
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;

    skarvion::holdCloseSignals();
    skarvion::letOversizedWritesFail();
    skarvion::net::raiseDescriptorLimit();

    // The settings and host files are named after the node's program, not after this one.
    std::string self = skarvion::paths::executablePath();
    std::string executable = self.substr(0, self.find_last_of('/') + 1) + "skarvion";

    std::unique_ptr<skarvion::ui::Toolkit> toolkit;
    if (!line.headless) toolkit = skarvion::qt::createQtToolkit(argc, argv);
    if (!toolkit) {
        if (!line.headless) {
            std::fprintf(stderr, "skarvion: no display can be opened, running headless\n");
        }
        return skarvion::app::runHeadless(line, executable);
    }

    skarvion::NodeOptions options;
    options.profileDirectory =
        line.profile.empty() ? skarvion::paths::defaultProfileDirectory() : line.profile;
    options.executablePath = executable;
    options.report = skarvion::app::reportOnStandardError;
    skarvion::SystemClock clock;
    skarvion::qt::QtLoop loop;
    skarvion::Node node(options, loop, clock);
    skarvion::NodeWindow window(node, *toolkit);
    loop.setCloseHandler([&node] { node.close(); });
    // Off with a window unless the settings turn it on.
    std::unique_ptr<skarvion::web::WebInterface> web =
        skarvion::web::startWebInterface(node, false, stderr);
    int code = loop.run();
    // Goes before the node does: nothing may reach a node that is being taken down.
    web.reset();
    return skarvion::app::exitCodeAfter(code, node);
}
