/*
 * Checks how the plain text of a table cell becomes what is shown: one function turns a transfer's
 * status into a state and a percentage, the other turns a byte count into a number with a unit.
 * Both tests walk a table of inputs and quote the input on failure, so a bad row can be told from
 * its neighbours. Neither needs a node or a dialog.
 */
#include "ui/cell_looks.h"

#include <gtest/gtest.h>

namespace skarvion::ui {
namespace {

using State = TransferLook::State;

// The percentage is checked in the rows without a number too: it is 100 for a finished transfer
// and 0 for failed, waiting, unknown and plain ones.
TEST(CellLooks, EveryStatusTextOfATransferReadsAsItsState) {
    struct Case {
        const char* status;
        State state;
        int percent;
    } const cases[] = {
        {"42% (204.8k/s)", State::Running, 42},
        {"0% (0.0k/s)", State::Running, 0},
        {"100% (3.1k/s)", State::Running, 100},
        {"7%", State::Running, 7},
        // A resumed file may report more than it was told: the bar is full, no more.
        {"250% (1.0k/s)", State::Running, 100},
        // The share a transfer shows when nobody announced the length.
        {"666% (12.5k/s)", State::Unknown, 0},
        {"Complete", State::Complete, 100},
        {"complete", State::Complete, 100},
        {"Error", State::Failed, 0},
        {"Error Resp", State::Failed, 0},
        {"Can't Write", State::Failed, 0},
        {"Requesting", State::Waiting, 0},
        {"Connecting", State::Waiting, 0},
        {"Connecting(2)", State::Waiting, 0},
        {"Downloading", State::Waiting, 0},
        {"", State::Plain, 0},
        {"%", State::Plain, 0},
        {"x%", State::Plain, 0},
        {"42", State::Plain, 0},
        {"Not Skarvion", State::Plain, 0},
    };
    for (const Case& c : cases) {
        TransferLook look = readTransferLook(c.status);
        EXPECT_EQ(look.state, c.state) << '"' << c.status << '"';
        EXPECT_EQ(look.percent, c.percent) << '"' << c.status << '"';
    }
}

// Units step by 1024, so 1536 reads 1.5 KB. Rounding counts when the unit is chosen: 1048575 is
// one byte short of a megabyte and reads 1.0 MB, not 1024 KB.
TEST(CellLooks, ANumberOfBytesShowsWithItsUnitAndAnythingElseStaysAsItIs) {
    struct Case {
        const char* text;
        const char* shown;  // nullptr: stays as it is
    } const cases[] = {
        {"0", "0 B"},
        {"1023", "1023 B"},
        {"1024", "1.0 KB"},
        {"1536", "1.5 KB"},
        {"102400", "100 KB"},
        {"1048575", "1.0 MB"},
        {"4928307", "4.7 MB"},
        {"734003200", "700 MB"},
        {"5046586573", "4.7 GB"},
        {" 2048 ", "2.0 KB"},
        {"18446744073709551615", nullptr},
        {"9999999999999999999", "8.7 EB"},
        {"", nullptr},
        {"12 MB", nullptr},
        {"-5", nullptr},
        {"1e6", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> shown = formatByteSize(c.text);
        if (c.shown) {
            EXPECT_EQ(shown, std::optional<std::string>(c.shown)) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(shown, std::nullopt) << '"' << c.text << '"';
        }
    }
}

}  // namespace
}  // namespace skarvion::ui
