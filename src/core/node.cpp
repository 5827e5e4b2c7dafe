#include "core/node.h"

#include <array>

#include "core/paths.h"
#include "core/settings_store.h"
#include "ui/main_window.h"
#include "ui/reserved_pane.h"
#include "ui/toolkit.h"

namespace skarvion {

namespace {

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::array<std::unique_ptr<ui::Pane>, MainWindow::kPaneCount> makePanes() {
    return {
        std::make_unique<ui::ReservedPane>(102, "SkarvionNet"),
        std::make_unique<ui::ReservedPane>(103, "Uploads:"),
        std::make_unique<ui::ReservedPane>(105, "Downloads:"),
        std::make_unique<ui::ReservedPane>(104, "Search"),
        std::make_unique<ui::ReservedPane>(106, "Config"),
        std::make_unique<ui::ReservedPane>(107, "Monitor"),
    };
}

}  // namespace

std::string settingsFileName(const std::string& executablePath) {
    return baseName(settingsFileFromExecutable(executablePath, Node::kSection));
}

std::string hostFileName(const std::string& executablePath) {
    // The executable's name with its extension replaced by "net": skarvion gives skarvion.net.
    std::string name = baseName(executablePath);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + ".net";
}

Node::Node(NodeOptions options, ui::Toolkit& toolkit, const Clock& clock)
    : options_(std::move(options)), toolkit_(toolkit), clock_(clock) {
    if (options_.executablePath.empty()) options_.executablePath = paths::executablePath();
    if (options_.executablePath.empty()) options_.executablePath = "skarvion";
    paths::ensureDirectory(options_.profileDirectory);
    hostFilePath_ = paths::join(options_.profileDirectory, hostFileName(options_.executablePath));

    // Start-up, in its fixed order.
    settings_ = std::make_unique<SettingsStore>(
        paths::join(options_.profileDirectory, settingsFileName(options_.executablePath)),
        kSection);
    loadClientId();

    mainWindow_ = std::make_unique<MainWindow>(*this, makePanes());
    mainDialog_ = toolkit_.createDialog(MainWindow::dialogTemplate(), *mainWindow_, nullptr);
    mainDialog_->setVisible(true);
}

Node::~Node() {
    close();
    // The rest of shutdown, in its fixed order; the settings reach the file here.
    settings_.reset();
}

const std::string& Node::settingsFilePath() const { return settings_->filePath(); }

void Node::loadClientId() {
    std::string stored = settings_->getString("clientid128", "");
    if (stored.size() > 32) stored.resize(32);
    if (idFromHex(stored, clientId_) != 0) {
        newMessageId(clientId_, random_);
        settings_->setString("clientid128", idToHex(clientId_));
    }
}

void Node::tick() {
    // The steps, in their fixed order. Each finishes its work for this tick before the next
    // begins, and none waits on the network.
}

void Node::close() {
    if (closed_) return;
    closed_ = true;
    if (mainDialog_) {
        mainDialog_->destroy();
        mainDialog_.reset();
    }
}

void Node::postClose() {
    post([this] { close(); });
}

void Node::post(std::function<void()> work) {
    std::weak_ptr<bool> alive = alive_;
    toolkit_.post([alive, work = std::move(work)] {
        auto token = alive.lock();
        if (token && *token) work();
    });
}

void Node::startPing() {
    stats_.resetPing(clock_.tickCount());
    showStatus();
}

void Node::showStatus() {
    StatusCounts counts;
    statusText_ = formatStatusReport(stats_, counts);
    // The window's own dialog, which exists from the start of its initialisation on.
    if (ui::Dialog* window = mainWindow_ ? mainWindow_->dialog() : nullptr) {
        window->setText(MainWindow::kStatus, statusText_);
    }
}

}  // namespace skarvion
