/*
 * Drives one transfer by hand, pumping it until a condition on the serving end or on the transfer
 * holds. After start, a test calls readRequest, then deliver for each piece, then finish. pumpOnce
 * sets the ended flag, which lets the waits of all three stop early when the transfer fails.
 */
#include "transfer/download_run.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/loopback.h"

namespace skarvion::test {

void DownloadRun::pumpOnce() {
    if (ended) return;
    result = transfer->pump();
    ended = result == PumpResult::Failed || result == PumpResult::Closed;
}

bool DownloadRun::readRequest() {
    return stepUntil(
        [&] {
            pumpOnce();
            served.receive(request);
        },
        [&] { return ended || request.find("\r\n\r\n") != std::string::npos; });
}

bool DownloadRun::deliver(std::string_view piece) {
    // A transfer that has ended reads nothing more.
    if (ended) return true;
    if (!served.send(piece)) return false;
    return stepUntil([&] { pumpOnce(); },
                     [&] {
                         // Bytes count as received even before a pump reads them, so equal counts
                         // alone do not show that the transfer has taken them; nothing may be left
                         // waiting either.
                         return ended || (served.clientReceived() == served.sent() &&
                                          served.clientWaiting() == 0);
                     });
}

bool DownloadRun::finish() {
    served.closeServing();
    return stepUntil([&] { pumpOnce(); }, [&] { return ended; });
}

std::vector<std::string> DownloadRun::shownStatuses() const {
    std::vector<std::string> shown;
    for (const std::string& text : statuses.texts) {
        if (shown.empty() || shown.back() != text) shown.push_back(text);
    }
    return shown;
}

std::optional<std::string> DownloadRun::file(const std::string& name) const {
    const std::string path = directory.file(name);
    struct stat info {};
    // A missing file gives none, while an existing empty one gives an empty string.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace skarvion::test
