/*
 * Plays a downloading peer one pump at a time, so a test can interleave the transfer with the
 * node's ticks and hold back its reading.
 */
#include "support/file_fetch.h"

#include "node/node.h"
#include "share/share_index.h"
#include "support/loopback_pair.h"
#include "support/node_harness.h"

namespace skarvion::test {

FileFetch::FileFetch(uint16_t port, const std::string& request)
    : socket_(std::make_unique<BufferedSocket>("127.0.0.1", port, nullptr)) {
    // Queued now, sent once the connection is up.
    socket_->writeText(request);
}

void FileFetch::step(bool read) {
    if (closed()) return;
    last_ = socket_->pump();
    // Drained even when this pump reported the close: the next step returns early, so the last
    // bytes would otherwise be lost.
    if (read) received_ += drain(*socket_);
}

std::string FileFetch::body() const {
    size_t end = received_.find("\r\n\r\n");
    return end == std::string::npos ? received_ : received_.substr(end + 4);
}

bool FileFetch::runToClose(NodeHarness& harness, int maxTicks) {
    return harness.tickUntil(
        [&] {
            // The condition does the work: each evaluation advances the fetch before testing it.
            step();
            return closed();
        },
        maxTicks);
}

std::string peerFileRequest(int index, const std::string& name) {
    return "GET /get/" + std::to_string(index) + "/" + name +
           " HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n";
}

int sharedIndexOf(Node& node, const std::string& name) {
    const ShareIndex& shares = node.shares();
    for (int32_t i = 0; i < shares.fileCount(); ++i) {
        std::string path;
        // The slash demands a whole file name: "one.txt" does not match a path ending in "/alpha
        // one.txt".
        if (shares.fileAt(i, &path, nullptr) == 0 && path.ends_with("/" + name)) return i;
    }
    return -1;
}

}  // namespace skarvion::test
