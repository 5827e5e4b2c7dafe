#pragma once

#include <string>

namespace skarvion::app {

struct CommandLine {
    bool headless = false;
    std::string profile;
};

// Reads the options. 0: go on; -1: done (help or version printed), exit 0; otherwise the
// exit code to end with at once (2 for a wrong option, said on standard error).
int parseCommandLine(int argc, char** argv, CommandLine& line);

// Runs a node on a plain poll() loop, with no window and no dialogs, until SIGINT or SIGTERM.
// `executablePath` names the files (empty: this executable's).
int runHeadless(const CommandLine& line, const std::string& executablePath);

}  // namespace skarvion::app
