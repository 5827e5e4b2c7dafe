#include "ui/qt/qt_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTreeView>
#include <algorithm>

#include "ui/qt/dialog_widget.h"
#include "ui/qt/list_view_binding.h"

namespace skarvion::qt {

namespace {

using ui::ControlKind;
using ui::Notification;

// A line of text is eight dialog units high.
constexpr int kLineUnits = 8;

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

}  // namespace

QtDialog::QtDialog(const ui::DialogTemplate& dialogTemplate, ui::DialogHandler& handler,
                   QtDialog* parent)
    : ui::Dialog(handler),
      topLevel_(parent == nullptr),
      widget_(new DialogWidget(parent ? parent->widget_.data() : nullptr)),
      connections_(std::make_unique<QObject>()),
      units_(DialogUnits::ofFont(widget_->font())),
      templatePixels_(units_.toPixels(dialogTemplate.width, dialogTemplate.height)) {
    widget_->hide();
    widget_->resize(templatePixels_);
    // Smaller than its template the controls would overlap; larger, they follow their factors.
    if (topLevel_) widget_->setMinimumSize(templatePixels_);
    widget_->onLayout = [this] { layoutControls(); };
    widget_->onCloseRequest = [this] { requestClose(); };
    widget_->onEnter = [this] { return pressDefaultButton(); };
    controls_.reserve(dialogTemplate.controls.size());
    for (const ui::ControlSpec& spec : dialogTemplate.controls) createControl(spec);
    layoutControls();
}

QtDialog::~QtDialog() {
    if (whenDestroyed) whenDestroyed();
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
            label->setWordWrap(spec.place.height >= 2 * kLineUnits);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::GroupBox:
            widget = new QGroupBox(literal(spec.text), widget_);
            break;
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* button = new QPushButton(literal(spec.text), widget_);
            // Enter on a button that has the focus presses that button; elsewhere in the
            // dialog it presses the default one.
            button->setAutoDefault(true);
            if (spec.alignLeft) button->setStyleSheet("text-align: left; padding-left: 6px;");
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
            widget = view;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(widget_);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            widget = list;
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
    controls_.push_back(Control{spec, widget, spec.text});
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
            static_cast<QLabel*>(widget)->setText(toQt(text));
            placeControl(*control, widget_->size() - templatePixels_);
            break;
        case ControlKind::GroupBox:
            static_cast<QGroupBox*>(widget)->setTitle(literal(text));
            break;
        case ControlKind::Button:
        case ControlKind::DefaultButton:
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
    PlacedChild placed{pane->widget_, pane->templatePixels_, placeholderId};
    std::erase_if(children_, [&](const PlacedChild& other) {
        return !other.widget || other.widget == placed.widget;
    });
    children_.push_back(placed);
    layoutChild(placed);
    pane->widget_->show();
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

void QtDialog::layoutControls() {
    if (!widget_) return;
    QSize growth = widget_->size() - templatePixels_;
    for (const Control& control : controls_) placeControl(control, growth);
    for (const PlacedChild& child : children_) layoutChild(child);
}

void QtDialog::placeControl(const Control& control, QSize growth) {
    if (!control.widget) return;
    QRect place = units_.place(control.spec.place, growth);
    // Templates are drawn for a narrower font than most desktops use: a one-line label
    // reaches past its place rather than lose the end of its text.
    auto* label = qobject_cast<QLabel*>(control.widget.data());
    if (label && !label->wordWrap()) {
        place.setWidth(std::max(place.width(), label->sizeHint().width()));
    }
    control.widget->setGeometry(place);
}

void QtDialog::layoutChild(const PlacedChild& child) {
    const Control* placeholder = find(child.placeholderId);
    if (!child.widget || !placeholder || !widget_) return;
    const ui::Place& place = placeholder->spec.place;
    QRect area = units_.place(place, widget_->size() - templatePixels_);
    // The pane keeps its own template size and grows as much as the placeholder has grown.
    QSize growth = area.size() - units_.toPixels(place.width, place.height);
    child.widget->setGeometry(QRect(area.topLeft(), child.templateSize + growth));
    // A hidden pane gets its resize event only when it is shown; place its controls now.
    if (child.widget->onLayout) child.widget->onLayout();
}

bool QtDialog::pressDefaultButton() {
    if (!defaultButton_ || !defaultButton_->isEnabled()) return false;
    defaultButton_->click();
    return true;
}

}  // namespace skarvion::qt
