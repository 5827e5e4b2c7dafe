/*
 * Turns the program's arguments into a CommandLine and runs the node without a window.
 * parseCommandLine fills the options and says whether to go on; runHeadless then builds the loop,
 * the node and the web interface, runs the loop and takes them down again. reportOnStandardError
 * and exitCodeAfter serve the windowed program as well, so that both report and end alike.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/paths.h"
#include "core/poll_loop.h"
#include "node/node.h"
#include "web/web_interface.h"

namespace skarvion::app {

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

}  // namespace

int parseCommandLine(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Arguments are acted on in order: a wrong option before this one still ends with 2, one
        // after it is not looked at.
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
            // Takes the next argument whatever it looks like: "--profile --headless" names a
            // directory called --headless.
            line.profile = argv[++i];
        } else if (std::strncmp(arg, "--profile=", 10) == 0) {
            // 10 is the length of "--profile=", so "--profile=/tmp/a" gives /tmp/a. With nothing
            // after the sign the profile is empty, which runHeadless takes as the default
            // directory.
            line.profile = arg + 10;
        } else {
            std::fprintf(stderr, "skarvion: unknown option '%s'\nTry 'skarvion --help'.\n", arg);
            return 2;
        }
    }
    return 0;
}

int runHeadless(const CommandLine& line, const std::string& executablePath) {
    NodeOptions options;
    options.profileDirectory =
        line.profile.empty() ? paths::defaultProfileDirectory() : line.profile;
    options.executablePath = executablePath;
    options.report = reportOnStandardError;
    // Clock and loop are declared before the node, so they are destroyed after it.
    SystemClock clock;
    PollLoop loop;
    Node node(options, loop, clock);
    loop.setCloseHandler([&node] { node.close(); });
    std::fprintf(stderr, "skarvion: running headless, profile in %s; stop with Ctrl+C or SIGTERM\n",
                 options.profileDirectory.c_str());
    std::unique_ptr<web::WebInterface> web = web::startWebInterface(node, true, stderr);
    int code = loop.run();
    // Goes before the node does: nothing may reach a node that is being taken down.
    web.reset();
    return exitCodeAfter(code, node);
}

void reportOnStandardError(const std::string& text) {
    std::fprintf(stderr, "skarvion: %s\n", text.c_str());
}

int exitCodeAfter(int loopCode, Node& node) {
    // A file that could not be saved has lost what the user changed: the caller must know.
    const bool saved = node.shutDown();
    // The loop's own code wins: 3 with a failed save stays 3, while 0 becomes kExitSaveFailed.
    return loopCode != 0 ? loopCode : (saved ? 0 : kExitSaveFailed);
}

}  // namespace skarvion::app
