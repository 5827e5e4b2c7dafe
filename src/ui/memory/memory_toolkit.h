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

// The window toolkit on plain members: what tests drive. Every
// control keeps its state in memory; a test types into fields, clicks, selects rows and
// double-clicks exactly as a user would, and reads what labels and fields show.
class MemoryToolkit final : public Toolkit {
public:
    MemoryToolkit();
    ~MemoryToolkit() override;

    std::unique_ptr<Dialog> createDialog(const DialogTemplate& dialogTemplate,
                                         DialogHandler& handler, Dialog* parent) override;
    void messageBox(std::string_view text, std::string_view title) override;
    std::optional<std::string> chooseDirectory(std::string_view title,
                                               std::string_view preselect) override;
    bool openWithDesktop(const std::string& path) override;

    // --- what tests use ---
    // Asks every top-level window to close, as if the user had closed it.
    void requestClose();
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
};

}  // namespace skarvion::ui
