/*
 * Keeps the closing signals blocked except while a CloseSignalHandler exists. The mask belongs to
 * the calling thread and is inherited by threads it starts later, so holdCloseSignals has to run
 * before those.
 */
#include "core/close_signals.h"

#include <pthread.h>

#include <iterator>

namespace skarvion {

namespace {

// Closing the terminal sends SIGHUP: the node must save what it keeps then too.
constexpr int kCloseSignals[] = {SIGINT, SIGTERM, SIGHUP};

void maskCloseSignals(int how) {
    sigset_t closing;
    sigemptyset(&closing);
    for (int number : kCloseSignals) sigaddset(&closing, number);
    pthread_sigmask(how, &closing, nullptr);
}

}  // namespace

void holdCloseSignals() {
    maskCloseSignals(SIG_BLOCK);
}

void letOversizedWritesFail() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

CloseSignalHandler::CloseSignalHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kCloseSignals); ++i) {
        sigaction(kCloseSignals[i], &action, &previous_[i]);
    }
    // Unblocked last: a signal already pending is delivered here and must find the new handler.
    maskCloseSignals(SIG_UNBLOCK);
}

CloseSignalHandler::~CloseSignalHandler() {
    // Blocked first, so that no signal meets a restored default action, which would end the
    // process.
    maskCloseSignals(SIG_BLOCK);
    for (size_t i = 0; i < std::size(kCloseSignals); ++i) {
        sigaction(kCloseSignals[i], &previous_[i], nullptr);
    }
}

}  // namespace skarvion
