#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace skarvion::sim {
namespace {

// Nodes within `ttl` hops of `origin`, the origin not counted: breadth-first search over the
// planned links, written here apart from the simulator's own.
int withinHops(const Topology& topology, int origin, int ttl) {
    std::vector<std::vector<int>> adjacent(static_cast<size_t>(topology.size));
    for (const auto& [a, b] : topology.links) {
        adjacent[static_cast<size_t>(a)].push_back(b);
        adjacent[static_cast<size_t>(b)].push_back(a);
    }
    std::vector<int> hops(static_cast<size_t>(topology.size), -1);
    std::vector<int> queue{origin};
    hops[static_cast<size_t>(origin)] = 0;
    int count = 0;
    for (size_t next = 0; next < queue.size(); ++next) {
        const int node = queue[next];
        if (hops[static_cast<size_t>(node)] == ttl) continue;
        for (int other : adjacent[static_cast<size_t>(node)]) {
            if (hops[static_cast<size_t>(other)] >= 0) continue;
            hops[static_cast<size_t>(other)] = hops[static_cast<size_t>(node)] + 1;
            ++count;
            queue.push_back(other);
        }
    }
    return count;
}

struct Network {
    const char* name;
    const char* topology;
    int degree;
    uint32_t delayMs;
};

void PrintTo(const Network& value, std::ostream* out) {
    *out << value.name;
}

class HundredNodes : public ::testing::TestWithParam<Network> {};

// Every node shares a file every search matches, so each node the request reaches answers,
// and every answer must come back. The nodes tick in lockstep and each hop takes one tick, so
// the first copy of the request to reach a node came the shortest way.
TEST_P(HundredNodes, ReachWhatBreadthFirstSearchFindsWithinTheTtlAndEveryAnswerComesBack) {
    SimOptions options;
    options.nodes = 100;
    options.topology = GetParam().topology;
    options.degree = GetParam().degree;
    options.link.delayMs = GetParam().delayMs;
    options.netsimShares = true;
    options.lockstep = true;
    options.seed = 7;
    Simulation simulation(options);
    const int links = simulation.build();
    const Topology& planned = simulation.plannedTopology();
    ASSERT_EQ(links, static_cast<int>(planned.links.size()));
    for (int ttl : {1, 2, 3, 4, 8}) {
        for (int origin : {0, 37, 99}) {
            SCOPED_TRACE("ttl " + std::to_string(ttl) + " from node " + std::to_string(origin));
            const SearchFigures s = simulation.search(origin, "netsim shared", ttl);
            const int expected = withinHops(planned, origin, ttl);
            EXPECT_EQ(s.reached, expected);
            EXPECT_EQ(s.answersSent, expected);
            EXPECT_EQ(s.repliesReceived, expected);
            EXPECT_EQ(s.hitsReceived, expected);
            EXPECT_EQ(s.dropped, 0);
            // The nearest answer cannot come sooner than a round trip over one link.
            if (expected > 0) {
                EXPECT_GE(s.firstMs, 2 * static_cast<int>(options.link.delayMs));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Topologies, HundredNodes,
                         ::testing::Values(Network{"RandomDegree3", "random", 3, 20},
                                           Network{"RandomDegree5", "random", 5, 20},
                                           Network{"PowerLaw", "powerlaw", 2, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without delay a request can cross several links in one tick, so it may first reach a node
// over a longer path than the shortest, with less of its TTL left: fewer nodes are reached than
// lie within the TTL, never more, and every answer still comes back.
TEST(HundredNodesWithoutDelay, ReachNoMoreThanLiesWithinTheTtl) {
    SimOptions options;
    options.nodes = 100;
    options.degree = 5;
    options.link.delayMs = 0;
    options.netsimShares = true;
    options.lockstep = true;
    Simulation simulation(options);
    simulation.build();
    for (int ttl : {2, 3, 4}) {
        const SearchFigures s = simulation.search(0, "netsim shared", ttl);
        EXPECT_LE(s.reached, withinHops(simulation.plannedTopology(), 0, ttl));
        EXPECT_EQ(s.repliesReceived, s.reached);
    }
}

// Nodes that leave take their links with them; those left keep up their links by dialling
// the hosts they know, over the real handshake, and searches reach what is connected.
TEST(SimulationChurn, NodesThatLeaveAreReplacedAndSearchesReachWhatIsConnected) {
    SimOptions options;
    options.nodes = 100;
    options.degree = 4;
    options.netsimShares = true;
    options.churnPercent = 10;
    options.churnEveryMs = 2000;
    options.searchMs = 3000;
    Simulation simulation(options);
    simulation.build();
    for (int round = 0; round < 4; ++round) {
        const SearchFigures s = simulation.search(0, "netsim shared", 8);
        EXPECT_EQ(simulation.liveCount(), 100);
        // What joined since the search began may not be linked yet, and the links of those that
        // left may have carried the request on before they went: a few either way.
        EXPECT_NEAR(s.reached, s.withinTtl, 12);
        EXPECT_GT(s.reached, 60);
        EXPECT_LE(s.repliesReceived, s.answersSent);
    }
}

}  // namespace
}  // namespace skarvion::sim
