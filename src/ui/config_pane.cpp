/*
 * Shows the node's settings in a dialog and carries each edit back to where it takes effect. On
 * start the stored values are copied into the runtime settings and the fields; after that, command
 * routes each notification to code that writes the setting and, for some values, the runtime
 * settings or the share index too. An edited port or directory list is only stored: Update reopens
 * the listener and Rescan hands the list to the share index. Label updates go through the dialog
 * pointer set in initialise.
 */
#include "ui/config_pane.h"

#include "core/runtime_settings.h"
#include "core/settings_store.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "share/share_index.h"

namespace skarvion {

using ui::ControlKind;

namespace {

constexpr const char* kChooserTitle = "Select a directory:";

// Counts bytes, not characters: cut("abcdef", 4) gives "abcd", and a text of n bytes or fewer
// comes back whole.
std::string cut(std::string text, size_t n) {
    if (text.size() > n) text.resize(n);
    return text;
}

}  // namespace

// The listener slot is held by reference, as a unique_ptr cannot be copied, so its owner has to
// outlive the pane.
ConfigPane::ConfigPane(SettingsStore& settings, RuntimeSettings& runtime,
                       std::unique_ptr<ListenSocket>& listener, ShareIndex& shares,
                       ui::Toolkit& toolkit, std::string defaultDownloadDirectory)
    : settings_(settings),
      runtime_(runtime),
      listener_(listener),
      shares_(shares),
      toolkit_(toolkit),
      defaultDownloadDirectory_(std::move(defaultDownloadDirectory)) {}

ConfigPane::~ConfigPane() = default;

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Controls that nothing addresses share the id -1; one that command or a label update must reach
// needs its own id. The length limits of the edit fields match the cuts made in command, so change
// both together.
const ui::DialogTemplate& ConfigPane::dialogTemplate() const {
    static const ui::DialogTemplate t{
        kResource,
        272,
        235,
        {
            {ControlKind::GroupBox, -1, "Save new files to:", {0, 0, 271, 30, 0, 0, 1, 0}},
            {ControlKind::Button, kDownloadDir, "", {5, 9, 262, 14, 0, 0, 1, 0}, true, 0, true},
            {ControlKind::GroupBox, -1, "Path(s) to files", {0, 33, 271, 78, 0, 0, 1, 0}},
            {ControlKind::Edit,
             kSharedDirs,
             "",
             {6, 44, 261, 14, 0, 0, 1, 0},
             true,
             static_cast<int>(kMaxPathList)},
            {ControlKind::Button, kAddDirectory, "Add directory", {6, 61, 50, 14}},
            {ControlKind::Label, kFilesLabel, "Files Scanned: -1", {61, 64, 88, 8}},
            {ControlKind::Button, kRescan, "Rescan", {217, 61, 50, 14, 1, 0, 0, 0}},
            {ControlKind::Label, -1, "Search extensions:", {6, 78, 61, 8}},
            {ControlKind::Edit,
             kExtensions,
             "",
             {6, 89, 261, 14, 0, 0, 1, 0},
             true,
             static_cast<int>(kMaxPathList)},
            {ControlKind::GroupBox, -1, "Listen port", {0, 113, 91, 45}},
            {ControlKind::Label, -1, "Default: 6346, Disable: 0", {6, 121, 79, 8}},
            {ControlKind::NumberEdit, kPort, "", {5, 132, 32, 12}},
            {ControlKind::Button, kUpdate, "Update", {39, 132, 35, 12}},
            {ControlKind::Label, kPortLabel, "Current port: 6346", {6, 147, 68, 8}},
            {ControlKind::GroupBox, -1, "Local IP", {94, 113, 177, 30}},
            {ControlKind::CheckBox, kForceIp, "Force local IP to:", {102, 124, 69, 10}},
            {ControlKind::Edit, kForcedAddress, "", {176, 123, 90, 12}, true, 31},
            {ControlKind::GroupBox, -1, "Searches", {94, 145, 130, 53}},
            {ControlKind::Label, -1, "Limit search results to", {100, 155, 68, 8}},
            {ControlKind::NumberEdit, kResultsLimit, "", {170, 153, 22, 12}},
            {ControlKind::Label, -1, "items.", {194, 155, 22, 8}},
            {ControlKind::Label,
             -1,
             "(This limits how many results Skarvion returns to other people searching your "
             "files)",
             {100, 166, 114, 25}},
            {ControlKind::GroupBox, -1, "Connection speed", {0, 160, 92, 38}},
            {ControlKind::NumberEdit, kSpeed, "", {6, 171, 28, 12}},
            {ControlKind::Label, -1, "Kbps", {37, 173, 17, 8}},
            {ControlKind::CheckBox, kThrottle, "Throttle uploads", {6, 185, 67, 10}, false},
        }};
    return t;
}

void ConfigPane::initialise(ui::Dialog& dialog) {
    // Has to come before reopen below, whose label callback drops its text while there is no
    // dialog.
    dialog_ = &dialog;
    runtime_.forceIp = settings_.get(setting::kForceIp) != 0;
    // Only the checked case is written, which relies on the box of a new dialog being unchecked.
    if (runtime_.forceIp) dialog.setChecked(kForceIp, true);
    // Settings hold signed numbers, so an address makes the round trip by cast: all ones is stored
    // as -1 and comes back as 0xFFFFFFFF, which leaves the field empty.
    runtime_.forcedAddress = static_cast<uint32_t>(settings_.get(setting::kForcedAddress));
    if (runtime_.forcedAddress != RuntimeSettings::kNoAddress) {
        dialog.setText(kForcedAddress, net::formatDottedAddress(runtime_.forcedAddress));
    }
    reopen();
    runtime_.connectionSpeed = settings_.get(setting::kConnectionSpeed);
    dialog.setNumber(kSpeed, static_cast<uint32_t>(runtime_.connectionSpeed));
    dialog.setNumber(kPort, static_cast<uint32_t>(settings_.get(setting::kPort)));
    runtime_.resultsLimit = settings_.get(setting::kResultsLimit);
    dialog.setNumber(kResultsLimit, static_cast<uint32_t>(runtime_.resultsLimit));
    dialog.setText(kDownloadDir, settings_.get(setting::kDownloadDirectory, defaultDownloadDirectory_));
    // A dialog whose setText notifies Changed, as MemoryDialog's does for edit fields, sends these
    // texts back through command, which stores them again and hands the extensions to the share
    // index.
    dialog.setText(kSharedDirs, settings_.get(setting::kSharedDirectories));
    dialog.setText(kExtensions, settings_.get(setting::kExtensions));
    if (settings_.get(setting::kThrottle) != 0) {
        dialog.setChecked(kThrottle, true);
        runtime_.throttle = true;
    }
}

void ConfigPane::reopen() {
    reopenListener(listener_, settings_, [this](const std::string& label) {
        if (dialog_) dialog_->setText(kPortLabel, label);
    });
}

// A count that arrives while no dialog is set is dropped, not kept for later.
void ConfigPane::showFilesScanned(int count) {
    if (dialog_) dialog_->setText(kFilesLabel, "Files scanned: " + std::to_string(count));
}

// Edit fields act only on Changed, so other notifications from them store nothing. The check boxes
// act on whatever arrives: they read the present state of the box, so a repeat stores the same
// value.
void ConfigPane::command(ui::Dialog& dialog, const ui::Command& command) {
    switch (command.control) {
        case kDownloadDir:
            chooseDownloadDirectory(dialog);
            break;
        case kSharedDirs:
            if (command.what == ui::Notification::Changed) {
                settings_.set(setting::kSharedDirectories, cut(dialog.text(kSharedDirs), kMaxPathList));
            }
            break;
        case kAddDirectory:
            addDirectory(dialog);
            break;
        case kRescan:
            shares_.rescan(settings_.get(setting::kSharedDirectories));
            break;
        case kExtensions:
            if (command.what == ui::Notification::Changed) {
                std::string text = cut(dialog.text(kExtensions), kMaxPathList);
                settings_.set(setting::kExtensions, text);
                shares_.setExtensions(text);
            }
            break;
        case kPort:
        case kResultsLimit:
        case kSpeed:
            if (command.what == ui::Notification::Changed) storeNumber(dialog, command.control);
            break;
        case kUpdate:
            reopen();
            break;
        case kThrottle:
            runtime_.throttle = dialog.checked(kThrottle);
            settings_.set(setting::kThrottle, runtime_.throttle ? 1 : 0);
            break;
        case kForceIp:
            runtime_.forceIp = dialog.checked(kForceIp);
            settings_.set(setting::kForceIp, runtime_.forceIp ? 1 : 0);
            break;
        case kForcedAddress:
            if (command.what == ui::Notification::Changed) {
                // Every edit stores what the text of that moment parses to; a text that is
                // no address stores none (all ones).
                runtime_.forcedAddress =
                    net::parseDottedAddress(cut(dialog.text(kForcedAddress), 31));
                settings_.set(setting::kForcedAddress, static_cast<int32_t>(runtime_.forcedAddress));
            }
            break;
        default:
            break;
    }
}

// When the field yields no number, the last stored value stays. The port goes to the settings
// alone, to be picked up by the next reopen; the other two are written to the runtime settings as
// well.
void ConfigPane::storeNumber(ui::Dialog& dialog, int id) {
    auto value = dialog.number(id);
    if (!value) return;
    auto number = static_cast<int32_t>(*value);
    switch (id) {
        case kPort:
            settings_.set(setting::kPort, number);
            break;
        case kResultsLimit:
            runtime_.resultsLimit = number;
            settings_.set(setting::kResultsLimit, number);
            break;
        case kSpeed:
            runtime_.connectionSpeed = number;
            settings_.set(setting::kConnectionSpeed, number);
            break;
        default:
            break;
    }
}

// The button's own text is the current directory and so the chooser's starting point. Cancelling
// changes neither the text nor the setting.
void ConfigPane::chooseDownloadDirectory(ui::Dialog& dialog) {
    auto chosen = toolkit_.chooseDirectory(kChooserTitle, cut(dialog.text(kDownloadDir), 259));
    if (!chosen) return;
    dialog.setText(kDownloadDir, *chosen);
    settings_.set(setting::kDownloadDirectory, *chosen);
}

// Works on the text of the field: choosing "/b" turns both "/a" and "/a;" into "/a;/b", and an
// empty list into "/b" with no leading separator. Nothing is scanned until Rescan.
void ConfigPane::addDirectory(ui::Dialog& dialog) {
    auto chosen = toolkit_.chooseDirectory(kChooserTitle, "");
    if (!chosen) return;
    std::string list = cut(dialog.text(kSharedDirs), kMaxPathList);
    if (!list.empty() && list.back() != ';') list += ';';
    list += *chosen;
    // A list cut short would name a directory that does not exist; keep the old one instead.
    if (list.size() > kMaxPathList) return;
    dialog.setText(kSharedDirs, list);
    // Stored here too, so that the setting does not depend on setText sending Changed.
    settings_.set(setting::kSharedDirectories, list);
}

}  // namespace skarvion
