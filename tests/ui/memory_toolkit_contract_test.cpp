/*
 * Runs each case of the shared toolkit contract against the in-memory toolkit. The driver turns
 * the user actions a case asks for into calls on the dialog or, for keys, on the toolkit, and
 * copies what the dialog shows into the contract's own types. The test body has no expectations of
 * its own: it builds a driver, and with it a toolkit, and hands it to the case.
 */
#include <gtest/gtest.h>

#include "support/toolkit_contract.h"
#include "ui/memory/memory_dialog.h"
#include "ui/memory/memory_toolkit.h"

namespace skarvion::ui {
namespace {

// The downcast is unchecked, so a dialog passed to the driver must really be a MemoryDialog.
MemoryDialog& memory(Dialog& dialog) {
    return static_cast<MemoryDialog&>(dialog);
}

// The in-memory toolkit acts for its user through the test hooks of its dialogs.
class MemoryDriver final : public test::ToolkitDriver {
public:
    Toolkit& toolkit() override { return toolkit_; }

    void type(Dialog& dialog, int id, std::string_view text) override {
        memory(dialog).type(id, text);
    }
    void click(Dialog& dialog, int id) override { memory(dialog).click(id); }
    void pressEnter(Dialog& dialog, int id) override { memory(dialog).pressEnter(id); }
    void closeWindow(Dialog& dialog) override { memory(dialog).requestClose(); }
    void chooseListEntry(Dialog& dialog, int id, int position) override {
        memory(dialog).chooseListEntry(id, position);
    }
    void selectRows(Dialog& dialog, int id, const std::vector<int>& rows) override {
        memory(dialog).selectRows(id, rows);
    }
    void doubleClickRow(Dialog& dialog, int id, int row) override {
        // doubleClick takes no row, so the row has to be selected first.
        memory(dialog).selectRows(id, {row});
        memory(dialog).doubleClick(id);
    }
    void clickColumn(Dialog& dialog, int id, int column) override {
        memory(dialog).clickColumn(id, column);
    }
    void dragColumn(Dialog& dialog, int id, int column, int pixels) override {
        memory(dialog).dragColumn(id, column, pixels);
    }

    void openListMenu(Dialog& dialog, int id, int row) override {
        memory(dialog).openListMenu(id, row);
    }
    void chooseMenuEntry(Dialog& dialog, std::string_view text) override {
        memory(dialog).chooseMenuEntry(text);
    }
    void clickInto(Dialog& dialog, int id) override { memory(dialog).focusControl(id); }
    // Keys go to the toolkit and not to the given dialog, so this call does not choose which
    // control they reach.
    void pressKeys(Dialog&, std::string_view keys) override { toolkit_.pressKeys(keys); }
    void dragSplitter(Dialog& dialog, int pixels) override {
        // The dialog takes the new split as a whole, so the distance is added to the current one:
        // at a split of 40, a drag by 15 asks for 55.
        memory(dialog).dragSplitter(memory(dialog).split() + pixels);
    }

    std::vector<std::string> listEntries(Dialog& dialog, int id) override {
        return memory(dialog).listEntries(id);
    }
    test::ShownList shownList(Dialog& dialog, int id) override {
        test::ShownList shown;
        const MemoryListView* view = memory(dialog).listView(id);
        // Without a view under this id the result stays empty: no titles, no rows, no selection.
        if (!view) return shown;
        shown.titles = view->titles();
        shown.rows = view->rows();
        // The selection lives in the table alone: the user's clicks set its flags.
        const RowTable* table = memory(dialog).boundTable(id);
        // Without a bound table the loop does not run and the selection stays empty; otherwise the
        // selected rows come out in ascending order.
        for (int row = 0; table && row < table->rowCount(); ++row) {
            if (table->isSelected(row)) shown.selected.push_back(row);
        }
        return shown;
    }

    std::vector<test::ShownEntry> shownMenu(Dialog& dialog) override {
        std::vector<test::ShownEntry> shown;
        for (const ShownMenuEntry& entry : memory(dialog).shownMenu()) {
            // A command of -1 marks a divider, reported without text and with the last flag set.
            if (entry.command == -1) {
                shown.push_back({"", true, true});
            } else {
                shown.push_back({entry.text, entry.enabled, false});
            }
        }
        return shown;
    }
    int focusedControl(Dialog& dialog) override { return memory(dialog).focusedControl(); }

private:
    MemoryToolkit toolkit_;
};

class MemoryToolkitContract : public ::testing::TestWithParam<test::ToolkitContractCase> {};

TEST_P(MemoryToolkitContract, Holds) {
    // A driver for each case keeps the dialogs of one case out of the next.
    MemoryDriver driver;
    GetParam().run(driver);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryToolkitContract,
                         ::testing::ValuesIn(test::toolkitContractCases()),
                         test::toolkitContractCaseName);

}  // namespace
}  // namespace skarvion::ui
