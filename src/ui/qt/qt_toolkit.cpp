#include "ui/qt/qt_toolkit.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>

#include "ui/qt/display_probe.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/signal_pipe.h"

namespace skarvion::qt {

namespace {

QString toQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtToolkit::QtToolkit(std::unique_ptr<QApplication> application)
    : application_(std::move(application)),
      context_(std::make_unique<QObject>()),
      timer_(new QTimer(context_.get())) {
    // The node decides when it ends (its close handler calls quit); Qt must not end the loop
    // on its own when the last window goes.
    QApplication::setQuitOnLastWindowClosed(false);
    // A precise timer reschedules from the moment it fires, and from now when that moment has
    // already passed: an overrunning tick is followed by at most one late expiry, never by a
    // burst of them.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { timerExpired(); });
}

QtToolkit::~QtToolkit() {
    for (QtDialog* dialog : topLevel_) dialog->whenDestroyed = nullptr;
    context_.reset();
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

void QtToolkit::startTimer(int intervalMs, std::function<void()> callback) {
    timerCallback_ = std::move(callback);
    timer_->start(intervalMs);
}

void QtToolkit::stopTimer() {
    timer_->stop();
}

void QtToolkit::timerExpired() {
    // A callback that opens a modal window runs a nested loop, which would deliver the next
    // expiry into the middle of the running one.
    if (inTimerCallback_ || !timerCallback_) return;
    inTimerCallback_ = true;
    // A copy: the callback may stop or replace the timer.
    std::function<void()> callback = timerCallback_;
    callback();
    inTimerCallback_ = false;
}

void QtToolkit::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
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

int QtToolkit::run() {
    if (quitRequested_) {
        quitRequested_ = false;
        return exitCode_;
    }
    SignalPipe signalPipe([this] { requestClose(); });
    int code = QCoreApplication::exec();
    quitRequested_ = false;
    return code;
}

void QtToolkit::quit(int exitCode) {
    // quit may come before the loop runs (a handler during start-up); run then returns at once.
    quitRequested_ = true;
    exitCode_ = exitCode;
    QCoreApplication::exit(exitCode);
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

std::unique_ptr<ui::Toolkit> createQtToolkit(int& argc, char** argv) {
    if (QApplication::instance()) return std::make_unique<QtToolkit>();
    if (!displayAvailable(currentDisplayEnvironment())) return nullptr;
    return std::make_unique<QtToolkit>(std::make_unique<QApplication>(argc, argv));
}

}  // namespace skarvion::qt
