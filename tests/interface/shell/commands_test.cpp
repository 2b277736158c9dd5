// The command table: sound as declared and its faults found, menus built from a table with their
// separators, submenus and states, the editor's menus entry by entry, and the commands that run
// document operations.
#include "interface/shell/mainwindow_fixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interface/shell/commands.h"

using mwtest::Window;

namespace {

// A menu as text: one item per entry ("text [shortcut]", " (c)" when checkable), "-" for a
// separator, "text >" for a submenu.
std::string listing(const QMenu* menu)
{
    std::string out;
    for (const QAction* a : menu->actions()) {
        // The bar goes only between entries, so an empty menu lists as "" and an entry, a
        // separator and another entry list as "A|-|B".
        if (!out.empty())
            out += "|";
        if (a->isSeparator()) {
            out += "-";
            continue;
        }
        out += a->text().toStdString();
        // A submenu entry shows only its text and " >": the continue skips its shortcut and its
        // checkability.
        if (a->menu()) {
            out += " >";
            continue;
        }
        // PortableText writes the sequence in its fixed English form, such as "Ctrl+Shift+S",
        // which is what the expected strings are written in.
        if (!a->shortcut().isEmpty())
            out += " [" + a->shortcut().toString(QKeySequence::PortableText).toStdString() + "]";
        if (a->isCheckable())
            out += " (c)";
    }
    return out;
}

// The menu an entry sits in.
QMenu* menuOf(const QAction* a)
{
    // An action knows every widget it was added to; the first QMenu among them is taken, so a menu
    // bar holding it is passed over, and nullptr comes back when no menu holds it.
    for (QWidget* w : a->associatedWidgets())
        if (auto* m = qobject_cast<QMenu*>(w))
            return m;
    return nullptr;
}

// Lists master and every layer below it in the order selfAndDescendants gives, so two lists are
// equal only when the same names sit in the same order.
std::vector<std::string> names(Document* doc)
{
    std::vector<std::string> out;
    const TWArray<DocumentLayer*> all = DocumentLayer::selfAndDescendants(&doc->master);
    for (int i = 0; i < all.count(); ++i)
        out.push_back((*all.at(i))->name.c_str() ? (*all.at(i))->name.c_str() : "");
    return out;
}

// Opens the menu as the user does (its states are taken then) and closes it again.
void showAndHide(QMenu* menu)
{
    // Showing the menu emits aboutToShow, which is when the entries take their states; hiding it
    // at once leaves no menu open for the next step.
    menu->popup(QPoint(0, 0));
    menu->hide();
}

}  // namespace

// Each row's name must lead back to its own id, and command(id) must return that very row, which
// the address comparison below checks.
TEST(CommandTable, IsSoundAndEveryNameFindsItsRow)
{
    EXPECT_EQ(commandTableFault(commandTable(), commandMenuTable()), "");
    ASSERT_EQ(commandTable().size(), size_t(CommandId::Count));
    for (const Command& row : commandTable()) {
        SCOPED_TRACE(row.name);
        // Starts at Count, so a lookup that reports success without writing the id fails the next
        // check.
        CommandId id = CommandId::Count;
        ASSERT_TRUE(commandIdByName(row.name, &id));
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(&command(row.id), &row);
    }
    // Starts at Undo so the last check proves that a failed lookup leaves the out-parameter as it
    // was.
    CommandId id = CommandId::Undo;
    EXPECT_FALSE(commandIdByName("no such entry", &id));
    EXPECT_FALSE(commandIdByName("", &id));
    EXPECT_EQ(id, CommandId::Undo);

    // No two default shortcuts alike, checked pair by pair.
    const std::vector<Command>& t = commandTable();
    for (size_t i = 0; i < t.size(); ++i) {
        for (size_t j = i + 1; j < t.size(); ++j) {
            // Rows without a default shortcut are skipped as the first of a pair, since every such
            // row has the same empty sequence.
            if (!defaultShortcut(t[i]).isEmpty()) {
                EXPECT_NE(defaultShortcut(t[i]), defaultShortcut(t[j])) << t[i].name << " and " << t[j].name;
            }
        }
    }
}

// Each case copies the sound tables, spoils one thing and expects commandTableFault's text to
// contain the given words.
TEST(CommandTable, FaultsAreFound)
{
    using Tables = std::pair<std::vector<Command>, std::vector<CommandMenu>>;
    // Indexing by id holds because the copied table is in id order; the swap case uses indexes 0
    // and 1 directly.
    auto row = [](Tables& t, CommandId id) -> Command& { return t.first[size_t(id)]; };
    auto menu = [](Tables& t, CommandGroup g) -> CommandMenu& {
        for (CommandMenu& m : t.second)
            if (m.group == g)
                return m;
        // When no menu has the group, the first menu is returned, so the lambda always yields a
        // reference.
        return t.second.front();
    };
    struct Case {
        const char* what;
        std::function<void(Tables&)> spoil;
        const char* words;
    };
    // The "other case" shortcut "ctrl+N" must still clash with Ctrl+N, and the fault names the
    // shortcut in its Ctrl+N form and the row it clashes with.
    const Case cases[] = {
        {"rows swapped", [&](Tables& t) { std::swap(t.first[0], t.first[1]); }, "out of id order"},
        {"no text", [&](Tables& t) { row(t, CommandId::Redo).text = ""; }, "no name or text"},
        {"name twice", [&](Tables& t) { row(t, CommandId::Redo).name = "undo"; }, "repeats a name"},
        {"text twice", [&](Tables& t) { row(t, CommandId::Redo).text = "Undo"; }, "repeats a text"},
        {"shortcut twice, other case", [&](Tables& t) { row(t, CommandId::ImportSpritesheet).shortcut = "ctrl+N"; },
         "shares its shortcut Ctrl+N with newProject"},
        {"one-key shortcut twice", [&](Tables& t) { row(t, CommandId::ClearPalette).shortcut = "V"; },
         "shares its shortcut"},
        {"shortcut that does not parse", [&](Tables& t) { row(t, CommandId::ClearPalette).shortcut = "Ctrl+Nonsense"; },
         "does not parse"},
        {"no run", [&](Tables& t) { row(t, CommandId::Save).run = nullptr; }, "does nothing"},
        {"checkable without a state", [&](Tables& t) { row(t, CommandId::Undo).checkable = true; },
         "checkable without a checked state"},
        {"a state but not checkable", [&](Tables& t) { row(t, CommandId::TileVertical).checkable = false; },
         "not checkable"},
        {"unknown menu", [&](Tables& t) { row(t, CommandId::Copy).group = CommandGroup::Count; }, "unknown menu"},
        {"menu missing", [&](Tables& t) { t.second.pop_back(); }, "unknown menu"},
        {"menu twice", [&](Tables& t) { t.second.push_back(t.second.front()); }, "repeated group"},
        {"submenu above another menu's entry",
         [&](Tables& t) { menu(t, CommandGroup::OpenRecent).before = CommandId::Undo; }, "another menu"},
        {"submenu in an unknown menu", [&](Tables& t) { menu(t, CommandGroup::OpenRecent).parent = CommandGroup(42); },
         "unknown menu"},
        {"submenu in itself",
         [&](Tables& t) {
             // With a submenu as its own parent, the parent chain never reaches the menu bar.
             menu(t, CommandGroup::OpenRecent).parent = CommandGroup::OpenRecent;
             // No anchor entry is set either, so the entry that "before" names cannot sit in
             // another menu.
             menu(t, CommandGroup::OpenRecent).before = CommandId::Count;
         },
         "not in the menu bar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh copies for every case, so one spoiling never carries into the next case.
        Tables t{commandTable(), commandMenuTable()};
        c.spoil(t);
        const std::string fault = commandTableFault(t.first, t.second);
        // Only the key words are pinned, not the whole message; the full fault is printed when
        // they are missing.
        EXPECT_NE(fault.find(c.words), std::string::npos) << fault;
    }
}

namespace {

// The small table's callbacks capture nothing and reach this shared state through the global g,
// which the test resets before building its menus.
struct TestState {
    // What the "second" row reports as its enabled state.
    bool enabled = true;
    // The checked state of "toggle", which its run also writes.
    bool on = false;
    // Counts the runs of every row except "toggle".
    int runs = 0;
    // The checked value last handed to toggle's run.
    bool lastChecked = false;
};
TestState g;

// clang-format off
const std::vector<Command> kSmallTable = {
    {CommandId(0), "first", "First", "Ctrl+1", CommandGroup::File, false, false, nullptr, nullptr,
     [](const CommandContext&, bool) { ++g.runs; }},
    {CommandId(1), "second", "Second", "", CommandGroup::File, true, false,
     [](const CommandContext&) { return g.enabled; }, nullptr, [](const CommandContext&, bool) { ++g.runs; }},
    {CommandId(2), "toggle", "Toggle", "", CommandGroup::ColorManagement, false, true, nullptr,
     [](const CommandContext&) { return g.on; },
     [](const CommandContext&, bool checked) {
         // The run gets the entry's new checked value and stores it, so the next time the menu
         // shows it reads the same state back.
         g.lastChecked = checked;
         g.on = checked;
     }},
    // One of a choice: stays checked however often it is chosen.
    {CommandId(3), "choice", "Choice", "", CommandGroup::ColorManagement, false, true, nullptr,
     [](const CommandContext&) { return true; }, [](const CommandContext&, bool) { ++g.runs; }},
    {CommandId(4), "last", "Last", "", CommandGroup::File, false, false, nullptr, nullptr,
     [](const CommandContext&, bool) { ++g.runs; }},
};
// clang-format on

const std::vector<CommandMenu> kSmallMenus = {
    {CommandGroup::File, "fileMenu", "File", CommandGroup::Count, CommandId::Count, false},
    {CommandGroup::ColorManagement, "sub", "Sub", CommandGroup::File, CommandId(4), true},
};

}  // namespace

TEST(CommandActions, BuildsMenusAndFollowsTheStates)
{
    g = TestState();
    QMenuBar bar;
    QObject receiver;
    // The empty context is enough here: no callback in the small table reads it.
    CommandActions actions(&bar, &receiver, CommandContext{}, kSmallTable, kSmallMenus);
    // Only File is a top menu; the ColorManagement menu names File as its parent, so it becomes a
    // submenu.
    ASSERT_EQ(actions.topMenus().size(), 1u);
    // The separators sit before Second and before Sub, the row and the menu whose flag after the
    // group is true; Sub sits before Last because its menu row names CommandId(4).
    EXPECT_EQ(listing(actions.topMenus()[0]), "First [Ctrl+1]|-|Second|-|Sub >|Last");
    EXPECT_EQ(listing(actions.menu(CommandGroup::ColorManagement)), "Toggle (c)|Choice (c)");
    // The submenu's object name comes from its menu row and is set on its menuAction.
    EXPECT_EQ(actions.menu(CommandGroup::ColorManagement)->menuAction()->objectName(), "sub");
    EXPECT_EQ(actions.action(CommandId(1))->objectName(), "second");
    EXPECT_EQ(menuOf(actions.action(CommandId(2))), actions.menu(CommandGroup::ColorManagement));
    EXPECT_EQ(actions.actionsByText().at("Toggle"), actions.action(CommandId(2)));
    // Default shortcuts are keyed by the entry's text, not by its name.
    EXPECT_EQ(actions.defaultShortcuts().at("First"), QKeySequence(Qt::CTRL + Qt::Key_1));

    // Enabling: a disabled entry does nothing; a menu about to show takes the state as it is.
    g.enabled = false;
    // syncStates takes the states without a menu showing.
    actions.syncStates();
    EXPECT_FALSE(actions.action(CommandId(1))->isEnabled());
    // A disabled QAction's trigger does nothing, so runs stays 0.
    actions.action(CommandId(1))->trigger();
    EXPECT_EQ(g.runs, 0);
    g.enabled = true;
    // Nothing else refreshes the state here; only showing the menu makes the entry enabled again.
    showAndHide(actions.topMenus()[0]);
    EXPECT_TRUE(actions.action(CommandId(1))->isEnabled());
    actions.action(CommandId(1))->trigger();
    EXPECT_EQ(g.runs, 1);

    // Checked: shown from the state, switched over by the entry, which hands the new state on.
    QAction* toggle = actions.action(CommandId(2));
    // g.on was false when the entries were built, so toggle starts unchecked.
    EXPECT_FALSE(toggle->isChecked());
    g.on = true;
    showAndHide(actions.menu(CommandGroup::ColorManagement));
    EXPECT_TRUE(toggle->isChecked());
    // Triggering a checked checkable action unchecks it, and that new value, false, is what the
    // run receives.
    toggle->trigger();
    EXPECT_FALSE(g.lastChecked);
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_TRUE(g.lastChecked);
    EXPECT_TRUE(toggle->isChecked());
    // The run's own state decides, not the entry's own switch.
    QAction* choice = actions.action(CommandId(3));
    // Qt would uncheck choice on the second trigger; after each run the entry takes its state
    // again, which is always true, so it stays checked. Runs: 1 from Second plus 2 here gives 3.
    choice->trigger();
    choice->trigger();
    EXPECT_TRUE(choice->isChecked());
    EXPECT_EQ(g.runs, 3);
}

// The editor's menus entry by entry, as the user has always seen them.
TEST(CommandMenus, TheEditorsMenus)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    std::vector<std::string> menus;
    // Each top-level menu becomes "title: entries"; submenus show only as "text >", so they are
    // listed on their own below.
    for (QAction* a : w->menuBar()->actions())
        menus.push_back(a->text().toStdString() + ": " + listing(a->menu()));
    menus.push_back("Open recent: " + listing(mwtest::recentFilesMenu(w)));
    // These submenus are reached through one of their entries, which sits in them.
    menus.push_back("Colour management: " + listing(menuOf(w->action(CommandId::ColorScheme0))));
    menus.push_back("Onion skin options: " + listing(menuOf(w->action(CommandId::RecolorOnionSkin))));
    const std::vector<std::string> expected = {
        "File: New project… [Ctrl+N]|Open… [Ctrl+O]|Open recent >|Import image or SVG… [Ctrl+I]|"
        "Import sprite sheet…|-|Save project [Ctrl+S]|Save project as… [Ctrl+Shift+S]|Export project template…|"
        "Export… [Ctrl+E]|Export selected layer… [Ctrl+Shift+E]|-|Import layer effects…|Export layer effects…|-|"
        "Start or stop time-lapse recording|Time-lapse settings…",
        "Edit: Undo [Ctrl+Z]|Redo [Ctrl+Shift+Z]|-|New pixel layer (high resolution)|"
        "New pixel layer (low resolution)|New vector layer|-|Copy [Ctrl+C]|Paste [Ctrl+V]|"
        "Paste layer effects (replace) [Ctrl+Shift+V]|Paste layer effects (append)|"
        "Paste layer transform [Alt+Shift+V]|Duplicate layer [Ctrl+D]|Delete layer [Ctrl+Del]|-|"
        "Flip layer horizontally|Flip layer vertically|-|Resize project…|Bake project resolution|"
        "Bake project resolution and effects|Bake layer resolution|Bake layer resolution and effects|"
        "Bake layer transform|-|Colour management >|-|Keyboard shortcuts…",
        "Tools: Select layer [V]|Select area|Transform layer [T]|Pencil [P]|Brush [B]|Mask brush [Shift+B]|"
        "Fill [F]|Shapes [M]|Eraser [E]|Curves [A]|Colour picker [I]|-|Increase brush size []]|"
        "Decrease brush size [[]|-|Add colour to palette [C]|Remove colour from palette [Shift+C]|"
        "Next palette colour [Down]|Previous palette colour [Up]|Make palette gradient…|"
        "Add all document colours to palette|Sort palette|Clear palette|-|Export palette…|Import palette…",
        "View: Show animation timeline [Shift+Space] (c)|Show preview window [Space]|"
        "Keep preview window on top (c)|-|Toggle pixel preview [/]|Zoom to 100% [1]|Zoom to 200% [2]|"
        "Zoom to 400% [3]|Zoom to 800% [4]|Zoom to fit [9]|Zoom in [Ctrl+=]|Zoom out [Ctrl+-]|-|"
        "Tile horizontally (c)|Tile vertically (c)|-|Toggle reference images [.]|"
        "Draw reference images above (c)|Draw reference images below (c)|-|Grid appearance…",
        "Animation: Next frame [Right]|Previous frame [Left]|-|Show onion skin (c)|Onion skin options >",
        "Help: How to use Tilegrove|Sample files|Send feedback",
        "Open recent: ",
        "Colour management: No colour management (c)|Work in sRGB (c)|Convert to sRGB on export (c)|"
        "Work in Adobe RGB (c)|Convert to Adobe RGB on export (c)|-|Convert GIFs to sRGB on export (c)",
        "Onion skin options: Recolour onion skin (c)|-|No onion frames before (c)|1 onion frame before (c)|"
        "2 onion frames before (c)|-|No onion frames after (c)|1 onion frame after (c)|2 onion frames after (c)",
    };
    // Comparing whole vectors shows the whole differing menu on failure, not only the first wrong
    // entry.
    EXPECT_EQ(menus, expected);
    // The lookup by name and the lookup by id give the same action.
    EXPECT_EQ(w->action("duplicateLayer"), w->action(CommandId::DuplicateLayer));
    // Checked right after the window opens, before any document is added.
    for (const Command& row : commandTable())
        EXPECT_TRUE(w->action(row.id)->isEnabled()) << row.name << ": no entry was ever disabled";
}

// State changed outside the menus shows in them the next time they open.
TEST(CommandMenus, CheckedStatesFollowTheStateTheyShow)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(32, 32);
    struct Case {
        const char* what;
        std::function<void()> change;
        CommandId entry;
        bool checked;
    };
    // clang-format off
    const Case cases[] = {
        {"onion frames before", [&] { w->canvas()->setOnionFramesBefore(0); }, CommandId::OnionBefore0, true},
        {"onion frames before, old entry", [] {}, CommandId::OnionBefore1, false},
        {"recolour", [&] { w->canvas()->setRecolorOnionSkin(true); }, CommandId::RecolorOnionSkin, true},
        {"document draws references above", [&] { doc->referencePosition = 1; }, CommandId::ReferenceImagesAbove,
         true},
        {"and not below", [] {}, CommandId::ReferenceImagesBelow, false},
        {"scheme", [&] { w->runCommand(CommandId::ColorScheme3); }, CommandId::ColorScheme3, true},
        {"old scheme", [] {}, CommandId::ColorScheme1, false},
        {"timeline", [&] { w->preferences().setBool("ShowTimeline", false); }, CommandId::ShowTimeline, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is changed outside the menus; the entry's menu is shown only after it.
        c.change();
        QMenu* menu = menuOf(w->action(c.entry));
        ASSERT_TRUE(menu);
        showAndHide(menu);
        EXPECT_EQ(w->action(c.entry)->isChecked(), c.checked);
    }
    // Chooses scheme 1 again, undoing the switch to scheme 3 made by a case above.
    w->runCommand(CommandId::ColorScheme1);
}

// Tiling is two independent switches; reference position one choice of two.
TEST(CommandMenus, CheckableCommandsSwitchTheirState)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(32, 32);
    // The two tiling switches act as bits: vertical adds 2 and horizontal adds 1, so 0 becomes 2,
    // then 3, then vertical off leaves 1 and horizontal off leaves 0.
    w->runCommand(CommandId::TileVertical);
    EXPECT_EQ(w->editorState()->tilingMode(), 2);
    w->runCommand(CommandId::TileHorizontal);
    EXPECT_EQ(w->editorState()->tilingMode(), 3);
    w->runCommand(CommandId::TileVertical);
    EXPECT_EQ(w->editorState()->tilingMode(), 1);
    // The checked marks follow the mode 1 left by the last run, without a menu being shown.
    EXPECT_TRUE(w->action(CommandId::TileHorizontal)->isChecked());
    EXPECT_FALSE(w->action(CommandId::TileVertical)->isChecked());
    w->runCommand(CommandId::TileHorizontal);
    EXPECT_EQ(w->editorState()->tilingMode(), 0);

    // Above is position 1 and below is -1; the choice is also stored under
    // DrawReferenceImagesPosition in the preferences.
    w->runCommand(CommandId::ReferenceImagesAbove);
    EXPECT_EQ(doc->referencePosition, 1);
    w->runCommand(CommandId::ReferenceImagesAbove);  // the chosen entry again: still above
    EXPECT_EQ(doc->referencePosition, 1);
    EXPECT_TRUE(w->action(CommandId::ReferenceImagesAbove)->isChecked());
    EXPECT_FALSE(w->action(CommandId::ReferenceImagesBelow)->isChecked());
    w->runCommand(CommandId::ReferenceImagesBelow);
    EXPECT_EQ(doc->referencePosition, -1);
    EXPECT_EQ(w->preferences().getInt("DrawReferenceImagesPosition", 0), -1);
}

// The Edit menu duplicates and deletes through the document's operations, as the layers panel's
// buttons do, and the panels show the result.
TEST(CommandMenus, DuplicateAndDeleteLayerRunTheDocumentOperations)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    // Layers put in after the document opened: the panels show them from the announcements.
    mwtest::populate(doc);
    const std::vector<std::string> start = names(doc);
    const int rows = w->layersPanel()->rows.count();
    ASSERT_EQ(rows, int(start.size()));
    // The undo list's length, so each operation can be checked to add exactly one step.
    const int steps = doc->undoStack.undoList.count();

    // Duplicating adds one layer, one undo step and one panel row.
    w->runCommand(CommandId::DuplicateLayer);
    const std::vector<std::string> duplicated = names(doc);
    EXPECT_EQ(duplicated.size(), start.size() + 1);
    EXPECT_EQ(doc->undoStack.undoList.count(), steps + 1);
    EXPECT_EQ(w->layersPanel()->rows.count(), rows + 1);
    EXPECT_EQ(w->layerEffectsPanel()->document, doc);

    // The panel's button makes the same tree from the same start.
    w->runCommand(CommandId::Undo);
    ASSERT_EQ(names(doc), start);
    w->layersPanel()->duplicateLayerButtonClicked();
    EXPECT_EQ(names(doc), duplicated);

    // The current layer after the button's duplicate is taken as the copy; deleting it must give
    // back the start names and move the current layer off it.
    DocumentLayer* copy = doc->currentLayer();
    ASSERT_TRUE(copy);
    w->runCommand(CommandId::DeleteLayer);
    EXPECT_EQ(names(doc), start);
    EXPECT_NE(doc->currentLayer(), copy);
    EXPECT_EQ(w->layersPanel()->rows.count(), rows);
    // Undoing the delete brings the copy back at its place in the tree.
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(names(doc), duplicated);
}

// The window lives only in the child: death tests run first, and a window made here would leave
// process-wide pointers to its widgets behind for the tests after it.
TEST(CommandMenusDeathTest, AnUnknownNameStopsTheProgram)
{
    // EXPECT_DEATH runs the block in a child process; the misspelt name makes action() end the
    // program, and the quoted message is matched against its output.
    EXPECT_DEATH(
        {
            Window f;
            f.w->action("duplicateLayr");
        },
        "No command is named \"duplicateLayr\"");
}
