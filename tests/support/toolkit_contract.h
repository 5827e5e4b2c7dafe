#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/row_table.h"
#include "ui/toolkit.h"

namespace skarvion::test {

// What every window toolkit must do for the panes, written once as a table of cases and run
// against each toolkit through a driver. The driver does what only a test can: act as the user
// and read what the user sees. Everything else a case does goes through ui::Dialog, exactly as
// a pane would.

// What a list view shows: its column titles, every row's cells, and the rows shown selected.
struct ShownList {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> selected;
    bool operator==(const ShownList&) const = default;
};
void PrintTo(const ShownList& list, std::ostream* out);

// An entry of an open menu as the user sees it; a separator has no text.
struct ShownEntry {
    std::string text;
    bool enabled = true;
    bool separator = false;
    bool operator==(const ShownEntry&) const = default;
};
void PrintTo(const ShownEntry& entry, std::ostream* out);

// What a view bound to `table` must show.
ShownList contentsOf(const RowTable& table);

class ToolkitDriver {
public:
    virtual ~ToolkitDriver() = default;
    virtual ui::Toolkit& toolkit() = 0;

    // --- what a user does ---
    // Types a whole new text into an edit field, in place of what it held.
    virtual void type(ui::Dialog& dialog, int id, std::string_view text) = 0;
    // Presses a button, or a check box on its box, with the mouse.
    virtual void click(ui::Dialog& dialog, int id) = 0;
    // Presses Enter while the edit field `id` has the keyboard.
    virtual void pressEnter(ui::Dialog& dialog, int id) = 0;
    // Closes a top-level window with its title bar's button.
    virtual void closeWindow(ui::Dialog& dialog) = 0;
    // Clicks an entry of a list box.
    virtual void chooseListEntry(ui::Dialog& dialog, int id, int position) = 0;
    // Selects exactly these rows of a list view, the rest deselected.
    virtual void selectRows(ui::Dialog& dialog, int id, const std::vector<int>& rows) = 0;
    virtual void doubleClickRow(ui::Dialog& dialog, int id, int row) = 0;
    virtual void clickColumn(ui::Dialog& dialog, int id, int column) = 0;
    // Drags the right edge of a list view's column title to make the column `pixels` wide.
    virtual void dragColumn(ui::Dialog& dialog, int id, int column, int pixels) = 0;
    // Right-clicks row `row` of a list view (-1: the blank below its rows), which opens the
    // list's menu when it has one.
    virtual void openListMenu(ui::Dialog& dialog, int id, int row) = 0;
    // Clicks the entry with this text in the menu open now.
    virtual void chooseMenuEntry(ui::Dialog& dialog, std::string_view text) = 0;
    // Clicks into a control, which takes the keyboard focus.
    virtual void clickInto(ui::Dialog& dialog, int id) = 0;
    // Presses keys ("Ctrl+F", "Delete") in the window of `dialog`, wherever its focus is.
    virtual void pressKeys(ui::Dialog& dialog, std::string_view keys) = 0;
    // Drags the dialog's splitter `pixels` to the right (to the left for fewer than 0).
    virtual void dragSplitter(ui::Dialog& dialog, int pixels) = 0;

    // --- what a user sees ---
    virtual std::vector<std::string> listEntries(ui::Dialog& dialog, int id) = 0;
    virtual ShownList shownList(ui::Dialog& dialog, int id) = 0;
    // The entries of the menu open now in the dialog; empty when none is open.
    virtual std::vector<ShownEntry> shownMenu(ui::Dialog& dialog) = 0;
    // The control of the dialog with the keyboard focus, -1 for none.
    virtual int focusedControl(ui::Dialog& dialog) = 0;
};

struct ToolkitContractCase {
    const char* name;
    void (*run)(ToolkitDriver& driver);
};
void PrintTo(const ToolkitContractCase& contractCase, std::ostream* out);

// Every case; each instantiation runs them all with a driver of its own toolkit:
//   TEST_P(MyToolkitContract, Holds) { MyDriver driver; GetParam().run(driver); }
//   INSTANTIATE_TEST_SUITE_P(Cases, MyToolkitContract,
//                            ::testing::ValuesIn(test::toolkitContractCases()),
//                            test::toolkitContractCaseName);
const std::vector<ToolkitContractCase>& toolkitContractCases();
std::string toolkitContractCaseName(const ::testing::TestParamInfo<ToolkitContractCase>& info);

}  // namespace skarvion::test
