#include "core/row_table.h"

#include <algorithm>
#include <cstdint>

namespace skarvion {

namespace {

// How much of a row's sort-column text insertSorted and sortRows look at.
constexpr size_t kInsertKeyChars = 511;
constexpr size_t kSortKeyChars = 127;
constexpr int64_t kFullShare = 100000;

const std::string kEmpty;

// num / den rounded to the nearest integer, halves away from zero; den > 0.
int64_t roundedDivide(int64_t num, int64_t den) {
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// A share of 0 is a hidden column, whatever the width.
int pixelsForShare(int share, int usable) {
    if (share == 0) return 0;
    return static_cast<int>(roundedDivide(int64_t{share} * usable, kFullShare));
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The decimal number at the start of the text, as a text-to-integer conversion reads it:
// leading white space, an optional sign, digits up to the first other character; no digits
// is 0. Saturates rather than overflowing.
int64_t leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t kLimit = INT64_MAX / 10;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (value > kLimit || (value == kLimit && digit > INT64_MAX % 10)) {
            return negative ? INT64_MIN : INT64_MAX;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

unsigned char folded(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        unsigned char x = folded(a[i]);
        unsigned char y = folded(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// Views never outlive their tables here, so there is nobody to unbind.
RowTable::~RowTable() {}

// The old view is not asked anything: it may already be on its way out. Panes read the
// widths they keep through columnWidthShare before their view goes.
void RowTable::bind(RowTableView* view) {
    view_ = view;
    if (!view_) return;
    view_->rowsReset();
    int usable = view_->usableWidth();
    for (int c = 0; c < columnCount(); ++c) {
        view_->setColumnPixelWidth(c,
                                   pixelsForShare(columns_[static_cast<size_t>(c)].share, usable));
    }
}

void RowTable::addColumn(std::string_view title, int share) {
    columns_.push_back(Column{std::string(title), share});
    ++version_;
    for (Row& row : rows_) row.cells.resize(std::max<size_t>(columns_.size(), 1));
    if (!view_) return;
    int column = columnCount() - 1;
    view_->columnAdded(column);
    view_->setColumnPixelWidth(column, pixelsForShare(share, view_->usableWidth()));
}

int RowTable::columnWidthShare(int column) const {
    if (column < 0 || column >= columnCount()) return 0;
    int stored = columns_[static_cast<size_t>(column)].share;
    if (!view_) return stored;
    int usable = view_->usableWidth();
    // A view too narrow to measure in (hidden, or smaller than its frame) says nothing about
    // the proportions; the share it was given is the best answer.
    if (usable <= 0) return stored;
    return static_cast<int>(
        roundedDivide(int64_t{view_->columnPixelWidth(column)} * kFullShare, usable));
}

const std::string& RowTable::columnTitle(int column) const {
    if (column < 0 || column >= columnCount()) return kEmpty;
    return columns_[static_cast<size_t>(column)].title;
}

int RowTable::insertRow(int position, std::string_view firstCell, UserPointer pointer) {
    int row = std::clamp(position, 0, rowCount());
    Row fresh;
    // The first cell exists even before the first column does, so a headless table keeps it.
    fresh.cells.resize(std::max<size_t>(columns_.size(), 1));
    fresh.cells[0] = std::string(firstCell);
    fresh.pointer = pointer;
    fresh.key = nextKey_++;
    rows_.insert(rows_.begin() + row, std::move(fresh));
    ++version_;
    if (view_) view_->rowInserted(row);
    return row;
}

int RowTable::insertSorted(std::string_view firstCell, UserPointer pointer, std::string_view key) {
    int row = 0;
    for (; row < rowCount(); ++row) {
        std::string_view text = cell(row, sortColumn);
        if (compare(key, text.substr(0, kInsertKeyChars)) < 0) break;
    }
    return insertRow(row, firstCell, pointer);
}

void RowTable::setCell(int row, int column, std::string_view text) {
    if (row < 0 || row >= rowCount() || column < 0) return;
    std::vector<std::string>& cells = rows_[static_cast<size_t>(row)].cells;
    if (static_cast<size_t>(column) >= cells.size()) return;
    std::string& stored = cells[static_cast<size_t>(column)];
    // Rewriting a cell with its own text changes nothing a copy would show.
    if (stored != text) {
        stored = std::string(text);
        ++version_;
    }
    if (view_) view_->cellChanged(row, column);
}

std::string RowTable::cellText(int row, int column, size_t maxChars) const {
    return cell(row, column).substr(0, maxChars);
}

const std::string& RowTable::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0) return kEmpty;
    const std::vector<std::string>& cells = rows_[static_cast<size_t>(row)].cells;
    if (static_cast<size_t>(column) >= cells.size()) return kEmpty;
    return cells[static_cast<size_t>(column)];
}

void RowTable::setUserPointer(int row, UserPointer pointer) {
    if (row < 0 || row >= rowCount()) return;
    UserPointer& stored = rows_[static_cast<size_t>(row)].pointer;
    if (stored == pointer) return;
    stored = pointer;
    ++version_;
}

RowTable::UserPointer RowTable::userPointer(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return rows_[static_cast<size_t>(row)].pointer;
}

int RowTable::findRowByPointer(UserPointer pointer) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (rows_[static_cast<size_t>(row)].pointer == pointer) return row;
    }
    return -1;
}

void RowTable::deleteRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    rows_.erase(rows_.begin() + row);
    ++version_;
    if (view_) view_->rowRemoved(row);
}

void RowTable::deleteAllRows() {
    if (!rows_.empty()) ++version_;
    rows_.clear();
    if (view_) view_->rowsReset();
}

uint64_t RowTable::rowKey(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return rows_[static_cast<size_t>(row)].key;
}

int RowTable::findRowByKey(uint64_t key) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (rows_[static_cast<size_t>(row)].key == key) return row;
    }
    return -1;
}

bool RowTable::isSelected(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    return rows_[static_cast<size_t>(row)].selected;
}

void RowTable::setSelected(int row, bool selected) {
    if (row < 0 || row >= rowCount()) return;
    rows_[static_cast<size_t>(row)].selected = selected;
}

void RowTable::sortRows() {
    const size_t column = sortColumn < 0 ? SIZE_MAX : static_cast<size_t>(sortColumn);
    auto key = [column](const Row& row) -> std::string_view {
        if (column >= row.cells.size()) return {};
        return std::string_view(row.cells[column]).substr(0, kSortKeyChars);
    };
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const Row& a, const Row& b) { return compare(key(a), key(b)) < 0; });
    ++version_;
    if (view_) view_->rowsReset();
}

int RowTable::compare(std::string_view a, std::string_view b) const {
    int r;
    if (numericSort) {
        int64_t x = leadingNumber(a);
        int64_t y = leadingNumber(b);
        r = x < y ? -1 : (x > y ? 1 : 0);
    } else {
        r = compareIgnoringCase(a, b);
    }
    return sortDirection == -1 ? -r : r;
}

}  // namespace skarvion
