// Questions, parameter dialogs, the timeline's settings popup and the panels' fields on a real X
// server: keys go through the X server (XTEST) as a keyboard's do, and a window is closed with
// the WM_DELETE_WINDOW message a window manager's close button sends.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/xcb_tool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/layerswindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainwindow_file_support.h"
#include "interface/shell/mainwindow_fixture.h"
#include "interface/shell/mainwindow_support.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/stackablewidget.h"
#include "support/modal_dialog.h"
#include "support/tool_process.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

namespace {

// Asks the window to close as a window manager's close button does. Checked, so the server has
// carried it out before the connection goes.
bool askToClose(QWidget* window)
{
    xcb_connection_t* c = connectToDisplay();
    if (!c)
        return false;
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(window->winId());
    e.type = atom(c, "WM_PROTOCOLS");
    e.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e)));
    xcb_disconnect(c);
    std::free(error);
    return error == nullptr;
}

bool activate(QWidget* window)
{
    window->activateWindow();
    if (uitest::waitFor([&] { return window->isActiveWindow(); }, 20000))
        return true;
    ADD_FAILURE() << "the window did not get the focus";
    return false;
}

// The window gets the keyboard focus, then the keys (xdotool names) go through the X server.
bool pressKeys(QWidget* window, const QStringList& keys)
{
    return activate(window) && runXdotool(QStringList{QStringLiteral("key")} + keys);
}

// The widget of the shown window has the keyboard focus.
bool focusOn(QWidget* widget)
{
    if (!activate(widget->window()))
        return false;
    widget->setFocus();
    return uitest::waitFor([&] { return widget->hasFocus(); }, 20000);
}

// A dialog the keys should have closed: fails and closes it, so the test goes on.
void closeIfStillOpen(QDialog* dialog)
{
    if (!uitest::waitFor([&] { return !dialog->isVisible(); }, 20000)) {
        ADD_FAILURE() << "the dialog is still open";
        dialog->reject();
    }
}

// Runs step on the modal dialog once it is shown on the screen.
void onDialog(std::function<void(QDialog*)> step)
{
    uitest::whenModal([step](QDialog* dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 20000));
        step(dialog);
    });
}

class DialogKeysXvfb : public mwtest::FreshPreferences {
protected:
    uitest::RealMessageBoxes realBoxes{unownedMessageBoxes()};
};

}  // namespace

// Escape and the close button choose a question's cancel or safe choice and Return its default;
// a question without a safe choice stays open until a button is pressed (here Return, after).
TEST_F(DialogKeysXvfb, QuestionsTakeEscapeAndCloseAsTheSafeChoiceAndReturnAsTheDefault)
{
    const struct {
        const char* title;
        std::vector<std::string> captions;
        int escape, byDefault;
    } questions[] = {
        {"Save Changes", {"Cancel", "Don't save", "Save"}, 0, 2},
        {"New in Tilegrove", {"OK", "Show this again next time"}, 1, 0},
        {"Add Key Image", {"Blank", "Copy existing"}, -1, 1},
    };
    const struct {
        const char* name;
        std::function<bool(QDialog*)> act;
    } actions[] = {
        {"Escape", [](QDialog* d) { return pressKeys(d, {"Escape"}); }},
        {"close button", [](QDialog* d) { return askToClose(d); }},
        {"Return", [](QDialog* d) { return pressKeys(d, {"Return"}); }},
    };
    for (const auto& q : questions)
        for (const auto& a : actions) {
            SCOPED_TRACE(std::string(q.title) + ", " + a.name);
            QString title;
            onDialog([&](QDialog* box) {
                title = box->windowTitle();
                ASSERT_TRUE(a.act(box));
                // Without a safe choice the box stays: Return answers it afterwards (a box that
                // had closed would give no default).
                if (q.escape < 0 && std::string(a.name) != "Return") {
                    ASSERT_TRUE(pressKeys(box, {"Return"}));
                }
                closeIfStillOpen(box);
            });
            const int expected = std::string(a.name) == "Return" || q.escape < 0 ? q.byDefault : q.escape;
            EXPECT_EQ(
                unownedMessageBoxes().questionStd(nullptr, q.title, "A question?", q.captions, q.escape, q.byDefault),
                expected);
            EXPECT_EQ(title, q.title);
        }
}

// The first-start box: Escape and the close button leave it to show again next time; Return is OK,
// stored at once.
TEST_F(DialogKeysXvfb, FirstStartBoxClosesOnEscapeAndTheCloseButton)
{
    mwtest::Window win;
    uitest::RealMessageBoxes windowBoxes(win.w->messageBoxes());
    for (const char* way : {"Escape", "close button"}) {
        SCOPED_TRACE(way);
        onDialog([&](QDialog* box) {
            ASSERT_TRUE(std::string(way) == "Escape" ? pressKeys(box, {"Escape"}) : askToClose(box));
            closeIfStillOpen(box);
        });
        win.w->showNewFeatures();
        EXPECT_FALSE(mwtest::preferencesText().contains("NewFeaturesPopupVersion"));
    }
    onDialog([&](QDialog* box) {
        ASSERT_TRUE(pressKeys(box, {"Return"}));
        closeIfStillOpen(box);
    });
    win.w->showNewFeatures();
    EXPECT_TRUE(mwtest::preferencesText().contains("NewFeaturesPopupVersion"));
}

// Unsaved changes: the close button on the question is Cancel, and the document stays.
// Replace or append: Escape cancels. Both boxes carry a title that names the question.
TEST_F(DialogKeysXvfb, SaveAndPaletteQuestionsCancelOnCloseAndEscape)
{
    mwtest::Window win;
    uitest::RealMessageBoxes windowBoxes(win.w->messageBoxes());
    Document* doc = win.addDocument(32, 32);
    doc->undoStack.changeCounter = 1;
    QString title;
    onDialog([&](QDialog* box) {
        title = box->windowTitle();
        ASSERT_TRUE(askToClose(box));
        closeIfStillOpen(box);
    });
    EXPECT_EQ(win.w->documentFiles()->maybeSave(), 0);
    EXPECT_EQ(title, "Save Changes");
    EXPECT_EQ(win.w->currentDocument(), doc);

    win.w->colorChooser()->addPaletteColor(TWRGBColor(10.0f, 20.0f, 30.0f, 255.0f));
    onDialog([&](QDialog* box) {
        title = box->windowTitle();
        ASSERT_TRUE(pressKeys(box, {"Escape"}));
        closeIfStillOpen(box);
    });
    filetest::QueuedDialogs noFileDialog;  // cancelled: the import asks for no file
    win.w->runCommand(CommandId::ImportPalette);
    EXPECT_EQ(title, "Replace or Append Colors");
    EXPECT_EQ(win.w->colorChooser()->palette.count(), 1);
    doc->undoStack.changeCounter = 0;
}

// A parameter dialog takes Return as OK after finishing the typed value; the palette-format
// question is titled by what it asks.
TEST_F(DialogKeysXvfb, ParameterDialogsAnswerOkOnReturn)
{
    MultiData count("Count");
    count.setIntWithLimits(3, 1, 10);
    onDialog([&](QDialog* dialog) {
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        ASSERT_TRUE(pressKeys(dialog, {"7", "Return"}));
        closeIfStillOpen(dialog);
    });
    EXPECT_EQ(runSingleMultiDataDialog(&count, nullptr), 1);
    EXPECT_EQ(count.asIntWithLimits()->value, 7);

    mwtest::Window win;
    uitest::RealMessageBoxes windowBoxes(win.w->messageBoxes());
    win.w->colorChooser()->addPaletteColor(TWRGBColor(10.0f, 20.0f, 30.0f, 255.0f));
    QString title;
    onDialog([&](QDialog* dialog) {
        title = dialog->windowTitle();
        ASSERT_TRUE(pressKeys(dialog, {"Return"}));
        closeIfStillOpen(dialog);
    });
    filetest::FileDialogs files;  // the save dialog that follows OK: answered with nothing
    win.w->runCommand(CommandId::ExportPalette);
    EXPECT_EQ(title, "Export Palette");
    EXPECT_EQ(files.requests.size(), 1u);
}

// Escape closes the timeline's settings popup, from one of its fields or from the canvas.
TEST_F(DialogKeysXvfb, EscapeClosesTheTimelineSettingsPopup)
{
    mwtest::Window win;
    uitest::RealMessageBoxes windowBoxes(win.w->messageBoxes());
    win.addDocument(32, 32);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get(), 20000));
    qtAnimationTimeline* timeline = win.w->timeline();
    for (const char* from : {"field", "canvas"}) {
        SCOPED_TRACE(from);
        timeline->showSettingsPopup();
        ASSERT_TRUE(timeline->settingsPopup->isVisible());
        QWidget* focus = std::string(from) == "field" ? static_cast<QWidget*>(*timeline->frameRateRow->fields.at(0))
                                                      : static_cast<QWidget*>(win.w->canvas());
        ASSERT_TRUE(focusOn(focus));
        ASSERT_TRUE(pressKeys(win.w.get(), {"Escape"}));
        EXPECT_TRUE(uitest::waitFor([&] { return !timeline->settingsPopup->isVisible(); }, 20000));
        EXPECT_FALSE(timeline->clickCatcher->isVisible());
    }
}

// Return in a colour or number field commits it and hands the keyboard back, so a one-key tool
// shortcut works again.
TEST_F(DialogKeysXvfb, ReturnHandsOneKeyShortcutsBack)
{
    mwtest::Window win;
    uitest::RealMessageBoxes windowBoxes(win.w->messageBoxes());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get(), 20000));
    QLineEdit* red = win.w->colorChooser()->redField;
    QSignalSpy pencil(win.w->action("pencilTool"), &QAction::triggered);

    ASSERT_TRUE(focusOn(red));
    red->selectAll();
    ASSERT_TRUE(pressKeys(win.w.get(), {"0", "Return"}));
    ASSERT_TRUE(uitest::waitFor([&] { return !red->hasFocus(); }, 20000));
    ASSERT_TRUE(runXdotool({"key", "p"}));
    EXPECT_TRUE(uitest::waitFor([&] { return pencil.count() == 1; }, 20000));
    EXPECT_EQ(red->text(), "0");
    EXPECT_EQ(win.w->colorChooser()->color.r, 0.0f);
}

// Tab commits a field as Return does and moves on: a colour channel, and a layer's new name
// (which its field takes on Return only).
TEST_F(DialogKeysXvfb, TabCommitsAFieldAndMovesOn)
{
    mwtest::Window win;
    uitest::RealMessageBoxes windowBoxes(win.w->messageBoxes());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get(), 20000));
    QLineEdit* red = win.w->colorChooser()->redField;
    ASSERT_TRUE(focusOn(red));
    red->selectAll();
    ASSERT_TRUE(pressKeys(win.w.get(), {"7", "7", "Tab"}));
    EXPECT_TRUE(uitest::waitFor([&] { return win.w->colorChooser()->color.r == 77.0f; }, 20000));
    EXPECT_FALSE(red->hasFocus());
    EXPECT_EQ(red->text(), "77");

    Document* doc = win.addDocument(64, 48, mwtest::populate);
    DocumentLayer* layer = doc->currentLayer();
    ASSERT_NE(layer, nullptr);
    qtLayersWindow* layers = win.w->layersPanel();
    const LayersWindowRow* row = nullptr;
    for (int i = 0; i < layers->rows.count(); ++i)
        if (layers->rows.at(i)->layer == layer)
            row = layers->rows.at(i);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(activate(win.w.get()));
    uitest::doubleClick(layers, row->rowWidget->mapTo(layers, row->rowWidget->rect().center()));
    QLineEdit* name = layers->renameField;
    ASSERT_TRUE(uitest::waitFor([&] { return name->isVisible() && name->hasFocus(); }, 20000));
    ASSERT_TRUE(runXdotool({"type", "Moss"}));
    ASSERT_TRUE(uitest::waitFor([&] { return name->text() == "Moss"; }, 20000));
    ASSERT_TRUE(runXdotool({"key", "Tab"}));
    EXPECT_TRUE(uitest::waitFor([&] { return !name->isVisible(); }, 20000));
    EXPECT_STREQ(layer->name.c_str(), "Moss");
}
