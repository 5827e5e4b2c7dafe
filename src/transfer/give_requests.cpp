#include "transfer/give_requests.h"

#include <algorithm>
#include <string>

#include "net/buffered_socket.h"
#include "net/socket_api.h"
#include "overlay/host_catcher.h"
#include "overlay/payloads.h"
#include "share/share_index.h"
#include "transfer/give_line.h"

namespace skarvion {

GiveRequests::GiveRequests(const ClientId& clientId, const ShareIndex& shares,
                           ResolverCache* resolver, StillUnclassified stillUnclassified)
    : clientId_(clientId),
      shares_(shares),
      resolver_(resolver),
      stillUnclassified_(std::move(stillUnclassified)) {}

GiveRequests::~GiveRequests() = default;

void GiveRequests::forgetClassified() {
    std::erase_if(pending_, [this](const Pending& entry) {
        // Only a socket still in the list is looked at; a new connection that happens to live
        // where a retired one did is recognised by its own address and port (an accepted one
        // carries port 0, never a give connection's).
        if (!stillUnclassified_(entry.socket)) return true;
        return entry.socket->remoteAddress() != entry.address ||
               entry.socket->remotePort() != entry.port;
    });
}

int GiveRequests::pendingCount() {
    forgetClassified();
    return static_cast<int>(pending_.size());
}

std::unique_ptr<BufferedSocket> GiveRequests::answer(const GiveRequestRecord& request,
                                                     const LocalAddresses& local) {
    if (!(request.clientId == clientId_) || request.port == 0 || request.address == 0) {
        return nullptr;
    }
    std::string path;
    if (request.fileIndex < 0 || shares_.fileAt(request.fileIndex, &path, nullptr) != 0) {
        return nullptr;
    }
    const std::string host = net::formatDottedAddress(request.address);
    if (!isReachableAddress(host, local)) return nullptr;

    forgetClassified();
    if (static_cast<int>(pending_.size()) >= kMaxPending) return nullptr;
    const bool duplicate = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.address == request.address && p.port == request.port &&
               p.fileIndex == request.fileIndex;
    });
    if (duplicate) return nullptr;

    auto socket = std::make_unique<BufferedSocket>(host, request.port, resolver_);
    // The line waits in the send ring until the connection is up.
    socket->writeText(formatGiveLine(request.fileIndex, clientId_, fileNameOf(path)));
    pending_.push_back(Pending{socket.get(), request.address, request.port, request.fileIndex});
    return socket;
}

}  // namespace skarvion
