/*
 * Starts child processes with posix_spawn and follows them through a pipe. Process catches
 * standard error piece by piece while the child runs, and can signal and reap it; runToEnd
 * collects both output streams until they close and then reaps. The parent closes its copy of the
 * pipe's write end right after the spawn, without which a read would never see the end of the
 * output.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace skarvion::test {

namespace {

// The pointers lead into argv, so it must outlive the result; the null ends the list for
// posix_spawn.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

pid_t spawn(const std::vector<std::string>& argv, int stdoutFd, int stderrFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipe ends are close-on-exec, but the copies made here are not, so it is these that reach
    // the child's program.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    auto args = cArgs(argv);
    pid_t pid = -1;
    // args[0] is used as a path as it stands, with no search of PATH.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = spawn(argv, -1, fds[1]);
    ::close(fds[1]);
    stderrFd_ = fds[0];
}

Process::~Process() {
    // A set exitCode_ means the child was reaped and its number may belong to another process.
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (stderrFd_ >= 0) ::close(stderrFd_);
}

bool Process::waitForStderr(const std::string& text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (stderr_.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || stderrFd_ < 0) return false;
        pollfd p{stderrFd_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[512];
        ssize_t n = ::read(stderrFd_, buffer, sizeof buffer);
        if (n <= 0) return stderr_.find(text) != std::string::npos;
        stderr_.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

void Process::signal(int number) {
    if (pid_ > 0 && !exitCode_) ::kill(pid_, number);
}

std::optional<int> Process::wait(int timeoutMs) {
    if (exitCode_ || pid_ <= 0) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child killed by a signal answers 128 plus its number: SIGTERM, 15, gives 143.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // Polling for the child's end, not for the network.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

RunResult runToEnd(const std::vector<std::string>& argv) {
    RunResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    pid_t pid = spawn(argv, fds[1], fds[1]);
    ::close(fds[1]);
    char buffer[512];
    ssize_t n;
    // Read before waiting: a child that fills the pipe would otherwise block for ever.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // Death by a signal leaves exitCode at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace skarvion::test
