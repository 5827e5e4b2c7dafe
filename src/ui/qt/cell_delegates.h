#pragma once

#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <optional>

namespace skarvion::qt {

// Draws a transfer's Status cell as a progress bar with the status text on it: the share
// that "42% (204.8k/s)" names, a busy bar for a length nobody announced ("666%"), a full bar
// for "Complete", an empty greyed bar while the transfer waits ("Connecting", "Requesting"),
// and for a failure ("Error", "Can't Write") no bar but a warning sign and the text in a
// colour that says so. Any other text is drawn as plain text. The cell's text never changes.
class TransferDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The bar drawn for a status text in `cell`, or none when the text is drawn without one.
    static std::optional<QStyleOptionProgressBar> barFor(const QString& status,
                                                         const QStyleOptionViewItem& cell);
    // The colour of a failed transfer's text on a cell of this palette (selected or not).
    static QColor failureColour(const QStyleOptionViewItem& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Shows a Size cell that holds a number of bytes with its unit ("4.7 MB"), right-aligned,
// with the exact number as its tool tip. Other texts show as they are.
class ByteSizeDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace skarvion::qt
