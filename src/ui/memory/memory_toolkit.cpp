#include "ui/memory/memory_toolkit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "ui/close_signals.h"
#include "ui/memory/memory_dialog.h"

namespace skarvion::ui {

namespace {

// Signals are process-wide by nature; the handler only raises this flag, and the loop that
// owns the windows turns it into a close request on its own thread.
std::atomic<bool> closeSignalled{false};

extern "C" void onCloseSignal(int) {
    closeSignalled.store(true);
}

}  // namespace

MemoryToolkit::MemoryToolkit() = default;
MemoryToolkit::~MemoryToolkit() = default;

std::unique_ptr<Dialog> MemoryToolkit::createDialog(const DialogTemplate& dialogTemplate,
                                                    DialogHandler& handler, Dialog* parent) {
    auto dialog = std::make_unique<MemoryDialog>(*this, dialogTemplate, handler,
                                                 dynamic_cast<MemoryDialog*>(parent));
    dialogs_.push_back(dialog.get());
    handler.initialise(*dialog);
    // A window is shown once its handler has filled it; panes wait for placeChild.
    if (dialog->isTopLevel()) dialog->setVisible(true);
    return dialog;
}

void MemoryToolkit::forget(MemoryDialog* dialog) {
    dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
}

MemoryDialog* MemoryToolkit::dialog(int resource) const {
    for (MemoryDialog* d : dialogs_) {
        if (d->dialogTemplate().resource == resource) return d;
    }
    return nullptr;
}

void MemoryToolkit::startTimer(int intervalMs, std::function<void()> callback) {
    timerInterval_ = intervalMs;
    timer_ = std::move(callback);
}

void MemoryToolkit::stopTimer() {
    timer_ = nullptr;
    timerInterval_ = 0;
}

void MemoryToolkit::post(std::function<void()> work) {
    posted_.push_back(std::move(work));
}

void MemoryToolkit::runPosted() {
    while (!posted_.empty()) {
        auto work = std::move(posted_.front());
        posted_.pop_front();
        work();
    }
}

void MemoryToolkit::fireTimer() {
    if (timer_) {
        // The callback may stop the timer; keep it alive while it runs.
        auto callback = timer_;
        callback();
    }
    runPosted();
}

void MemoryToolkit::messageBox(std::string_view text, std::string_view title) {
    messageBoxes.push_back({std::string(text), std::string(title)});
}

std::optional<std::string> MemoryToolkit::chooseDirectory(std::string_view title,
                                                          std::string_view preselect) {
    chooserCalls.push_back({std::string(title), std::string(preselect)});
    if (directoryAnswers.empty()) return std::nullopt;
    auto answer = directoryAnswers.front();
    directoryAnswers.pop_front();
    return answer;
}

bool MemoryToolkit::openWithDesktop(const std::string& path) {
    opened.push_back(path);
    return true;
}

void MemoryToolkit::quit(int exitCode) {
    quit_ = true;
    exitCode_ = exitCode;
}

void MemoryToolkit::requestClose() {
    // Copy: a close handler destroys dialogs, which removes them from the list.
    std::vector<MemoryDialog*> topLevel = dialogs_;
    for (MemoryDialog* d : topLevel) {
        if (std::find(dialogs_.begin(), dialogs_.end(), d) == dialogs_.end()) continue;
        if (d->isTopLevel()) d->requestClose();
    }
}

int MemoryToolkit::run() {
    using namespace std::chrono;
    CloseSignalHandler signals(onCloseSignal);
    auto next = steady_clock::now();
    while (!quit_) {
        runPosted();
        if (closeSignalled.exchange(false)) {
            requestClose();
            continue;
        }
        if (!timer_) {
            // Nothing to drive: wait for a signal.
            std::this_thread::sleep_for(milliseconds(20));
            continue;
        }
        auto now = steady_clock::now();
        if (now >= next) {
            fireTimer();
            next += milliseconds(timerInterval_);
            // An overrun delays the next tick instead of queueing several.
            auto after = steady_clock::now();
            if (next < after) next = after;
            continue;
        }
        std::this_thread::sleep_until(next);
    }
    runPosted();
    return exitCode_;
}

}  // namespace skarvion::ui
