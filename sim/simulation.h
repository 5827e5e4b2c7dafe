#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/message_id.h"
#include "sim/topology.h"
#include "simnet/memory_network.h"

namespace skarvion {

class ResolverCache;
struct Message;

namespace sim {

class SimNode;

struct SimOptions {
    int nodes = 1000;
    // "random" (every node `degree` link ends, paired at random), "powerlaw" (each new node
    // links to `degree` others, by preferential attachment) or "netsim" (the links in
    // `topologyFile`, as the network script wrote them).
    std::string topology = "random";
    int degree = 4;
    std::string topologyFile;
    // Each node shares `filesPerNode` names drawn from a catalogue of `catalogue` names with
    // Zipf exponent `zipf`; searches ask for names drawn the same way. With `netsimShares`,
    // node i shares "netsim shared file i.txt" and every search asks for "netsim shared", as
    // in the network script.
    int catalogue = 1000;
    int filesPerNode = 3;
    double zipf = 1.0;
    bool netsimShares = false;
    int searches = 10;
    int ttl = 8;
    // -1: a node drawn at random for each search.
    int searcher = -1;
    LinkShape link{20, 0, 0};
    // Every `churnEveryMs`, this share of the nodes (not the searcher) leaves and as many new
    // ones join, each knowing a few live hosts; every node then keeps up `degree` links.
    double churnPercent = 0;
    uint32_t churnEveryMs = 10000;
    // Nodes that send `floodPerTick` searches for names nobody has in every tick.
    int flooders = 0;
    int floodPerTick = 1;
    // Every node ticks every 20 ms, each at a phase of its own drawn at random (as processes
    // started apart do), unless `lockstep`: then all tick at the same instant, one after the
    // other, and with a delay of at least a tick every hop takes exactly one tick.
    bool lockstep = false;
    // The longest a search is followed; it ends sooner once nothing moves.
    uint32_t searchMs = 15000;
    uint32_t seed = 1;
};

struct SearchFigures {
    int origin = 0;
    std::string text;
    int ttl = 0;
    int live = 0;
    // Nodes the request reached at each hop count (index 0 unused).
    std::vector<int> reachedAtHops;
    int reached = 0;
    // Nodes within `ttl` hops of the origin over the links as they were, by breadth-first
    // search: what a flood with nothing dropped reaches.
    int withinTtl = 0;
    // Reached nodes that hold a match, and so send an answer.
    int answersSent = 0;
    int repliesReceived = 0;
    int hitsReceived = 0;
    // Messages every node received while the search ran, and per live node.
    int64_t messages = 0;
    double messagesPerNode = 0;
    int dropped = 0;
    // Milliseconds from the search's start to its first and last answer (-1: none came).
    int firstMs = -1;
    int lastMs = -1;
    int ticks = 0;
};

// N simulated nodes on one MemoryNetwork, run tick by tick on a manual clock.
class Simulation {
public:
    static constexpr uint32_t kTickMs = 20;

    explicit Simulation(SimOptions options);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Creates the nodes, gives them their shares and wires the topology with real handshakes;
    // answers how many of its links came up.
    int build();
    const Topology& plannedTopology() const { return planned_; }
    // The links established now, between live nodes by index.
    Topology establishedTopology() const;

    // One search from `origin` (-1: drawn at random), followed until nothing moves or the
    // options' searchMs have passed.
    SearchFigures search(int origin = -1);
    SearchFigures search(int origin, const std::string& text, int ttl);
    // A search text as the options draw them.
    std::string drawText();

    void tick();
    int liveCount() const;
    int buildTicks() const { return buildTicks_; }
    const MemoryNetwork& network() const { return network_; }

private:
    int drawName();
    void addNode(int index);
    void delivered(SimNode& node, const Message& message);
    void churn();
    int randomLive(bool notSearcher);

    SimOptions options_;
    ManualClock clock_;
    MemoryNetwork network_;
    std::unique_ptr<ResolverCache> resolver_;
    std::mt19937 random_;
    std::vector<double> zipfWeights_;
    Topology planned_;
    // Each node's host on the network, by index; it outlives its node.
    std::vector<std::unique_ptr<MemoryHost>> hosts_;
    std::vector<std::unique_ptr<SimNode>> nodes_;
    // The nodes of each millisecond of the tick, by their phase.
    std::vector<std::vector<int>> phases_;
    std::unordered_map<uint32_t, int> byAddress_;
    int buildTicks_ = 0;
    uint32_t lastChurn_ = 0;
    uint64_t floodCount_ = 0;
    int currentSearcher_ = -1;

    struct Current {
        MessageId id;
        std::string text;
        int origin;
        uint32_t started;
        SearchFigures* figures;
    };
    std::optional<Current> current_;
};

// The node's address in the simulation: 10.x.y.z, from 10.0.0.1 on.
uint32_t simulatedAddress(int index);

}  // namespace sim
}  // namespace skarvion
