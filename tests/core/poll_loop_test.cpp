#include "core/poll_loop.h"

#include "support/event_loop_contract.h"

namespace skarvion::test {
namespace {

struct MakePollLoop {
    static std::unique_ptr<EventLoop> make() { return std::make_unique<PollLoop>(); }
};

using PollLoops = ::testing::Types<MakePollLoop>;
INSTANTIATE_TYPED_TEST_SUITE_P(Poll, EventLoopContract, PollLoops);

}  // namespace
}  // namespace skarvion::test
