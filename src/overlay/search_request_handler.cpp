/*
 * Turns one search request into at most one reply: it decodes the payload, shows the text in the
 * monitor, filters, matches against the shares and sends the encoded hits through the router. The
 * caller supplies the address and port, so no socket is needed here.
 */
#include "overlay/search_request_handler.h"

#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"
#include "overlay/hit_list.h"
#include "overlay/message.h"
#include "overlay/payloads.h"
#include "overlay/peer_network.h"
#include "share/search_matching.h"
#include "share/search_monitor.h"

namespace skarvion {

void SearchRequestHandler::handle(const Message& request, PeerNetwork& network, uint32_t ownAddress,
                                  uint16_t ownPort) {
    SearchRequestRecord search;
    if (request.payload) search = decodeSearchRequest(*request.payload);

    // The monitor shows what passes through, answered or not.
    recordMonitoredSearch(p_.monitor, p_.runtime.searchMonitor, p_.runtime.searchMonitorCount,
                          search.text);

    // Both refusals come after the monitor call and before the count, so a refused search is shown
    // but not counted.
    if (search.minSpeed > p_.runtime.connectionSpeed) return;
    if (search.text.empty()) return;
    p_.stats.searches += 1;
    p_.events.showStatus();

    SearchReplyRecord reply;
    reply.speed = p_.runtime.connectionSpeed;
    reply.port = ownPort;
    reply.address = ownAddress;
    reply.clientId = p_.clientId;
    addFileHits(reply.hits, p_.shares,
                findMatches(p_.shares, search.text, p_.runtime.resultsLimit));

    if (PayloadPtr payload = encodeSearchReply(reply)) {
        Message answer = makeMessage(kSearchReply, std::move(payload));
        // Ties the reply to the route the request left in the router's tables.
        answer.id = request.id;
        network.sendMessage(answer, PeerNetwork::kMaxTtl);
    }
    // Reached with or without a payload, so the hits are cleared either way.
    clearHits(reply.hits);
}

}  // namespace skarvion
