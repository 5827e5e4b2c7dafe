/*
 * Shows the node's connections and host catcher and passes the user's commands on to
 * NetworkCommands. Both lists are bound to the node's tables in initialise(), so no rows are
 * copied here. Buttons, menu entries and shortcuts share control ids and therefore arrive at the
 * same cases in command(). The removing and connecting calls carry no rows, as the node works out
 * the selection itself.
 */
#include "ui/panes/network_pane.h"

#include "core/row_table.h"

namespace skarvion {

using ui::ControlKind;

// Height gained by the window is split evenly between the lists. With 40 units more, the
// connections grow from 88 to 108, the row under them moves from 101 to 121, the catcher moves
// from 147 to 167 and grows from 61 to 81, and the bottom buttons move the full 40, from 212 to
// 252, which keeps the gap of 4 above them.
const ui::DialogTemplate& NetworkPane::dialogTemplate() const {
    // The connections take the upper half, the host catcher the lower; both grow with the
    // window.
    static const ui::DialogTemplate t{
        kResource,
        272,
        227,
        {
            {ControlKind::Label, -1, "SkarvionNet connections:", {0, 0, 150, 8}},
            {ControlKind::ListView, kConnections, "", {0, 10, 272, 88, 0, 0, 1, 0.5f}},
            {ControlKind::Button, kRemoveConnection, "Remove", {0, 101, 50, 14, 0, 0.5f}},
            {ControlKind::Edit, kHostEdit, "", {54, 101, 170, 14, 0, 0.5f, 1, 0}, true, 510},
            {ControlKind::DefaultButton, kAdd, "Add", {228, 101, 44, 14, 1, 0.5f}},
            {ControlKind::Label, -1, "Try to keep at least ", {0, 122, 68, 8, 0, 0.5f}},
            {ControlKind::NumberEdit, kKeepUp, "", {70, 120, 24, 12, 0, 0.5f}},
            {ControlKind::Label, -1, "connections up.", {98, 122, 80, 8, 0, 0.5f}},
            {ControlKind::Label, -1, "SkarvionNet Host catcher:", {0, 137, 150, 8, 0, 0.5f}},
            {ControlKind::ListView, kCatcher, "", {0, 147, 272, 61, 0, 0.5f, 1, 0.5f}},
            {ControlKind::Button, kRemoveHost, "Remove", {0, 212, 50, 14, 0, 1}},
            {ControlKind::Button, kConnect, "Connect", {54, 212, 50, 14, 0, 1}},
            {ControlKind::Button, kGetMore, "Get More", {108, 212, 50, 14, 0, 1}},
            {ControlKind::Button, kClear, "Clear", {162, 212, 50, 14, 0, 1}},
        }};
    return t;
}

void NetworkPane::initialise(ui::Dialog& dialog) {
    dialog.bindList(kConnections, commands_.connectionsTable());
    dialog.bindList(kCatcher, commands_.hostCatcherTable());
    // The menus and the Delete key give the buttons' commands on the rows.
    dialog.setListMenu(kConnections, {{kRemoveConnection, "Remove"}});
    // These ids are the buttons' own, so command() needs no extra cases for the menu; -1 matches
    // none of its cases.
    dialog.setListMenu(kCatcher, {{kConnect, "Connect"},
                                  {kRemoveHost, "Remove"},
                                  {-1, ""},
                                  {kGetMore, "Get More"},
                                  {kClear, "Clear"}});
    dialog.addShortcut("Delete", kRemoveConnection, kConnections);
    dialog.addShortcut("Delete", kRemoveHost, kCatcher);
    // Showing the target runs the field's handler, which stores it again.
    dialog.setNumber(kKeepUp, static_cast<uint32_t>(commands_.keepUpTarget()));
}

void NetworkPane::settingsChanged(ui::Dialog& dialog) {
    ui::showNumber(dialog, kKeepUp, static_cast<uint32_t>(commands_.keepUpTarget()));
}

void NetworkPane::command(ui::Dialog& dialog, const ui::Command& command) {
    // Commands go by control alone, whatever the kind of notification.
    switch (command.control) {
        case kRemoveConnection:
            commands_.removeSelectedConnections();
            break;
        case kAdd:
            // The host text is read only now and passed on as typed. Edits to the field itself
            // have no case here and fall through to the default.
            commands_.addHost(dialog.text(kHostEdit));
            break;
        case kKeepUp:
            if (auto target = dialog.number(kKeepUp)) {
                // Skipped while the field holds no number, so clearing it to type a new target
                // leaves the old one in force.
                commands_.setKeepUpTarget(static_cast<int32_t>(*target));
            }
            break;
        case kCatcher:
            // The list also reports other events, such as a changed selection, and without this
            // check those would start dialling too.
            if (command.what == ui::Notification::DoubleClicked) commands_.connectSelectedHosts();
            break;
        case kRemoveHost:
            commands_.removeSelectedHosts();
            break;
        case kConnect:
            commands_.connectSelectedHosts();
            break;
        case kClear:
            commands_.clearHosts();
            break;
        case kGetMore:
            commands_.getMoreHosts();
            break;
        default:
            break;
    }
}

}  // namespace skarvion
