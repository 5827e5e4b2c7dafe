#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace skarvion::test {

// A child process started without a shell, with its standard error read by the test.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv);
    ~Process();  // kills the child if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Reads standard error until `text` has appeared, for at most `timeoutMs`.
    bool waitForStderr(const std::string& text, int timeoutMs = 10000);
    const std::string& stderrText() const { return stderr_; }
    void signal(int number);
    // The exit code once the child has ended, within `timeoutMs`; none if it did not.
    std::optional<int> wait(int timeoutMs = 10000);

private:
    pid_t pid_ = -1;
    int stderrFd_ = -1;
    std::string stderr_;
    std::optional<int> exitCode_;
};

// Runs a command to its end and returns its exit code and standard output.
struct RunResult {
    int exitCode = -1;
    std::string output;
};
RunResult runToEnd(const std::vector<std::string>& argv);

}  // namespace skarvion::test
