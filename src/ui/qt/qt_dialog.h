#pragma once

#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/dialog_units.h"
#include "ui/toolkit.h"

class QMenu;
class QObject;
class QPushButton;
class QShortcut;
class QTreeView;
class QWidget;

namespace skarvion::qt {

class DialogWidget;
class ListViewBinding;

// A dialog rendered from its template with Qt widgets, placed absolutely in dialog units and
// moved and grown by each control's factors when the dialog is resized or its splitter
// dragged.
//
// Templates are drawn for the narrow font of their time; the desktop's font is wider, and may
// be larger still. So a window and its panes share one grid of dialog units, stretched as far
// as the widest text of any of them needs: every control keeps its place relative to the
// others, none overlaps another, and every template text fits its control, at any font size.
// The grid is worked out again when the font changes.
class QtDialog final : public ui::Dialog {
public:
    // Builds the widgets; a dialog without a parent is its own resizable window. The caller
    // runs the handler's initialise afterwards (see QtToolkit::createDialog).
    QtDialog(const ui::DialogTemplate& dialogTemplate, ui::DialogHandler& handler,
             QtDialog* parent);
    ~QtDialog() override;

    std::string text(int id) const override;
    void setText(int id, std::string_view text) override;
    bool checked(int id) const override;
    void setChecked(int id, bool checked) override;
    bool enabled(int id) const override;
    void setEnabled(int id, bool enabled) override;
    void bindList(int id, RowTable& table) override;
    void setColumnLook(int id, int column, ui::ColumnLook look) override;
    void setListMenu(int id, std::vector<ui::MenuEntry> entries) override;
    void setMenuEntryEnabled(int id, int command, bool enabled) override;
    void addShortcut(std::string_view keys, int command, int focusControl = -1) override;
    void focusControl(int id) override;
    void addListEntry(int id, std::string_view text) override;
    void selectListEntry(int id, int position) override;
    int selectedListEntry(int id) const override;
    void setTitle(std::string_view title) override;
    std::string title() const override;
    void setVisible(bool visible) override;
    bool visible() const override;
    void placeChild(ui::Dialog& child, int placeholderId) override;
    ui::WindowPlacement placement() const override;
    void setPlacement(const ui::WindowPlacement& placement) override;
    int controlWidth(int id) const override;
    void setControlWidth(int id, int pixels) override;

    // What closing the window by hand does: the handler hears CloseRequested and decides.
    void requestClose();

    // Run once from the destructor; the toolkit uses it to forget its top-level windows.
    std::function<void()> whenDestroyed;

    bool isTopLevel() const { return topLevel_; }
    // The dialog's window or pane, and the widget of control `id` (null for none); for
    // tests that act on the widgets as a user would.
    QWidget* widget() const;
    QWidget* control(int id) const;
    // The control that is `widget` or holds it (a list view's viewport, say), -1 for none.
    int controlOf(const QWidget* widget) const;
    // The units the dialog is laid out in now, and how far they are stretched.
    const DialogUnits& units() const { return units_; }
    QSizeF stretch() const { return stretch_; }
    // Where the splitter stands, in pixels right of its template place.
    int split() const { return split_; }
    // The menu a list view shows now, or null.
    QMenu* openMenu() const;

private:
    struct MenuItem {
        ui::MenuEntry entry;
        bool enabled = true;
    };
    struct Control {
        ui::ControlSpec spec;
        QPointer<QWidget> widget;
        // Labels, boxes and buttons: the text as the program gave it (Qt would turn '&' into
        // a shortcut mark); the read-only status field: its text with its own line ends.
        std::string text;
        std::vector<MenuItem> menu;
    };
    struct PlacedChild {
        QPointer<DialogWidget> widget;
        QtDialog* dialog = nullptr;
        int placeholderId = -1;
    };

    void createControl(const ui::ControlSpec& spec);
    void connectControl(const ui::ControlSpec& spec, QWidget& widget);
    const Control* find(int id) const;
    Control* find(int id);
    void layoutControls();
    void placeControl(const Control& control, QSize growth);
    void layoutChild(const PlacedChild& child);
    bool pressDefaultButton();
    void showLabelText(const Control& control);
    void showListMenu(int id, QPoint at);

    // The stretch this dialog's own texts need in its font, and the grid the whole window
    // shares. refit runs on the window's top dialog.
    QSizeF measureStretch() const;
    QtDialog& root();
    void refit();
    void applyStretch(QSizeF stretch);
    void scheduleRefit();
    void moveSplit(int split);
    int splitLimit() const;
    QSize growth() const;

    bool topLevel_;
    QtDialog* parent_;
    std::vector<QtDialog*> childDialogs_;
    QPointer<DialogWidget> widget_;
    // Owns every signal connection of the controls, so that none reaches this dialog once it
    // is gone, even while Qt still holds the widgets for a deferred delete.
    std::unique_ptr<QObject> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int templateWidth_;
    int templateHeight_;
    DialogUnits fontUnits_;
    DialogUnits units_;
    QSizeF stretch_{1, 1};
    QSize templatePixels_;
    int split_ = 0;
    int splitAtPress_ = 0;
    bool refitPending_ = false;
    std::vector<Control> controls_;
    std::map<int, size_t> byId_;
    std::vector<PlacedChild> children_;
    std::vector<std::unique_ptr<ListViewBinding>> lists_;
    std::vector<QPointer<QShortcut>> shortcuts_;
    QPointer<QMenu> openMenu_;
    QPointer<QPushButton> defaultButton_;
    // Set while the program itself changes a control, whose own signal then stays quiet.
    bool programChange_ = false;
};

}  // namespace skarvion::qt
