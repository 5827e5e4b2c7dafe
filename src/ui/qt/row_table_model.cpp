/*
 * Feeds Qt views from a table that has already changed by the time it reports. Each structural
 * report calls begin, updates the cached counts, then calls end, so rowCount and columnCount give
 * the old sizes until begin returns. Cell reads pass through tableRow, which shifts rows only
 * while a begin call is running.
 */
#include "ui/qt/row_table_model.h"

#include "core/row_table.h"

namespace skarvion::qt {

RowTableModel::RowTableModel(const RowTable& table, QObject* parent)
    : QAbstractTableModel(parent),
      table_(table),
      rows_(table.rowCount()),
      columns_(table.columnCount()) {}

int RowTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RowTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

int RowTableModel::tableRow(int row) const {
    // With an insertion announced at 2 into five rows, model rows 2 to 4 read table rows 3 to 5,
    // where the old rows now sit. With a removal at 2, model row 3 reads table row 2, and row 2
    // has no text left to show.
    if (pendingInsert_ >= 0 && row >= pendingInsert_) return row + 1;
    if (pendingRemove_ >= 0) {
        if (row == pendingRemove_) return -1;
        if (row > pendingRemove_) return row - 1;
    }
    return row;
}

QVariant RowTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    if (index.row() >= rows_ || index.column() >= columns_) return QVariant();
    int row = tableRow(index.row());
    if (row < 0) return QVariant();
    return QString::fromStdString(table_.cell(row, index.column()));
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    if (section < 0 || section >= columns_) return QVariant();
    return QString::fromStdString(table_.columnTitle(section));
}

void RowTableModel::tableColumnAdded(int column) {
    changing_ = true;
    beginInsertColumns(QModelIndex(), column, column);
    ++columns_;
    endInsertColumns();
    changing_ = false;
}

void RowTableModel::tableRowInserted(int row) {
    changing_ = true;
    pendingInsert_ = row;
    beginInsertRows(QModelIndex(), row, row);
    // Cleared before the end call, because views may read cells from inside it, when model and
    // table rows must match again.
    pendingInsert_ = -1;
    ++rows_;
    endInsertRows();
    changing_ = false;
}

void RowTableModel::tableRowRemoved(int row) {
    changing_ = true;
    pendingRemove_ = row;
    beginRemoveRows(QModelIndex(), row, row);
    pendingRemove_ = -1;
    --rows_;
    endRemoveRows();
    changing_ = false;
}

void RowTableModel::tableCellChanged(int row, int column) {
    // Qt has no valid index for a cell outside the announced size.
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
    QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void RowTableModel::tableReset() {
    changing_ = true;
    beginResetModel();
    rows_ = table_.rowCount();
    columns_ = table_.columnCount();
    endResetModel();
    changing_ = false;
}

}  // namespace skarvion::qt
