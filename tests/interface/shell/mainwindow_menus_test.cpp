// The main window's menus: entries, default shortcuts and checked states, the action maps, the
// stored shortcut overrides, the shortcuts dialog from the menu, and one-key shortcuts beside
// focused text fields.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

#include "interface/canvas/canvaswindow.h"
#include "interface/dialogs/shortcutsdialog.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainwindow_support.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

using namespace mwtest;

namespace {

using MainWindowMenus = FreshPreferences;

// The window's command entries under their menu texts, as the shortcuts dialog and the stored
// overrides key them.
std::multimap<std::string, QAction*> entriesByText(const qtMainAppWindow& w)
{
    std::multimap<std::string, QAction*> byText;
    for (const Command& c : commandTable())
        byText.emplace(w.action(c.id)->text().toStdString(), w.action(c.id));
    return byText;
}

// A command's default shortcut, from the table.
QKeySequence tableShortcut(const char* name)
{
    for (const Command& c : commandTable())
        if (std::string(c.name) == name)
            return QKeySequence(QString::fromUtf8(c.shortcut));
    ADD_FAILURE() << "no command " << name;
    return QKeySequence();
}

std::string textOf(const qtMainAppWindow& w, const char* id)
{
    QAction* a = w.action(id);
    return a ? a->text().toStdString() : std::string("<no action ") + id + ">";
}

std::vector<std::string> storedOverrides(qtMainAppWindow& w)
{
    std::vector<std::string> out;
    const TWArray<TWString> items = w.preferences().getStringArray("shortcutOverrides", TWArray<TWString>());
    for (int i = 0; i < items.count(); ++i)
        out.push_back(items.at(i)->c_str());
    return out;
}

}  // namespace

TEST_F(MainWindowMenus, SixMenusInOrder)
{
    auto w = shownWindow();
    QStringList titles;
    for (QAction* a : w->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, QStringList({"File", "Edit", "Tools", "View", "Animation", "Help"}));
}

TEST_F(MainWindowMenus, DefaultShortcutsAndCheckableEntries)
{
    struct Entry {
        const char* id;
        QKeySequence shortcut;
        bool checkable;
    };
    const Entry entries[] = {
        {"newProject", QKeySequence(Qt::CTRL + Qt::Key_N), false},
        {"open", QKeySequence(Qt::CTRL + Qt::Key_O), false},
        {"importImage", QKeySequence(Qt::CTRL + Qt::Key_I), false},
        {"importSpritesheet", QKeySequence(), false},
        {"save", QKeySequence(Qt::CTRL + Qt::Key_S), false},
        {"saveAs", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S), false},
        {"export", QKeySequence(Qt::CTRL + Qt::Key_E), false},
        {"exportSelected", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_E), false},
        {"toggleTimelapse", QKeySequence(), false},
        {"undo", QKeySequence(Qt::CTRL + Qt::Key_Z), false},
        {"redo", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z), false},
        {"copy", QKeySequence(Qt::CTRL + Qt::Key_C), false},
        {"paste", QKeySequence(Qt::CTRL + Qt::Key_V), false},
        {"pasteLayerEffectsReplace", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_V), false},
        {"pasteLayerEffectsAppend", QKeySequence(), false},
        {"pasteLayerTransform", QKeySequence(Qt::ALT + Qt::SHIFT + Qt::Key_V), false},
        {"duplicateLayer", QKeySequence(Qt::CTRL + Qt::Key_D), false},
        {"deleteLayer", QKeySequence(Qt::CTRL + Qt::Key_Delete), false},
        {"colorScheme0", QKeySequence(), true},
        {"colorScheme4", QKeySequence(), true},
        {"convertGifsToSrgb", QKeySequence(), true},
        {"keyboardShortcuts", QKeySequence(), false},
        {"selectTool", QKeySequence(Qt::Key_V), false},
        {"areaSelectTool", QKeySequence(), false},
        {"transformTool", QKeySequence(Qt::Key_T), false},
        {"pencilTool", QKeySequence(Qt::Key_P), false},
        {"brushTool", QKeySequence(Qt::Key_B), false},
        {"maskBrushTool", QKeySequence(Qt::SHIFT + Qt::Key_B), false},  // "shift+b"
        {"fillTool", QKeySequence(Qt::Key_F), false},
        {"shapeTool", QKeySequence(Qt::Key_M), false},
        {"eraseTool", QKeySequence(Qt::Key_E), false},
        {"curveTool", QKeySequence(Qt::Key_A), false},
        {"colorPicker", QKeySequence(Qt::Key_I), false},
        {"increaseBrushRadius", QKeySequence(Qt::Key_BracketRight), false},
        {"decreaseBrushRadius", QKeySequence(Qt::Key_BracketLeft), false},
        {"addColorToPalette", QKeySequence(Qt::Key_C), false},
        {"removeColorFromPalette", QKeySequence(Qt::SHIFT + Qt::Key_C), false},
        {"nextPaletteColor", QKeySequence(Qt::Key_Down), false},
        {"previousPaletteColor", QKeySequence(Qt::Key_Up), false},
        {"clearPalette", QKeySequence(), false},
        {"showTimeline", QKeySequence(Qt::SHIFT + Qt::Key_Space), true},
        {"showPreviewWindow", QKeySequence(Qt::Key_Space), false},
        {"previewOnTop", QKeySequence(), true},
        {"togglePixelPreview", QKeySequence(Qt::Key_Slash), false},
        {"zoom100", QKeySequence(Qt::Key_1), false},
        {"zoom200", QKeySequence(Qt::Key_2), false},
        {"zoom400", QKeySequence(Qt::Key_3), false},
        {"zoom800", QKeySequence(Qt::Key_4), false},
        {"zoomToFit", QKeySequence(Qt::Key_9), false},
        {"zoomIn", QKeySequence(Qt::CTRL + Qt::Key_Equal), false},
        {"zoomOut", QKeySequence(Qt::CTRL + Qt::Key_Minus), false},
        {"tileHorizontal", QKeySequence(), true},
        {"tileVertical", QKeySequence(), true},
        {"toggleReferenceImages", QKeySequence(Qt::Key_Period), false},
        {"referenceImagesAbove", QKeySequence(), true},
        {"referenceImagesBelow", QKeySequence(), true},
        {"gridAppearance", QKeySequence(), false},
        {"nextFrame", QKeySequence(Qt::Key_Right), false},
        {"previousFrame", QKeySequence(Qt::Key_Left), false},
        {"showOnionSkin", QKeySequence(), true},
        {"recolorOnionSkin", QKeySequence(), true},
        {"onionBefore0", QKeySequence(), true},
        {"onionAfter2", QKeySequence(), true},
        {"howToPage", QKeySequence(), false},
        {"feedbackPage", QKeySequence(), false},
    };
    auto w = shownWindow();
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.id);
        QAction* a = w->action(e.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shortcut(), e.shortcut) << a->shortcut().toString().toStdString();
        EXPECT_EQ(a->isCheckable(), e.checkable);
        // Recorded for the dialog and the overrides under its text, with its default.
        const std::string text = a->text().toStdString();
        const std::multimap<std::string, QAction*> byText = entriesByText(*w);
        ASSERT_EQ(byText.count(text), 1u);
        EXPECT_EQ(byText.find(text)->second, a);
        EXPECT_EQ(tableShortcut(e.id), e.shortcut);
    }
}

TEST_F(MainWindowMenus, EveryEntryIsInTheMapsOnceAndSubmenusAndRecentFilesAreNot)
{
    auto w = shownWindow();
    const size_t entries = commandTable().size();
    const std::multimap<std::string, QAction*> byText = entriesByText(*w);
    std::set<std::string> texts;
    for (const auto& entry : byText)
        texts.insert(entry.first);
    EXPECT_EQ(texts.size(), entries) << "every text is unique";
    EXPECT_EQ(byText.count(mwtest::recentFilesMenu(w)->title().toStdString()), 0u);
    EXPECT_EQ(byText.count("Colour management"), 0u);
    EXPECT_TRUE(mwtest::recentFilesMenu(w)->actions().isEmpty());
}

TEST_F(MainWindowMenus, InitialCheckedStatesFollowTheStoredSettings)
{
    writePreferences([](PreferencesStore& s) {
        s.setBool("ShowTimeline", false);
        s.setBool("PreviewWindowOnTop", false);
        s.setInt("OnionAfterFrames", 2);
    });
    auto w = shownWindow();
    EXPECT_FALSE(w->action("showTimeline")->isChecked());
    EXPECT_FALSE(w->action("previewOnTop")->isChecked());
    EXPECT_TRUE(w->action(CommandId::OnionAfter2)->isChecked());
    EXPECT_FALSE(w->action(CommandId::OnionAfter1)->isChecked());
    EXPECT_FALSE(w->action(CommandId::TileHorizontal)->isChecked());
    EXPECT_FALSE(w->action(CommandId::TileVertical)->isChecked());
}

TEST_F(MainWindowMenus, TriggeringEveryEntryWithoutADocumentIsHarmless)
{
    auto w = shownWindow();
    // Without a document or palette, several entries say so, and the time-lapse start says that
    // offscreen there is no X display to record: each box is answered with its first button.
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), std::vector<int>(12, 0));
    // Entries that ask first (new project's size dialog, the file dialogs) are cancelled.
    const FileDialogAnswerHook previousFiles =
        setFileDialogAnswerHook([](const FileDialogRequest&) { return QString(); });
    QTimer rejecter;
    QObject::connect(&rejecter, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    rejecter.start(20);
    for (const Command& row : commandTable()) {
        if (row.id == CommandId::KeyboardShortcuts || row.id == CommandId::TimelapseSettings)
            continue;  // modal; their own tests
        SCOPED_TRACE(row.name);
        w->runCommand(row.id);
    }
    rejecter.stop();
    setFileDialogAnswerHook(previousFiles);
    EXPECT_EQ(w->currentDocument(), nullptr);
    // The last scheme entry run in table order is the fifth.
    EXPECT_EQ(w->colorManagementScheme(), 4);
    w->setColorManagementScheme(1);
}

// ---- shortcut overrides ----

TEST_F(MainWindowMenus, OverridesSurviveARestartAndDefaultsLeaveNoItem)
{
    writePreferences([](PreferencesStore& s) {
        TWArray<TWString> items;
        items.append(TWString("An entry that no longer exists|-!-|Ctrl+G"));
        s.setStringArray("shortcutOverrides", items);
    });
    std::string openText, saveText, spriteText, exportText, clearText;
    {
        auto w = shownWindow();
        openText = textOf(*w, "open");
        saveText = textOf(*w, "save");
        spriteText = textOf(*w, "importSpritesheet");
        exportText = textOf(*w, "export");
        clearText = textOf(*w, "clearPalette");
        EXPECT_EQ(entriesByText(*w).count("An entry that no longer exists"), 0u);

        w->action("open")->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        w->action("save")->setShortcut(QKeySequence());
        w->action("importSpritesheet")->setShortcut(QKeySequence(Qt::Key_F5));
        w->action("export")->setShortcut(QKeySequence(Qt::Key_F6));
        w->action("export")->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));  // back to its default
        w->action("clearPalette")->setShortcut(QKeySequence(QStringLiteral("Ctrl+K, Ctrl+D")));
        w->saveShortcutOverrides();

        // In the maps' byte order of the texts; the stale item is gone.
        std::vector<std::string> expected = {clearText + "|-!-|Ctrl+K, Ctrl+D", spriteText + "|-!-|F5",
                                             openText + "|-!-|Ctrl+Shift+O", saveText};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(storedOverrides(*w), expected);
    }
    // Saved at once: the file has them before the window's own final write too.
    auto w = shownWindow();
    EXPECT_EQ(w->action("open")->shortcut(), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_O));
    EXPECT_TRUE(w->action("save")->shortcut().isEmpty());
    EXPECT_EQ(w->action("importSpritesheet")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(w->action("export")->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_E));
    EXPECT_EQ(w->action("clearPalette")->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_K, Qt::CTRL + Qt::Key_D));
    EXPECT_EQ(w->action("clearPalette")->shortcut().count(), 2);
    // The defaults are still the menus' own.
    EXPECT_EQ(tableShortcut("open"), QKeySequence(Qt::CTRL + Qt::Key_O));
    EXPECT_TRUE(tableShortcut("importSpritesheet").isEmpty());

    // Setting one back removes its item at the next save.
    w->action("open")->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_O));
    w->saveShortcutOverrides();
    for (const std::string& item : storedOverrides(*w))
        EXPECT_NE(item.rfind(openText, 0), 0u) << item;
    EXPECT_EQ(storedOverrides(*w).size(), 3u);
}

TEST_F(MainWindowMenus, OverrideItemsAreSplitAtEverySeparator)
{
    std::string openText, saveText;
    {
        auto w = shownWindow();
        openText = textOf(*w, "open");
        saveText = textOf(*w, "save");
    }
    writePreferences([&](PreferencesStore& s) {
        TWArray<TWString> items;
        items.append(TWString((openText + "|-!-|F7|-!-|F8").c_str()));  // extra parts ignored
        items.append(TWString((saveText + "|-!-|").c_str()));           // empty sequence
        s.setStringArray("shortcutOverrides", items);
    });
    auto w = shownWindow();
    EXPECT_EQ(w->action("open")->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_TRUE(w->action("save")->shortcut().isEmpty());
}

TEST_F(MainWindowMenus, TheMenuEntryOpensTheDialogAndSavesWhenItCloses)
{
    auto w = shownWindow();
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        sawDialog = dynamic_cast<qtShortcutsDialog*>(dialog) != nullptr;
        if (!dialog)
            return;
        // The dialog edits the shared actions.
        if (auto* d = dynamic_cast<qtShortcutsDialog*>(dialog))
            d->actionsByText.at(textOf(*w, "fillTool"))->setShortcut(QKeySequence(Qt::Key_G));
        dialog->reject();  // closed without OK: still stored
    });
    w->action("keyboardShortcuts")->trigger();
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(storedOverrides(*w), std::vector<std::string>({textOf(*w, "fillTool") + "|-!-|G"}));
    EXPECT_NE(preferencesText().indexOf("|-!-|G"), -1) << "saved to the file at once";
}

// ---- one-key shortcuts and text fields ----

TEST_F(MainWindowMenus, OneKeyShortcutsLeaveFocusedFieldsAlone)
{
    auto w = shownWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    struct Key {
        int key;
        Qt::KeyboardModifiers mods;
        const char* id;
    };
    // clang-format off
    const Key keys[] = {
        {Qt::Key_1, Qt::NoModifier, "zoom100"},
        {Qt::Key_9, Qt::NoModifier, "zoomToFit"},
        {Qt::Key_Slash, Qt::NoModifier, "togglePixelPreview"},
        {Qt::Key_Period, Qt::NoModifier, "toggleReferenceImages"},
        {Qt::Key_V, Qt::NoModifier, "selectTool"},
        {Qt::Key_B, Qt::ShiftModifier, "maskBrushTool"},
        {Qt::Key_Space, Qt::NoModifier, "showPreviewWindow"},
        {Qt::Key_Space, Qt::ShiftModifier, "showTimeline"},
        {Qt::Key_Up, Qt::NoModifier, "previousPaletteColor"},
        {Qt::Key_Down, Qt::NoModifier, "nextPaletteColor"},
        {Qt::Key_Left, Qt::NoModifier, "previousFrame"},
        {Qt::Key_Right, Qt::NoModifier, "nextFrame"},
    };
    // clang-format on
    QLineEdit* field = w->toolsPanel()->pixelWidthEdit;
    // Besides the panel's number field (whose arrow keys step the number), a plain text field and
    // a drop-down list such as the effect panels have.
    auto* text = new QLineEdit(w->toolsPanel());
    auto* list = new QComboBox(w.get());
    list->addItems({"Normal", "Screen", "Overlay"});
    text->show();
    list->show();
    for (QWidget* target : std::initializer_list<QWidget*>{field, text, list}) {
        for (const Key& k : keys) {
            // Offscreen, the preview window that Space opens takes the activation from a list
            // whose popup is open, and no later round gets the focus back; the list's own Space
            // is checked by the popup it opens in the other rounds.
            if (target == list && std::string(k.id) == "showPreviewWindow")
                continue;
            SCOPED_TRACE(std::string(k.id) + " in " + target->metaObject()->className());
            QSignalSpy fired(w->action(k.id), &QAction::triggered);

            target->setFocus();
            if (!target->hasFocus()) {
                // A closed list popup can leave no active window offscreen.
                w->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
                target->setFocus();
            }
            ASSERT_TRUE(target->hasFocus());
            uitest::key(target, k.key, k.mods);
            EXPECT_EQ(fired.count(), 0) << "the field's key went to the menu";
            list->hidePopup();  // Space opens the list

            w->canvas()->setFocus();
            uitest::key(w->canvas(), k.key, k.mods);
            EXPECT_EQ(fired.count(), 1) << "the shortcut does not work on the canvas";
            // Space opens the preview window; closed again so the next round starts from the
            // main window alone (offscreen, an open popup would make the preview active).
            if (w->previewWindow()) {
                w->previewWindow()->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                w->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
            }
        }
    }
    list->setCurrentIndex(0);
    list->setFocus();
    uitest::key(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 1) << "the list took its arrow key";

    // Ctrl shortcuts the field has no use for still work from it (Ctrl+Z stays the field's own undo).
    QSignalSpy save(w->action("save"), &QAction::triggered);
    field->setFocus();
    uitest::key(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(save.count(), 1);

    // Typed digits go into the field.
    QSignalSpy zoom(w->action("zoom100"), &QAction::triggered);
    // The range a 320 x 320 document gives (without one the panel clamps every entry to 0).
    w->toolsPanel()->setPixelResolution(32, 32, 320, 320);
    field->clear();
    field->setFocus();
    for (const char* digit : {"1", "2"}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (digit[0] - '0'), Qt::NoModifier, QString::fromLatin1(digit));
        QApplication::sendEvent(field, &press);
    }
    EXPECT_EQ(field->text(), "12");
    EXPECT_EQ(zoom.count(), 0);
}
