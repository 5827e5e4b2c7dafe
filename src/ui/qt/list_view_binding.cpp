#include "ui/qt/list_view_binding.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

namespace skarvion::qt {

namespace {

// The part of the client area that a list's columns share, as the node measures it.
constexpr int kUsableWidthMargin = 7;

}  // namespace

void ListViewBinding::configure(QTreeView& view) {
    view.setRootIsDecorated(false);
    view.setItemsExpandable(false);
    view.setUniformRowHeights(true);
    view.setSortingEnabled(false);
    view.setAllColumnsShowFocus(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = view.header();
    // Widths come from the stored shares and the user's dragging only: measuring contents on
    // every change would make a list of thousands of rows crawl, and stretching the last
    // column would show the hidden Location columns.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(0);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

ListViewBinding::ListViewBinding(QTreeView& view, RowTable& table)
    : view_(&view), table_(table), model_(std::make_unique<RowTableModel>(table)) {
    view.setModel(model_.get());
    QObject::connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, model_.get(),
                     [this] { mirrorSelection(); });
}

ListViewBinding::~ListViewBinding() {
    if (table_.view() == this) table_.bind(nullptr);
    // The widget may outlive the binding by a moment (Qt deletes it later); it must not
    // read a model that is gone.
    if (view_) view_->setModel(nullptr);
}

void ListViewBinding::columnAdded(int column) {
    model_->tableColumnAdded(column);
}

void ListViewBinding::rowInserted(int row) {
    model_->tableRowInserted(row);
}

void ListViewBinding::rowRemoved(int row) {
    model_->tableRowRemoved(row);
}

void ListViewBinding::cellChanged(int row, int column) {
    model_->tableCellChanged(row, column);
}

void ListViewBinding::rowsReset() {
    model_->tableReset();
    showTableSelection();
}

int ListViewBinding::usableWidth() const {
    if (!view_) return 0;
    // The viewport as it is without scroll bars: it is known before the list is first shown
    // (a hidden pane's columns are sized at start-up), and a vertical scroll bar coming and
    // going with the rows does not change the stored shares.
    return view_->maximumViewportSize().width() - kUsableWidthMargin;
}

void ListViewBinding::keepColumnShares(int before) {
    const int now = usableWidth();
    if (!view_ || before <= 0 || now <= 0 || now == before) return;
    QHeaderView* header = view_->header();
    for (int column = 0; column < header->count(); ++column) {
        const int width = header->sectionSize(column);
        header->resizeSection(
            column, static_cast<int>((static_cast<int64_t>(width) * now + before / 2) / before));
    }
}

int ListViewBinding::columnPixelWidth(int column) const {
    if (!view_) return 0;
    return view_->header()->sectionSize(column);
}

void ListViewBinding::setColumnPixelWidth(int column, int pixels) {
    if (!view_) return;
    view_->header()->resizeSection(column, pixels);
}

void ListViewBinding::mirrorSelection() {
    // Rows moved by an insertion or removal carry their flags in the table already; only
    // the user's own changes are copied.
    if (applyingSelection_ || model_->changing() || !view_) return;
    QItemSelectionModel* selection = view_->selectionModel();
    int rows = std::min(table_.rowCount(), model_->rowCount());
    for (int row = 0; row < rows; ++row) {
        table_.setSelected(row, selection->isRowSelected(row, QModelIndex()));
    }
}

void ListViewBinding::showTableSelection() {
    if (!view_ || model_->columnCount() == 0) return;
    QItemSelection rows;
    int count = model_->rowCount();
    int last = model_->columnCount() - 1;
    for (int row = 0; row < count; ++row) {
        if (!table_.isSelected(row)) continue;
        int end = row;
        while (end + 1 < count && table_.isSelected(end + 1)) ++end;
        rows.select(model_->index(row, 0), model_->index(end, last));
        row = end;
    }
    applyingSelection_ = true;
    view_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    applyingSelection_ = false;
}

}  // namespace skarvion::qt
