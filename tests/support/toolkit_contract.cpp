/*
 * Holds a UI toolkit to one set of rules about notifications, control state, lists, menus, keys
 * and window size, whichever toolkit the ToolkitDriver brings. Each check builds a Window, which
 * joins a dialog made from a template to a CommandLog as its handler and to tables for its list
 * views. The check then acts as the program through the dialog or as the user through the driver,
 * and compares the dialog, the tables and the log with what is expected. contentsOf gives the
 * expected side for list views, and toolkitContractCases hands the checks out by name for
 * parameterised tests.
 */
#include "support/toolkit_contract.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace skarvion::test {

namespace {

using ui::Command;
using ui::ControlKind;
using ui::ControlSpec;
using ui::DialogTemplate;
using ui::Notification;
using ui::Place;

// These numbers come back in Command::control, where 0 means the window itself and menu and
// shortcut commands use 301 and up. The ranges must stay apart, because CommandLog::count tells
// controls from commands by number alone. kAbsent must stay out of the templates.
enum Id {
    kLabel = 1,
    kGroup = 2,
    kGo = 10,
    kSave = 11,
    kTick = 12,
    kName = 13,
    kDigits = 14,
    kStatus = 15,
    kPanes = 16,
    kRows = 17,
    kSlot = 18,
    kOff = 19,
    kLocked = 20,
    kAbsent = 99,
};

// Typing more than this is cut short: "abcdefgh" leaves "abcde" in kName.
constexpr int kNameLimit = 5;
// The pane numbers its controls for itself. Sharing 1 with kLabel does no harm, as each dialog
// looks up its own controls and has its own log.
constexpr int kPaneRows = 1;

// One of every kind of control the panes use; kOff and kLocked start disabled.
DialogTemplate windowTemplate() {
    // kSlot lies exactly over kRows, so a pane placed there takes the list's area. kName has to
    // spell out the enabled flag, true, just to reach the limit that follows it.
    return DialogTemplate{
        904,
        240,
        180,
        {
            ControlSpec{ControlKind::GroupBox, kGroup, "Frame & more", Place{0, 0, 200, 60}},
            ControlSpec{ControlKind::Label, kLabel, "Name:", Place{4, 4, 40, 8}},
            ControlSpec{ControlKind::DefaultButton, kGo, "Go", Place{150, 4, 40, 14}},
            ControlSpec{ControlKind::Button, kSave, "Save & quit", Place{150, 20, 40, 14}},
            ControlSpec{ControlKind::CheckBox, kTick, "Tick", Place{4, 20, 60, 10}},
            ControlSpec{ControlKind::Edit, kName, "", Place{4, 34, 100, 12}, true, kNameLimit},
            ControlSpec{ControlKind::NumberEdit, kDigits, "", Place{4, 48, 40, 12}},
            ControlSpec{ControlKind::StatusEdit, kStatus, "", Place{110, 34, 80, 24}},
            ControlSpec{ControlKind::ListBox, kPanes, "", Place{4, 64, 60, 40}},
            ControlSpec{ControlKind::ListView, kRows, "", Place{70, 64, 166, 80}},
            ControlSpec{ControlKind::Placeholder, kSlot, "", Place{70, 64, 166, 80}},
            ControlSpec{ControlKind::Button, kOff, "Off", Place{4, 120, 40, 14}, false},
            ControlSpec{ControlKind::Edit, kLocked, "", Place{4, 150, 40, 12}, false},
        }};
}

// A pane for the placeholder, with a list of its own.
DialogTemplate paneTemplate() {
    // The 166 by 80 here equals the size of kSlot in the window template, so the pane fits its
    // placeholder.
    return DialogTemplate{905,
                          166,
                          80,
                          {ControlSpec{ControlKind::ListView, kPaneRows, "", Place{0, 10, 166, 70}},
                           ControlSpec{ControlKind::Button, 2, "Remove", Place{0, 0, 40, 10}}}};
}

// Remembers every command, and what the dialog looked like while initialise ran.
class CommandLog final : public ui::DialogHandler {
public:
    void initialise(ui::Dialog& dialog) override {
        ++initialised;
        // Taken during the call, since visibility has changed by the time the constructor of
        // Window returns.
        visibleWhileInitialised = dialog.visible();
    }
    void command(ui::Dialog& dialog, const Command& command) override {
        // Recorded before the hook runs, so a hook that looks at the log finds the command it is
        // being told about.
        commands.push_back(command);
        if (onCommand) onCommand(dialog, command);
    }
    void destroy(ui::Dialog&) override { ++destroyed; }

    // Adds one for each command that matches both the control and the kind. A stray command from
    // another control goes unseen here, which is why many checks also compare commands.size() or
    // expect an empty log.
    int count(int control, Notification what) const {
        int n = 0;
        for (const Command& c : commands) n += c.control == control && c.what == what;
        return n;
    }

    int initialised = 0;
    int destroyed = 0;
    // Starts as true so that a toolkit that never calls initialise fails the check for a hidden
    // window.
    bool visibleWhileInitialised = true;
    std::vector<Command> commands;
    // Left empty, commands are just logged. Checks set it to read the dialog at the moment of the
    // notification, which the log alone cannot show.
    std::function<void(ui::Dialog&, const Command&)> onCommand;
};

// A dialog made from a template, its handler, and two tables for its list views.
struct Window {
    // Without a parent this is a window that shows itself; with one it is a pane, which stays
    // hidden until placeChild puts it somewhere.
    explicit Window(ToolkitDriver& driver, const DialogTemplate& dialogTemplate = windowTemplate(),
                    ui::Dialog* parent = nullptr)
        : dialog(driver.toolkit().createDialog(dialogTemplate, log, parent)) {}

    // Declared before the dialog, which unbinds them as it goes.
    RowTable table;
    // A second table, for showing what happens when a list view that is already bound is given
    // another one.
    RowTable other;
    // Must also come before the dialog: createDialog calls initialise on it while the dialog
    // member is still being made, and members are built in the order they are declared.
    CommandLog log;
    std::unique_ptr<ui::Dialog> dialog;
};

// Answers row numbers in rising order, so the expected vectors in the checks must be written in
// that order too.
std::vector<int> selectedRows(const RowTable& table) {
    std::vector<int> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.isSelected(row)) rows.push_back(row);
    }
    return rows;
}

// Widths are shares of 100000 of the view's usable width. The first three add up to 100000 and so
// fill it.
void addColumns(RowTable& table) {
    table.addColumn("File", 50000);
    table.addColumn("Size", 20000);
    table.addColumn("Status", 30000);
    // A hidden column, as the Location columns are.
    table.addColumn("Location", 0);
}

// Appends below the rows already there. The second cell comes from the row number in a scrambled
// order, 0, 2, 4, 1, 3 for rows 0 to 4, so that a sort by that column really moves rows. The table
// needs at least two columns first.
void fill(RowTable& table, std::initializer_list<const char*> files) {
    for (const char* file : files) {
        int row = table.insertRow(table.rowCount(), file);
        table.setCell(row, 1, std::to_string(row * 7 % 5));
    }
}

// ---------------------------------------------------------------------------------------
// What notifies and what does not

void editFieldsNotifyOnceForEverySetText(ToolkitDriver& driver) {
    Window w(driver);
    // A start value that no field holds here, so a notification that never came is not mistaken
    // for an empty text.
    std::string seen = "(none)";
    w.log.onCommand = [&](ui::Dialog& d, const Command& c) {
        if (c.what == Notification::Changed) seen = d.text(c.control);
    };
    w.dialog->setText(kName, "abc");
    EXPECT_EQ(w.log.count(kName, Notification::Changed), 1);
    // The handler hears it before setText returns, with the new text in the field.
    EXPECT_EQ(seen, "abc");
    // The same text again still counts as filling the field.
    w.dialog->setText(kName, "abc");
    EXPECT_EQ(w.log.count(kName, Notification::Changed), 2);
    w.dialog->setText(kName, "");
    // Clearing a field counts as filling it with nothing and is reported like the rest.
    EXPECT_EQ(w.log.count(kName, Notification::Changed), 3);
    EXPECT_EQ(seen, "");

    w.dialog->setNumber(kDigits, 6346);
    EXPECT_EQ(w.log.count(kDigits, Notification::Changed), 1);
    // A number set by the program arrives as ordinary text, and the handler reads it as such.
    EXPECT_EQ(seen, "6346");
    EXPECT_EQ(w.dialog->number(kDigits), std::optional<uint32_t>(6346));
    // The largest value of 32 bits without a sign; a toolkit that went through a signed integer
    // would not give it back.
    w.dialog->setNumber(kDigits, 4294967295u);
    EXPECT_EQ(w.dialog->number(kDigits), std::optional<uint32_t>(4294967295u));
    w.dialog->setText(kDigits, "4x");
    // The program may put other characters than digits into the field. The number is then missing
    // altogether, not 4 from the leading digit.
    EXPECT_EQ(w.dialog->number(kDigits), std::nullopt);
    // Two calls of setNumber and one of setText: each notifies once, whether or not the text is a
    // number.
    EXPECT_EQ(w.log.count(kDigits, Notification::Changed), 3);
    // Three from kName and three from kDigits, so nothing else was reported in between.
    EXPECT_EQ(w.log.commands.size(), 6u);
}

void displayedTextsAndTheProgramsChangesNeverNotify(ToolkitDriver& driver) {
    Window w(driver);
    // Template texts show as written, '&' included; fields start empty.
    EXPECT_EQ(w.dialog->text(kLabel), "Name:");
    EXPECT_EQ(w.dialog->text(kGroup), "Frame & more");
    EXPECT_EQ(w.dialog->text(kSave), "Save & quit");
    EXPECT_EQ(w.dialog->text(kName), "");
    EXPECT_EQ(w.dialog->text(kStatus), "");

    // The status field is read-only: filling it is showing a report, not an edit.
    struct {
        // The rows cover labels, a group box, buttons, a check box and the status field. kStatus
        // comes three times: with a new text, with the same text again, and with none, as each of
        // these could set off a change report in a toolkit's native control.
        int id;
        const char* text;
    } const shown[] = {
        {kLabel, "Files scanned: 3"},
        {kGroup, "Save new files to:"},
        {kGo, "/home/me/Tom & Jerry"},
        {kSave, "Save & quit"},
        {kTick, "Tick & more"},
        {kStatus, "Links: 0\r\nPing: 0ms/0ms/0ms\r\n"},
        {kStatus, "Links: 0\r\nPing: 0ms/0ms/0ms\r\n"},
        {kStatus, ""},
    };
    for (const auto& c : shown) {
        w.dialog->setText(c.id, c.text);
        // The text must come back exactly, line ends of "\r\n" included.
        EXPECT_EQ(w.dialog->text(c.id), c.text) << "control " << c.id;
    }

    w.dialog->setChecked(kTick, true);
    EXPECT_TRUE(w.dialog->checked(kTick));
    // Checking a box that is already checked is tried too, besides the two real changes.
    w.dialog->setChecked(kTick, true);
    w.dialog->setChecked(kTick, false);
    EXPECT_FALSE(w.dialog->checked(kTick));
    w.dialog->setEnabled(kGo, false);
    w.dialog->setEnabled(kGo, true);
    w.dialog->setTitle("Skarvion test");
    EXPECT_EQ(w.dialog->title(), "Skarvion test");
    // Looked at once at the end, so it covers the texts, the check box, the enabling and the title
    // together.
    EXPECT_TRUE(w.log.commands.empty());
}

void usersClicksNotifyOnceAndDisabledControlsTakeNone(ToolkitDriver& driver) {
    Window w(driver);
    bool checkedWhenHeard = false;
    w.log.onCommand = [&](ui::Dialog& d, const Command& c) {
        // Reads the box from inside the handler, since afterwards it could no longer be told
        // whether the box turned before or after the report.
        if (c.control == kTick) checkedWhenHeard = d.checked(kTick);
    };
    driver.click(*w.dialog, kSave);
    EXPECT_EQ(w.log.count(kSave, Notification::Clicked), 1);

    // A check box has turned over by the time its handler hears of the click.
    driver.click(*w.dialog, kTick);
    EXPECT_TRUE(w.dialog->checked(kTick));
    EXPECT_TRUE(checkedWhenHeard);
    driver.click(*w.dialog, kTick);
    EXPECT_FALSE(w.dialog->checked(kTick));
    EXPECT_FALSE(checkedWhenHeard);
    EXPECT_EQ(w.log.count(kTick, Notification::Clicked), 2);

    // kOff starts disabled, so this click must vanish; the same click after enabling proves that
    // the button works and was only held back.
    driver.click(*w.dialog, kOff);
    EXPECT_EQ(w.log.count(kOff, Notification::Clicked), 0);
    w.dialog->setEnabled(kOff, true);
    driver.click(*w.dialog, kOff);
    EXPECT_EQ(w.log.count(kOff, Notification::Clicked), 1);
    w.dialog->setEnabled(kTick, false);
    driver.click(*w.dialog, kTick);
    // The box was off before it was disabled, and a click that got through would have turned it
    // on.
    EXPECT_FALSE(w.dialog->checked(kTick));
    // One from kSave, two from kTick and one from kOff. The clicks on disabled controls add none.
    EXPECT_EQ(w.log.commands.size(), 4u);
}

// The driver's type replaces what the field holds. Had it appended, typing "abcdefgh" after "abc"
// would leave "abcab" at the limit of 5, not "abcde".
void typingNotifiesWithTheTextTypedWithinTheFieldsLimits(ToolkitDriver& driver) {
    Window w(driver);
    std::string lastSeen;
    w.log.onCommand = [&](ui::Dialog& d, const Command& c) {
        if (c.what == Notification::Changed) lastSeen = d.text(c.control);
    };
    // A toolkit may report every keystroke; the last report shows the whole text.
    driver.type(*w.dialog, kName, "abc");
    EXPECT_EQ(w.dialog->text(kName), "abc");
    // At least one, not exactly three, because reports per keystroke are left to the toolkit.
    EXPECT_GE(w.log.count(kName, Notification::Changed), 1);
    EXPECT_EQ(lastSeen, "abc");

    driver.type(*w.dialog, kName, "abcdefgh");
    EXPECT_EQ(w.dialog->text(kName), "abcde");
    EXPECT_EQ(lastSeen, "abcde");
    // The number of reports so far differs between toolkits, so the next step is measured against
    // this count.
    int before = w.log.count(kName, Notification::Changed);
    driver.type(*w.dialog, kName, "");
    EXPECT_EQ(w.dialog->text(kName), "");
    // Emptying a field by hand must be heard as well, or a handler would keep acting on the old
    // text.
    EXPECT_GT(w.log.count(kName, Notification::Changed), before);
    EXPECT_EQ(lastSeen, "");

    driver.type(*w.dialog, kDigits, "6346");
    EXPECT_EQ(w.dialog->text(kDigits), "6346");
    EXPECT_EQ(w.dialog->number(kDigits), std::optional<uint32_t>(6346));
    EXPECT_EQ(lastSeen, "6346");

    // Disabling stops the user but not the program: setText on this same field does work and does
    // notify.
    driver.type(*w.dialog, kLocked, "typed");
    EXPECT_EQ(w.dialog->text(kLocked), "");
    EXPECT_EQ(w.log.count(kLocked, Notification::Changed), 0);
    // Typing must not look like a click or an Enter key to the handler.
    for (const Command& c : w.log.commands) {
        EXPECT_EQ(c.what, Notification::Changed) << "control " << c.control;
    }
}

// One key gives two commands in a fixed order: first the field's own EnterPressed, then the click
// on kGo, the template's default button. A handler can thus act on the field before the button's
// work begins.
void enterInAFieldReportsItThenPressesTheDefaultButton(ToolkitDriver& driver) {
    Window w(driver);
    driver.pressEnter(*w.dialog, kName);
    // Stops the check here on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(w.log.commands.size(), 2u);
    EXPECT_EQ(w.log.commands[0].control, kName);
    EXPECT_EQ(w.log.commands[0].what, Notification::EnterPressed);
    EXPECT_EQ(w.log.commands[1].control, kGo);
    EXPECT_EQ(w.log.commands[1].what, Notification::Clicked);

    // A disabled default button is not pressed.
    w.dialog->setEnabled(kGo, false);
    // Emptied so that index 0 means the next key press and not the first one.
    w.log.commands.clear();
    driver.pressEnter(*w.dialog, kName);
    ASSERT_EQ(w.log.commands.size(), 1u);
    EXPECT_EQ(w.log.commands[0].what, Notification::EnterPressed);
}

// The user's wish to close is only passed on, under control 0. The window stays visible and is not
// destroyed, so the decision lies with the handler.
void closingAWindowAsksItsHandlerAndKeepsIt(ToolkitDriver& driver) {
    Window w(driver);
    driver.closeWindow(*w.dialog);
    ASSERT_EQ(w.log.commands.size(), 1u);
    EXPECT_EQ(w.log.commands[0].control, 0);
    EXPECT_EQ(w.log.commands[0].what, Notification::CloseRequested);
    EXPECT_TRUE(w.dialog->visible());
    EXPECT_EQ(w.log.destroyed, 0);
}

// ---------------------------------------------------------------------------------------
// State the program sets

void enabledStateStartsFromTheTemplate(ToolkitDriver& driver) {
    Window w(driver);
    EXPECT_TRUE(w.dialog->enabled(kGo));
    // A control whose spec leaves the flag out starts enabled, list views included.
    EXPECT_TRUE(w.dialog->enabled(kRows));
    EXPECT_FALSE(w.dialog->enabled(kOff));
    EXPECT_FALSE(w.dialog->enabled(kLocked));
    w.dialog->setEnabled(kOff, true);
    EXPECT_TRUE(w.dialog->enabled(kOff));
    w.dialog->setEnabled(kGo, false);
    EXPECT_FALSE(w.dialog->enabled(kGo));
    // A disabled field still takes the program's text, and says so.
    w.dialog->setText(kLocked, "filled");
    EXPECT_EQ(w.dialog->text(kLocked), "filled");
    EXPECT_EQ(w.log.count(kLocked, Notification::Changed), 1);
}

// Calls with an unknown number do nothing and readers give neutral answers, so handlers can share
// code between dialogs that lack some controls. The setters run first, which shows that none of
// their values is kept for a later read.
void aControlTheTemplateLacksReadsEmptyAndTakesNothing(ToolkitDriver& driver) {
    Window w(driver);
    w.dialog->setText(kAbsent, "lost");
    w.dialog->setChecked(kAbsent, true);
    w.dialog->setEnabled(kAbsent, true);
    w.dialog->addListEntry(kAbsent, "lost");
    w.dialog->selectListEntry(kAbsent, 0);
    w.dialog->bindList(kAbsent, w.table);
    EXPECT_EQ(w.dialog->text(kAbsent), "");
    EXPECT_EQ(w.dialog->number(kAbsent), std::nullopt);
    EXPECT_FALSE(w.dialog->checked(kAbsent));
    EXPECT_FALSE(w.dialog->enabled(kAbsent));
    EXPECT_EQ(w.dialog->selectedListEntry(kAbsent), -1);
    // The table stays unbound and can still be given to a real list view.
    EXPECT_EQ(w.table.view(), nullptr);
    EXPECT_TRUE(w.log.commands.empty());
}

void windowsShowOnceFilledAndPanesOncePlaced(ToolkitDriver& driver) {
    Window w(driver);
    EXPECT_EQ(w.log.initialised, 1);
    // The handler fills the controls before anything is on screen.
    EXPECT_FALSE(w.log.visibleWhileInitialised);
    EXPECT_TRUE(w.dialog->visible());

    Window pane(driver, paneTemplate(), w.dialog.get());
    EXPECT_EQ(pane.log.initialised, 1);
    // A pane has been initialised at this point, yet has no place in its parent, so it must not
    // show.
    EXPECT_FALSE(pane.dialog->visible());
    w.dialog->placeChild(*pane.dialog, kSlot);
    EXPECT_TRUE(pane.dialog->visible());
    // Hiding a pane leaves it placed and alive; it differs from destroy, which comes next.
    pane.dialog->setVisible(false);
    EXPECT_FALSE(pane.dialog->visible());

    pane.dialog->destroy();
    // The second call must be without effect: the handler hears destroy once, so cleanup in it
    // cannot run twice.
    pane.dialog->destroy();
    EXPECT_TRUE(pane.dialog->destroyed());
    EXPECT_EQ(pane.log.destroyed, 1);
    // Creating, placing, hiding and destroying the pane are the program's doing, and neither
    // handler gets a command for them.
    EXPECT_TRUE(w.log.commands.empty());
    EXPECT_TRUE(pane.log.commands.empty());
}

// ---------------------------------------------------------------------------------------
// List boxes

void listBoxReportsOnlyTheUsersChoice(ToolkitDriver& driver) {
    Window w(driver);
    for (const char* entry : {"SkarvionNet", "Uploads", "Downloads"}) {
        w.dialog->addListEntry(kPanes, entry);
    }
    EXPECT_EQ(driver.listEntries(*w.dialog, kPanes),
              (std::vector<std::string>{"SkarvionNet", "Uploads", "Downloads"}));
    // Adding entries does not select the first one.
    EXPECT_EQ(w.dialog->selectedListEntry(kPanes), -1);

    // The program's choice is silent; a position past either end selects nothing.
    w.dialog->selectListEntry(kPanes, 1);
    EXPECT_EQ(w.dialog->selectedListEntry(kPanes), 1);
    // With three entries the last position is 2, so 3 is the first one out of range. It clears the
    // choice and does not keep the old entry 1.
    w.dialog->selectListEntry(kPanes, 3);
    EXPECT_EQ(w.dialog->selectedListEntry(kPanes), -1);
    // Chooses an entry first, so that the -1 on the next line has something to clear.
    w.dialog->selectListEntry(kPanes, 0);
    w.dialog->selectListEntry(kPanes, -1);
    EXPECT_EQ(w.dialog->selectedListEntry(kPanes), -1);
    EXPECT_TRUE(w.log.commands.empty());

    // Neither an entry nor the -1 that means no choice, so a handler that was not called is
    // noticed.
    int seen = -2;
    w.log.onCommand = [&](ui::Dialog& d, const Command&) { seen = d.selectedListEntry(kPanes); };
    driver.chooseListEntry(*w.dialog, kPanes, 2);
    EXPECT_EQ(w.dialog->selectedListEntry(kPanes), 2);
    EXPECT_EQ(seen, 2);
    driver.chooseListEntry(*w.dialog, kPanes, 0);
    EXPECT_EQ(seen, 0);
    // Choosing the entry already chosen is no change.
    driver.chooseListEntry(*w.dialog, kPanes, 0);
    // The choices of 2 and then 0 make two reports; the repeated 0 adds none.
    EXPECT_EQ(w.log.count(kPanes, Notification::SelectionChanged), 2);
    EXPECT_EQ(w.log.commands.size(), 2u);
}

// ---------------------------------------------------------------------------------------
// List views

void aListViewShowsItsTableThroughEveryChange(ToolkitDriver& driver) {
    Window w(driver);
    // Bound further down, after its first columns and rows exist. The steps then run on this same
    // table in order, each starting from what the step before left.
    RowTable& t = w.table;
    // Bound with columns and rows already there, the view shows them at once.
    t.addColumn("File", 50000);
    t.addColumn("Size", 20000);
    fill(t, {"b.mp3", "a.mp3"});
    w.dialog->bindList(kRows, t);
    EXPECT_EQ(driver.shownList(*w.dialog, kRows), contentsOf(t)) << "after binding";

    using Step = std::pair<const char*, std::function<void()>>;
    // Each step carries a name for the failure message. The order matters: the indexes used later
    // rely on the rows added earlier, which number eight before the removals start.
    const Step steps[] = {
        {"adding columns",
         [&] {
             t.addColumn("Status", 30000);
             // The hidden column has no width, but its cells are compared as well, since
             // contentsOf walks through all columns.
             t.addColumn("Location", 0);
         }},
        {"appending",
         [&] {
             fill(t, {"c.mp3", "d.mp3", "e.mp3"});
         }},
        {"inserting at the top", [&] { t.insertRow(0, "top.mp3"); }},
        {"inserting in the middle", [&] { t.insertRow(3, "middle.mp3"); }},
        {"inserting past the end", [&] { t.insertRow(100, "end.mp3"); }},
        {"changing cells",
         [&] {
             t.setCell(2, 2, "Connecting");
             t.setCell(0, 3, "/music");
             // Reaches the last row, where an index that is off by one would show.
             t.setCell(t.rowCount() - 1, 0, "renamed.mp3");
         }},
        {"removing the first row", [&] { t.deleteRow(0); }},
        {"removing the last row", [&] { t.deleteRow(t.rowCount() - 1); }},
        {"removing a middle row", [&] { t.deleteRow(2); }},
        {"sorting",
         [&] {
             // The three fields only say how to sort; the rows move when sortRows is called. Here
             // the second column is compared as numbers, in descending order.
             t.sortColumn = 1;
             t.numericSort = true;
             t.sortDirection = -1;
             t.sortRows();
         }},
        {"inserting sorted", [&] { t.insertSorted("sorted.mp3", 0, "3"); }},
        {"removing every row", [&] { t.deleteAllRows(); }},
        {"filling again", [&] { fill(t, {"x.mp3"}); }},
    };
    for (const Step& step : steps) {
        step.second();
        // Compared after each step, so the message names the change that the view missed and not
        // just a wrong result at the end.
        EXPECT_EQ(driver.shownList(*w.dialog, kRows), contentsOf(t)) << "after " << step.first;
    }
    // Changes to a table come from the program, so the handler hears of none of them.
    EXPECT_TRUE(w.log.commands.empty());
}

// Selection belongs to the row and not to its position. The user's choice goes from the view into
// the table, and later changes to the table must carry it along on both sides.
void theUsersRowSelectionReachesTheTableAndFollowsItsRows(ToolkitDriver& driver) {
    Window w(driver);
    addColumns(w.table);
    w.dialog->bindList(kRows, w.table);
    fill(w.table, {"a", "b", "c", "d"});
    driver.selectRows(*w.dialog, kRows, {1, 3});
    EXPECT_EQ(selectedRows(w.table), (std::vector<int>{1, 3}));
    // The shown list includes the selected rows, so this compares the selection in the view with
    // the one in the table.
    EXPECT_EQ(driver.shownList(*w.dialog, kRows), contentsOf(w.table));

    // Rows that move keep their selection, in the table and in the view alike.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"inserting above", [&] { w.table.insertRow(0, "top"); }},
        {"removing a selected row", [&] { w.table.deleteRow(2); }},
        {"changing a selected row", [&] { w.table.setCell(3, 2, "Done"); }},
        {"sorting",
         [&] {
             w.table.sortDirection = -1;
             w.table.sortRows();
         }},
    };
    for (const auto& step : steps) {
        step.second();
        EXPECT_EQ(driver.shownList(*w.dialog, kRows), contentsOf(w.table))
            << "after " << step.first;
    }
    // Rows b and d were selected, at 1 and 3. A row on top moves them to 2 and 4, deleting row 2
    // takes b away and leaves d at 3, and the descending sort gives top, d, c, a. So d is selected
    // at 1.
    EXPECT_EQ(selectedRows(w.table), (std::vector<int>{1}));
    EXPECT_EQ(w.table.cell(1, 0), "d");

    // The driver sets the whole selection: row 1 was selected before and is not afterwards.
    driver.selectRows(*w.dialog, kRows, {0, 2, 3});
    EXPECT_EQ(selectedRows(w.table), (std::vector<int>{0, 2, 3}));
    driver.selectRows(*w.dialog, kRows, {});
    EXPECT_EQ(selectedRows(w.table), std::vector<int>{});
    EXPECT_EQ(driver.shownList(*w.dialog, kRows), contentsOf(w.table));
    // Selecting rows is nothing the handler hears of.
    EXPECT_TRUE(w.log.commands.empty());
}

// A double click and a click on a column title are passed to the handler with the list's number.
// The second also says which column was hit.
void doubleClicksAndColumnClicksNotifyAndLeaveTheRowsAlone(ToolkitDriver& driver) {
    Window w(driver);
    addColumns(w.table);
    w.dialog->bindList(kRows, w.table);
    fill(w.table, {"b", "c", "a"});
    // A copy, taken before the clicks, to hold against the rows the view shows afterwards.
    const ShownList before = contentsOf(w.table);

    driver.doubleClickRow(*w.dialog, kRows, 1);
    ASSERT_EQ(w.log.commands.size(), 1u);
    EXPECT_EQ(w.log.commands[0].control, kRows);
    EXPECT_EQ(w.log.commands[0].what, Notification::DoubleClicked);

    driver.clickColumn(*w.dialog, kRows, 1);
    ASSERT_EQ(w.log.commands.size(), 2u);
    EXPECT_EQ(w.log.commands[1].control, kRows);
    EXPECT_EQ(w.log.commands[1].what, Notification::ColumnClicked);
    // The command carries the column's index, counted from 0 as in the table, so a handler can use
    // it as the table's sortColumn.
    EXPECT_EQ(w.log.commands[1].column, 1);
    driver.clickColumn(*w.dialog, kRows, 0);
    ASSERT_EQ(w.log.commands.size(), 3u);
    EXPECT_EQ(w.log.commands[2].column, 0);

    // Ordering is the handler's business: the view sorts nothing itself.
    ShownList after = driver.shownList(*w.dialog, kRows);
    after.selected.clear();
    // Just the rows are compared, as a double click may well select the row it hits.
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(w.table.cell(0, 0), "b");
}

// A share is turned into whole pixels for the view and back again on reading, so small losses are
// expected. The check follows this through binding, a later column, a dragged width, a change of
// table and a hidden pane.
void columnWidthsRoundTripThroughTheirShares(ToolkitDriver& driver) {
    Window w(driver);
    addColumns(w.table);
    w.dialog->bindList(kRows, w.table);
    ASSERT_NE(w.table.view(), nullptr);
    const int usable = w.table.view()->usableWidth();
    // Also keeps the division below away from zero and the tolerance small enough to mean
    // something.
    ASSERT_GT(usable, 100);
    // One pixel is the rounding a share may lose.
    const int pixel = 100000 / usable + 1;
    EXPECT_NEAR(w.table.columnWidthShare(0), 50000, pixel);
    EXPECT_NEAR(w.table.columnWidthShare(1), 20000, pixel);
    EXPECT_NEAR(w.table.columnWidthShare(2), 30000, pixel);
    EXPECT_EQ(w.table.view()->columnPixelWidth(3), 0);
    EXPECT_EQ(w.table.columnWidthShare(3), 0);
    // A column added after binding is measured like those that were there before.
    w.table.addColumn("Later", 10000);
    EXPECT_NEAR(w.table.columnWidthShare(4), 10000, pixel);

    // A width the user dragged is what the table reads back.
    driver.dragColumn(*w.dialog, kRows, 1, usable / 4);
    EXPECT_EQ(w.table.view()->columnPixelWidth(1), usable / 4);
    EXPECT_NEAR(w.table.columnWidthShare(1), 25000, pixel);

    // Another table bound to the view takes it over: the first is unbound and its changes
    // no longer reach the view.
    w.other.addColumn("Host", 40000);
    fill(w.other, {"10.0.0.1:6346"});
    w.dialog->bindList(kRows, w.other);
    EXPECT_EQ(w.table.view(), nullptr);
    EXPECT_NE(w.other.view(), nullptr);
    // The new table brings its own columns, so its share is measured afresh and not taken over
    // from the old first column of 50000.
    EXPECT_NEAR(w.other.columnWidthShare(0), 40000, pixel);
    // Must work without a view: a table goes on holding rows after it has lost its list.
    w.table.insertRow(0, "unseen");
    EXPECT_EQ(driver.shownList(*w.dialog, kRows), contentsOf(w.other));

    // A list on a pane not yet shown is measured all the same: its columns are sized at
    // start-up, before the user ever opens the pane.
    Window pane(driver, paneTemplate(), w.dialog.get());
    addColumns(pane.table);
    pane.dialog->bindList(kPaneRows, pane.table);
    ASSERT_FALSE(pane.dialog->visible());
    ASSERT_NE(pane.table.view(), nullptr);
    // The pane's list is narrower than the window's or may be, so the tolerance is worked out
    // again from its own width.
    const int paneUsable = pane.table.view()->usableWidth();
    ASSERT_GT(paneUsable, 100);
    EXPECT_NEAR(pane.table.columnWidthShare(0), 50000, 100000 / paneUsable + 1);
    EXPECT_TRUE(w.log.commands.empty());
}

// ---------------------------------------------------------------------------------------
// Menus, keys, the window's place and the splitter

enum MenuCommand { kOpenEntry = 301, kCopyEntry = 302, kFindKeys = 303, kDeleteKeys = 304 };

// The handler is asked before the menu opens, with the selection already set, so it can enable
// entries to suit the chosen rows. Three places are tried: a selected row, an unselected row and
// the area below the rows.
void aListMenuActsOnTheRowsARightClickChooses(ToolkitDriver& driver) {
    Window w(driver);
    addColumns(w.table);
    w.dialog->bindList(kRows, w.table);
    fill(w.table, {"a", "b", "c", "d"});
    // The entry with number -1 and no text stands for a separator, as the expected menu further
    // down shows.
    w.dialog->setListMenu(kRows, {{kOpenEntry, "Open"}, {-1, ""}, {kCopyEntry, "Copy & paste"}});
    std::vector<int> selectedWhenAsked;
    bool openEnabled = true;
    w.log.onCommand = [&](ui::Dialog& d, const Command& c) {
        // The hook also hears of chosen entries, which must not overwrite the selection recorded
        // when the menu was requested.
        if (c.what != Notification::MenuRequested) return;
        selectedWhenAsked = selectedRows(w.table);
        // Set afresh at each request, since the flag changes between the three openings.
        d.setMenuEntryEnabled(kRows, kOpenEntry, openEnabled);
    };

    // On a selected row the selection stays as it is, several rows and all.
    driver.selectRows(*w.dialog, kRows, {1, 3});
    driver.openListMenu(*w.dialog, kRows, 3);
    EXPECT_EQ(w.log.count(kRows, Notification::MenuRequested), 1);
    EXPECT_EQ(selectedWhenAsked, (std::vector<int>{1, 3}));
    const std::vector<ShownEntry> menu = {{"Open", true}, {"", true, true}, {"Copy & paste", true}};
    EXPECT_EQ(driver.shownMenu(*w.dialog), menu);
    driver.chooseMenuEntry(*w.dialog, "Copy & paste");
    // For a chosen entry the command's control is the entry's number, not that of the list.
    EXPECT_EQ(w.log.count(kCopyEntry, Notification::MenuChosen), 1);
    // Choosing an entry closes the menu.
    EXPECT_TRUE(driver.shownMenu(*w.dialog).empty());

    // On a row that is not selected, that row alone; an entry the handler disabled takes no
    // click.
    openEnabled = false;
    driver.openListMenu(*w.dialog, kRows, 0);
    EXPECT_EQ(selectedWhenAsked, std::vector<int>{0});
    EXPECT_EQ(selectedRows(w.table), std::vector<int>{0});
    // Guards the call of front() on the next line, which needs at least one entry.
    ASSERT_FALSE(driver.shownMenu(*w.dialog).empty());
    EXPECT_FALSE(driver.shownMenu(*w.dialog).front().enabled);
    driver.chooseMenuEntry(*w.dialog, "Open");
    EXPECT_EQ(w.log.count(kOpenEntry, Notification::MenuChosen), 0);

    // Below the rows, none.
    openEnabled = true;
    // The driver takes -1 as the empty area under the last row. The selection left by the opening
    // before, row 0, is dropped.
    driver.openListMenu(*w.dialog, kRows, -1);
    EXPECT_EQ(selectedWhenAsked, std::vector<int>{});
    driver.chooseMenuEntry(*w.dialog, "Open");
    EXPECT_EQ(w.log.count(kOpenEntry, Notification::MenuChosen), 1);
    // Three requests and two chosen entries; the click on the disabled entry adds nothing.
    EXPECT_EQ(w.log.commands.size(), 5u);

    // A list without a menu opens none.
    Window pane(driver, paneTemplate(), w.dialog.get());
    w.dialog->placeChild(*pane.dialog, kSlot);
    addColumns(pane.table);
    pane.dialog->bindList(kPaneRows, pane.table);
    fill(pane.table, {"x"});
    driver.openListMenu(*pane.dialog, kPaneRows, 0);
    EXPECT_TRUE(driver.shownMenu(*pane.dialog).empty());
    EXPECT_TRUE(pane.log.commands.empty());
}

// A shortcut without a control works throughout the window, and one with a control needs the focus
// there. Either way the command goes to the handler of the dialog that registered it.
void shortcutsActWhereTheyBelong(ToolkitDriver& driver) {
    Window w(driver);
    addColumns(w.table);
    w.dialog->bindList(kRows, w.table);
    fill(w.table, {"a", "b"});
    // The pane's keys act anywhere in the window, also while the pane is hidden; the list's
    // only while the list has the focus.
    Window pane(driver, paneTemplate(), w.dialog.get());
    pane.dialog->addShortcut("Ctrl+F", kFindKeys);
    // The third argument ties the key to the list, so Delete pressed in a text field does not
    // reach the handler.
    w.dialog->addShortcut("Delete", kDeleteKeys, kRows);

    // Puts the focus somewhere other than the list, so the next two keys show the difference
    // between the kinds of shortcut.
    driver.clickInto(*w.dialog, kName);
    EXPECT_EQ(driver.focusedControl(*w.dialog), kName);
    driver.pressKeys(*w.dialog, "Delete");
    EXPECT_EQ(w.log.count(kDeleteKeys, Notification::ShortcutPressed), 0);
    driver.pressKeys(*w.dialog, "Ctrl+F");
    // Counted in the pane's log, although the key was pressed in the window.
    EXPECT_EQ(pane.log.count(kFindKeys, Notification::ShortcutPressed), 1);
    EXPECT_FALSE(pane.dialog->visible());

    driver.clickInto(*w.dialog, kRows);
    driver.pressKeys(*w.dialog, "Delete");
    EXPECT_EQ(w.log.count(kDeleteKeys, Notification::ShortcutPressed), 1);
    driver.pressKeys(*w.dialog, "Ctrl+F");
    EXPECT_EQ(pane.log.count(kFindKeys, Notification::ShortcutPressed), 2);

    // The program moves the focus too.
    w.dialog->focusControl(kDigits);
    EXPECT_EQ(driver.focusedControl(*w.dialog), kDigits);
    // The focus lies in the window, so the pane has none of its own to report.
    EXPECT_EQ(driver.focusedControl(*pane.dialog), -1);
    // The Delete with the list focused is the one command here. The first Delete, both Ctrl+F keys
    // and the moves of focus leave nothing in this log.
    EXPECT_EQ(w.log.commands.size(), 1u);
    EXPECT_EQ(pane.log.commands.size(), 2u);
}

void aWindowTakesThePlaceItIsGivenButNeverLessThanItsSize(ToolkitDriver& driver) {
    Window w(driver);
    Window pane(driver, paneTemplate(), w.dialog.get());
    // A pane has no place on the screen of its own and answers the default value.
    EXPECT_EQ(pane.dialog->placement(), ui::WindowPlacement{});
    // The size the window opens with is also the smallest it accepts, as the second setPlacement
    // below shows.
    const ui::WindowPlacement first = w.dialog->placement();
    ASSERT_GT(first.width, 100);
    ASSERT_GT(first.height, 100);

    const ui::WindowPlacement wider{40, 30, first.width + 90, first.height + 40};
    w.dialog->setPlacement(wider);
    EXPECT_EQ(w.dialog->placement(), wider);
    w.dialog->setPlacement({50, 20, first.width / 2, 10});
    // Position and size are judged apart: 50, 20 is taken as given, while the half width and the
    // height of 10 are raised to the first size.
    EXPECT_EQ(w.dialog->placement(), (ui::WindowPlacement{50, 20, first.width, first.height}));
    EXPECT_TRUE(w.log.commands.empty());
}

// A list on the left and an area on the right, with the splitter between them.
DialogTemplate splitTemplate() {
    // The three lie side by side: the list ends at 4 + 50 = 54, where the splitter begins, and
    // that ends at 54 + 3 = 57, where the field begins.
    return DialogTemplate{
        906,
        200,
        100,
        {
            ControlSpec{ControlKind::ListBox, kPanes, "", Place{4, 4, 50, 92, 0, 0, 0, 1, 0, 1}},
            ControlSpec{ControlKind::Splitter, -1, "", Place{54, 4, 3, 92, 0, 0, 0, 1, 1, 0}},
            ControlSpec{ControlKind::Edit, kName, "", Place{57, 4, 139, 14, 0, 0, 1, 0, 1, 0}},
        }};
}

// Follows the list's width from both sides, set by the program and dragged by the user. All
// figures are relative to the widths measured at the start, since pixels per template unit differ
// between toolkits.
void theSplitterWidensTheLeftAndTheWindowWithIt(ToolkitDriver& driver) {
    Window w(driver, splitTemplate());
    const int list = w.dialog->controlWidth(kPanes);
    const int area = w.dialog->controlWidth(kName);
    const int window = w.dialog->placement().width;
    ASSERT_GT(list, 0);

    w.dialog->setControlWidth(kPanes, list + 30);
    EXPECT_EQ(w.dialog->controlWidth(kPanes), list + 30);
    // At its smallest, the window widens rather than narrow what lies right of the splitter.
    EXPECT_EQ(w.dialog->controlWidth(kName), area);
    EXPECT_EQ(w.dialog->placement().width, window + 30);

    driver.dragSplitter(*w.dialog, -10);
    // 30 wider from before, less the 10 dragged back.
    EXPECT_EQ(w.dialog->controlWidth(kPanes), list + 20);
    // Never narrower than the template has it.
    driver.dragSplitter(*w.dialog, -100);
    // The drag asks for list + 20 - 100, which is 80 below the starting width, and stops at that
    // width.
    EXPECT_EQ(w.dialog->controlWidth(kPanes), list);
    w.dialog->setControlWidth(kPanes, list / 2);
    // The program is held to the same lower limit as the user.
    EXPECT_EQ(w.dialog->controlWidth(kPanes), list);
    // A control that does not follow the splitter is not its handle.
    w.dialog->setControlWidth(kName, area + 50);
    // The list keeps its width because the request named the field, which lies on the other side.
    EXPECT_EQ(w.dialog->controlWidth(kPanes), list);
    EXPECT_TRUE(w.log.commands.empty());
}

}  // namespace

// Outside the unnamed namespace, as are the other overloads, so that GoogleTest finds it by the
// argument's type. A separator prints no text or state.
void PrintTo(const ShownEntry& entry, std::ostream* out) {
    if (entry.separator) {
        *out << "(separator)";
        return;
    }
    *out << '"' << entry.text << '"' << (entry.enabled ? "" : " (disabled)");
}

// Gives one line such as: titles [ "File" "Size" ] rows [ (a|0) ] selected [ 0 ].
void PrintTo(const ShownList& list, std::ostream* out) {
    *out << "titles [";
    for (const std::string& title : list.titles) *out << " \"" << title << '"';
    *out << " ] rows [";
    for (const auto& row : list.rows) {
        *out << " (";
        for (size_t c = 0; c < row.size(); ++c) *out << (c ? "|" : "") << row[c];
        *out << ')';
    }
    *out << " ] selected [";
    for (int row : list.selected) *out << ' ' << row;
    *out << " ]";
}

// Describes a table in the form in which a driver describes a view, so the two can be compared
// with ==. Hidden columns are included and selected rows are in rising order, which a driver's
// shownList has to match.
ShownList contentsOf(const RowTable& table) {
    ShownList list;
    for (int c = 0; c < table.columnCount(); ++c) list.titles.push_back(table.columnTitle(c));
    for (int r = 0; r < table.rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < table.columnCount(); ++c) cells.push_back(table.cell(r, c));
        list.rows.push_back(std::move(cells));
        if (table.isSelected(r)) list.selected.push_back(r);
    }
    return list;
}

// The checks are hidden in the unnamed namespace, so a new one runs only once it is listed here.
// The static list is built on the first call and lives to the end of the program, which keeps the
// returned reference valid.
const std::vector<ToolkitContractCase>& toolkitContractCases() {
    static const std::vector<ToolkitContractCase> cases = {
        {"EditFieldsNotifyOnceForEverySetText", editFieldsNotifyOnceForEverySetText},
        {"DisplayedTextsAndTheProgramsChangesNeverNotify",
         displayedTextsAndTheProgramsChangesNeverNotify},
        {"UsersClicksNotifyOnceAndDisabledControlsTakeNone",
         usersClicksNotifyOnceAndDisabledControlsTakeNone},
        {"TypingNotifiesWithTheTextTypedWithinTheFieldsLimits",
         typingNotifiesWithTheTextTypedWithinTheFieldsLimits},
        {"EnterInAFieldReportsItThenPressesTheDefaultButton",
         enterInAFieldReportsItThenPressesTheDefaultButton},
        {"ClosingAWindowAsksItsHandlerAndKeepsIt", closingAWindowAsksItsHandlerAndKeepsIt},
        {"EnabledStateStartsFromTheTemplate", enabledStateStartsFromTheTemplate},
        {"AControlTheTemplateLacksReadsEmptyAndTakesNothing",
         aControlTheTemplateLacksReadsEmptyAndTakesNothing},
        {"WindowsShowOnceFilledAndPanesOncePlaced", windowsShowOnceFilledAndPanesOncePlaced},
        {"ListBoxReportsOnlyTheUsersChoice", listBoxReportsOnlyTheUsersChoice},
        {"AListViewShowsItsTableThroughEveryChange", aListViewShowsItsTableThroughEveryChange},
        {"TheUsersRowSelectionReachesTheTableAndFollowsItsRows",
         theUsersRowSelectionReachesTheTableAndFollowsItsRows},
        {"DoubleClicksAndColumnClicksNotifyAndLeaveTheRowsAlone",
         doubleClicksAndColumnClicksNotifyAndLeaveTheRowsAlone},
        {"ColumnWidthsRoundTripThroughTheirShares", columnWidthsRoundTripThroughTheirShares},
        {"AListMenuActsOnTheRowsARightClickChooses", aListMenuActsOnTheRowsARightClickChooses},
        {"ShortcutsActWhereTheyBelong", shortcutsActWhereTheyBelong},
        {"AWindowTakesThePlaceItIsGivenButNeverLessThanItsSize",
         aWindowTakesThePlaceItIsGivenButNeverLessThanItsSize},
        {"TheSplitterWidensTheLeftAndTheWindowWithIt", theSplitterWidensTheLeftAndTheWindowWithIt},
    };
    return cases;
}

void PrintTo(const ToolkitContractCase& contractCase, std::ostream* out) {
    *out << contractCase.name;
}

// The name becomes part of the test's name, so GoogleTest wants it unique and made of letters,
// digits and underscores.
std::string toolkitContractCaseName(const ::testing::TestParamInfo<ToolkitContractCase>& info) {
    return info.param.name;
}

}  // namespace skarvion::test
