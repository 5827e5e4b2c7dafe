#include "core/close_signals.h"

#include <pthread.h>

namespace skarvion {

namespace {

void maskCloseSignals(int how) {
    sigset_t closing;
    sigemptyset(&closing);
    sigaddset(&closing, SIGINT);
    sigaddset(&closing, SIGTERM);
    pthread_sigmask(how, &closing, nullptr);
}

}  // namespace

void holdCloseSignals() {
    maskCloseSignals(SIG_BLOCK);
}

CloseSignalHandler::CloseSignalHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    maskCloseSignals(SIG_UNBLOCK);
}

CloseSignalHandler::~CloseSignalHandler() {
    maskCloseSignals(SIG_BLOCK);
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

}  // namespace skarvion
