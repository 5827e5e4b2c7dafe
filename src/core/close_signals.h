#pragma once

#include <signal.h>

namespace skarvion {

// SIGINT, SIGTERM and SIGHUP (the terminal went away) ask the node to close, exactly like
// closing its window. The program
// holds them blocked from its start (holdCloseSignals), so that one sent during start-up
// waits; a toolkit's message loop installs its handler with CloseSignalHandler, which lets
// them through while the loop runs, and blocks them again afterwards, so that a second
// signal cannot end the process in the middle of the shutdown that follows the loop.
void holdCloseSignals();

// A write beyond the file-size limit (ulimit -f) fails with EFBIG instead of killing the
// process with SIGXFSZ, so that the save reports it like a full disk and the rest of the
// shutdown still runs.
void letOversizedWritesFail();

class CloseSignalHandler {
public:
    // `handler` runs in signal context: it may only touch lock-free static storage.
    explicit CloseSignalHandler(void (*handler)(int));
    ~CloseSignalHandler();
    CloseSignalHandler(const CloseSignalHandler&) = delete;
    CloseSignalHandler& operator=(const CloseSignalHandler&) = delete;

private:
    // SIGINT, SIGTERM, SIGHUP.
    struct sigaction previous_[3]{};
};

}  // namespace skarvion
