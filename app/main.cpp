#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/node.h"
#include "core/paths.h"
#include "net/socket_api.h"
#include "ui/close_signals.h"
#include "ui/memory/memory_toolkit.h"

#ifdef SKARVION_HAVE_QT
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

    // SIGINT and SIGTERM wait until the message loop runs; it turns them into a close of the
    // window, so that even a signal sent during start-up ends the node in order.
    skarvion::ui::holdCloseSignals();
    skarvion::net::raiseDescriptorLimit();

    std::unique_ptr<skarvion::ui::Toolkit> toolkit;
    bool headless = line.headless;
#ifdef SKARVION_HAVE_QT
    if (!headless) {
        toolkit = skarvion::qt::createQtToolkit(argc, argv);
        if (!toolkit) {
            std::fprintf(stderr, "skarvion: no display can be opened, running headless\n");
            headless = true;
        }
    }
#else
    if (!headless) {
        std::fprintf(stderr, "skarvion: built without a window toolkit, running headless\n");
        headless = true;
    }
#endif
    if (!toolkit) toolkit = std::make_unique<skarvion::ui::MemoryToolkit>();

    skarvion::NodeOptions options;
    options.profileDirectory =
        line.profile.empty() ? skarvion::paths::defaultProfileDirectory() : line.profile;
    skarvion::SystemClock clock;
    int exitCode = 0;
    {
        skarvion::Node node(options, *toolkit, clock);
        if (headless) {
            std::fprintf(stderr,
                         "skarvion: running headless, profile in %s; stop with Ctrl+C or "
                         "SIGTERM\n",
                         options.profileDirectory.c_str());
        }
        exitCode = toolkit->run();
    }
    return exitCode;
}
