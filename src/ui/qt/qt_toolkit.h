#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/toolkit.h"

class QApplication;

namespace skarvion::qt {

class DesktopNotifier;
class QtDialog;

// The window toolkit on Qt 6 Widgets. It uses the process's QApplication, and owns it when
// it is handed one; it must outlive every dialog it creates.
class QtToolkit final : public ui::Toolkit {
public:
    explicit QtToolkit(std::unique_ptr<QApplication> application = nullptr);
    ~QtToolkit() override;
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    std::unique_ptr<ui::Dialog> createDialog(const ui::DialogTemplate& dialogTemplate,
                                             ui::DialogHandler& handler,
                                             ui::Dialog* parent) override;
    void messageBox(std::string_view text, std::string_view title) override;
    std::optional<std::string> chooseDirectory(std::string_view title,
                                               std::string_view preselect) override;
    bool openWithDesktop(const std::string& path) override;
    void copyText(std::string_view text) override;
    void showNotice(std::string_view summary, std::string_view body) override;
    // Asks every top-level window to close, as if the user had closed it.
    void requestClose();

    // The top-level dialogs alive now, oldest first.
    const std::vector<QtDialog*>& topLevelDialogs() const { return topLevel_; }

private:
    // Declared first so that it goes last, after every widget.
    std::unique_ptr<QApplication> application_;
    std::vector<QtDialog*> topLevel_;
    // Made with the first notice: a window that never shows one never touches the bus.
    std::unique_ptr<DesktopNotifier> notifier_;
};

// Names the program to the desktop before the application starts: its application id (the
// name of its desktop entry, and the window's app id on Wayland), and the name the window's
// class carries on X11, which the desktop entry's StartupWMClass matches.
void setApplicationIdentity();

// The toolkit with its own QApplication, or nullptr when no display can be had (checked
// before Qt is touched, since a QApplication without a display ends the process).
std::unique_ptr<ui::Toolkit> createQtToolkit(int& argc, char** argv);

}  // namespace skarvion::qt
