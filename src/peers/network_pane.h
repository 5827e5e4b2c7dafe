/*
 * Declares a dialog pane that keeps no state of its own: it works on tables, settings and services
 * handed to it by reference. The dialog is described by dialogTemplate, filled by initialise,
 * served by command and saved by destroy.
 */
#pragma once

#include "ui/pane.h"

namespace skarvion {

class HostCatcher;
class NodeEvents;
class OutgoingHandshakes;
class PeerNetwork;
class RowTable;
class SettingsStore;
struct RuntimeSettings;

// The "SkarvionNet" pane: the overlay connections and the host catcher, with the commands
// that add, dial and remove hosts, and the keep-up target.
class NetworkPane final : public ui::Pane {
public:
    // The control numbers below link the template to the switch in command, so they must differ
    // from one another.
    static constexpr int kResource = 102;
    static constexpr int kConnections = 1025;
    static constexpr int kRemoveConnection = 1002;
    static constexpr int kAdd = 1003;
    static constexpr int kHostEdit = 1004;
    static constexpr int kKeepUp = 1036;
    static constexpr int kCatcher = 1026;
    static constexpr int kRemoveHost = 1037;
    static constexpr int kConnect = 1038;
    static constexpr int kClear = 1040;
    static constexpr int kGetMore = 1039;

    NetworkPane(RowTable& connections, HostCatcher& catcher, SettingsStore& settings,
                PeerNetwork& network, OutgoingHandshakes& outgoing, RuntimeSettings& runtime,
                NodeEvents& events);

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog& dialog) override;

private:
    void removeConnections();
    void add(ui::Dialog& dialog);
    void connectSelected();
    void removeSelectedHosts();

    // None of these is owned, and all must outlive the pane: destroy still reads both tables and
    // writes the settings.
    RowTable& connections_;
    HostCatcher& catcher_;
    SettingsStore& settings_;
    PeerNetwork& network_;
    OutgoingHandshakes& outgoing_;
    RuntimeSettings& runtime_;
    NodeEvents& events_;
};

}  // namespace skarvion
