#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvion {
class RowTable;
}

namespace skarvion::ui {

// What the panes rely on of a window toolkit, and nothing more. Qt implements it for the
// desktop, ui/memory implements it on plain members for tests, and every pane is written once
// against it. The loop that drives the node is not the toolkit's: see core/event_loop.h.

enum class ControlKind {
    Label,          // static text
    GroupBox,       // a frame with a caption
    Button,         // push button
    DefaultButton,  // push button that Enter in the dialog presses
    CheckBox,
    Edit,         // single-line text field
    NumberEdit,   // single-line field that takes digits only
    StatusEdit,   // multi-line, read-only text
    ListView,     // shows one RowTable (bindList)
    ListBox,      // a list of texts with one selection
    Placeholder,  // never shown; marks where child dialogs are placed
    Splitter,     // a bar the user drags sideways: the controls follow by their split factors
};

// Where a control sits, in dialog units (one unit is about a quarter of the font's average
// character width across and an eighth of its height down), and how it follows a resize: when
// its dialog grows by (dw, dh) units over its template size, the control moves by
// (moveX * dw, moveY * dh) and grows by (growX * dw, growY * dh). When the user drags the
// dialog's splitter s pixels to the right, the control moves by moveSplit * s and grows by
// growSplit * s.
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float moveX = 0;
    float moveY = 0;
    float growX = 0;
    float growY = 0;
    float moveSplit = 0;
    float growSplit = 0;
};

struct ControlSpec {
    ControlKind kind = ControlKind::Label;
    int id = -1;  // -1: never addressed
    std::string text;
    Place place;
    bool enabled = true;
    int maxLength = 0;       // edit fields: most characters the user can type; 0 is no limit
    bool alignLeft = false;  // buttons: the text starts at the left edge (a path, say)
};

// How a list view draws the cells of a column. The cells keep their texts: sorting and
// every command read those; only the look changes (see ui/cell_looks.h).
enum class ColumnLook {
    Text,
    Progress,  // a transfer's Status: a bar with the text on it, finished and failed rows shown so
    ByteSize,  // a number of bytes: shown with its unit (KB, MB, GB)
};

// One entry of a list view's menu; an entry with command -1 is a separator line.
struct MenuEntry {
    int command = -1;
    std::string text;
};

// Where a top-level window stands on the screen and how large it is, in pixels.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowPlacement&) const = default;
};

struct DialogTemplate {
    int resource = 0;
    int width = 0;  // dialog units
    int height = 0;
    std::vector<ControlSpec> controls;
};

enum class Notification {
    Changed,           // an edit field's text changed, by the user or by setText
    Clicked,           // a button or check box was pressed by the user
    SelectionChanged,  // the user changed the selection of a list box
    DoubleClicked,     // a list view was double-clicked
    ColumnClicked,     // a list view's column title was clicked (`column` says which)
    EnterPressed,      // Enter in an edit field
    CloseRequested,    // the user asked to close a top-level window (control 0)
    MenuRequested,     // the user opens a list view's menu; its entries show once this returns
    MenuChosen,        // an entry of a list view's menu was chosen (`control` is its command)
    ShortcutPressed,   // the keys of a shortcut were pressed (`control` is its command)
};

struct Command {
    int control = 0;
    Notification what = Notification::Clicked;
    int column = -1;
};

class Dialog;

// A dialog's handler: initialise runs while the dialog is created, command for every
// notification of its controls, destroy once before the dialog goes away.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    virtual void initialise(Dialog& dialog) = 0;
    virtual void command(Dialog& dialog, const Command& command) = 0;
    virtual void destroy(Dialog& dialog) = 0;
};

// "123" and "  42" read; "", "4x", "-1" and numbers past 32 bits do not.
std::optional<uint32_t> parseUnsignedField(std::string_view text);

class Dialog {
public:
    explicit Dialog(DialogHandler& handler) : handler_(handler) {}
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the handler's destroy, once; the owner deletes the dialog afterwards.
    void destroy() {
        if (destroyed_) return;
        destroyed_ = true;
        handler_.destroy(*this);
    }
    bool destroyed() const { return destroyed_; }

    // Controls are addressed by number. setText on an edit field (Edit, NumberEdit) sends its
    // Changed notification before returning, exactly as typing does, even when the text is
    // the same; on any other control (the read-only StatusEdit too) it notifies nothing.
    // setChecked never notifies.
    virtual std::string text(int id) const = 0;
    virtual void setText(int id, std::string_view text) = 0;
    std::optional<uint32_t> number(int id) const { return parseUnsignedField(text(id)); }
    void setNumber(int id, uint32_t value) { setText(id, std::to_string(value)); }
    virtual bool checked(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;
    virtual bool enabled(int id) const = 0;
    virtual void setEnabled(int id, bool enabled) = 0;

    // Binds the table to the list view `id`; the view mirrors it from then on.
    virtual void bindList(int id, RowTable& table) = 0;
    // How the list view `id` draws its column `column` (Text until set).
    virtual void setColumnLook(int id, int column, ColumnLook look) = 0;
    // The menu that a right click (or the menu key) opens on the list view `id`. A right
    // click on a row that is not selected selects that row alone first; on a blank part of
    // the list it clears the selection. The handler hears MenuRequested and may enable or
    // disable entries before the menu shows; choosing an enabled entry notifies MenuChosen
    // with the entry's command as `control`. Entries start enabled.
    virtual void setListMenu(int id, std::vector<MenuEntry> entries) = 0;
    virtual void setMenuEntryEnabled(int id, int command, bool enabled) = 0;

    // Keys as portable text: "Ctrl+F", "Ctrl+1", "Delete", "Return". With focusControl -1
    // they act anywhere in the dialog's top-level window (for a pane: also while it is
    // hidden); else only while that control has the keyboard focus. Pressing them notifies
    // ShortcutPressed with `command` as `control`.
    virtual void addShortcut(std::string_view keys, int command, int focusControl = -1) = 0;
    // Gives the control the keyboard focus; an edit field's text is selected, ready to be
    // typed over.
    virtual void focusControl(int id) = 0;

    // List boxes. selectListEntry is the program's choice and sends no notification.
    virtual void addListEntry(int id, std::string_view text) = 0;
    virtual void selectListEntry(int id, int position) = 0;
    virtual int selectedListEntry(int id) const = 0;  // -1 when none

    virtual void setTitle(std::string_view title) = 0;
    virtual std::string title() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool visible() const = 0;
    // Shows `child` with its top-left corner at that of the placeholder `placeholderId`,
    // without resizing it and without taking the focus.
    virtual void placeChild(Dialog& child, int placeholderId) = 0;

    // A top-level window's place and size (panes answer all zeros). setPlacement keeps the
    // window at least its smallest size, and where the position lies on no screen the window
    // stays where it is.
    virtual WindowPlacement placement() const = 0;
    virtual void setPlacement(const WindowPlacement& placement) = 0;
    // The width in pixels of a control as it is shown. setControlWidth drags the dialog's
    // splitter so that a control that grows with it gets that width, but never narrower than
    // its template makes it; a window too narrow for the rest at their template widths widens.
    virtual int controlWidth(int id) const = 0;
    virtual void setControlWidth(int id, int pixels) = 0;

protected:
    // The toolkit reports what the user (or setText) did.
    void notify(const Command& command) { handler_.command(*this, command); }
    DialogHandler& handler() { return handler_; }

private:
    DialogHandler& handler_;
    bool destroyed_ = false;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Creates a dialog from its template; with a parent it is a hidden child of that dialog.
    // The handler's initialise runs before this returns.
    virtual std::unique_ptr<Dialog> createDialog(const DialogTemplate& dialogTemplate,
                                                 DialogHandler& handler, Dialog* parent) = 0;

    virtual void messageBox(std::string_view text, std::string_view title) = 0;
    // A modal chooser of directories; nothing when the user cancels.
    virtual std::optional<std::string> chooseDirectory(std::string_view title,
                                                       std::string_view preselect) = 0;
    // Hands a file (or a folder) to the desktop's default application for it, without a
    // shell.
    virtual bool openWithDesktop(const std::string& path) = 0;
    // Puts the text on the desktop's clipboard.
    virtual void copyText(std::string_view text) = 0;
    // A notice in the desktop's notification area; nothing happens where the desktop has none.
    virtual void showNotice(std::string_view summary, std::string_view body) = 0;
};

// Starts xdg-open on the path without a shell; true when it could be started.
bool launchDesktopOpen(const std::string& path);

}  // namespace skarvion::ui
