#pragma once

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

class MemoryDialog final : public Dialog {
public:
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
    void addListEntry(int id, std::string_view text) override;
    void selectListEntry(int id, int position) override;
    int selectedListEntry(int id) const override;
    void setTitle(std::string_view title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setVisible(bool visible) override { visible_ = visible; }
    bool visible() const override { return visible_; }
    void placeChild(Dialog& child, int placeholderId) override;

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

    // --- what a user sees ---
    const DialogTemplate& dialogTemplate() const { return template_; }
    bool hasControl(int id) const;
    ControlKind kind(int id) const;
    std::vector<std::string> listEntries(int id) const;
    RowTable* boundTable(int id) const;
    MemoryListView* listView(int id) const;
    // The placeholder this dialog was placed at by its parent, or -1.
    int placedAt() const { return placedAt_; }
    bool isTopLevel() const { return parent_ == nullptr; }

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
    Control missing_;
};

}  // namespace skarvion::ui
