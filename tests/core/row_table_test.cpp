/*
 * Checks a table of text rows that tells a bound view about its changes. The tests drive the table
 * through inserts, sorts, cell writes and deletions, then compare its rows with what a fake view
 * recorded. The sort fields are plain members that must be set before insertSorted, sortRows or
 * compare is called, and changing them moves no rows by itself. Column widths travel both ways:
 * the table hands pixels to the view and later works out shares from the pixels the view reports.
 */
#include "core/row_table.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skarvion {
namespace {

// A list view that remembers what it was told and keeps column widths like a real one.
class FakeView final : public RowTableView {
public:
    // Without a table the titles in the recorded events stay blank. The default width of 993 makes
    // the shares fall between whole pixels, so rounding shows.
    explicit FakeView(const RowTable* table = nullptr, int usable = 993)
        : table_(table), usable_(usable) {}

    // Asks the table for the title during the call, which works only if the table stores the
    // column before telling the view.
    void columnAdded(int column) override {
        std::string title = table_ ? table_->columnTitle(column) : std::string();
        events.push_back("column " + std::to_string(column) + " " + title);
    }
    void rowInserted(int row) override { events.push_back("insert " + std::to_string(row)); }
    void rowRemoved(int row) override { events.push_back("remove " + std::to_string(row)); }
    void cellChanged(int row, int column) override {
        events.push_back("cell " + std::to_string(row) + "," + std::to_string(column));
    }
    void rowsReset() override { events.push_back("reset"); }
    int usableWidth() const override { return usable_; }
    // A column whose width was never set answers 0, without adding an entry to the map that the
    // tests compare.
    int columnPixelWidth(int column) const override {
        auto found = widths.find(column);
        return found == widths.end() ? 0 : found->second;
    }
    void setColumnPixelWidth(int column, int pixels) override {
        events.push_back("width " + std::to_string(column) + " " + std::to_string(pixels));
        widths[column] = pixels;
    }

    std::vector<std::string> events;
    std::map<int, int> widths;

private:
    const RowTable* table_;
    int usable_;
};

std::vector<std::string> firstCells(const RowTable& table) {
    std::vector<std::string> cells;
    for (int row = 0; row < table.rowCount(); ++row) cells.push_back(table.cell(row, 0));
    return cells;
}

// Appends in the order given, without sorting, so rows meant for insertSorted must already be in
// order.
void fill(RowTable& table, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) table.insertRow(table.rowCount(), text);
}

TEST(RowTableOrder, InsertSortedGoesAfterEveryRowThatDoesNotCompareAbove) {
    const std::string longRow = std::string(600, 'a') + "z";
    const std::string longKey(512, 'a');
    struct Case {
        const char* name;
        int direction;
        bool numeric;
        std::vector<std::string> rows;
        std::string key;
        int expected;
    };
    // The new row goes before the first one that compares above the key. Key "b" passes "a", "b"
    // and "B" and lands at 3. In the last case the row is read as 511 letters, fewer than the
    // key's 512, so it ranks below and the answer is 1; read whole, its 600 letters would rank
    // above and give 0.
    const Case cases[] = {
        {"empty table", 1, false, {}, "x", 0},
        {"ascending middle", 1, false, {"a", "c"}, "b", 1},
        {"descending middle", -1, false, {"c", "a"}, "b", 1},
        {"descending top", -1, false, {"c", "a"}, "d", 0},
        {"after equal rows", 1, false, {"a", "b", "B", "c"}, "b", 3},
        {"ignoring case", 1, false, {"apple", "Banana", "cherry"}, "BANANA", 2},
        {"numeric, not text", 1, true, {"5", "100"}, "20", 1},
        {"1,024 is the number 1", 1, true, {"1", "2"}, "1,024", 1},
        {"no digits is 0", 1, true, {"-3", "0", "3"}, "abc", 2},
        {"numeric descending", -1, true, {"300", "20", "1"}, "25", 1},
        {"row text read cut to 511", 1, false, {longRow}, longKey, 1},
    };
    for (const Case& c : cases) {
        RowTable table;
        table.sortDirection = c.direction;
        table.numericSort = c.numeric;
        fill(table, c.rows);
        // The key alone decides the place: the stored text is "new" whatever the key is.
        int row = table.insertSorted("new", 7, c.key);
        EXPECT_EQ(row, c.expected) << c.name;
        EXPECT_EQ(table.cell(row, 0), "new") << c.name;
        EXPECT_EQ(table.userPointer(row), 7u) << c.name;
    }
}

TEST(RowTableOrder, InsertSortedReadsTheSortColumn) {
    RowTable table;
    table.addColumn("File", 60000);
    table.addColumn("Size", 20000);
    table.sortColumn = 1;
    table.numericSort = true;
    for (const char* size : {"10", "30"}) {
        int row = table.insertSorted("file", 0, size);
        // insertSorted uses the key only to find the place and does not store it in the Size
        // column. Later inserts compare against this cell, so it has to be filled in first.
        table.setCell(row, 1, size);
    }
    EXPECT_EQ(table.insertSorted("file", 0, "20"), 1);
}

TEST(RowTableOrder, CompareNeverOverflows) {
    RowTable table;
    table.numericSort = true;
    // The difference of these two does not fit in 64 bits, so the order cannot come from a plain
    // 64-bit subtraction.
    EXPECT_GT(table.compare("9223372036854775807", "-9223372036854775808"), 0);
    EXPECT_LT(table.compare("-99999999999999999999", "99999999999999999999"), 0);
    // 4294967296 is 2 to the power 32; cut to 32 bits it would be 0 and the order would turn
    // round.
    EXPECT_GT(table.compare("4294967296", "2147483647"), 0);
    // Leading blanks and a plus sign are accepted, and reading stops at the first character after
    // the digits.
    EXPECT_EQ(table.compare("  +12 MB", "12"), 0);
    table.sortDirection = -1;
    EXPECT_LT(table.compare("9223372036854775807", "-9223372036854775808"), 0);
}

TEST(RowTableOrder, SortRowsBothWaysKeepingRowsWhole) {
    FakeView view;
    RowTable table;
    table.bind(&view);
    table.addColumn("File", 60000);
    table.addColumn("Size", 40000);
    const std::vector<std::string> sizes = {"300", "20", "1000", "20"};
    for (size_t i = 0; i < sizes.size(); ++i) {
        // User pointers run from 1 to 4, so file2, the row of size 1000, carries 3 and can be
        // recognised after the sort.
        int row = table.insertRow(table.rowCount(), "file" + std::to_string(i), i + 1);
        table.setCell(row, 1, sizes[i]);
    }
    table.setSelected(2, true);
    table.sortColumn = 1;
    table.numericSort = true;

    view.events.clear();
    table.sortRows();
    // The whole sort reaches the view as one reset, not as single moves, so a view has to read all
    // rows again.
    EXPECT_EQ(view.events, std::vector<std::string>{"reset"});
    EXPECT_EQ(firstCells(table), (std::vector<std::string>{"file1", "file3", "file0", "file2"}));
    EXPECT_EQ(table.userPointer(3), 3u);
    EXPECT_TRUE(table.isSelected(3));
    EXPECT_EQ(table.cell(3, 1), "1000");

    table.sortDirection = -1;
    table.sortRows();
    // file1 and file3 both have size 20 and keep their order here too: the direction turns the
    // comparison round, not the finished list.
    EXPECT_EQ(firstCells(table), (std::vector<std::string>{"file2", "file0", "file1", "file3"}));

    // As text, "1000" sorts before "20".
    table.numericSort = false;
    table.sortDirection = 1;
    table.sortRows();
    EXPECT_EQ(firstCells(table), (std::vector<std::string>{"file2", "file1", "file3", "file0"}));
}

TEST(RowTableOrder, SortRowsLooksAtTheFirst127Characters) {
    RowTable table;
    const std::string common(127, 'm');
    fill(table, {common + "z", common + "a", "b"});
    table.sortRows();
    // The two long rows agree in their first 127 characters, so they tie and stay as inserted, z
    // before a. insertSorted reads further, up to 511 characters.
    EXPECT_EQ(firstCells(table), (std::vector<std::string>{"b", common + "z", common + "a"}));
}

TEST(RowTableRows, FindByPointerDeleteAndCells) {
    FakeView view;
    RowTable table;
    table.bind(&view);
    table.addColumn("Host", 50000);
    table.addColumn("Type", 20000);
    table.addColumn("Info", 30000);
    int a = 1, b = 2;
    table.insertRow(0, "first", RowTable::pointerOf(&a));
    table.insertRow(1, "second", RowTable::pointerOf(&b));
    // An index past the end appends. This row shares its pointer with "first", so the searches
    // below show that the topmost match wins.
    table.insertRow(99, "third", RowTable::pointerOf(&a));
    EXPECT_EQ(table.insertRow(0, "top"), 0);
    EXPECT_EQ(firstCells(table), (std::vector<std::string>{"top", "first", "second", "third"}));
    EXPECT_EQ(table.findRowByPointer(RowTable::pointerOf(&a)), 1);
    EXPECT_EQ(table.findRowByPointer(RowTable::pointerOf(&b)), 2);
    EXPECT_EQ(table.findRowByPointer(12345), -1);

    EXPECT_EQ(table.cell(1, 2), "");
    table.setSelected(2, true);
    view.events.clear();
    table.setCell(2, 2, "Outgoing");
    table.setCell(9, 0, "ignored");
    table.setCell(0, 3, "ignored");
    table.setCell(-1, 0, "ignored");
    // The three writes outside the table are dropped and the view hears nothing of them.
    EXPECT_EQ(view.events, std::vector<std::string>{"cell 2,2"});
    EXPECT_EQ(table.cellText(2, 2, 3), "Out");

    table.deleteRow(0);
    table.deleteRow(7);
    // There is no row 7, so the second deletion sends no event and this one is still the last.
    EXPECT_EQ(view.events.back(), "remove 0");
    EXPECT_EQ(firstCells(table), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(table.cell(1, 2), "Outgoing");
    // The selection belongs to the row, not to the index: "second" was selected at 2 and has moved
    // up to 1.
    EXPECT_TRUE(table.isSelected(1));
    EXPECT_FALSE(table.isSelected(0));
    EXPECT_EQ(table.userPointer(2), RowTable::pointerOf(&a));

    // With the pointer of "first" cleared, the search goes on to "third", which still holds the
    // same one.
    table.setUserPointer(0, 0);
    EXPECT_EQ(table.findRowByPointer(RowTable::pointerOf(&a)), 2);

    table.deleteAllRows();
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(view.events.back(), "reset");
}

TEST(RowTableColumns, WidthSharesRoundTripThroughTheView) {
    RowTable table;
    FakeView view(&table, 993);
    table.bind(&view);
    EXPECT_EQ(view.events, std::vector<std::string>{"reset"});
    table.addColumn("File", 20000);
    table.addColumn("Size", 50000);
    table.addColumn("Location", 0);
    table.addColumn("Status", 30000);
    // The view already sees the column (with its title) when told of it, and gets the width after.
    EXPECT_EQ(view.events[1], "column 0 File");
    // Shares are parts of 100000: 20000 of them on 993 pixels make 198.6, rounded to 199.
    EXPECT_EQ(view.events[2], "width 0 199");
    EXPECT_EQ(view.widths, (std::map<int, int>{{0, 199}, {1, 497}, {2, 0}, {3, 298}}));

    // Whole pixels cannot hold every share exactly: 199 pixels read back as about 20040. One pixel
    // is worth about 100 parts, which sets the tolerance.
    const int onePixel = 100000 / 993 + 1;
    EXPECT_NEAR(table.columnWidthShare(0), 20000, onePixel);
    EXPECT_NEAR(table.columnWidthShare(1), 50000, onePixel);
    EXPECT_EQ(table.columnWidthShare(2), 0);
    EXPECT_NEAR(table.columnWidthShare(3), 30000, onePixel);
    EXPECT_EQ(table.columnWidthShare(-1), 0);
    EXPECT_EQ(table.columnWidthShare(4), 0);

    // The user drags a column wider; the share follows the view.
    view.setColumnPixelWidth(2, 100);
    // 100 * 100000 / 993 is 10070.5, cut to 10070.
    EXPECT_EQ(table.columnWidthShare(2), 10070);
    table.bind(nullptr);
    // Unbound, the table answers the share given to addColumn, which is 0 here; the dragged width
    // stayed with the view.
    EXPECT_EQ(table.columnWidthShare(2), 0);
}

TEST(RowTableColumns, UnboundAndUnmeasurableViewsAnswerTheStoredShare) {
    RowTable table;
    table.addColumn("Host", 50000);
    table.insertRow(0, "host:6346");
    // Added when a row already exists, so that row must accept a cell in the new column.
    table.addColumn("Type", 20000);
    EXPECT_EQ(table.columnWidthShare(0), 50000);
    EXPECT_EQ(table.columnWidthShare(1), 20000);
    table.setCell(0, 1, "Incoming");
    EXPECT_EQ(table.cell(0, 1), "Incoming");

    FakeView narrow(&table, 0);
    table.bind(&narrow);
    EXPECT_EQ(narrow.widths, (std::map<int, int>{{0, 0}, {1, 0}}));
    // A usable width of 0 leaves nothing to divide by, so the stored share is the answer even with
    // a view bound.
    EXPECT_EQ(table.columnWidthShare(0), 50000);
}

// The web interface copies tables and trusts the version to tell it when its copy is stale,
// and names rows by key while rows around them come and go.
TEST(RowTableRows, VersionGrowsWithEveryVisibleChangeAndKeysFollowTheirRows) {
    RowTable table;
    uint64_t seen = table.version();
    // Each call also moves seen forward, so a check covers only the steps since the check before
    // it.
    auto changed = [&] {
        bool grew = table.version() > seen;
        seen = table.version();
        return grew;
    };
    table.addColumn("File", 50000);
    table.addColumn("Size", 50000);
    EXPECT_TRUE(changed());
    table.insertRow(0, "b");
    EXPECT_TRUE(changed());
    table.insertSorted("a", 0, "a");
    EXPECT_TRUE(changed());
    table.setCell(0, 1, "10");
    EXPECT_TRUE(changed());
    table.setCell(0, 1, "10");
    EXPECT_FALSE(changed());
    table.setCell(7, 0, "outside");
    EXPECT_FALSE(changed());
    table.setUserPointer(1, 5);
    EXPECT_TRUE(changed());
    table.setUserPointer(1, 5);
    EXPECT_FALSE(changed());
    table.setSelected(0, true);
    // Selecting a row does not raise the version, so a copy cannot learn of a new selection from
    // it.
    EXPECT_FALSE(changed());

    uint64_t keyA = table.rowKey(0);
    uint64_t keyB = table.rowKey(1);
    // 0 is the answer for a row that does not exist, as rowKey(5) shows below, so no real row may
    // have it.
    EXPECT_NE(keyA, 0u);
    EXPECT_NE(keyA, keyB);
    table.sortDirection = -1;
    table.sortRows();
    EXPECT_TRUE(changed());
    EXPECT_EQ(table.findRowByKey(keyA), 1);
    EXPECT_EQ(table.findRowByKey(keyB), 0);
    table.deleteRow(0);
    EXPECT_TRUE(changed());
    EXPECT_EQ(table.findRowByKey(keyB), -1);
    EXPECT_EQ(table.findRowByKey(keyA), 0);
    table.insertRow(0, "c");
    // The new row takes the index of the deleted one but not its key; otherwise a holder of the
    // old key would reach the wrong row.
    EXPECT_NE(table.rowKey(0), keyB);
    EXPECT_EQ(table.rowKey(5), 0u);
    table.deleteAllRows();
    EXPECT_TRUE(changed());
    EXPECT_EQ(table.findRowByKey(keyA), -1);
}

}  // namespace
}  // namespace skarvion
