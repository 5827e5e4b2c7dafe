#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace skarvion::ui {

class MemoryDialog;

// The window toolkit on plain members: what headless runs use, and what tests drive. Every
// control keeps its state in memory; a test types into fields, clicks, selects rows and
// double-clicks exactly as a user would, and reads what labels and fields show.
class MemoryToolkit final : public Toolkit {
public:
    MemoryToolkit();
    ~MemoryToolkit() override;

    std::unique_ptr<Dialog> createDialog(const DialogTemplate& dialogTemplate,
                                         DialogHandler& handler, Dialog* parent) override;
    void startTimer(int intervalMs, std::function<void()> callback) override;
    void stopTimer() override;
    void post(std::function<void()> work) override;
    void messageBox(std::string_view text, std::string_view title) override;
    std::optional<std::string> chooseDirectory(std::string_view title,
                                               std::string_view preselect) override;
    bool openWithDesktop(const std::string& path) override;
    // Runs the timer on the real clock until quit; SIGINT and SIGTERM become requestClose.
    int run() override;
    void quit(int exitCode) override;
    void requestClose() override;

    // --- what tests use ---
    bool timerRunning() const { return static_cast<bool>(timer_); }
    int timerInterval() const { return timerInterval_; }
    // One expiry of the timer (if it runs), then whatever it posted.
    void fireTimer();
    // Runs posted work until none is left.
    void runPosted();
    bool quitRequested() const { return quit_; }
    // The live dialog made from the template with this resource number, or nullptr.
    MemoryDialog* dialog(int resource) const;

    struct MessageBoxShown {
        std::string text;
        std::string title;
    };
    std::vector<MessageBoxShown> messageBoxes;
    // Answers for the directory chooser, taken front first; an empty queue answers "cancel".
    std::deque<std::optional<std::string>> directoryAnswers;
    struct ChooserCall {
        std::string title;
        std::string preselect;
    };
    std::vector<ChooserCall> chooserCalls;
    // Files handed to the desktop; nothing is started.
    std::vector<std::string> opened;

private:
    friend class MemoryDialog;
    void forget(MemoryDialog* dialog);

    std::vector<MemoryDialog*> dialogs_;
    std::function<void()> timer_;
    int timerInterval_ = 0;
    std::deque<std::function<void()>> posted_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace skarvion::ui
