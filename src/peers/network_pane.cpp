/*
 * Lays out and serves a dialog with two lists, one bound to the connections table and one to the
 * host catcher's table. Opening it loads the column widths, the keep-up target and the host file;
 * closing it saves the widths and the hosts. Commands act on the selected rows of those same
 * tables. Dials go to OutgoingHandshakes, which inserts the new connection's row itself.
 */
#include "peers/network_pane.h"

#include "core/node_events.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"
#include "core/settings_store.h"
#include "net/buffered_socket.h"
#include "overlay/host_catcher.h"
#include "overlay/peer_network.h"
#include "peers/host_text.h"
#include "peers/outgoing_handshakes.h"

namespace skarvion {

using ui::ControlKind;

namespace {

// Same order as the stored widths: initialise and destroy use one index for both.
constexpr const char* kTitles[] = {"Host", "Type", "Info"};

}  // namespace

NetworkPane::NetworkPane(RowTable& connections, HostCatcher& catcher, SettingsStore& settings,
                         PeerNetwork& network, OutgoingHandshakes& outgoing,
                         RuntimeSettings& runtime, NodeEvents& events)
    : connections_(connections),
      catcher_(catcher),
      settings_(settings),
      network_(network),
      outgoing_(outgoing),
      runtime_(runtime),
      events_(events) {}

// Built on the first call and kept, so the returned reference stays valid. The trailing fractions
// are shares of the window's growth: if the height grows by 100, the upper list gains 50, and the
// lower one moves down 50 and gains 50.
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
    dialog.bindList(kConnections, connections_);
    for (int c = 0; c < 3; ++c) {
        connections_.addColumn(kTitles[c], settings_.get(setting::kConnectionWidths[static_cast<size_t>(c)]));
    }
    dialog.bindList(kCatcher, catcher_.table());
    catcher_.table().addColumn("Host", 100000);
    network_.setConnectionsTable(&connections_);
    // Set before the field is filled, because the field takes its number from here.
    runtime_.keepUpTarget = settings_.get(setting::kKeepUp);
    // Showing the target runs the field's handler, which stores it again.
    dialog.setNumber(kKeepUp, static_cast<uint32_t>(runtime_.keepUpTarget));
    catcher_.loadHostFile();
}

// The keep-up target is not saved here, since command stores it at each change.
void NetworkPane::destroy(ui::Dialog& dialog) {
    (void)dialog;
    catcher_.saveHostFile();
    for (int c = 0; c < 3; ++c) settings_.set(setting::kConnectionWidths[static_cast<size_t>(c)], connections_.columnWidthShare(c));
}

void NetworkPane::command(ui::Dialog& dialog, const ui::Command& command) {
    // Commands go by control alone, whatever the kind of notification.
    switch (command.control) {
        case kRemoveConnection:
            removeConnections();
            break;
        case kAdd:
            add(dialog);
            break;
        case kKeepUp:
            // A field that yields no number leaves both the running target and the stored one as
            // they were. A target of 0 stops the automatic dialling.
            if (auto target = dialog.number(kKeepUp)) {
                runtime_.keepUpTarget = static_cast<int32_t>(*target);
                settings_.set(setting::kKeepUp, runtime_.keepUpTarget);
            }
            break;
        case kCatcher:
            // Here the kind of notification does count. A double click dials every selected row,
            // not just the one under the pointer.
            if (command.what == ui::Notification::DoubleClicked) connectSelected();
            break;
        case kRemoveHost:
            removeSelectedHosts();
            break;
        case kConnect:
            connectSelected();
            break;
        case kClear:
            catcher_.table().deleteAllRows();
            break;
        case kGetMore:
            events_.startPing();
            break;
        default:
            break;
    }
}

// After a deletion the index stays, because the next row moves up into it: with rows 1 and 2
// selected, deleting 1 brings the old 2 to index 1. A pending handshake that finds its row gone
// reports no failure for its host.
void NetworkPane::removeConnections() {
    const ConnectionsTable connections(connections_);
    for (int row = 0; row < connections_.rowCount();) {
        if (!connections_.isSelected(row)) {
            ++row;
            continue;
        }
        // Read before the row goes. A row marked "Not Skarvion" has no socket any more, so it is
        // just deleted.
        if (BufferedSocket* socket = connections.objectAt(row)) socket->closeWhenSent();
        connections_.deleteRow(row);
    }
}

void NetworkPane::add(ui::Dialog& dialog) {
    std::string text = dialog.text(kHostEdit);
    if (text.size() > 510) text.resize(510);
    if (text.empty()) return;
    HostText parsed = parseHostText(text);
    // A colon promises a port, so one that parses to 0 is refused rather than dialled.
    if (parsed.hadColon && parsed.port == 0) return;
    // Without a DialOrigin no outcome is told, so a failed dial does not put the host into the
    // catcher.
    outgoing_.startOutgoing(parsed.host, parsed.port);
}

// Dials all selected hosts in one pass, without asking the keep-up target or the retry waits.
void NetworkPane::connectSelected() {
    for (int row = 0; row < catcher_.table().rowCount();) {
        if (!catcher_.table().isSelected(row)) {
            ++row;
            continue;
        }
        // The text is copied out first, since the row is deleted before the dial. No origin is
        // passed on, so a failed dial does not bring the row back.
        std::string text = catcher_.table().cellText(row, 0, HostCatcher::kMaxLine);
        catcher_.table().deleteRow(row);
        HostText parsed = parseHostText(text);
        outgoing_.startOutgoing(parsed.host, parsed.port);
    }
}

// The index advances past kept rows alone, so neighbouring selected rows are all removed.
void NetworkPane::removeSelectedHosts() {
    for (int row = 0; row < catcher_.table().rowCount();) {
        if (catcher_.table().isSelected(row)) {
            catcher_.table().deleteRow(row);
        } else {
            ++row;
        }
    }
}

}  // namespace skarvion
