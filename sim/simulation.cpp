/*
 * Runs many SimNodes on one in-memory network and a manual clock, and measures how searches spread
 * among them. build() plans the links, creates the nodes, dials and ticks until the handshakes
 * have ended; search() then sends one request and ticks while delivered(), called for the messages
 * each node receives, fills in the figures through current_. A node's index is its slot in nodes_
 * and is not reused: a node that leaves keeps a null slot, and new ones are appended. The draws
 * made here share random_, so adding or reordering one changes the rest of a run.
 */
#include "sim/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "net/resolver_cache.h"
#include "net/socket_api.h"
#include "overlay/message.h"
#include "overlay/payloads.h"
#include "sim/sim_node.h"
#include "share/search_matching.h"

namespace skarvion::sim {

namespace {

// Rank 7 gives "item00007". The padding keeps one name from being the start of another, as "item1"
// would be of "item10", for ranks up to 99999.
std::string catalogueName(int rank) {
    char text[32];
    std::snprintf(text, sizeof text, "item%05d", rank);
    return text;
}

}  // namespace

// Spreads index + 1 over the three low bytes: index 299 gives 300, which is 1 * 256 + 44, so
// 10.0.1.44. Addresses repeat after 2^24 indices.
uint32_t simulatedAddress(int index) {
    const uint32_t n = static_cast<uint32_t>(index) + 1;
    char text[32];
    std::snprintf(text, sizeof text, "10.%u.%u.%u", (n >> 16) & 255, (n >> 8) & 255, n & 255);
    return net::parseDottedAddress(text);
}

Simulation::Simulation(SimOptions options)
    : options_(std::move(options)),
      network_(clock_, options_.seed),
      resolver_(std::make_unique<ResolverCache>(clock_)),
      random_(options_.seed) {
    network_.setShape(options_.link);
    phases_.resize(kTickMs);
    // Running sums of 1 / rank^zipf, for drawName() to search. With an exponent of 1 they start 1,
    // 1.5, 1.83. At least one rank is entered, so that back() has a value even for an empty
    // catalogue.
    double sum = 0;
    for (int rank = 1; rank <= std::max(1, options_.catalogue); ++rank) {
        sum += 1.0 / std::pow(rank, options_.zipf);
        zipfWeights_.push_back(sum);
    }
}

// The nodes go first, while the hosts, the clock and the resolver they were given still exist.
Simulation::~Simulation() {
    nodes_.clear();
}

// Picks the first running sum not below x, so a rank is drawn in proportion to its own weight.
// With three names and an exponent of 1, x = 1.2 falls between 1 and 1.5 and gives rank 2; rank 1
// takes 1 / 1.83 of the draws, about 55%.
int Simulation::drawName() {
    std::uniform_real_distribution<double> uniform(0, zipfWeights_.back());
    const double x = uniform(random_);
    return static_cast<int>(std::lower_bound(zipfWeights_.begin(), zipfWeights_.end(), x) -
                            zipfWeights_.begin()) + 1;
}

std::string Simulation::drawText() {
    return options_.netsimShares ? std::string("netsim shared") : catalogueName(drawName());
}

void Simulation::addNode(int index) {
    if (static_cast<size_t>(index) >= nodes_.size()) {
        nodes_.resize(static_cast<size_t>(index) + 1);
        hosts_.resize(static_cast<size_t>(index) + 1);
    }
    const uint32_t address = simulatedAddress(index);
    // The host has to exist before its node, which keeps a reference to it as its transport.
    hosts_[static_cast<size_t>(index)] = std::make_unique<MemoryHost>(network_, address);
    auto node = std::make_unique<SimNode>(
        index, *hosts_[static_cast<size_t>(index)], address, SimNode::kPort, clock_, *resolver_,
        [this](SimNode& at, const Message& message) { delivered(at, message); });
    if (options_.netsimShares) {
        node->share("netsim shared file " + std::to_string(index) + ".txt", 12);
    } else {
        std::vector<int> names;
        // Repeated ranks are thrown away, so the loop needs the limit of 100 tries: with a
        // catalogue of 2 and 3 files per node it would otherwise not end. A node may thus share
        // fewer files than asked.
        for (int tries = 0; static_cast<int>(names.size()) < options_.filesPerNode && tries < 100;
             ++tries) {
            const int rank = drawName();
            if (std::find(names.begin(), names.end(), rank) == names.end()) names.push_back(rank);
        }
        for (int rank : names) node->share(catalogueName(rank) + ".dat", 1u << 20);
    }
    byAddress_[address] = index;
    nodes_[static_cast<size_t>(index)] = std::move(node);
    std::uniform_int_distribution<int> phase(0, kTickMs - 1);
    // In lockstep every node goes into slot 0 and no phase is drawn, so the later draws differ
    // from those of a run without it.
    phases_[options_.lockstep ? 0 : static_cast<size_t>(phase(random_))].push_back(index);
}

int Simulation::build() {
    if (options_.topology == "netsim") {
        std::string error;
        planned_ = topologyFromNetsim(options_.topologyFile, error);
        if (!error.empty()) std::fprintf(stderr, "skarvion-sim: %s\n", error.c_str());
        options_.nodes = planned_.size;
    } else if (options_.topology == "powerlaw") {
        planned_ = powerLawTopology(options_.nodes, options_.degree, random_);
    } else {
        planned_ = randomTopology(options_.nodes, options_.degree, random_);
    }
    // All nodes are created before the first dial, so that each dialled node is already listening.
    for (int i = 0; i < options_.nodes; ++i) addNode(i);
    for (const auto& [a, b] : planned_.links) {
        nodes_[static_cast<size_t>(a)]->dial(nodes_[static_cast<size_t>(b)]->hostText());
    }
    // Until every handshake has ended; a node accepts one connection a tick, so the busiest
    // node's count of incoming links bounds it, within the handshake's own timeout.
    for (buildTicks_ = 0; buildTicks_ < 3000; ++buildTicks_) {
        // Pings are still off here. The limit of 3000 ticks is 60 seconds of simulated time.
        tick();
        bool pending = false;
        for (const auto& node : nodes_) pending = pending || node->pendingCount() > 0;
        if (!pending) break;
    }
    const bool churning = options_.churnPercent > 0;
    // Each link is counted by the nodes at both its ends, hence the halving on return: 4000 link
    // ends are 2000 links.
    int links = 0;
    for (const auto& node : nodes_) {
        links += node->linkCount();
        node->setPings(true);
        if (churning) node->setKeepUpTarget(options_.degree);
    }
    lastChurn_ = clock_.tickCount();
    return links / 2;
}

// Asks each live node for its remote addresses and turns them back into indices. An address whose
// node has left is no longer in byAddress_, so a link its other end still holds is not reported.
Topology Simulation::establishedTopology() const {
    std::vector<std::pair<int, int>> pairs;
    Topology topology;
    topology.size = static_cast<int>(nodes_.size());
    for (const auto& node : nodes_) {
        if (!node) continue;
        for (uint32_t address : node->linkedAddresses()) {
            auto found = byAddress_.find(address);
            if (found == byAddress_.end() || !nodes_[static_cast<size_t>(found->second)]) continue;
            const int a = node->index();
            const int b = found->second;
            // Only the end with the lower index records a link, so it enters once. Two connections
            // between the same pair still give two entries, which the sort and unique below reduce
            // to one.
            if (a < b) topology.links.emplace_back(a, b);
        }
    }
    std::sort(topology.links.begin(), topology.links.end());
    topology.links.erase(std::unique(topology.links.begin(), topology.links.end()),
                         topology.links.end());
    return topology;
}

int Simulation::liveCount() const {
    int live = 0;
    for (const auto& node : nodes_) live += node ? 1 : 0;
    return live;
}

// Draws slots until one qualifies, which gives every qualifying node the same chance. At least one
// must exist, or the loop does not end. Before the first search currentSearcher_ is -1 and
// excludes nobody.
int Simulation::randomLive(bool notSearcher) {
    std::uniform_int_distribution<size_t> pick(0, nodes_.size() - 1);
    for (;;) {
        const size_t i = pick(random_);
        if (nodes_[i] && !(notSearcher && static_cast<int>(i) == currentSearcher_)) {
            return static_cast<int>(i);
        }
    }
}

void Simulation::tick() {
    if (options_.churnPercent > 0 && clock_.tickCount() - lastChurn_ >= options_.churnEveryMs) {
        lastChurn_ = clock_.tickCount();
        churn();
    }
    // The flooders are the last slots: with 1000 slots and 2 flooders, nodes 999 and 998. Churn
    // appends slots, so the role passes to the newest nodes. The running count makes each text
    // different.
    for (int f = 0; f < std::min<int>(options_.flooders, static_cast<int>(nodes_.size())); ++f) {
        SimNode* flooder = nodes_[static_cast<size_t>(nodes_.size() - 1 - static_cast<size_t>(f))].get();
        if (!flooder) continue;
        for (int k = 0; k < options_.floodPerTick; ++k) {
            flooder->search("nothing" + std::to_string(++floodCount_), options_.ttl);
        }
    }
    // A millisecond at a time: the nodes whose phase it is tick.
    for (std::vector<int>& nodes : phases_) {
        clock_.advance(1);
        // churn() leaves the indices of departed nodes in their phase lists; they have to be
        // dropped before the loop below dereferences them.
        std::erase_if(nodes, [this](int i) { return !nodes_[static_cast<size_t>(i)]; });
        for (int i : nodes) nodes_[static_cast<size_t>(i)]->tick();
    }
}

void Simulation::churn() {
    const int live = liveCount();
    // Rounded to the nearest whole node: 2.5% of 1000 is 25, while 4% of 10 is 0.4 and nobody
    // leaves. A node drawn twice leaves once, so fewer than this may go.
    const int count = static_cast<int>(std::lround(live * options_.churnPercent / 100.0));
    std::vector<int> leaving;
    for (int k = 0; k < count; ++k) {
        const int i = randomLive(true);
        if (std::find(leaving.begin(), leaving.end(), i) == leaving.end()) leaving.push_back(i);
    }
    for (int i : leaving) {
        // The address is read from the node, so this precedes its reset; the node in turn goes
        // before the host it runs on.
        byAddress_.erase(nodes_[static_cast<size_t>(i)]->address());
        nodes_[static_cast<size_t>(i)].reset();
        hosts_[static_cast<size_t>(i)].reset();
    }
    // As many join as really left, which keeps the live count steady.
    for (size_t k = 0; k < leaving.size(); ++k) {
        const int index = static_cast<int>(nodes_.size());
        addNode(index);
        SimNode& joined = *nodes_[static_cast<size_t>(index)];
        for (int h = 0; h < 5; ++h) {
            const int other = randomLive(false);
            // The new node is already in nodes_ and can be drawn itself. It is then skipped, and a
            // host may come up twice, so it can know fewer than five.
            if (other != index) joined.addHost(nodes_[static_cast<size_t>(other)]->hostText());
        }
        joined.setKeepUpTarget(options_.degree);
        joined.setPings(true);
    }
}

// Only traffic with the current search's id counts, which leaves out pings and the flooders'
// searches. Replies pass this test because they carry the id of their request.
void Simulation::delivered(SimNode& node, const Message& message) {
    if (!current_ || !(message.id == current_->id)) return;
    SearchFigures& figures = *current_->figures;
    if (message.function == kSearchRequest) {
        const int hops = message.hops;
        // A request arriving with 3 hops needs index 3, so the list grows to 4 entries.
        if (static_cast<int>(figures.reachedAtHops.size()) <= hops) {
            figures.reachedAtHops.resize(static_cast<size_t>(hops) + 1, 0);
        }
        ++figures.reachedAtHops[static_cast<size_t>(hops)];
        ++figures.reached;
        // Runs the match itself, with the node's own result limit, instead of watching for the
        // reply; an answer lost on its way back is still counted here.
        if (!findMatches(node.shares(), current_->text, node.runtime().resultsLimit).empty()) {
            ++figures.answersSent;
        }
    } else if (message.function == kSearchReply && node.index() == current_->origin) {
        const int ms = static_cast<int>(clock_.tickCount() - current_->started);
        if (figures.firstMs < 0) figures.firstMs = ms;
        figures.lastMs = ms;
        ++figures.repliesReceived;
        if (message.payload) {
            SearchReplyRecord reply;
            decodeSearchReply(*message.payload, reply);
            figures.hitsReceived += reply.hits.count();
        }
    }
}

SearchFigures Simulation::search(int origin) {
    if (origin < 0) origin = options_.searcher >= 0 ? options_.searcher : randomLive(false);
    return search(origin, drawText(), options_.ttl);
}

// `origin` must be the index of a live node, as its slot is dereferenced without a check.
SearchFigures Simulation::search(int origin, const std::string& text, int ttl) {
    SearchFigures figures;
    figures.origin = origin;
    figures.text = text;
    figures.ttl = ttl;
    figures.live = liveCount();
    const Topology now = establishedTopology();
    const std::vector<int> atHops = now.nodesAtHops(origin);
    // Starts at 1 to leave out the origin itself.
    for (size_t h = 1; h < atHops.size() && static_cast<int>(h) <= ttl; ++h) {
        figures.withinTtl += atHops[h];
    }
    int64_t messagesBefore = 0;
    int droppedBefore = 0;
    for (const auto& node : nodes_) {
        if (!node) continue;
        messagesBefore += node->stats().messages;
        droppedBefore += node->stats().dropped;
    }
    // Keeps churn() from removing the origin while its search is followed.
    currentSearcher_ = origin;
    // The id is known only once the request has been made, so it is filled in on the next line.
    // `figures` is a local variable, so current_ must be reset before this function returns.
    current_ = Current{MessageId{}, text, origin, clock_.tickCount(), &figures};
    current_->id = nodes_[static_cast<size_t>(origin)]->search(text, ttl);
    // Until no byte has moved for a few delays, or the longest a search is followed.
    const bool steady = options_.flooders == 0 && options_.churnPercent <= 0;
    // Silence has to outlast a round trip and a retransmission wait before it means the end. A
    // delay of 100 ms adds 2 * 100 / 20 = 10 ticks.
    const int quietTicks = static_cast<int>(3 + 2 * options_.link.delayMs / kTickMs +
                                            MemoryNetwork::kRetransmitMs / kTickMs);
    uint64_t sentBefore = network_.bytesSent();
    int quiet = 0;
    const int maxTicks = static_cast<int>(options_.searchMs / kTickMs);
    for (figures.ticks = 0; figures.ticks < maxTicks; ++figures.ticks) {
        tick();
        // Churn and flooders keep causing traffic of their own, so such a search runs its full
        // length: 750 ticks for the default 15000 ms.
        if (!steady) continue;
        quiet = network_.bytesSent() == sentBefore ? quiet + 1 : 0;
        sentBefore = network_.bytesSent();
        if (quiet >= quietTicks) break;
    }
    current_.reset();
    for (const auto& node : nodes_) {
        if (!node) continue;
        figures.messages += node->stats().messages;
        figures.dropped += node->stats().dropped;
    }
    figures.messages -= messagesBefore;
    figures.dropped -= droppedBefore;
    // Divides by the nodes that were live when the search began; the minimum of 1 rules out a
    // division by zero.
    figures.messagesPerNode = static_cast<double>(figures.messages) / std::max(1, figures.live);
    return figures;
}

}  // namespace skarvion::sim
