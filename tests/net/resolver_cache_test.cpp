#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "net/resolver_cache.h"
#include "net/socket_api.h"
#include "support/loopback.h"

namespace skarvion {
namespace {

constexpr int64_t kStart = 1'700'000'000;

// The worker is another thread: give it room to be scheduled on a busy machine.
bool eventually(const std::function<bool()>& condition) {
    return test::stepUntil([] {}, condition, 5'000'000);
}

// A resolve function the test controls: it answers from a table, and a name can be held
// inside the call until the test lets it go, as a slow resolver would.
class ScriptedResolver {
public:
    ResolverCache::ResolveFunction function() {
        return [this](const std::string& name) { return resolve(name); };
    }
    void answer(const std::string& name, uint32_t address) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[name] = address;
    }
    void hold(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.insert(name);
    }
    void release(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.erase(name);
        changed_.notify_all();
    }
    std::vector<std::string> asked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }
    // The name the worker is held on right now, or empty.
    std::string waitingOn() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waitingOn_;
    }

private:
    uint32_t resolve(const std::string& name) {
        std::unique_lock<std::mutex> lock(mutex_);
        asked_.push_back(name);
        waitingOn_ = name;
        changed_.wait(lock, [&] { return held_.count(name) == 0; });
        waitingOn_.clear();
        auto found = answers_.find(name);
        return found == answers_.end() ? net::kNoAddress : found->second;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, uint32_t> answers_;
    std::set<std::string> held_;
    std::vector<std::string> asked_;
    std::string waitingOn_;
};

uint32_t addressOf(int n) {
    return htonl(0x0A000000u + static_cast<uint32_t>(n));
}
std::string nameOf(int n) {
    return "host" + std::to_string(n) + ".example";
}

class ResolverCacheSlots : public ::testing::Test {
protected:
    // Looks the name up at the given time until the answer is final, as a waiting connection
    // would; every lookup leaves that time on the slot.
    int resolveAt(const std::string& name, int64_t seconds, uint32_t& address) {
        clock_.setWallSeconds(seconds);
        int result = 1;
        test::stepUntil([&] { result = cache_.lookup(name, address); }, [&] { return result != 1; },
                        5'000'000);
        return result;
    }
    bool waitResolved(int slotIndex) {
        return eventually([&] { return cache_.slot(slotIndex).resolved; });
    }
    bool waitWorkerDone() {
        return eventually([&] { return !cache_.workerRunning(); });
    }
    int slotNamed(const std::string& name) const {
        for (int i = 0; i < cache_.slotCount(); ++i) {
            if (cache_.slot(i).name == name) return i;
        }
        return -1;
    }

    ManualClock clock_{1000, kStart};
    ScriptedResolver script_;
    ResolverCache cache_{clock_, ResolverCache::kSlots, script_.function()};
};

TEST_F(ResolverCacheSlots, SameNameUsesOneSlotWhateverItsCase) {
    script_.answer("Peer.Example", addressOf(1));
    script_.hold("Peer.Example");
    uint32_t address = 0;
    EXPECT_EQ(cache_.lookup("Peer.Example", address), 1);
    clock_.advance(5000);
    EXPECT_EQ(cache_.lookup("peer.EXAMPLE", address), 1);
    EXPECT_EQ(cache_.slot(0).lastUsed, kStart + 5);
    EXPECT_EQ(cache_.slot(0).name, "Peer.Example");
    EXPECT_EQ(cache_.slot(1).lastUsed, 0);

    script_.release("Peer.Example");
    ASSERT_TRUE(waitResolved(0));
    EXPECT_EQ(cache_.lookup("PEER.example", address), 0);
    EXPECT_EQ(address, addressOf(1));
    EXPECT_EQ(script_.asked(), std::vector<std::string>{"Peer.Example"});
}

TEST_F(ResolverCacheSlots, FailureIsCachedAndNotAskedAgain) {
    uint32_t address = 12345;
    EXPECT_EQ(cache_.lookup("nowhere.example", address), 1);
    ASSERT_TRUE(waitResolved(0));
    EXPECT_EQ(cache_.lookup("nowhere.example", address), -1);
    EXPECT_EQ(cache_.lookup("NOWHERE.example", address), -1);
    EXPECT_EQ(address, 12345u);
    ASSERT_TRUE(waitWorkerDone());
    EXPECT_EQ(script_.asked().size(), 1u);
}

TEST_F(ResolverCacheSlots, NamesTheSlotCannotHoldAreRefused) {
    uint32_t address = 0;
    EXPECT_EQ(cache_.lookup("", address), -1);
    EXPECT_EQ(cache_.lookup(std::string(256, 'n'), address), -1);
    EXPECT_EQ(cache_.slot(0).lastUsed, 0);
    EXPECT_EQ(cache_.lookup(std::string(255, 'n'), address), 1);
    EXPECT_EQ(cache_.slot(0).name, std::string(255, 'n'));
}

// With every slot resolved, a new name takes the one used least recently; on equal times the
// lowest-numbered one.
TEST_F(ResolverCacheSlots, NewNameReusesTheLeastRecentlyUsedResolvedSlot) {
    uint32_t address = 0;
    for (int i = 0; i < ResolverCache::kSlots; ++i) {
        script_.answer(nameOf(i), addressOf(i));
        // Slot 7 is the oldest; all the others share one time.
        ASSERT_EQ(resolveAt(nameOf(i), i == 7 ? kStart - 10 : kStart, address), 0);
        EXPECT_EQ(address, addressOf(i));
    }

    clock_.setWallSeconds(kStart + 1);
    EXPECT_EQ(cache_.lookup("first.new", address), 1);
    EXPECT_EQ(slotNamed("first.new"), 7);
    // The old name went with its slot.
    EXPECT_EQ(slotNamed(nameOf(7)), -1);
    EXPECT_EQ(resolveAt("first.new", kStart + 1, address), -1);

    EXPECT_EQ(resolveAt(nameOf(0), kStart + 1, address), 0);  // slot 0 is recent now
    EXPECT_EQ(cache_.lookup("second.new", address), 1);
    EXPECT_EQ(slotNamed("second.new"), 1);
}

TEST_F(ResolverCacheSlots, PendingSlotsAreNeverReused) {
    uint32_t address = 0;
    const std::string slow = "slow.example";
    script_.hold(slow);
    for (int i = 0; i < ResolverCache::kSlots - 1; ++i) {
        clock_.setWallSeconds(kStart + 5);
        ASSERT_EQ(cache_.lookup(nameOf(i), address), 1);
    }
    // The oldest slot of all, but still waiting for the worker.
    // Looked up until a worker is held on it, which it only is after walking the others.
    clock_.setWallSeconds(kStart);
    ASSERT_TRUE(test::stepUntil([&] { EXPECT_EQ(cache_.lookup(slow, address), 1); },
                                [&] { return script_.waitingOn() == slow; }, 5'000'000));

    clock_.setWallSeconds(kStart + 6);
    EXPECT_EQ(cache_.lookup("newcomer.example", address), 1);
    EXPECT_EQ(slotNamed("newcomer.example"), 0);
    EXPECT_EQ(slotNamed(slow), ResolverCache::kSlots - 1);
    script_.release(slow);
}

TEST_F(ResolverCacheSlots, NoSlotWhenAllArePending) {
    uint32_t address = 0;
    script_.hold(nameOf(0));
    for (int i = 0; i < ResolverCache::kSlots; ++i) {
        ASSERT_EQ(cache_.lookup(nameOf(i), address), 1);
    }
    EXPECT_EQ(cache_.lookup("one.too.many", address), -1);
    EXPECT_EQ(slotNamed("one.too.many"), -1);
    script_.release(nameOf(0));
    // Once the worker has been through, the names are answered and slots can be reused.
    ASSERT_TRUE(waitWorkerDone());
    EXPECT_EQ(cache_.lookup("one.too.many", address), 1);
}

// A finished worker is replaced by a new one for the next name.
TEST_F(ResolverCacheSlots, FinishedWorkerIsReplacedByTheNextLookup) {
    uint32_t address = 0;
    script_.answer(nameOf(0), addressOf(0));
    script_.answer(nameOf(1), addressOf(1));
    ASSERT_EQ(cache_.lookup(nameOf(0), address), 1);
    ASSERT_TRUE(waitWorkerDone());
    EXPECT_EQ(cache_.lookup(nameOf(0), address), 0);
    EXPECT_EQ(address, addressOf(0));

    ASSERT_EQ(cache_.lookup(nameOf(1), address), 1);
    ASSERT_TRUE(eventually([&] { return cache_.lookup(nameOf(1), address) == 0; }));
    EXPECT_EQ(address, addressOf(1));
}

// The worker makes one pass: a name claimed into a slot it has already passed waits for the
// next worker, which the next lookup of that name starts.
TEST(ResolverCacheWorker, ANameBehindTheRunningWorkerWaitsForTheNextOne) {
    ManualClock clock;
    ScriptedResolver script;
    ResolverCache cache(clock, 2, script.function());
    uint32_t address = 0;
    script.answer("a.example", 1);
    script.answer("c.example", 3);
    script.answer("d.example", 4);
    ASSERT_EQ(cache.lookup("a.example", address), 1);
    ASSERT_TRUE(eventually([&] { return cache.lookup("a.example", address) == 0; }));

    script.hold("c.example");
    clock.advance(1000);
    ASSERT_EQ(cache.lookup("c.example", address), 1);  // slot 1; the worker waits there
    ASSERT_TRUE(eventually([&] { return script.waitingOn() == "c.example"; }));
    clock.advance(1000);
    ASSERT_EQ(cache.lookup("d.example", address), 1);  // reuses slot 0, behind the worker
    ASSERT_EQ(cache.slot(0).name, "d.example");
    script.release("c.example");
    // Watched without lookups, since a lookup of a pending name may start the next worker.
    ASSERT_TRUE(eventually([&] { return !cache.workerRunning(); }));
    EXPECT_TRUE(cache.slot(1).resolved);
    EXPECT_FALSE(cache.slot(0).resolved) << "the finished pass never went back to slot 0";

    EXPECT_EQ(cache.lookup("d.example", address), 1);
    ASSERT_TRUE(eventually([&] { return cache.lookup("d.example", address) == 0; }));
    EXPECT_EQ(address, 4u);
}

// Destruction waits for the one resolution under way and resolves nothing after it.
TEST(ResolverCacheShutdown, DestructionWaitsForTheNameBeingResolved) {
    ManualClock clock;
    ScriptedResolver script;
    auto cache = std::make_unique<ResolverCache>(clock, ResolverCache::kSlots, script.function());
    uint32_t address = 0;
    script.hold("first.example");
    ASSERT_EQ(cache->lookup("first.example", address), 1);
    ASSERT_EQ(cache->lookup("second.example", address), 1);
    ASSERT_TRUE(eventually([&] { return script.waitingOn() == "first.example"; }));

    ResolverCache* raw = cache.release();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete raw;
        destroyed = true;
    });
    // The stop request is the idle flag; once it shows, the worker may be let go.
    EXPECT_TRUE(eventually([&] { return !raw->workerRunning(); }));
    EXPECT_FALSE(destroyed);
    script.release("first.example");
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(script.asked(), std::vector<std::string>{"first.example"});
}

TEST(ResolverCacheSystem, SystemResolverAnswersLocalNamesAndRefusesTheInvalidDomain) {
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(ResolverCache::resolveWithSystem("localhost"), loopback);
    EXPECT_EQ(ResolverCache::resolveWithSystem("127.0.0.1"), loopback);
    for (const char* name : {"invalid", "INVALID", "invalid.", "x.invalid", "a.b.Invalid.",
                             "no-such-host.INVALID", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ResolverCache::resolveWithSystem(name), net::kNoAddress);
    }
    // A NUL inside must not make the system resolve the part before it.
    EXPECT_EQ(ResolverCache::resolveWithSystem(std::string("localhost\0.invalid", 18)),
              net::kNoAddress);
}

}  // namespace
}  // namespace skarvion
