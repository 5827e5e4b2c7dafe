#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace skarvion {

// Every key of the settings file, with its type and default, written once. Code reads and
// changes settings through these (SettingsStore::get and set), never through a bare key text.
struct IntSetting {
    std::string_view key;
    int32_t fallback;
};

struct TextSetting {
    std::string_view key;
    std::string_view fallback;
};

namespace setting {

// The node itself.
inline constexpr TextSetting kClientId{"clientid128", ""};
inline constexpr IntSetting kSelectedPane{"SelectedWnd", 0};

// Configuration pane.
inline constexpr TextSetting kSharedDirectories{"databasepath", ""};
inline constexpr TextSetting kExtensions{
    "extlist", "mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;asf;zip;rar"};
// The default is the user's download directory, known only at run time: read it with
// get(kDownloadDirectory, paths::downloadDirectory()).
inline constexpr TextSetting kDownloadDirectory{"downloadpath", ""};
inline constexpr IntSetting kPort{"port", 6346};
inline constexpr IntSetting kForceIp{"forceip", 0};
inline constexpr IntSetting kForcedAddress{"forceip_addr", -1};
inline constexpr IntSetting kConnectionSpeed{"conspeed", 28};
inline constexpr IntSetting kResultsLimit{"maxlsres", 64};
inline constexpr IntSetting kThrottle{"throttle", 0};

// Network pane.
inline constexpr IntSetting kKeepUp{"keepupnet", 4};
inline constexpr std::array<IntSetting, 3> kConnectionWidths{
    {{"nlvw_w1", 50000}, {"nlvw_w2", 20000}, {"nlvw_w3", 30000}}};

// Uploads.
inline constexpr IntSetting kAutoClearUploads{"autoclearul", 0};
inline constexpr std::array<IntSetting, 3> kUploadWidths{
    {{"slvw_w1", 40000}, {"slvw_w2", 30000}, {"slvw_w3", 30000}}};

// Downloads.
inline constexpr IntSetting kAutoClearDownloads{"autocleardl", 0};
inline constexpr IntSetting kMaxDownloads{"maxdl", 4};
inline constexpr std::array<IntSetting, 4> kDownloadWidths{
    {{"rlvw_w1", 50000}, {"rlvw_w2", 20000}, {"rlvw_w3", 30000}, {"rlvw_w4", 0}}};
inline constexpr std::array<IntSetting, 3> kQueueWidths{
    {{"rlvw_w1q", 70000}, {"rlvw_w2q", 30000}, {"rlvw_w3q", 0}}};

// Search and the search monitor.
inline constexpr IntSetting kSearchMonitor{"searchmon", 0};
inline constexpr IntSetting kSearchMonitorCount{"searchmon_num", 32};
inline constexpr IntSetting kSearchMinimumSpeed{"srch_minspeed", 0};
inline constexpr IntSetting kResultsSortColumn{"srlv_sc", 0};
inline constexpr IntSetting kResultsSortDirection{"srlv_sm", 1};
inline constexpr std::array<IntSetting, 4> kResultWidths{
    {{"srlv_c1w", 60000}, {"srlv_c2w", 20000}, {"srlv_c3w", 20000}, {"srlv_c4w", 0}}};

// The web interface. The switch's default depends on the front end: on for a headless node,
// off with a window. Read it with get(kWebInterface, headless ? 1 : 0).
inline constexpr IntSetting kWebInterface{"webui", 0};
inline constexpr TextSetting kWebAddress{"webui_addr", "127.0.0.1"};
inline constexpr IntSetting kWebPort{"webui_port", 6347};

}  // namespace setting
}  // namespace skarvion
