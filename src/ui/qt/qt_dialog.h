#pragma once

#include <QPointer>
#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/dialog_units.h"
#include "ui/toolkit.h"

class QObject;
class QPushButton;
class QWidget;

namespace skarvion::qt {

class DialogWidget;
class ListViewBinding;

// A dialog rendered from its template with Qt widgets, placed absolutely in dialog units and
// moved and grown by each control's factors when the dialog is resized.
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
    void addListEntry(int id, std::string_view text) override;
    void selectListEntry(int id, int position) override;
    int selectedListEntry(int id) const override;
    void setTitle(std::string_view title) override;
    std::string title() const override;
    void setVisible(bool visible) override;
    bool visible() const override;
    void placeChild(ui::Dialog& child, int placeholderId) override;

    // What closing the window by hand does: the handler hears CloseRequested and decides.
    void requestClose();

    // Run once from the destructor; the toolkit uses it to forget its top-level windows.
    std::function<void()> whenDestroyed;

    bool isTopLevel() const { return topLevel_; }
    // The dialog's window or pane, and the widget of control `id` (null for none); for
    // tests that act on the widgets as a user would.
    QWidget* widget() const;
    QWidget* control(int id) const;

private:
    struct Control {
        ui::ControlSpec spec;
        QPointer<QWidget> widget;
        // Labels, boxes and buttons: the text as the program gave it (Qt would turn '&' into
        // a shortcut mark); the read-only status field: its text with its own line ends.
        std::string text;
    };
    struct PlacedChild {
        QPointer<DialogWidget> widget;
        QSize templateSize;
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

    bool topLevel_;
    QPointer<DialogWidget> widget_;
    // Owns every signal connection of the controls, so that none reaches this dialog once it
    // is gone, even while Qt still holds the widgets for a deferred delete.
    std::unique_ptr<QObject> connections_;
    DialogUnits units_;
    QSize templatePixels_;
    std::vector<Control> controls_;
    std::map<int, size_t> byId_;
    std::vector<PlacedChild> children_;
    std::vector<std::unique_ptr<ListViewBinding>> lists_;
    QPointer<QPushButton> defaultButton_;
    // Set while the program itself changes a control, whose own signal then stays quiet.
    bool programChange_ = false;
};

}  // namespace skarvion::qt
