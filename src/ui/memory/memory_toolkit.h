#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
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
    void copyText(std::string_view text) override { copied.emplace_back(text); }
    void showNotice(std::string_view summary, std::string_view body) override {
        notices.push_back({std::string(summary), std::string(body)});
    }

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
    // Texts put on the clipboard, and notices shown, oldest first.
    std::vector<std::string> copied;
    struct Notice {
        std::string summary;
        std::string body;
        bool operator==(const Notice&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Notice& notice) {
            return out << '"' << notice.summary << "\" \"" << notice.body << '"';
        }
    };
    std::vector<Notice> notices;

    // Presses keys as the user does: a shortcut of the control with the focus first, else
    // one that acts in the whole window of the focused dialog (of any window when no control
    // has the focus). False when no shortcut took them.
    bool pressKeys(std::string_view keys);
    // The dialog and control with the keyboard focus (nullptr and -1 for none).
    MemoryDialog* focusedDialog() const { return focusDialog_; }
    int focusedControl() const { return focusControl_; }

private:
    friend class MemoryDialog;
    void forget(MemoryDialog* dialog);
    void setFocus(MemoryDialog* dialog, int control) {
        focusDialog_ = dialog;
        focusControl_ = control;
    }

    std::vector<MemoryDialog*> dialogs_;
    MemoryDialog* focusDialog_ = nullptr;
    int focusControl_ = -1;
};

}  // namespace skarvion::ui
