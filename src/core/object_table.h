#pragma once

#include <bit>
#include <string>
#include <string_view>

#include "core/row_table.h"

namespace skarvion {

// A RowTable whose rows each show one live object of type T (or none, for a finished row),
// with columns named by the enum Column. The table keeps the object as its opaque user
// pointer; this is the one place that turns it back into a T.
template <class T, class Column>
class ObjectTable {
public:
    explicit ObjectTable(RowTable& rows) : rows_(rows) {}

    RowTable& rows() const { return rows_; }
    int rowCount() const { return rows_.rowCount(); }

    static RowTable::UserPointer pointerOf(const T* object) {
        return std::bit_cast<RowTable::UserPointer>(object);
    }

    int insertRow(int position, std::string_view firstCell, T* object) {
        return rows_.insertRow(position, firstCell, pointerOf(object));
    }
    T* objectAt(int row) const { return std::bit_cast<T*>(rows_.userPointer(row)); }
    void setObject(int row, T* object) { rows_.setUserPointer(row, pointerOf(object)); }
    // -1 when no row shows the object.
    int rowOf(const T* object) const {
        return object ? rows_.findRowByPointer(pointerOf(object)) : -1;
    }

    void setCell(int row, Column column, std::string_view text) {
        rows_.setCell(row, static_cast<int>(column), text);
    }
    std::string cellText(int row, Column column, size_t maxChars = 511) const {
        return rows_.cellText(row, static_cast<int>(column), maxChars);
    }

private:
    RowTable& rows_;
};

}  // namespace skarvion
