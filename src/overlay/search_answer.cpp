// The SearchRequest handler: how this node shares its files with the network.
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"
#include "overlay/message.h"
#include "overlay/message_dispatch.h"
#include "overlay/payloads.h"
#include "overlay/peer_network.h"
#include "share/search_matching.h"
#include "share/search_monitor.h"

namespace skarvion {

// Shows the search in the monitor, then drops it or sends the matching files back under the
// request's own id.
void MessageDispatch::answerSearch(const Message& message, PeerNetwork& network,
                                   BufferedSocket& socket) {
    SearchRequestRecord request;
    if (message.payload) request = decodeSearchRequest(*message.payload);

    // The monitor shows what passes through, answered or not.
    recordMonitoredSearch(p_.monitor, p_.runtime.searchMonitor, p_.runtime.searchMonitorCount,
                          request.text);

    // An asker's minimum equal to this node's speed is still served: 56 against 56 passes, 57 does
    // not.
    if (request.minSpeed > p_.runtime.connectionSpeed) return;
    if (request.text.empty()) return;
    // Counted before matching, so a search that finds no file counts as well.
    p_.stats.searches += 1;
    p_.events.showStatus();

    SearchReplyRecord reply;
    reply.speed = p_.runtime.connectionSpeed;
    reply.port = ownPort();
    reply.address = ownAddress(socket);
    reply.clientId = p_.clientId;
    findMatches(p_.shares, request.text, reply.hits, p_.runtime.resultsLimit);

    if (PayloadPtr payload = encodeSearchReply(reply)) {
        Message answer = makeMessage(kSearchReply, std::move(payload));
        // The router finds the way back by this id, so the reply must carry the request's and not
        // one of its own.
        answer.id = message.id;
        network.sendMessage(answer, 8);
    }
    // Stands outside the condition, so the hits are cleared also when no payload was encoded.
    clearHits(reply.hits);
}

}  // namespace skarvion
