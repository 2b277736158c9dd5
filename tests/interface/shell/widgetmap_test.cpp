// The widget map that tests driving the editor from outside ask for: named widgets with their
// texts, menu entries by identifier and the parts the timeline and the canvas paint, each at its
// place on the screen; and the request by SIGUSR1 with TG_WIDGET_MAP set.
#include "interface/shell/widgetmap.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include "interface/canvas/canvaswindow.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/shell/mainwindow_fixture.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"

namespace {

// One parsed line of the map. The window id and the text are kept as strings, and the rectangle is
// built from the four number columns.
struct Item {
    QString window, kind, name, text;
    QRect rect;
};

// The map's items by "KIND NAME" (the last one when a name repeats).
std::map<std::string, Item> parse(const QString& text)
{
    // Each non-empty line must have eight tab-separated fields: window, kind, name, x, y, width,
    // height, text. For example, "7\twidget\tnameField\t60\t80\t100\t24\ttwo words" is filed under
    // "widget nameField" with rect (60, 80, 100, 24).
    std::map<std::string, Item> items;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // A malformed line fails the test, but the remaining lines are still parsed, so later
        // checks report their own keys.
        EXPECT_EQ(f.size(), 8) << line.toStdString();
        if (f.size() != 8)
            continue;
        Item it{f[0], f[1], f[2], f[7], QRect(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt())};
        items[(f[1] + QLatin1Char(' ') + f[2]).toStdString()] = it;
    }
    return items;
}

// The widget's rectangle in screen coordinates: its origin is mapped through mapToGlobal and its
// size is kept. The map's rectangles are compared against this.
QRect onScreen(QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

}  // namespace

TEST(WidgetMap, NamedShownWidgetsAndMenuEntriesWithTheirPlaces)
{
    QWidget window;
    window.setObjectName(QStringLiteral("testWindow"));
    window.setWindowTitle(QStringLiteral("Map test"));
    window.setGeometry(50, 60, 300, 200);
    // A tab in the text would split the map line into more than eight fields. The expected row
    // below has it arriving as a space.
    auto* field = new QLineEdit(QStringLiteral("two\twords"), &window);
    field->setObjectName(QStringLiteral("nameField"));
    field->setGeometry(10, 20, 100, 24);
    auto* combo = new QComboBox(&window);
    combo->setObjectName(QStringLiteral("formatList"));
    combo->addItems({QStringLiteral("PNG"), QStringLiteral("MP4 video")});
    combo->setCurrentIndex(1);
    combo->move(10, 60);
    auto* button = new QPushButton(QStringLiteral("Don't save"), &window);
    // A name with a space and an apostrophe checks that the key keeps the name as it stands.
    button->setObjectName(QStringLiteral("Don't save"));
    button->move(10, 100);
    // The hidden field, the unnamed field and the "qt_inner" child must all be left out. The count
    // at the end of the widget checks catches a listed unnamed widget.
    auto* hidden = new QLineEdit(&window);
    hidden->setObjectName(QStringLiteral("hiddenField"));
    hidden->hide();
    auto* unnamed = new QLineEdit(&window);
    unnamed->move(150, 20);
    auto* inner = new QWidget(&window);
    inner->setObjectName(QStringLiteral("qt_inner"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QMenu menu;
    menu.addAction(QStringLiteral("First"))->setObjectName(QStringLiteral("firstEntry"));
    menu.addAction(QStringLiteral("No id"));
    QAction* third = menu.addAction(QStringLiteral("Third"));
    third->setObjectName(QStringLiteral("thirdEntry"));
    menu.addAction(QStringLiteral("Gone"))->setObjectName(QStringLiteral("invisibleEntry"));
    // This hides the last entry added, "invisibleEntry", which must not appear as an action.
    menu.actions().last()->setVisible(false);
    menu.popup(QPoint(400, 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Highlighting the third entry is what the menu's window line is expected to report below.
    menu.setActiveAction(third);

    const auto items = parse(widgetMapText());
    // Each item is tied to its native window. The three child widgets are expected to carry the
    // top-level window's id.
    const QString windowId = QString::number(window.effectiveWinId());
    ASSERT_EQ(items.count("window testWindow"), 1u);
    EXPECT_EQ(items.at("window testWindow").text, QStringLiteral("Map test"));
    EXPECT_EQ(items.at("window testWindow").window, windowId);
    const struct {
        const char* key;
        QWidget* widget;
        const char* text;
    } rows[] = {
        {"widget nameField", field, "two words"},
        {"widget formatList", combo, "MP4 video"},
        {"widget Don't save", button, "Don't save"},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(items.count(r.key), 1u) << r.key;
        const Item& it = items.at(r.key);
        EXPECT_EQ(it.window, windowId) << r.key;
        EXPECT_EQ(it.rect, onScreen(r.widget)) << r.key;
        EXPECT_EQ(it.text.toStdString(), r.text) << r.key;
    }
    // The list box's entries, each with its index.
    for (int i = 0; i < 2; ++i) {
        // One entry per list item, keyed by its index. Each entry's rectangle is the whole combo
        // box's, and index 2 must be absent because there are only two items.
        const std::string key = "entry formatList." + std::to_string(i);
        ASSERT_EQ(items.count(key), 1u) << key;
        EXPECT_EQ(items.at(key).text, combo->itemText(i));
        EXPECT_EQ(items.at(key).rect, onScreen(combo));
    }
    EXPECT_EQ(items.count("entry formatList.2"), 0u);
    for (const char* absent : {"widget hiddenField", "widget qt_inner", "action invisibleEntry"})
        EXPECT_EQ(items.count(absent), 0u) << absent;
    // Counting the "widget" kind over all items catches any extra widget whose key the earlier
    // checks did not ask about.
    int widgets = 0;
    for (const auto& [key, it] : items)
        widgets += it.kind == QLatin1String("widget") ? 1 : 0;
    EXPECT_EQ(widgets, 3) << "an unnamed widget was listed";

    ASSERT_EQ(items.count("action thirdEntry"), 1u);
    const Item& entry = items.at("action thirdEntry");
    EXPECT_EQ(entry.window, QString::number(menu.effectiveWinId()));
    // actionGeometry is in the menu's own coordinates, so it is shifted by the menu's screen
    // origin to match the map.
    EXPECT_EQ(entry.rect, menu.actionGeometry(third).translated(menu.mapToGlobal(QPoint(0, 0))));
    EXPECT_EQ(entry.text, QStringLiteral("Third"));
    EXPECT_EQ(items.count("action firstEntry"), 1u);
    // A menu's window line names its highlighted entry.
    bool menuLine = false;
    for (const auto& [key, it] : items)
        if (it.kind == QLatin1String("window") && it.window == entry.window) {
            EXPECT_EQ(it.text, QStringLiteral("thirdEntry"));
            menuLine = true;
        }
    EXPECT_TRUE(menuLine);
    menu.close();
}

TEST(WidgetMap, TheMainWindowsNamesTimelineCellsAndDocumentArea)
{
    mwtest::Window win;
    Document* doc = win.addDocument(64, 48, mwtest::populate);
    QApplication::processEvents();
    const auto items = parse(widgetMapText());

    for (const char* name :
         {"window mainWindow", "widget canvas", "widget timeline", "widget addFrameButton", "widget addLayerButton",
          "widget addEffectButton", "widget blueField", "action fileMenu", "action editMenu"})
        EXPECT_EQ(items.count(name), 1u) << name;

    qtAnimationTimeline* timeline = win.w->timeline();
    // This fills the timeline's cell lists so that their rectangles can be compared with the map's
    // areas.
    timeline->computeLayout();
    ASSERT_FALSE(timeline->imageKeyCells.empty());
    // The top row's "IK" cell: row 0 is the first name cell.
    const auto& top = timeline->imageKeyCells.front();
    ASSERT_EQ(top.layer, timeline->nameCells.front().layer);
    ASSERT_EQ(items.count("area imageKey.0"), 1u);
    EXPECT_EQ(items.at("area imageKey.0").rect, top.rect.translated(timeline->mapToGlobal(QPoint(0, 0))));
    // Tween cells only for vector layers, named by their row.
    ASSERT_FALSE(timeline->tweenCells.empty());
    // Finds the row whose name cell holds the first tween cell's layer. The tween area's key uses
    // that row index rather than a position in tweenCells.
    size_t row = 0;
    while (timeline->nameCells[row].layer != timeline->tweenCells.front().layer)
        ++row;
    const std::string tween = "area tween." + std::to_string(row);
    ASSERT_EQ(items.count(tween), 1u) << tween;
    EXPECT_EQ(items.at(tween).rect, timeline->tweenCells.front().rect.translated(timeline->mapToGlobal(QPoint(0, 0))));

    qtCanvasWindow* canvas = win.w->canvas();
    const CanvasRect shown = canvas->view.displayedCanvasRect();
    ASSERT_EQ(items.count("area document"), 1u);
    const QRect document = items.at("area document").rect;
    // The displayed canvas rectangle is in floating widget coordinates. Each value is rounded
    // (12.4 becomes 12) before the whole rectangle is moved to screen coordinates.
    EXPECT_EQ(document, QRect(qRound(shown.x), qRound(shown.y), qRound(shown.w), qRound(shown.h))
                            .translated(canvas->mapToGlobal(QPoint(0, 0))));
    // The shown document must be wider than its 64 pixels, and its centre must lie within the
    // canvas widget on screen.
    EXPECT_GT(document.width(), 64);
    EXPECT_TRUE(onScreen(canvas).contains(document.center()));

    // A frame header per frame.
    ASSERT_EQ(doc->frameCount, 3);
    // The populated document has three frames, so the keys run from frame.0 to frame.2 and frame.3
    // must not exist.
    for (const char* frame : {"area frame.0", "area frame.1", "area frame.2"})
        EXPECT_EQ(items.count(frame), 1u) << frame;
    EXPECT_EQ(items.count("area frame.3"), 0u);

    // The preview window (its flags change after it is made, so its X window is its handle's) and
    // the frame it shows.
    win.w->runCommand(CommandId::ShowPreviewWindow);
    QWidget* preview = win.w->previewWindow();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    const auto withPreview = parse(widgetMapText());
    ASSERT_EQ(withPreview.count("area previewPicture"), 1u);
    const Item& picture = withPreview.at("area previewPicture");
    EXPECT_EQ(picture.window, QString::number(preview->windowHandle()->winId()));
    // The preview picture's text is the number of the frame the preview window currently shows.
    EXPECT_EQ(picture.text, QString::number(win.w->previewWindow()->previewFrame));
    EXPECT_EQ(withPreview.at("window previewWindow").window, picture.window);
}

TEST(WidgetMap, SigusrOneWritesTheMapToTheNamedFile)
{
    TestTempDir dir;
    const std::string path = dir.file("map.txt");
    // The variable is unset straight after installing the hook, so the path must already be taken
    // at install time for the signals below to reach it.
    ASSERT_EQ(setenv("TG_WIDGET_MAP", path.c_str(), 1), 0);
    installWidgetMapHook();
    unsetenv("TG_WIDGET_MAP");
    QWidget window;
    window.setObjectName(QStringLiteral("signalledWindow"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString name = QString::fromStdString(path);
    // The file is removed before each signal, so its reappearance proves that this signal wrote
    // it. The second round shows the hook still answers after the first.
    for (int request = 0; request < 2; ++request) {
        QFile::remove(name);
        ASSERT_EQ(raise(SIGUSR1), 0);
        // This polls until the file appears rather than expecting it as soon as raise returns.
        ASSERT_TRUE(uitest::waitFor([&] { return QFile::exists(name); }));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The written file must match a map built now, in full.
        EXPECT_EQ(QString::fromUtf8(file.readAll()), widgetMapText()) << "request " << request;
    }
}
