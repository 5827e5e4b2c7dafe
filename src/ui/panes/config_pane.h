#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/panes/config_commands.h"
#include "ui/panes/pane.h"

namespace skarvion {

// The "Config" pane: where downloads go, what is shared, the listening port, a forced local
// address, the connection speed and the result limit. Every change is stored at once; only
// "Rescan" and "Update" act beyond storing (and a change of the extensions, which applies to
// files examined from then on).
class ConfigPane final : public ui::Pane {
public:
    static constexpr int kResource = 106;
    static constexpr int kDownloadDir = 1019;
    static constexpr int kSharedDirs = 1020;
    static constexpr int kAddDirectory = 1021;
    static constexpr int kRescan = 1022;
    static constexpr int kExtensions = 1023;
    static constexpr int kPort = 1026;
    static constexpr int kUpdate = 1027;
    static constexpr int kPortLabel = 1028;
    static constexpr int kResultsLimit = 1029;
    static constexpr int kSpeed = 1033;
    static constexpr int kFilesLabel = 1034;
    static constexpr int kThrottle = 1035;
    static constexpr int kForceIp = 1040;
    static constexpr int kForcedAddress = 1041;
    static constexpr size_t kMaxPathList = ConfigCommands::kMaxPathList;

    ConfigPane(ConfigCommands& commands, ui::Toolkit& toolkit);
    ~ConfigPane() override;

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog&) override;
    void settingsChanged(ui::Dialog& dialog) override;

    // The file-scan step's count.
    void showFilesScanned(int count);
    // The listener's state after "Update".
    void showListenerLabel(const std::string& label);

private:
    void chooseDownloadDirectory(ui::Dialog& dialog);
    void addDirectory(ui::Dialog& dialog);
    void storeNumber(ui::Dialog& dialog, int id);

    ConfigCommands& commands_;
    ui::Toolkit& toolkit_;
    ui::Dialog* dialog_ = nullptr;
};

}  // namespace skarvion
