#pragma once

#include <QPointer>
#include <QTreeView>
#include <memory>

#include "core/row_table.h"
#include "ui/qt/row_table_model.h"

namespace skarvion::qt {

// Binds one RowTable to one list view: the view shows the table through a RowTableModel,
// keeps the column widths, and reports the user's selection back into the table.
class ListViewBinding final : public RowTableView {
public:
    ListViewBinding(QTreeView& view, RowTable& table);
    // Unbinds the table (if it is still bound here) and leaves the view empty.
    ~ListViewBinding() override;
    ListViewBinding(const ListViewBinding&) = delete;
    ListViewBinding& operator=(const ListViewBinding&) = delete;

    // Sets up a tree view the way every list of the node looks: flat rows selected whole,
    // several at a time, no sorting by the view, fixed column widths.
    static void configure(QTreeView& view);

    QTreeView* view() const { return view_; }
    RowTable& table() { return table_; }

    // The view's usable width was `before` when its columns were sized and has changed since,
    // with the window's grid rather than by the user's hand: every column keeps its share.
    void keepColumnShares(int before);

    void columnAdded(int column) override;
    void rowInserted(int row) override;
    void rowRemoved(int row) override;
    void cellChanged(int row, int column) override;
    void rowsReset() override;
    int usableWidth() const override;
    int columnPixelWidth(int column) const override;
    void setColumnPixelWidth(int column, int pixels) override;

private:
    // The view's whole selection, copied into the table's flags.
    void mirrorSelection();
    // The table's flags shown in the view, after a reset has cleared the view's selection.
    void showTableSelection();

    QPointer<QTreeView> view_;
    RowTable& table_;
    std::unique_ptr<RowTableModel> model_;
    bool applyingSelection_ = false;
};

}  // namespace skarvion::qt
