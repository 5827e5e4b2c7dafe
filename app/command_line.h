#pragma once

#include <string>

namespace skarvion {
class Node;
}

namespace skarvion::app {

// The exit code of a node that ran well but could not save its settings or host file.
inline constexpr int kExitSaveFailed = 1;

struct CommandLine {
    bool headless = false;
    std::string profile;
};

// Reads the options. 0: go on; -1: done (help or version printed), exit 0; otherwise the
// exit code to end with at once (2 for a wrong option, said on standard error).
int parseCommandLine(int argc, char** argv, CommandLine& line);

// Runs a node on a plain poll() loop, with no window and no dialogs, until SIGINT, SIGTERM or
// SIGHUP. `executablePath` names the files (empty: this executable's).
int runHeadless(const CommandLine& line, const std::string& executablePath);

// The node's reports, one line each on standard error.
void reportOnStandardError(const std::string& text);

// Finishes the node's shutdown once its loop has returned `loopCode`, and answers the exit
// code: kExitSaveFailed when a file could not be saved (the node has said which on its
// report), else the loop's.
int exitCodeAfter(int loopCode, Node& node);

}  // namespace skarvion::app
