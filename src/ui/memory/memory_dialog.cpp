/*
 * Keeps a dialog entirely in memory: each control is a plain record, and each list view a copy of
 * its table built from the table's reports. Program calls look a control up by id and change or
 * read its record, while the methods that stand for a user change the record first and then notify
 * the handler, which may call straight back into the dialog. Keyboard focus is held by the
 * toolkit, shared by its dialogs, and row selection by the bound table.
 */
#include "ui/memory/memory_dialog.h"

#include <algorithm>

#include "ui/memory/memory_toolkit.h"

namespace skarvion::ui {

// Reads as many cells as there are titles here, not as many as the table has columns, so a row
// matches the titles already copied. The table must have made its change before reporting it,
// since the cells are read from it now.
std::vector<std::string> MemoryListView::cellsOf(int row) const {
    std::vector<std::string> cells;
    if (!table_) return cells;
    int columns = static_cast<int>(titles_.size());
    for (int c = 0; c < columns; ++c) cells.push_back(table_->cell(row, c));
    return cells;
}

// Makes room for a width in any case, starting at 0, but takes the title only when the column is
// the next one expected. With two titles held, a report for column 2 is added and one for column 1
// is ignored, so no title appears twice.
void MemoryListView::columnAdded(int column) {
    if (static_cast<int>(widths_.size()) <= column) widths_.resize(static_cast<size_t>(column) + 1);
    if (!table_ || column != static_cast<int>(titles_.size())) return;
    titles_.push_back(table_->columnTitle(column));
    for (size_t r = 0; r < rows_.size(); ++r) {
        rows_[r].push_back(table_->cell(static_cast<int>(r), column));
    }
}

// A row equal to the present count is an append; anything past it is ignored.
void MemoryListView::rowInserted(int row) {
    if (row < 0 || row > static_cast<int>(rows_.size())) return;
    rows_.insert(rows_.begin() + row, cellsOf(row));
}

void MemoryListView::rowRemoved(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_.erase(rows_.begin() + row);
}

// The bounds are those of the copy, not of the table, because the copy is what gets indexed.
void MemoryListView::cellChanged(int row, int column) {
    if (!table_ || row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= static_cast<int>(titles_.size())) {
        return;
    }
    rows_[static_cast<size_t>(row)][static_cast<size_t>(column)] = table_->cell(row, column);
}

// Titles are read before rows because cellsOf counts them; the other way round each row would come
// out empty. Column widths are left alone and so survive a reset.
void MemoryListView::rowsReset() {
    titles_.clear();
    rows_.clear();
    if (!table_) return;
    for (int c = 0; c < table_->columnCount(); ++c) titles_.push_back(table_->columnTitle(c));
    for (int r = 0; r < table_->rowCount(); ++r) rows_.push_back(cellsOf(r));
}

int MemoryListView::columnPixelWidth(int column) const {
    if (column < 0 || column >= static_cast<int>(widths_.size())) return 0;
    return widths_[static_cast<size_t>(column)];
}

// Widths may be set before the columns exist: setting column 3 first makes four entries, with 0 to
// 2 at zero.
void MemoryListView::setColumnPixelWidth(int column, int pixels) {
    if (column < 0) return;
    if (static_cast<int>(widths_.size()) <= column) widths_.resize(static_cast<size_t>(column) + 1);
    widths_[static_cast<size_t>(column)] = pixels;
}

// Only a top-level dialog gets a placement: a template of 300 by 200 units opens at 600 by 400
// pixels. The list of controls is filled here and never grows again, so pointers from find stay
// good while the dialog lives.
MemoryDialog::MemoryDialog(MemoryToolkit& toolkit, const DialogTemplate& dialogTemplate,
                           DialogHandler& handler, MemoryDialog* parent)
    : Dialog(handler), toolkit_(toolkit), parent_(parent), template_(dialogTemplate) {
    if (!parent_) {
        placement_ = WindowPlacement{0, 0, template_.width * kPixelsPerUnit,
                                     template_.height * kPixelsPerUnit};
    }
    controls_.reserve(template_.controls.size());
    for (const ControlSpec& spec : template_.controls) {
        Control c;
        c.spec = spec;
        c.enabled = spec.enabled;
        // Labels, buttons and group boxes show their template text; fields start empty.
        switch (spec.kind) {
            case ControlKind::Edit:
            case ControlKind::NumberEdit:
            case ControlKind::StatusEdit:
            case ControlKind::ListView:
            case ControlKind::ListBox:
                break;
            default:
                c.text = spec.text;
        }
        controls_.push_back(std::move(c));
    }
}

MemoryDialog::~MemoryDialog() {
    // The toolkit must not go on naming a dialog that is being destroyed as the focused one.
    if (toolkit_.focusedDialog() == this) toolkit_.setFocus(nullptr, -1);
    // Tables outlive their panes: leave none bound to a view that is going away.
    for (Control& c : controls_) {
        // A table that has since been bound to another view keeps that one.
        if (c.table && c.table->view() == c.view.get()) c.table->bind(nullptr);
    }
    toolkit_.forget(this);
}

// The id -1 is shared by controls nobody addresses and so never matches. Of several controls with
// one id the first is found.
const MemoryDialog::Control* MemoryDialog::find(int id) const {
    for (const Control& c : controls_) {
        if (c.spec.id == id && id != -1) return &c;
    }
    return nullptr;
}

MemoryDialog::Control* MemoryDialog::find(int id) {
    return const_cast<Control*>(static_cast<const MemoryDialog*>(this)->find(id));
}

MemoryDialog::Control& MemoryDialog::control(int id) {
    Control* c = find(id);
    if (c) return *c;
    // A control the template does not have behaves like a window that does not exist:
    // whatever is done to it is lost.
    missing_ = Control{};
    return missing_;
}

bool MemoryDialog::hasControl(int id) const {
    return find(id) != nullptr;
}

// A missing control reads as a Label; hasControl tells the two apart.
ControlKind MemoryDialog::kind(int id) const {
    const Control* c = find(id);
    return c ? c->spec.kind : ControlKind::Label;
}

std::string MemoryDialog::text(int id) const {
    const Control* c = find(id);
    return c ? c->text : std::string();
}

// Text set by the program notifies Changed just as typing does, so a handler that fills its own
// edit field is called again from inside this call. Other kinds of control change silently.
void MemoryDialog::setText(int id, std::string_view text) {
    Control* c = find(id);
    if (!c) return;
    c->text = std::string(text);
    if (c->spec.kind == ControlKind::Edit || c->spec.kind == ControlKind::NumberEdit) {
        notify(Command{id, Notification::Changed});
    }
}

bool MemoryDialog::checked(int id) const {
    const Control* c = find(id);
    return c && c->checked;
}

// Unlike click, this does not notify, so the caller has to update whatever depends on the box.
void MemoryDialog::setChecked(int id, bool checked) {
    control(id).checked = checked;
}

bool MemoryDialog::enabled(int id) const {
    const Control* c = find(id);
    return c && c->enabled;
}

void MemoryDialog::setEnabled(int id, bool enabled) {
    control(id).enabled = enabled;
}

void MemoryDialog::bindList(int id, RowTable& table) {
    Control* c = find(id);
    if (!c || c->spec.kind != ControlKind::ListView) return;
    // The view is made once and reused when another table is bound, so its column widths carry
    // over.
    if (!c->view) c->view = std::make_unique<MemoryListView>();
    // A view shows one table: the one bound before hears of it no more.
    if (c->table && c->table != &table && c->table->view() == c->view.get()) {
        c->table->bind(nullptr);
    }
    c->table = &table;
    // The view needs its table first: a report that came during bind would otherwise find none to
    // read from.
    c->view->follow(&table);
    table.bind(c->view.get());
}

void MemoryDialog::setColumnLook(int id, int column, ColumnLook look) {
    Control* c = find(id);
    if (c && c->spec.kind == ControlKind::ListView && column >= 0) c->looks[column] = look;
}

ColumnLook MemoryDialog::columnLook(int id, int column) const {
    const Control* c = find(id);
    if (!c) return ColumnLook::Text;
    auto it = c->looks.find(column);
    return it == c->looks.end() ? ColumnLook::Text : it->second;
}

// Replaces the whole menu with every entry enabled, so entries have to be disabled after this
// call. A menu already open is a separate copy and does not change.
void MemoryDialog::setListMenu(int id, std::vector<MenuEntry> entries) {
    Control* c = find(id);
    if (!c || c->spec.kind != ControlKind::ListView) return;
    c->menu.clear();
    for (MenuEntry& entry : entries) {
        c->menu.push_back(ShownMenuEntry{entry.command, std::move(entry.text), true});
    }
}

void MemoryDialog::setMenuEntryEnabled(int id, int command, bool enabled) {
    Control* c = find(id);
    if (!c) return;
    for (ShownMenuEntry& entry : c->menu) {
        if (entry.command == command && command != -1) entry.enabled = enabled;
    }
}

void MemoryDialog::addShortcut(std::string_view keys, int command, int focusControl) {
    shortcuts_.push_back(Shortcut{std::string(keys), command, focusControl});
}

// A missing or disabled control leaves the focus where it was.
void MemoryDialog::focusControl(int id) {
    const Control* c = find(id);
    if (!c || !c->enabled) return;
    toolkit_.setFocus(this, id);
}

int MemoryDialog::focusedControl() const {
    return toolkit_.focusedDialog() == this ? toolkit_.focusedControl() : -1;
}

void MemoryDialog::sendShortcut(const Shortcut& shortcut) {
    notify(Command{shortcut.command, Notification::ShortcutPressed});
}

void MemoryDialog::openListMenu(int id, int row) {
    Control* c = find(id);
    if (!c || !c->enabled || c->spec.kind != ControlKind::ListView || c->menu.empty()) return;
    toolkit_.setFocus(this, id);
    if (c->table) {
        // A right click inside the selection keeps it: with rows 1 and 2 selected, row 2 keeps
        // both, row 4 leaves only row 4, and -1 clears the selection.
        bool onSelectedRow = row >= 0 && row < c->table->rowCount() && c->table->isSelected(row);
        if (!onSelectedRow)
            selectRows(id, row >= 0 && row < c->table->rowCount() ? std::vector<int>{row}
                                                                  : std::vector<int>{});
    }
    // Sent after the selection is settled and before the entries are copied, so the handler can
    // enable or disable entries to suit the selected rows.
    notify(Command{id, Notification::MenuRequested});
    // The handler may have destroyed or changed things: read the control again.
    c = find(id);
    if (!c) return;
    shownMenu_.clear();
    for (const ShownMenuEntry& entry : c->menu) shownMenu_.push_back(entry);
    shownMenuList_ = id;
}

// The menu is moved out and closed before the handler runs, so the handler may open another one.
// The first entry with the text decides, even when it is disabled.
void MemoryDialog::chooseMenuEntry(std::string_view text) {
    std::vector<ShownMenuEntry> menu = std::move(shownMenu_);
    shownMenu_.clear();
    shownMenuList_ = -1;
    for (const ShownMenuEntry& entry : menu) {
        if (entry.command == -1 || entry.text != text) continue;
        if (entry.enabled) notify(Command{entry.command, Notification::MenuChosen});
        return;
    }
}

WindowPlacement MemoryDialog::placement() const {
    return parent_ ? WindowPlacement{} : placement_;
}

// Enforces a minimum size but no position. With a template 300 units wide and the splitter at 40,
// the least width is 640 pixels, so a request for 500 gives 640.
void MemoryDialog::setPlacement(const WindowPlacement& placement) {
    if (parent_) return;
    placement_ = placement;
    placement_.width =
        std::max(placement.width, template_.width * kPixelsPerUnit + std::max(split_, 0));
    placement_.height = std::max(placement.height, template_.height * kPixelsPerUnit);
}

// Takes the template width in pixels and adds the control's shares of window growth and splitter
// travel. At 700 pixels, with a 300-unit template and the splitter at 40, growth is 60: a 100-unit
// control with growX 1 and growSplit 0 is 260 wide.
int MemoryDialog::controlWidth(int id) const {
    const Control* c = find(id);
    if (!c) return 0;
    // What the window has beyond its template and the splitter's share, as growth.
    const int grown =
        parent_ ? 0 : placement_.width - template_.width * kPixelsPerUnit - std::max(split_, 0);
    return c->spec.place.width * kPixelsPerUnit +
           static_cast<int>(c->spec.place.growX * static_cast<float>(grown) +
                            c->spec.place.growSplit * static_cast<float>(split_));
}

// Works the splitter backwards from the wanted width: 30 pixels more at a growSplit of 0.5 take 60
// pixels of travel. Controls that do not follow the splitter are left alone.
void MemoryDialog::setControlWidth(int id, int pixels) {
    const Control* c = find(id);
    if (!c || c->spec.place.growSplit <= 0) return;
    const float more = static_cast<float>(pixels - controlWidth(id)) / c->spec.place.growSplit;
    dragSplitter(split_ + static_cast<int>(more));
}

void MemoryDialog::dragSplitter(int pixels) {
    split_ = std::max(pixels, 0);
    // Applying the placement again widens the window if the new split needs the room. Dragging
    // back does not narrow it; the freed width counts as growth.
    if (!parent_) setPlacement(placement_);
}

void MemoryDialog::addListEntry(int id, std::string_view text) {
    control(id).entries.emplace_back(text);
}

// A position outside the list clears the selection. The handler is not told; chooseListEntry does
// that.
void MemoryDialog::selectListEntry(int id, int position) {
    Control& c = control(id);
    c.selectedEntry =
        (position >= 0 && position < static_cast<int>(c.entries.size())) ? position : -1;
}

int MemoryDialog::selectedListEntry(int id) const {
    const Control* c = find(id);
    return c ? c->selectedEntry : -1;
}

void MemoryDialog::placeChild(Dialog& child, int placeholderId) {
    auto* memoryChild = dynamic_cast<MemoryDialog*>(&child);
    if (memoryChild) memoryChild->placedAt_ = placeholderId;
    child.setVisible(true);
}

// Goes through setText, so an edit field notifies once for the whole text. A maxLength of 0 means
// no limit.
void MemoryDialog::type(int id, std::string_view text) {
    Control* c = find(id);
    if (!c || !c->enabled) return;
    if (c->spec.maxLength > 0 && text.size() > static_cast<size_t>(c->spec.maxLength)) {
        text = text.substr(0, static_cast<size_t>(c->spec.maxLength));
    }
    setText(id, text);
}

void MemoryDialog::click(int id) {
    Control* c = find(id);
    if (!c || !c->enabled) return;
    // Toggled before the notification, so that a handler reading checked() sees the new state.
    if (c->spec.kind == ControlKind::CheckBox) c->checked = !c->checked;
    notify(Command{id, Notification::Clicked});
}

// The dialog has to survive the handler of EnterPressed, because its controls are searched
// afterwards for the first enabled default button.
void MemoryDialog::pressEnter(int id) {
    if (!find(id)) return;
    notify(Command{id, Notification::EnterPressed});
    // Enter also presses the dialog's default button, as a dialog does.
    for (const Control& c : controls_) {
        if (c.spec.kind == ControlKind::DefaultButton && c.enabled) {
            notify(Command{c.spec.id, Notification::Clicked});
            break;
        }
    }
}

void MemoryDialog::chooseListEntry(int id, int position) {
    Control* c = find(id);
    if (!c) return;
    int before = c->selectedEntry;
    selectListEntry(id, position);
    // Clicking the entry that is already selected changes nothing, and says nothing.
    if (c->selectedEntry != before) notify(Command{id, Notification::SelectionChanged});
}

void MemoryDialog::selectRows(int id, const std::vector<int>& rows) {
    Control* c = find(id);
    if (!c || !c->table) return;
    for (int r = 0; r < c->table->rowCount(); ++r) c->table->setSelected(r, false);
    for (int r : rows) c->table->setSelected(r, true);
}

void MemoryDialog::doubleClick(int id) {
    if (!find(id)) return;
    notify(Command{id, Notification::DoubleClicked});
}

void MemoryDialog::clickColumn(int id, int column) {
    if (!find(id)) return;
    notify(Command{id, Notification::ColumnClicked, column});
}

// Does nothing until bindList has created the view, and does not notify.
void MemoryDialog::dragColumn(int id, int column, int pixels) {
    Control* c = find(id);
    if (c && c->view) c->view->setColumnPixelWidth(column, pixels);
}

// Only asks: closing is left to the handler.
void MemoryDialog::requestClose() {
    notify(Command{0, Notification::CloseRequested});
}

std::vector<std::string> MemoryDialog::listEntries(int id) const {
    const Control* c = find(id);
    return c ? c->entries : std::vector<std::string>{};
}

RowTable* MemoryDialog::boundTable(int id) const {
    const Control* c = find(id);
    return c ? c->table : nullptr;
}

MemoryListView* MemoryDialog::listView(int id) const {
    const Control* c = find(id);
    return c ? c->view.get() : nullptr;
}

}  // namespace skarvion::ui
