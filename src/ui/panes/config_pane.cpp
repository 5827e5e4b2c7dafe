/*
 * Lays out the settings form and carries values between its controls and ConfigCommands.
 * initialise fills the controls from the stored settings, command stores what the user changes,
 * and settingsChanged brings the controls up to date with the store. The dialog pointer is set by
 * initialise and cleared by destroy, so the two show methods do nothing outside that span. Text
 * read back from a field is cut to a fixed length before it is used, and the toolkit's chooser
 * supplies new directories.
 */
#include "ui/panes/config_pane.h"

namespace skarvion {

using ui::ControlKind;

namespace {

constexpr const char* kChooserTitle = "Select a directory:";

// Takes its own copy of the text, so the caller's string stays whole. A text of exactly n
// characters is not shortened.
std::string cut(std::string text, size_t n) {
    if (text.size() > n) text.resize(n);
    return text;
}

}  // namespace

ConfigPane::ConfigPane(ConfigCommands& commands, ui::Toolkit& toolkit)
    : commands_(commands), toolkit_(toolkit) {}

ConfigPane::~ConfigPane() = default;

// The template is built on the first call and shared by later ones, so the returned reference does
// not depend on the life of the pane. Frames and captions that the code never addresses have the
// id -1. The length limits of the edit fields, kMaxPathList and 31, equal the cuts made in
// command() and have to change together with them. The port label's text is a placeholder that
// initialise overwrites.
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
            {ControlKind::CheckBox, kThrottle, "Throttle uploads", {6, 185, 67, 10}},
        }};
    return t;
}

void ConfigPane::initialise(ui::Dialog& dialog) {
    dialog_ = &dialog;
    // Filling an edit field runs its handler, which stores the value again.
    if (commands_.forceIp()) dialog.setChecked(kForceIp, true);
    std::string forced = commands_.forcedAddressText();
    // The template already leaves this field empty, so with no stored address there is nothing to
    // show and no need to set off a store.
    if (!forced.empty()) dialog.setText(kForcedAddress, forced);
    dialog.setText(kPortLabel, commands_.listenerLabel());
    dialog.setNumber(kSpeed, static_cast<uint32_t>(commands_.connectionSpeed()));
    dialog.setNumber(kPort, static_cast<uint32_t>(commands_.port()));
    dialog.setNumber(kResultsLimit, static_cast<uint32_t>(commands_.resultsLimit()));
    dialog.setText(kDownloadDir, commands_.downloadDirectory());
    dialog.setText(kSharedDirs, commands_.sharedDirectories());
    dialog.setText(kExtensions, commands_.extensions());
    if (commands_.throttle()) dialog.setChecked(kThrottle, true);
}

// Covers the same controls as initialise except the listener label. Here an empty address and
// switched-off boxes are passed on as well, because the controls may still show older values.
void ConfigPane::settingsChanged(ui::Dialog& dialog) {
    ui::showChecked(dialog, kForceIp, commands_.forceIp());
    ui::showText(dialog, kForcedAddress, commands_.forcedAddressText());
    ui::showNumber(dialog, kSpeed, static_cast<uint32_t>(commands_.connectionSpeed()));
    ui::showNumber(dialog, kPort, static_cast<uint32_t>(commands_.port()));
    ui::showNumber(dialog, kResultsLimit, static_cast<uint32_t>(commands_.resultsLimit()));
    ui::showText(dialog, kDownloadDir, commands_.downloadDirectory());
    ui::showText(dialog, kSharedDirs, commands_.sharedDirectories());
    ui::showText(dialog, kExtensions, commands_.extensions());
    ui::showChecked(dialog, kThrottle, commands_.throttle());
}

void ConfigPane::destroy(ui::Dialog&) {
    dialog_ = nullptr;
}

void ConfigPane::showFilesScanned(int count) {
    if (dialog_) dialog_->setText(kFilesLabel, "Files scanned: " + std::to_string(count));
}

void ConfigPane::showListenerLabel(const std::string& label) {
    if (dialog_) dialog_->setText(kPortLabel, label);
}

// The control's id picks the action. Edit fields act only on Changed, while buttons and check
// boxes act on whatever notification they send.
void ConfigPane::command(ui::Dialog& dialog, const ui::Command& command) {
    switch (command.control) {
        case kDownloadDir:
            chooseDownloadDirectory(dialog);
            break;
        case kSharedDirs:
            if (command.what == ui::Notification::Changed) {
                commands_.setSharedDirectories(cut(dialog.text(kSharedDirs), kMaxPathList));
            }
            break;
        case kAddDirectory:
            addDirectory(dialog);
            break;
        case kRescan:
            commands_.rescan();
            break;
        case kExtensions:
            if (command.what == ui::Notification::Changed) {
                commands_.setExtensions(cut(dialog.text(kExtensions), kMaxPathList));
            }
            break;
        case kPort:
        case kResultsLimit:
        case kSpeed:
            // Storing a new port leaves the listener as it is; only the kUpdate case asks for it
            // to be reopened.
            if (command.what == ui::Notification::Changed) storeNumber(dialog, command.control);
            break;
        case kUpdate:
            commands_.reopenListener();
            break;
        case kThrottle:
            // The new state is read from the box and not toggled here, so the setting follows what
            // the user sees.
            commands_.setThrottle(dialog.checked(kThrottle));
            break;
        case kForceIp:
            commands_.setForceIp(dialog.checked(kForceIp));
            break;
        case kForcedAddress:
            // Every edit stores what the text of that moment parses to.
            if (command.what == ui::Notification::Changed) {
                commands_.setForcedAddressText(cut(dialog.text(kForcedAddress), 31));
            }
            break;
        default:
            break;
    }
}

// Reads the field once and stores the number under the setting that belongs to the id. If the
// field holds no number, it returns early and the last stored value stays in force.
void ConfigPane::storeNumber(ui::Dialog& dialog, int id) {
    auto value = dialog.number(id);
    if (!value) return;
    auto number = static_cast<int32_t>(*value);
    switch (id) {
        case kPort:
            commands_.setPort(number);
            break;
        case kResultsLimit:
            commands_.setResultsLimit(number);
            break;
        case kSpeed:
            commands_.setConnectionSpeed(number);
            break;
        default:
            break;
    }
}

// Offers the directory now shown on the button as the starting choice, cut to 259 characters.
// Cancelling changes neither the button nor the setting.
void ConfigPane::chooseDownloadDirectory(ui::Dialog& dialog) {
    auto chosen = toolkit_.chooseDirectory(kChooserTitle, cut(dialog.text(kDownloadDir), 259));
    if (!chosen) return;
    dialog.setText(kDownloadDir, *chosen);
    // The button's own case in command() opens the chooser and stores nothing, so unlike in
    // addDirectory the store has to be called here.
    commands_.setDownloadDirectory(*chosen);
}

// Appends the chosen directory to the list in the field, with semicolons between entries: "/a" and
// a choice of "/b" give "/a;/b". A list that already ends in a semicolon gets no second one, and
// an empty list becomes the chosen path alone.
void ConfigPane::addDirectory(ui::Dialog& dialog) {
    auto chosen = toolkit_.chooseDirectory(kChooserTitle, "");
    if (!chosen) return;
    std::string list = cut(dialog.text(kSharedDirs), kMaxPathList);
    if (!list.empty() && list.back() != ';') list += ';';
    list += *chosen;
    // A list cut short would name a directory that does not exist; keep the old one instead.
    if (list.size() > kMaxPathList) return;
    // Filling the field stores the list.
    dialog.setText(kSharedDirs, list);
}

}  // namespace skarvion
