#include "ui/qt/qt_loop.h"

#include "support/event_loop_contract.h"

namespace skarvion::test {
namespace {

// The QApplication comes from the Qt tests' main.
struct MakeQtLoop {
    static std::unique_ptr<EventLoop> make() { return std::make_unique<qt::QtLoop>(); }
};

using QtLoops = ::testing::Types<MakeQtLoop>;
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventLoopContract, QtLoops);

}  // namespace
}  // namespace skarvion::test
