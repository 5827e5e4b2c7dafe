#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/row_table.h"
#include "ui/toolkit.h"

namespace skarvion::ui {

class MemoryToolkit;

// A list view kept in memory: a fixed client width, the column widths in pixels, and the
// titles and rows as the table's reports have told it, so that a test sees what a user would
// and a table that leaves a change unreported shows here as it would on the screen.
class MemoryListView final : public RowTableView {
public:
    static constexpr int kClientWidth = 607;  // 600 usable pixels

    // The table whose reports this view follows; set before the table binds it.
    void follow(const RowTable* table) { table_ = table; }

    void columnAdded(int column) override;
    void rowInserted(int row) override;
    void rowRemoved(int row) override;
    void cellChanged(int row, int column) override;
    void rowsReset() override;
    int usableWidth() const override { return kClientWidth - 7; }
    int columnPixelWidth(int column) const override;
    void setColumnPixelWidth(int column, int pixels) override;

    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<std::vector<std::string>>& rows() const { return rows_; }

private:
    std::vector<std::string> cellsOf(int row) const;

    const RowTable* table_ = nullptr;
    std::vector<int> widths_;
    std::vector<std::string> titles_;
    std::vector<std::vector<std::string>> rows_;
};

// An entry of a list view's menu as the user sees it once the menu is open.
struct ShownMenuEntry {
    int command = -1;
    std::string text;
    bool enabled = true;
    bool operator==(const ShownMenuEntry&) const = default;
};

// Sizes in memory are those of a fixed font of two pixels to the dialog unit, both ways.
class MemoryDialog final : public Dialog {
public:
    static constexpr int kPixelsPerUnit = 2;

    MemoryDialog(MemoryToolkit& toolkit, const DialogTemplate& dialogTemplate,
                 DialogHandler& handler, MemoryDialog* parent);
    ~MemoryDialog() override;

    std::string text(int id) const override;
    void setText(int id, std::string_view text) override;
    bool checked(int id) const override;
    void setChecked(int id, bool checked) override;
    bool enabled(int id) const override;
    void setEnabled(int id, bool enabled) override;
    void bindList(int id, RowTable& table) override;
    void setColumnLook(int id, int column, ColumnLook look) override;
    void setListMenu(int id, std::vector<MenuEntry> entries) override;
    void setMenuEntryEnabled(int id, int command, bool enabled) override;
    void addShortcut(std::string_view keys, int command, int focusControl = -1) override;
    void focusControl(int id) override;
    void addListEntry(int id, std::string_view text) override;
    void selectListEntry(int id, int position) override;
    int selectedListEntry(int id) const override;
    void setTitle(std::string_view title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setVisible(bool visible) override { visible_ = visible; }
    bool visible() const override { return visible_; }
    void placeChild(Dialog& child, int placeholderId) override;
    WindowPlacement placement() const override;
    void setPlacement(const WindowPlacement& placement) override;
    int controlWidth(int id) const override;
    void setControlWidth(int id, int pixels) override;

    // --- what a user does, for tests ---
    // Types a whole new text into an edit field (cut to the field's maxLength), which
    // notifies Changed as every keystroke would.
    void type(int id, std::string_view text);
    // Presses a button, or toggles a check box, and notifies Clicked.
    void click(int id);
    void pressEnter(int id);
    // Picks an entry of a list box and, when that changes the selection, notifies
    // SelectionChanged.
    void chooseListEntry(int id, int position);
    // Selects exactly these rows of a list view (the rest are deselected).
    void selectRows(int id, const std::vector<int>& rows);
    void doubleClick(int id);
    void clickColumn(int id, int column);
    // Drags a column of a list view to a new width in pixels.
    void dragColumn(int id, int column, int pixels);
    // Asks to close the window, as the title bar's close button does.
    void requestClose();
    // Right-clicks row `row` of a list view (-1: a blank part of it): the selection changes as
    // a right click changes it, the handler hears MenuRequested, and the menu is open.
    void openListMenu(int id, int row);
    // Chooses the entry with this text of the open menu; a disabled one does nothing. The
    // menu closes either way.
    void chooseMenuEntry(std::string_view text);
    // Drags the splitter to `pixels` right of its template place.
    void dragSplitter(int pixels);
    // Moves and sizes the window as the user does.
    void moveWindow(const WindowPlacement& placement) { placement_ = placement; }

    // --- what a user sees ---
    const DialogTemplate& dialogTemplate() const { return template_; }
    bool hasControl(int id) const;
    ControlKind kind(int id) const;
    std::vector<std::string> listEntries(int id) const;
    RowTable* boundTable(int id) const;
    MemoryListView* listView(int id) const;
    // The placeholder this dialog was placed at by its parent, or -1.
    int placedAt() const { return placedAt_; }
    ColumnLook columnLook(int id, int column) const;
    // The entries of the open menu; empty while none is open.
    const std::vector<ShownMenuEntry>& shownMenu() const { return shownMenu_; }
    int shownMenuList() const { return shownMenuList_; }
    // The control with the keyboard focus (-1: none in this dialog).
    int focusedControl() const;
    struct Shortcut {
        std::string keys;
        int command = -1;
        int focusControl = -1;
    };
    const std::vector<Shortcut>& shortcuts() const { return shortcuts_; }
    // Notifies ShortcutPressed for a shortcut of this dialog, as its keys do.
    void sendShortcut(const Shortcut& shortcut);
    int split() const { return split_; }
    bool isTopLevel() const { return parent_ == nullptr; }
    const MemoryDialog& window() const { return parent_ ? parent_->window() : *this; }

private:
    struct Control {
        ControlSpec spec;
        std::string text;
        bool checked = false;
        bool enabled = true;
        std::vector<std::string> entries;
        int selectedEntry = -1;
        RowTable* table = nullptr;
        std::unique_ptr<MemoryListView> view;
        std::map<int, ColumnLook> looks;
        std::vector<ShownMenuEntry> menu;
    };
    Control& control(int id);
    const Control* find(int id) const;
    Control* find(int id);

    MemoryToolkit& toolkit_;
    MemoryDialog* parent_;
    DialogTemplate template_;
    std::vector<Control> controls_;
    std::string title_;
    bool visible_ = false;
    int placedAt_ = -1;
    WindowPlacement placement_;
    int split_ = 0;
    std::vector<ShownMenuEntry> shownMenu_;
    int shownMenuList_ = -1;
    std::vector<Shortcut> shortcuts_;
    Control missing_;
};

}  // namespace skarvion::ui
