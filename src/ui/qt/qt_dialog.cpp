#include "ui/qt/qt_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "ui/qt/cell_delegates.h"
#include "ui/qt/dialog_widget.h"
#include "ui/qt/frame_box.h"
#include "ui/qt/left_aligned_button.h"
#include "ui/qt/list_view_binding.h"
#include "ui/qt/split_handle.h"
#include "ui/qt/text_room.h"

namespace skarvion::qt {

namespace {

using ui::ControlKind;
using ui::Notification;

// A line of text is eight dialog units high.
constexpr int kLineUnits = 8;
// However wide a font's texts, the grid never stretches past this.
constexpr double kMostStretch = 3.0;
// The step in which the grid widens for a wrapping label's text.
constexpr double kStretchStep = 0.01;

QString toQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Buttons and frames read '&' as the mark of a keyboard shortcut; the node's texts (a
// download path on a button, say) mean the character itself.
QString literal(std::string_view text) {
    return toQt(text).replace('&', "&&");
}

// The status report ends its lines with CR LF; the text field wants plain line feeds.
QString plainLines(std::string_view text) {
    QString lines = toQt(text);
    lines.replace("\r\n", "\n");
    lines.replace('\r', '\n');
    return lines;
}

bool isEdit(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::NumberEdit;
}

bool wraps(const ui::ControlSpec& spec) {
    return spec.kind == ControlKind::Label && spec.place.height >= 2 * kLineUnits;
}

}  // namespace

QtDialog::QtDialog(const ui::DialogTemplate& dialogTemplate, ui::DialogHandler& handler,
                   QtDialog* parent)
    : ui::Dialog(handler),
      topLevel_(parent == nullptr),
      parent_(parent),
      widget_(new DialogWidget(parent ? parent->widget_.data() : nullptr)),
      connections_(std::make_unique<QObject>()),
      templateWidth_(dialogTemplate.width),
      templateHeight_(dialogTemplate.height),
      fontUnits_(DialogUnits::ofFont(widget_->font())),
      units_(fontUnits_),
      templatePixels_(units_.toPixels(templateWidth_, templateHeight_)) {
    widget_->hide();
    widget_->resize(templatePixels_);
    // Smaller than its template the controls would overlap; larger, they follow their factors.
    if (topLevel_) widget_->setMinimumSize(templatePixels_);
    widget_->onLayout = [this] { layoutControls(); };
    widget_->onCloseRequest = [this] { requestClose(); };
    widget_->onEnter = [this] { return pressDefaultButton(); };
    widget_->onFontChange = [this] { scheduleRefit(); };
    controls_.reserve(dialogTemplate.controls.size());
    for (const ui::ControlSpec& spec : dialogTemplate.controls) createControl(spec);
    if (parent_) parent_->childDialogs_.push_back(this);
    // A pane joins its window's grid, which stretches for the pane's texts where it must.
    root().refit();
}

QtDialog::~QtDialog() {
    *alive_ = false;
    if (whenDestroyed) whenDestroyed();
    if (parent_) {
        std::erase(parent_->childDialogs_, this);
        std::erase_if(parent_->children_,
                      [this](const PlacedChild& c) { return c.dialog == this; });
    }
    for (QtDialog* child : childDialogs_) child->parent_ = nullptr;
    if (openMenu_) openMenu_->deleteLater();
    // Shortcuts of a pane that act in its whole window belong to that window's widget.
    for (QPointer<QShortcut>& shortcut : shortcuts_) delete shortcut.data();
    lists_.clear();
    connections_.reset();
    if (widget_) {
        widget_->detach();
        widget_->hide();
        // The dialog may be destroyed from inside one of its own widgets' signals (a button's
        // click that shuts the node down); Qt deletes the widgets once that has returned.
        widget_->deleteLater();
    }
}

void QtDialog::createControl(const ui::ControlSpec& spec) {
    QWidget* widget = nullptr;
    switch (spec.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(toQt(spec.text), widget_);
            label->setTextFormat(Qt::PlainText);
            // Labels of several lines wrap within their place; a one-line label keeps its line.
            label->setWordWrap(wraps(spec));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::GroupBox:
            widget = new FrameBox(literal(spec.text), widget_);
            break;
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            QPushButton* button = nullptr;
            if (spec.alignLeft) {
                auto* path = new LeftAlignedButton(widget_);
                path->setShownText(toQt(spec.text));
                button = path;
            } else {
                button = new QPushButton(literal(spec.text), widget_);
            }
            // Enter on a button that has the focus presses that button; elsewhere in the
            // dialog it presses the default one.
            button->setAutoDefault(true);
            if (spec.kind == ControlKind::DefaultButton) defaultButton_ = button;
            widget = button;
            break;
        }
        case ControlKind::CheckBox:
            widget = new QCheckBox(literal(spec.text), widget_);
            break;
        case ControlKind::Edit:
        case ControlKind::NumberEdit: {
            auto* edit = new QLineEdit(toQt(spec.text), widget_);
            if (spec.maxLength > 0) edit->setMaxLength(spec.maxLength);
            if (spec.kind == ControlKind::NumberEdit) {
                edit->setValidator(
                    new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
            }
            widget = edit;
            break;
        }
        case ControlKind::StatusEdit: {
            auto* status = new QPlainTextEdit(widget_);
            status->setReadOnly(true);
            // The report is made of short lines; wrapping would break them where they stand.
            status->setLineWrapMode(QPlainTextEdit::NoWrap);
            status->setPlainText(plainLines(spec.text));
            widget = status;
            break;
        }
        case ControlKind::ListView: {
            auto* view = new QTreeView(widget_);
            ListViewBinding::configure(*view);
            view->setContextMenuPolicy(Qt::CustomContextMenu);
            widget = view;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(widget_);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            widget = list;
            break;
        }
        case ControlKind::Splitter: {
            auto* handle = new SplitHandle(widget_);
            handle->onPress = [this] { splitAtPress_ = split_; };
            handle->onDrag = [this](int moved) { moveSplit(splitAtPress_ + moved); };
            widget = handle;
            break;
        }
        case ControlKind::Placeholder:
            // Only its place matters: it marks where child panes go.
            break;
    }
    if (widget) {
        widget->setEnabled(spec.enabled);
        connectControl(spec, *widget);
        // A frame drawn over the controls inside it would take their mouse clicks.
        if (spec.kind == ControlKind::GroupBox) widget->lower();
    }
    if (spec.id >= 0) byId_[spec.id] = controls_.size();
    controls_.push_back(Control{spec, widget, spec.text, {}});
}

void QtDialog::connectControl(const ui::ControlSpec& spec, QWidget& widget) {
    const int id = spec.id;
    QObject* context = connections_.get();
    auto send = [this, id](Notification what, int column = -1) {
        notify(ui::Command{id, what, column});
    };
    switch (spec.kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton:
        case ControlKind::CheckBox:
            // clicked comes from the user only; setChecked and setDown stay quiet.
            QObject::connect(static_cast<QAbstractButton*>(&widget), &QAbstractButton::clicked,
                             context, [send] { send(Notification::Clicked); });
            break;
        case ControlKind::Edit:
        case ControlKind::NumberEdit: {
            auto* edit = static_cast<QLineEdit*>(&widget);
            QObject::connect(edit, &QLineEdit::textChanged, context, [this, send] {
                if (!programChange_) send(Notification::Changed);
            });
            QObject::connect(edit, &QLineEdit::returnPressed, context,
                             [send] { send(Notification::EnterPressed); });
            break;
        }
        case ControlKind::ListView: {
            auto* view = static_cast<QTreeView*>(&widget);
            QObject::connect(view->header(), &QHeaderView::sectionClicked, context,
                             [send](int column) { send(Notification::ColumnClicked, column); });
            QObject::connect(view, &QAbstractItemView::doubleClicked, context,
                             [send] { send(Notification::DoubleClicked); });
            QObject::connect(view, &QWidget::customContextMenuRequested, context,
                             [this, id](const QPoint& at) { showListMenu(id, at); });
            break;
        }
        case ControlKind::ListBox:
            QObject::connect(static_cast<QListWidget*>(&widget), &QListWidget::itemSelectionChanged,
                             context, [this, send] {
                                 if (!programChange_) send(Notification::SelectionChanged);
                             });
            break;
        default:
            break;
    }
}

const QtDialog::Control* QtDialog::find(int id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &controls_[it->second];
}

QtDialog::Control* QtDialog::find(int id) {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &controls_[it->second];
}

std::string QtDialog::text(int id) const {
    const Control* control = find(id);
    if (!control) return {};
    if (isEdit(control->spec.kind) && control->widget) {
        return static_cast<QLineEdit*>(control->widget.data())->text().toStdString();
    }
    return control->text;
}

void QtDialog::setText(int id, std::string_view text) {
    Control* control = find(id);
    if (!control) return;
    control->text = std::string(text);
    QWidget* widget = control->widget;
    if (!widget) return;
    switch (control->spec.kind) {
        case ControlKind::Label:
            showLabelText(*control);
            break;
        case ControlKind::GroupBox:
            static_cast<QGroupBox*>(widget)->setTitle(literal(text));
            break;
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            if (auto* path = qobject_cast<LeftAlignedButton*>(widget)) {
                path->setShownText(toQt(text));
            } else {
                static_cast<QAbstractButton*>(widget)->setText(literal(text));
            }
            break;
        case ControlKind::CheckBox:
            static_cast<QAbstractButton*>(widget)->setText(literal(text));
            break;
        case ControlKind::Edit:
        case ControlKind::NumberEdit:
            // Exactly one Changed, whether or not the text differs from what was there, as
            // when the field is filled by hand.
            programChange_ = true;
            static_cast<QLineEdit*>(widget)->setText(toQt(text));
            // A filled field shows the start of its text, not its end.
            static_cast<QLineEdit*>(widget)->setCursorPosition(0);
            programChange_ = false;
            notify(ui::Command{id, Notification::Changed});
            break;
        case ControlKind::StatusEdit:
            // Read-only: the program shows a report there, which nobody edits, so nothing is
            // notified (as for a label).
            static_cast<QPlainTextEdit*>(widget)->setPlainText(plainLines(text));
            break;
        default:
            break;
    }
}

void QtDialog::showLabelText(const Control& control) {
    auto* label = qobject_cast<QLabel*>(control.widget.data());
    if (!label) return;
    const QString full = toQt(control.text);
    if (label->wordWrap()) {
        label->setText(full);
        return;
    }
    // A text the program set that is longer than its place loses its end, and shows whole as
    // the label's tool tip, rather than run into the next control.
    const int room = label->contentsRect().width() - 1;
    const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(room, 0));
    label->setText(shown);
    label->setToolTip(shown == full ? QString() : full);
}

bool QtDialog::checked(int id) const {
    const Control* control = find(id);
    if (!control || !control->widget) return false;
    auto* button = qobject_cast<QAbstractButton*>(control->widget.data());
    return button && button->isChecked();
}

void QtDialog::setChecked(int id, bool checked) {
    Control* control = find(id);
    if (!control || control->spec.kind != ControlKind::CheckBox || !control->widget) return;
    static_cast<QCheckBox*>(control->widget.data())->setChecked(checked);
}

bool QtDialog::enabled(int id) const {
    const Control* control = find(id);
    return control && control->spec.enabled;
}

void QtDialog::setEnabled(int id, bool enabled) {
    Control* control = find(id);
    if (!control) return;
    control->spec.enabled = enabled;
    if (control->widget) control->widget->setEnabled(enabled);
}

void QtDialog::bindList(int id, RowTable& table) {
    Control* control = find(id);
    if (!control || control->spec.kind != ControlKind::ListView || !control->widget) return;
    auto* view = static_cast<QTreeView*>(control->widget.data());
    // A second binding of the same view replaces the first.
    std::erase_if(lists_, [view](const std::unique_ptr<ListViewBinding>& list) {
        return list->view() == view;
    });
    lists_.push_back(std::make_unique<ListViewBinding>(*view, table));
    table.bind(lists_.back().get());
}

void QtDialog::setColumnLook(int id, int column, ui::ColumnLook look) {
    Control* control = find(id);
    if (!control || control->spec.kind != ControlKind::ListView || !control->widget || column < 0) {
        return;
    }
    auto* view = static_cast<QTreeView*>(control->widget.data());
    QAbstractItemDelegate* old = view->itemDelegateForColumn(column);
    QAbstractItemDelegate* delegate = nullptr;
    switch (look) {
        case ui::ColumnLook::Text:
            break;
        case ui::ColumnLook::Progress:
            delegate = new TransferDelegate(view);
            break;
        case ui::ColumnLook::ByteSize:
            delegate = new ByteSizeDelegate(view);
            break;
    }
    view->setItemDelegateForColumn(column, delegate);
    if (old && old->parent() == view) old->deleteLater();
}

void QtDialog::setListMenu(int id, std::vector<ui::MenuEntry> entries) {
    Control* control = find(id);
    if (!control || control->spec.kind != ControlKind::ListView) return;
    control->menu.clear();
    for (ui::MenuEntry& entry : entries) control->menu.push_back(MenuItem{std::move(entry), true});
}

void QtDialog::setMenuEntryEnabled(int id, int command, bool enabled) {
    Control* control = find(id);
    if (!control || command == -1) return;
    for (MenuItem& item : control->menu) {
        if (item.entry.command == command) item.enabled = enabled;
    }
}

void QtDialog::showListMenu(int id, QPoint at) {
    Control* control = find(id);
    if (!control || control->menu.empty() || !control->widget) return;
    auto* view = static_cast<QTreeView*>(control->widget.data());
    if (!view->model()) return;
    // The rows the menu acts on, as a right click chooses them: the row under the mouse alone
    // unless it is selected already (with others, maybe); none on a blank part of the list.
    QItemSelectionModel* selection = view->selectionModel();
    const QModelIndex row = view->indexAt(at);
    if (!row.isValid()) {
        selection->clearSelection();
    } else if (!selection->isRowSelected(row.row(), QModelIndex())) {
        selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    }
    std::weak_ptr<bool> alive = alive_;
    notify(ui::Command{id, Notification::MenuRequested});
    // The handler may have done anything, even destroyed this dialog.
    if (alive.expired()) return;
    control = find(id);
    if (!control || !control->widget) return;

    if (openMenu_) openMenu_->deleteLater();
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem& item : control->menu) {
        if (item.entry.command == -1) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(literal(item.entry.text));
        action->setEnabled(item.enabled);
        const int command = item.entry.command;
        QObject::connect(action, &QAction::triggered, connections_.get(), [this, command] {
            notify(ui::Command{command, Notification::MenuChosen});
        });
    }
    openMenu_ = menu;
    menu->popup(view->viewport()->mapToGlobal(at));
}

QMenu* QtDialog::openMenu() const {
    return openMenu_ && openMenu_->isVisible() ? openMenu_.data() : nullptr;
}

void QtDialog::addShortcut(std::string_view keys, int command, int focusControl) {
    if (!widget_) return;
    QWidget* owner = widget_->window();
    Qt::ShortcutContext context = Qt::WindowShortcut;
    if (focusControl != -1) {
        const Control* control = find(focusControl);
        if (!control || !control->widget) return;
        owner = control->widget;
        // A list view's keys reach its viewport, a child of the view.
        context = Qt::WidgetWithChildrenShortcut;
    }
    auto* shortcut = new QShortcut(QKeySequence(toQt(keys), QKeySequence::PortableText), owner);
    shortcut->setContext(context);
    QObject::connect(shortcut, &QShortcut::activated, connections_.get(), [this, command] {
        notify(ui::Command{command, Notification::ShortcutPressed});
    });
    shortcuts_.push_back(shortcut);
}

void QtDialog::focusControl(int id) {
    const Control* control = find(id);
    if (control && control->widget) control->widget->setFocus(Qt::ShortcutFocusReason);
}

void QtDialog::addListEntry(int id, std::string_view text) {
    Control* control = find(id);
    if (!control || control->spec.kind != ControlKind::ListBox || !control->widget) return;
    static_cast<QListWidget*>(control->widget.data())->addItem(toQt(text));
}

void QtDialog::selectListEntry(int id, int position) {
    Control* control = find(id);
    if (!control || control->spec.kind != ControlKind::ListBox || !control->widget) return;
    auto* list = static_cast<QListWidget*>(control->widget.data());
    programChange_ = true;
    if (position >= 0 && position < list->count()) {
        list->setCurrentRow(position, QItemSelectionModel::ClearAndSelect);
    } else {
        list->clearSelection();
    }
    programChange_ = false;
}

int QtDialog::selectedListEntry(int id) const {
    const Control* control = find(id);
    if (!control || control->spec.kind != ControlKind::ListBox || !control->widget) return -1;
    auto* list = static_cast<QListWidget*>(control->widget.data());
    QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

void QtDialog::setTitle(std::string_view title) {
    if (widget_) widget_->setWindowTitle(toQt(title));
}

std::string QtDialog::title() const {
    return widget_ ? widget_->windowTitle().toStdString() : std::string();
}

void QtDialog::setVisible(bool visible) {
    if (widget_) widget_->setVisible(visible);
}

bool QtDialog::visible() const {
    return widget_ && !widget_->isHidden();
}

void QtDialog::placeChild(ui::Dialog& child, int placeholderId) {
    auto* pane = dynamic_cast<QtDialog*>(&child);
    const Control* placeholder = find(placeholderId);
    if (!pane || !placeholder || !pane->widget_ || pane->widget_->parentWidget() != widget_) {
        return;
    }
    PlacedChild placed{pane->widget_, pane, placeholderId};
    std::erase_if(children_, [&](const PlacedChild& other) {
        return !other.widget || other.widget == placed.widget;
    });
    children_.push_back(placed);
    layoutChild(placed);
    pane->widget_->show();
}

ui::WindowPlacement QtDialog::placement() const {
    if (!topLevel_ || !widget_) return {};
    // A maximised window is kept at the size it comes back to.
    if (widget_->isMaximized() || widget_->isFullScreen()) {
        const QRect normal = widget_->normalGeometry();
        return {normal.x(), normal.y(), normal.width(), normal.height()};
    }
    return {widget_->x(), widget_->y(), widget_->width(), widget_->height()};
}

void QtDialog::setPlacement(const ui::WindowPlacement& placement) {
    if (!topLevel_ || !widget_) return;
    widget_->resize(QSize(placement.width, placement.height).expandedTo(widget_->minimumSize()));
    // Only where the title bar is on some screen: a screen that was there the last time may
    // be gone, and a window nobody can reach is no use.
    const QPoint grip(placement.x + std::min(widget_->width(), 80) / 2, placement.y + 10);
    if (QGuiApplication::screenAt(grip)) widget_->move(placement.x, placement.y);
}

int QtDialog::controlWidth(int id) const {
    const Control* control = find(id);
    if (!control) return 0;
    if (control->widget) return control->widget->width();
    return units_.place(control->spec.place, growth(), split_).width();
}

void QtDialog::setControlWidth(int id, int pixels) {
    const Control* control = find(id);
    if (!control || control->spec.place.growSplit <= 0) return;
    const double more = (pixels - controlWidth(id)) / double(control->spec.place.growSplit);
    moveSplit(split_ + static_cast<int>(std::lround(more)));
}

QSize QtDialog::growth() const {
    if (!widget_) return QSize(0, 0);
    // The splitter's share of the window's width is the splitter's, not a resize.
    return widget_->size() - templatePixels_ - QSize(topLevel_ ? split_ : 0, 0);
}

int QtDialog::splitLimit() const {
    // The window may widen for the splitter, but not past its screen.
    const QScreen* screen = widget_ ? widget_->screen() : nullptr;
    if (!screen) return 0;
    return std::max(screen->availableGeometry().width() - templatePixels_.width(), 0);
}

void QtDialog::moveSplit(int split) {
    if (!widget_) return;
    split = std::clamp(split, 0, splitLimit());
    if (split == split_) return;
    split_ = split;
    if (topLevel_) {
        // The splitter takes what the window has beyond its template first; the window widens
        // only when that is not enough.
        widget_->setMinimumSize(templatePixels_ + QSize(split_, 0));
        if (widget_->width() < widget_->minimumWidth()) {
            widget_->resize(widget_->size().expandedTo(widget_->minimumSize()));
        }
    }
    layoutControls();
}

void QtDialog::requestClose() {
    notify(ui::Command{0, Notification::CloseRequested});
}

QWidget* QtDialog::widget() const {
    return widget_;
}

QWidget* QtDialog::control(int id) const {
    const Control* control = find(id);
    return control ? control->widget.data() : nullptr;
}

int QtDialog::controlOf(const QWidget* widget) const {
    for (const Control& control : controls_) {
        if (!control.widget || control.spec.id < 0) continue;
        if (widget == control.widget || control.widget->isAncestorOf(widget)) {
            return control.spec.id;
        }
    }
    return -1;
}

void QtDialog::layoutControls() {
    if (!widget_) return;
    QSize grown = growth();
    for (const Control& control : controls_) placeControl(control, grown);
    for (const PlacedChild& child : children_) layoutChild(child);
}

void QtDialog::placeControl(const Control& control, QSize growth) {
    if (!control.widget) return;
    control.widget->setGeometry(units_.place(control.spec.place, growth, split_));
    if (control.spec.kind == ControlKind::Label) showLabelText(control);
}

void QtDialog::layoutChild(const PlacedChild& child) {
    const Control* placeholder = find(child.placeholderId);
    if (!child.widget || !child.dialog || !placeholder || !widget_) return;
    const ui::Place& place = placeholder->spec.place;
    QRect area = units_.place(place, growth(), split_);
    // The pane keeps its own template size and grows as much as the placeholder has grown.
    QSize grown = area.size() - units_.place(place, QSize(0, 0)).size();
    child.widget->setGeometry(QRect(area.topLeft(), child.dialog->templatePixels_ + grown));
    // A hidden pane gets its resize event only when it is shown; place its controls now.
    if (child.widget->onLayout) child.widget->onLayout();
}

bool QtDialog::pressDefaultButton() {
    if (!defaultButton_ || !defaultButton_->isEnabled()) return false;
    defaultButton_->click();
    return true;
}

QSizeF QtDialog::measureStretch() const {
    double across = 1.0;
    double down = 1.0;
    for (const Control& control : controls_) {
        if (!control.widget) continue;
        // A label shows its text cut short where its place was too narrow: measure it whole.
        if (auto* label = qobject_cast<QLabel*>(control.widget.data())) {
            label->setText(toQt(control.text));
        }
        const QRect place = fontUnits_.place(control.spec.place, QSize(0, 0));
        const QSize room = textRoom(*control.widget);
        // A pixel to spare either way: the stretched grid rounds its edges.
        if (room.width() > 0 && place.width() > 0) {
            across = std::max(across, double(room.width() + 1) / place.width());
        }
        if (room.height() > 0 && place.height() > 0) {
            down = std::max(down, double(room.height() + 1) / place.height());
        }
    }
    across = std::min(across, kMostStretch);
    down = std::min(down, kMostStretch);
    // A label of several lines needs its lines' height at its width: it widens until its
    // text fits.
    for (const Control& control : controls_) {
        auto* label = qobject_cast<QLabel*>(control.widget.data());
        if (!label || !label->wordWrap() || label->text().isEmpty()) continue;
        const QRect place = fontUnits_.place(control.spec.place, QSize(0, 0));
        while (across < kMostStretch &&
               label->heightForWidth(static_cast<int>(place.width() * across)) >
                   static_cast<int>(place.height() * down)) {
            across += kStretchStep;
        }
    }
    return QSizeF(across, down);
}

QtDialog& QtDialog::root() {
    return parent_ ? parent_->root() : *this;
}

void QtDialog::refit() {
    refitPending_ = false;
    // Every dialog of the window measures its texts in its font of now; the grid is the
    // widest any of them needs.
    std::vector<QtDialog*> family{this};
    for (size_t i = 0; i < family.size(); ++i) {
        for (QtDialog* child : family[i]->childDialogs_) family.push_back(child);
    }
    QSizeF stretch(1, 1);
    for (QtDialog* dialog : family) {
        if (!dialog->widget_) continue;
        dialog->fontUnits_ = DialogUnits::ofFont(dialog->widget_->font());
        const QSizeF own = dialog->measureStretch();
        stretch = QSizeF(std::max(stretch.width(), own.width()),
                         std::max(stretch.height(), own.height()));
    }
    // Lists keep their columns' shares of their width as the grid changes under them.
    std::vector<std::pair<ListViewBinding*, int>> lists;
    for (QtDialog* dialog : family) {
        for (auto& list : dialog->lists_) lists.emplace_back(list.get(), list->usableWidth());
    }
    // Children first, so that their window places them at their new sizes.
    for (size_t i = family.size(); i-- > 0;) family[i]->applyStretch(stretch);
    for (auto& [list, before] : lists) list->keepColumnShares(before);
}

void QtDialog::applyStretch(QSizeF stretch) {
    if (!widget_) return;
    stretch_ = stretch;
    units_ = fontUnits_.stretched(stretch);
    const QSize before = templatePixels_;
    templatePixels_ = units_.toPixels(templateWidth_, templateHeight_);
    if (topLevel_) {
        // What the window had beyond its template (the user's resize) stays.
        const QSize grown = (widget_->size() - before).expandedTo(QSize(0, 0));
        widget_->setMinimumSize(templatePixels_ + QSize(split_, 0));
        widget_->resize((templatePixels_ + grown).expandedTo(widget_->minimumSize()));
    } else {
        // A pane takes its template's new size; its window places it again once it is placed.
        widget_->resize(templatePixels_);
    }
    layoutControls();
}

void QtDialog::scheduleRefit() {
    QtDialog& top = root();
    if (top.refitPending_ || !top.widget_) return;
    top.refitPending_ = true;
    // Every widget hears of a new font one after the other: measure once they all have it.
    std::weak_ptr<bool> alive = top.alive_;
    QTimer::singleShot(0, top.connections_.get(), [&top, alive] {
        if (!alive.expired()) top.refit();
    });
}

}  // namespace skarvion::qt
