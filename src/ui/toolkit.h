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
};

// Where a control sits, in dialog units (one unit is about a quarter of the font's average
// character width across and an eighth of its height down), and how it follows a resize: when
// its dialog grows by (dw, dh) units over its template size, the control moves by
// (moveX * dw, moveY * dh) and grows by (growX * dw, growY * dh).
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float moveX = 0;
    float moveY = 0;
    float growX = 0;
    float growY = 0;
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
    // Hands a file to the desktop's default application for it, without a shell.
    virtual bool openWithDesktop(const std::string& path) = 0;
};

// Starts xdg-open on the path without a shell; true when it could be started.
bool launchDesktopOpen(const std::string& path);

}  // namespace skarvion::ui
