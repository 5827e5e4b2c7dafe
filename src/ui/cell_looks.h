#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skarvion::ui {

// What a list view reads out of a cell's text to draw it better than as plain text. The text
// itself never changes (the table holds it, sorting reads it); these only decide the look.

// A transfer's Status cell: "42% (204.8k/s)" while it runs ("666%" when the length is not
// known), "Complete" when it is done, "Error", "Error Resp" or "Can't Write" when it failed,
// and "Connecting", "Connecting(2)", "Downloading" or "Requesting" while it waits for data.
struct TransferLook {
    enum class State {
        Plain,    // no transfer state: the text as it is
        Waiting,  // nothing received yet, or waiting for a give connection
        Running,  // `percent` of the file is through
        Unknown,  // running, of a length nobody announced
        Complete,
        Failed,
    };
    State state = State::Plain;
    int percent = 0;  // 0 to 100
};
TransferLook readTransferLook(std::string_view status);

// A Size cell that holds a whole number of bytes, with its unit: "512 B", "1.5 KB",
// "12.3 MB", "700 MB", "4.7 GB" (powers of 1024, three significant digits at most). Nothing
// for a text that is not only digits (blanks around them are allowed), which stays as it is.
std::optional<std::string> formatByteSize(std::string_view text);

}  // namespace skarvion::ui
