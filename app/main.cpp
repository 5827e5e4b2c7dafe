#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/close_signals.h"
#include "core/paths.h"
#include "core/poll_loop.h"
#include "net/socket_api.h"
#include "node/node.h"

#ifdef SKARVION_HAVE_QT
#include "node/node_window.h"
#include "ui/qt/qt_loop.h"
#include "ui/qt/qt_toolkit.h"
#endif

namespace {

const char* const kUsage =
    "Usage: skarvion [--headless] [--profile DIR]\n"
    "\n"
    "A node of the SkarvionNet: searches the network, shares your files, downloads what\n"
    "you pick.\n"
    "\n"
    "  --headless     run without a window; stop with Ctrl+C or SIGTERM\n"
    "  --profile DIR  keep the settings (Skarvion.ini) and known hosts (skarvion.net) in DIR\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n";

struct CommandLine {
    bool headless = false;
    std::string profile;
};

// 0: go on; otherwise the exit code to end with at once.
int parse(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return -1;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("skarvion %s\n", SKARVION_VERSION_TEXT);
            return -1;
        }
        if (std::strcmp(arg, "--headless") == 0) {
            line.headless = true;
        } else if (std::strcmp(arg, "--profile") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "skarvion: --profile needs a directory\n");
                return 2;
            }
            line.profile = argv[++i];
        } else if (std::strncmp(arg, "--profile=", 10) == 0) {
            line.profile = arg + 10;
        } else {
            std::fprintf(stderr, "skarvion: unknown option '%s'\nTry 'skarvion --help'.\n", arg);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    int parsed = parse(argc, argv, line);
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;

    // SIGINT and SIGTERM wait until the loop runs; it turns them into the node's orderly
    // close, so that even a signal sent during start-up ends the node in order.
    skarvion::holdCloseSignals();
    skarvion::net::raiseDescriptorLimit();

    skarvion::NodeOptions options;
    options.profileDirectory =
        line.profile.empty() ? skarvion::paths::defaultProfileDirectory() : line.profile;
    skarvion::SystemClock clock;

#ifdef SKARVION_HAVE_QT
    if (!line.headless) {
        std::unique_ptr<skarvion::ui::Toolkit> toolkit = skarvion::qt::createQtToolkit(argc, argv);
        if (toolkit) {
            skarvion::qt::QtLoop loop;
            skarvion::Node node(options, loop, clock);
            skarvion::NodeWindow window(node, *toolkit);
            loop.setCloseHandler([&node] { node.close(); });
            return loop.run();
        }
        std::fprintf(stderr, "skarvion: no display can be opened, running headless\n");
    }
#else
    if (!line.headless) {
        std::fprintf(stderr, "skarvion: built without a window toolkit, running headless\n");
    }
#endif

    // Headless: the node on a plain poll() loop, with no window and no dialogs.
    skarvion::PollLoop loop;
    skarvion::Node node(options, loop, clock);
    loop.setCloseHandler([&node] { node.close(); });
    std::fprintf(stderr, "skarvion: running headless, profile in %s; stop with Ctrl+C or SIGTERM\n",
                 options.profileDirectory.c_str());
    return loop.run();
}
