#include "ui/qt/qt_toolkit.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <algorithm>

#include "ui/display_probe.h"
#include "ui/qt/desktop_notifier.h"
#include "ui/qt/qt_dialog.h"

namespace skarvion::qt {

namespace {

QString toQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtToolkit::QtToolkit(std::unique_ptr<QApplication> application)
    : application_(std::move(application)) {
    // The node decides when it ends (its close handler calls quit); Qt must not end the loop
    // on its own when the last window goes.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtToolkit::~QtToolkit() {
    for (QtDialog* dialog : topLevel_) dialog->whenDestroyed = nullptr;
    // Widgets of destroyed dialogs wait for a deferred delete; let it happen while the
    // application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<ui::Dialog> QtToolkit::createDialog(const ui::DialogTemplate& dialogTemplate,
                                                    ui::DialogHandler& handler,
                                                    ui::Dialog* parent) {
    auto* parentDialog = dynamic_cast<QtDialog*>(parent);
    auto dialog = std::make_unique<QtDialog>(dialogTemplate, handler, parentDialog);
    QtDialog* created = dialog.get();
    if (created->isTopLevel()) {
        topLevel_.push_back(created);
        created->whenDestroyed = [this, created] { std::erase(topLevel_, created); };
    }
    handler.initialise(*created);
    // A window is shown once its handler has filled it; panes wait for placeChild.
    if (created->isTopLevel()) created->setVisible(true);
    return dialog;
}

void QtToolkit::messageBox(std::string_view text, std::string_view title) {
    QWidget* parent = topLevel_.empty() ? nullptr : topLevel_.front()->widget();
    QMessageBox box(QMessageBox::Information, toQt(title), toQt(text), QMessageBox::Ok, parent);
    box.exec();
}

std::optional<std::string> QtToolkit::chooseDirectory(std::string_view title,
                                                      std::string_view preselect) {
    QWidget* parent = topLevel_.empty() ? nullptr : topLevel_.front()->widget();
    QFileDialog chooser(parent, "Choose directory", toQt(preselect));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    // The title is the prompt over the folders; the window's own caption is fixed.
    chooser.setLabelText(QFileDialog::LookIn, toQt(title));
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first().toStdString();
}

bool QtToolkit::openWithDesktop(const std::string& path) {
    return ui::launchDesktopOpen(path);
}

void QtToolkit::copyText(std::string_view text) {
    QGuiApplication::clipboard()->setText(toQt(text));
}

void QtToolkit::showNotice(std::string_view summary, std::string_view body) {
    if (!notifier_) notifier_ = std::make_unique<DesktopNotifier>();
    notifier_->notify(toQt(summary), toQt(body));
}

void QtToolkit::requestClose() {
    // A handler may destroy its window, and others with it; ask only those still there.
    std::vector<QtDialog*> windows = topLevel_;
    for (QtDialog* window : windows) {
        if (std::find(topLevel_.begin(), topLevel_.end(), window) != topLevel_.end()) {
            window->requestClose();
        }
    }
}

void setApplicationIdentity() {
    QCoreApplication::setApplicationName(SKARVION_APP_ID);
    QGuiApplication::setDesktopFileName(SKARVION_APP_ID);
}

std::unique_ptr<ui::Toolkit> createQtToolkit(int& argc, char** argv) {
    if (QApplication::instance()) return std::make_unique<QtToolkit>();
    if (!ui::displayAvailable(ui::currentDisplayEnvironment())) return nullptr;
    setApplicationIdentity();
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setWindowIcon(QIcon::fromTheme(SKARVION_APP_ID));
    return std::make_unique<QtToolkit>(std::move(application));
}

}  // namespace skarvion::qt
