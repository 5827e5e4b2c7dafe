#pragma once

#include <QAbstractTableModel>

namespace skarvion {
class RowTable;
}

namespace skarvion::qt {

// The item model of a list view: it reads rows, cells and column titles straight from the
// RowTable and turns the table's change reports into Qt's begin/end notifications.
//
// The table reports a change after it has made it, while Qt's views and checkers expect the
// model to show the old state until begin... has returned. So the model keeps its own row and
// column counts and, while an insertion or removal is being announced, maps its rows onto the
// table as they were before.
class RowTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RowTableModel(const RowTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The table's reports, in the words of RowTableView.
    void tableColumnAdded(int column);
    void tableRowInserted(int row);
    void tableRowRemoved(int row);
    void tableCellChanged(int row, int column);
    void tableReset();

    // True while an insertion, removal or reset is being announced: the view's selection
    // model then moves its rows itself and nothing of it should reach the table.
    bool changing() const { return changing_; }

private:
    // The table row that model row `row` shows, or -1 for none.
    int tableRow(int row) const;

    const RowTable& table_;
    int rows_ = 0;
    int columns_ = 0;
    int pendingInsert_ = -1;
    int pendingRemove_ = -1;
    bool changing_ = false;
};

}  // namespace skarvion::qt
