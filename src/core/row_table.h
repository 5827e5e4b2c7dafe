#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skarvion {

// What a list view does for the table it shows. The table holds every row, cell, user pointer
// and selection flag itself; a bound view mirrors it and is told of each change at once.
class RowTableView {
public:
    virtual ~RowTableView() = default;
    virtual void columnAdded(int column) = 0;
    virtual void rowInserted(int row) = 0;
    virtual void rowRemoved(int row) = 0;
    virtual void cellChanged(int row, int column) = 0;
    // Every row may have changed (all deleted, or reordered by sortRows).
    virtual void rowsReset() = 0;
    // The width of the view's client area minus 7 pixels.
    virtual int usableWidth() const = 0;
    virtual int columnPixelWidth(int column) const = 0;
    virtual void setColumnPixelWidth(int column, int pixels) = 0;
};

// Rows of text cells under titled columns, each row with one opaque user pointer (a machine
// word the table never dereferences; 0 is none) and a selected flag that only the user sets.
// Every list of the node is one of these, and several double as the node's data store.
class RowTable {
public:
    using UserPointer = std::uintptr_t;

    template <class T>
    static UserPointer pointerOf(T* object) {
        return std::bit_cast<UserPointer>(object);
    }

    // Sort state, set directly by the owner before sortRows or insertSorted.
    int sortColumn = 0;
    int sortDirection = 1;  // 1 ascending, -1 descending
    bool numericSort = false;

    RowTable() = default;
    ~RowTable();
    RowTable(const RowTable&) = delete;
    RowTable& operator=(const RowTable&) = delete;

    // Binds the table to a view (or to none). The view learns the current contents through
    // rowsReset and is given the widths of the columns added so far; column widths are then
    // kept by the view. The previous view is not consulted, so unbinding is safe at any time.
    void bind(RowTableView* view);
    RowTableView* view() const { return view_; }

    // Appends a column whose width is `share` in 1/100000 of the usable width.
    void addColumn(std::string_view title, int share);
    // The column's width in 1/100000 of the usable width, rounded; 0 for a column outside
    // the table. Unbound, or bound to a view with no usable width, the share given to addColumn.
    int columnWidthShare(int column) const;
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const std::string& columnTitle(int column) const;

    // Inserts before `position` (0 or less is the top; at or past the end appends). Returns
    // its index.
    int insertRow(int position, std::string_view firstCell, UserPointer pointer = 0);
    // Inserts after every row whose sort-column text does not compare above `key`.
    int insertSorted(std::string_view firstCell, UserPointer pointer, std::string_view key);
    void setCell(int row, int column, std::string_view text);
    // The cell's text cut to `maxChars` characters (the caller's buffer size minus one).
    std::string cellText(int row, int column, size_t maxChars = 511) const;
    // The whole cell, for views.
    const std::string& cell(int row, int column) const;
    void setUserPointer(int row, UserPointer pointer);
    UserPointer userPointer(int row) const;
    int findRowByPointer(UserPointer pointer) const;
    void deleteRow(int row);
    void deleteAllRows();
    int rowCount() const { return static_cast<int>(rows_.size()); }

    // Grows by one with every change of what the table shows: a column added, a row inserted,
    // deleted or reordered, a cell or a user pointer set. Selection is the view's state and
    // does not count. Front ends that copy the table (the web interface) compare it to know
    // whether their copy is current.
    uint64_t version() const { return version_; }
    // A number that names the row for as long as it exists, whatever moves around it; never
    // given to another row of this table. 0 for a row outside the table.
    uint64_t rowKey(int row) const;
    // The row with that key, or -1.
    int findRowByKey(uint64_t key) const;

    bool isSelected(int row) const;
    // The view reports the user's selection here.
    void setSelected(int row, bool selected);
    void sortRows();

    // The ordering of insertSorted and sortRows: negative when a sorts before b.
    int compare(std::string_view a, std::string_view b) const;

private:
    struct Row {
        std::vector<std::string> cells;
        UserPointer pointer = 0;
        uint64_t key = 0;
        bool selected = false;
    };
    struct Column {
        std::string title;
        int share = 0;
    };

    RowTableView* view_ = nullptr;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    uint64_t version_ = 0;
    uint64_t nextKey_ = 1;
};

}  // namespace skarvion
