// The main window: first start, settings across a restart, window position, the panel layout,
// the colour-management scheme and the image-error box.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>

#include <thread>

#include "interface/canvas/canvaswindow.h"
#include "interface/state/editorstate.h"
#include "interface/canvas/canvastool.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/widgets/appidentity.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "interface/widgets/widgetdivider.h"
#include "interface/shell/mainwindow_support.h"
#include "support/comma_locale.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/colormanager.h"

namespace mainwindow_test {

using namespace mwtest;

namespace {

using MainWindow = FreshPreferences;

// The value of one stored key as the file has it: the element's text.
QString storedText(const QString& file, const QString& key)
{
    // Matches an element named by the key, with any type attribute, and captures its text up to
    // the next '<'. For example, key "WindowX" against `<WindowX type="...">140</WindowX>` yields
    // "140". The key goes into the pattern unescaped, so it must be a plain name.
    QRegularExpression re(QStringLiteral("<%1 type=\"[^\"]*\">([^<]*)</%1>").arg(key));
    auto m = re.match(file);
    // An absent key gives "<missing>". The capture can never contain '<', so no stored text equals
    // it, and a failed lookup shows up in the failure message instead of passing as an empty
    // string.
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<missing>");
}

// Checks all four channels, with alpha always expected at 255. The `what` label tells apart the
// several colour checks a test makes.
void expectColor(const TWRGBColor& c, float r, float g, float b, const char* what)
{
    EXPECT_FLOAT_EQ(c.r, r) << what;
    EXPECT_FLOAT_EQ(c.g, g) << what;
    EXPECT_FLOAT_EQ(c.b, b) << what;
    EXPECT_FLOAT_EQ(c.a, 255.0f) << what;
}

// Builds an opaque colour; alpha 255 is what expectColor requires.
TWRGBColor rgb(float r, float g, float b)
{
    TWRGBColor c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = 255.0f;
    return c;
}

}  // namespace

TEST_F(MainWindow, FirstStartTakesTheDefaultsAndWritesTheVersionAtOnce)
{
    // The window is only constructed, not shown, so the version check below proves the key is
    // written before show().
    auto w = std::make_unique<qtMainAppWindow>();
    // Written during construction, before anything else happens.
    EXPECT_EQ(storedText(preferencesText(), "PreferencesVersion"), "1");

    // With no stored preferences the window opens at 1100 x 750 at (100, 100), titled with the
    // product name.
    w->show();
    EXPECT_EQ(w->size(), QSize(1100, 750));
    EXPECT_EQ(w->pos(), QPoint(100, 100));
    EXPECT_EQ(w->windowTitle(), "Tilegrove");
    // The grid starts on: the tools-panel button state 1 and the canvas flag agree.
    EXPECT_EQ(w->toolsPanel()->gridButton->state, 1);
    EXPECT_TRUE(w->canvas()->drawPixelGrid);
    // One onion frame before and one after, with the onion skin itself off. The menu entries are
    // checked to match the counts.
    EXPECT_EQ(w->canvas()->onionFramesBefore(), 1);
    EXPECT_EQ(w->canvas()->onionFramesAfter(), 1);
    EXPECT_FALSE(w->canvas()->onionSkinEnabled());
    EXPECT_FALSE(w->action(CommandId::ShowOnionSkin)->isChecked());
    EXPECT_TRUE(w->action(CommandId::OnionBefore1)->isChecked());
    EXPECT_FALSE(w->action(CommandId::OnionBefore0)->isChecked());
    EXPECT_TRUE(w->action(CommandId::OnionAfter1)->isChecked());
    // The default paint colour reaches both the editor state and the docked chooser; the
    // background reaches both the swatch and the document list.
    expectColor(w->editorState()->paintColor(), 255, 208, 0, "paint colour");
    expectColor(w->colorChooser()->color, 255, 208, 0, "docked chooser");
    expectColor(w->toolsPanel()->backgroundColor(), 70, 70, 70, "background swatch");
    // The background colour is read per channel by index: [0] red, [2] blue.
    EXPECT_FLOAT_EQ(w->controller()->documents()->backgroundColor[0], 70.0f);
    EXPECT_FLOAT_EQ(w->controller()->documents()->backgroundColor[2], 70.0f);
    EXPECT_EQ(w->editorState()->gridSettings().gridLineSpacing, 1);
    EXPECT_FLOAT_EQ(w->editorState()->gridSettings().gridLineAlpha, 0.5f);
    // No document is open: the index is -1 and the current document is null.
    EXPECT_EQ(w->controller()->documents()->currentIndex, -1);
    EXPECT_EQ(w->currentDocument(), nullptr);
    // Scheme 1 is the default; the scheme test shows it maps to the sRGB profile.
    EXPECT_EQ(w->colorManagementScheme(), 1);
    EXPECT_TRUE(w->action(CommandId::ConvertGifsToSrgb)->isChecked());
    // With no document the two start buttons show, while the dropper and the chooser catcher stay
    // hidden.
    EXPECT_TRUE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    EXPECT_TRUE(mwtest::named<QWidget>(w, "openButton")->isVisible());
    EXPECT_FALSE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
    EXPECT_FALSE(mwtest::named<QPushButton>(w, "colorChooserCatcher")->isVisible());
    // ASSERT, so that widget(0) below never reads an empty tab widget.
    ASSERT_EQ(mwtest::named<QTabWidget>(w, "effectsTabs")->count(), 1);
    EXPECT_EQ(mwtest::named<QTabWidget>(w, "effectsTabs")->widget(0), w->layerEffectsPanel());
    EXPECT_TRUE(mwtest::named<QTabWidget>(w, "effectsTabs")->tabBar()->isHidden()) << "a single tab shows no tab bar";
    // Six top-level menus.
    EXPECT_EQ(w->menuBar()->actions().size(), 6);
}

// Everything the window stores at exit comes back in the next window; the onion skin does not.
static void restartKeepsSettings()
{
    {
        // Each window lives in its own scope and is destroyed at the closing brace. The settings
        // file is read only after that, once the first window is gone.
        auto w = shownWindow();
        w->editorState()->setPaintColor(rgb(10, 20, 30), EditorState::ColorOrigin::Chosen);
        w->toolsPanel()->setBackgroundColor(rgb(1, 2, 3));
        w->colorChooser()->resize(300, w->colorChooser()->height());
        w->layersPanel()->resize(w->layersPanel()->width(), 210);
        w->timeline()->resize(w->timeline()->width(), 150);
        w->editorState()->setGridSettings(CanvasGridSettings{3, 0.25f});
        w->canvas()->setOnionFramesBefore(2);
        w->canvas()->setOnionFramesAfter(0);
        w->canvas()->setRecolorOnionSkin(true);
        // The onion skin is switched on through the field directly. After the restart it is
        // expected off again (see below), whatever the file holds.
        w->canvas()->onionSkinEnabled_ = true;
        // Unchecking the grid button is stored as DrawGrids "0" and comes back as button state 0
        // with no pixel grid drawn.
        w->toolsPanel()->setPixelGridChecked(false);
    }
    // Checked against the file's own text, not through the store.
    const QString file = preferencesText();
    // Colours are stored as three six-decimal numbers separated by spaces, with a point. The
    // comma-locale test runs this same function, so a locale-dependent separator would fail here.
    EXPECT_EQ(storedText(file, "PaintColor"), "10.000000 20.000000 30.000000");
    EXPECT_EQ(storedText(file, "BackgroundColor"), "1.000000 2.000000 3.000000");
    EXPECT_EQ(storedText(file, "GridLineAlpha"), "0.250000");
    EXPECT_EQ(storedText(file, "DrawOnionSkin"), "1");
    EXPECT_EQ(storedText(file, "DrawGrids"), "0");

    // The second window reads the file the first one just wrote.
    auto w = shownWindow();
    expectColor(w->editorState()->paintColor(), 10, 20, 30, "paint colour after a restart");
    expectColor(w->colorChooser()->color, 10, 20, 30, "docked chooser after a restart");
    expectColor(w->toolsPanel()->backgroundColor(), 1, 2, 3, "background after a restart");
    // Panel sizes come back exactly: chooser width 300, layers height 210, timeline height 150.
    EXPECT_EQ(w->colorChooser()->width(), 300);
    EXPECT_EQ(w->layersPanel()->height(), 210);
    EXPECT_EQ(w->timeline()->height(), 150);
    EXPECT_EQ(w->editorState()->gridSettings().gridLineSpacing, 3);
    EXPECT_FLOAT_EQ(w->editorState()->gridSettings().gridLineAlpha, 0.25f);
    EXPECT_EQ(w->canvas()->onionFramesBefore(), 2);
    EXPECT_EQ(w->canvas()->onionFramesAfter(), 0);
    // Onion counts 2 and 0 come back, and the matching radio entries are checked.
    EXPECT_TRUE(w->action(CommandId::OnionBefore2)->isChecked());
    EXPECT_TRUE(w->action(CommandId::OnionAfter0)->isChecked());
    EXPECT_TRUE(w->canvas()->recolorOnionSkin());
    EXPECT_TRUE(w->action(CommandId::RecolorOnionSkin)->isChecked());
    EXPECT_FALSE(w->canvas()->onionSkinEnabled());
    EXPECT_FALSE(w->action(CommandId::ShowOnionSkin)->isChecked());
    EXPECT_EQ(w->toolsPanel()->gridButton->state, 0);
    EXPECT_FALSE(w->canvas()->drawPixelGrid);
}

TEST_F(MainWindow, RestartKeepsColoursPanelSizesGridAndOnionCounts)
{
    // Runs under the process's default locale.
    restartKeepsSettings();
}

TEST_F(MainWindow, RestartKeepsSettingsUnderACommaLocale)
{
    CommaLocale comma;
    // On a machine with no decimal-comma locale the test is skipped rather than repeating the
    // point-locale run.
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale";
    restartKeepsSettings();
}

TEST_F(MainWindow, StoredSizeIsAppliedOnEveryShowAndNeverBelowTheMinimum)
{
    // A stored width of 300 is below the least width, while the height of 900 is accepted.
    writePreferences([](PreferencesStore& s) {
        s.setInt("WindowWidth", 300);
        s.setInt("WindowHeight", 900);
    });
    auto w = shownWindow();
    // Width 300 is raised to 500, the least width; the height of 900 is kept.
    EXPECT_EQ(w->size(), QSize(500, 900));
    // A manual resize followed by hide and show still ends at the stored size, so the stored size
    // is applied on each show, not only the first.
    w->resize(700, 700);
    w->hide();
    w->show();
    EXPECT_EQ(w->size(), QSize(500, 900));
}

TEST_F(MainWindow, PositionOutsideTheScreenIsIgnoredAndTheActualOneStored)
{
    // An x of -5000 lies off every screen, so the window must place itself elsewhere.
    writePreferences([](PreferencesStore& s) { s.setInt("WindowX", -5000); });
    QPoint actual;
    {
        auto w = shownWindow();
        // Records where the window actually stands, before it is destroyed and its position
        // stored.
        actual = w->pos();
        EXPECT_NE(actual.x(), -5000);
    }
    const QString file = preferencesText();
    // The file holds the position the window really had, not the rejected -5000.
    EXPECT_EQ(storedText(file, "WindowX"), QString::number(actual.x()));
    EXPECT_EQ(storedText(file, "WindowY"), QString::number(actual.y()));

    // What is stored is what move() places: the next window stands at the same point.
    writePreferences([](PreferencesStore& s) {
        // An on-screen position is applied exactly and written back unchanged, so the position
        // does not drift from one start to the next.
        s.setInt("WindowX", 140);
        s.setInt("WindowY", 120);
    });
    {
        auto w = shownWindow();
        EXPECT_EQ(w->pos(), QPoint(140, 120));
    }
    EXPECT_EQ(storedText(preferencesText(), "WindowX"), "140");
    EXPECT_EQ(storedText(preferencesText(), "WindowY"), "120");
}

TEST_F(MainWindow, ClosingWithADocumentLetsTheToolsGoFirst)
{
    auto w = shownWindow();
    // A 64 x 48 document is opened before the tools are selected, so each tool can be handed it.
    w->controller()->addDocument(new Document(64, 48));
    // Only the current tool gets the document. Each tool is therefore selected first and then
    // given the document and view matrix, so all three hold it.
    for (int id : {CANVAS_TOOL_PAINT, CANVAS_TOOL_AREA_SELECT, CANVAS_TOOL_CURVES}) {
        w->canvas()->selectTool(id, 0);
        w->canvas()->toolManager->currentTool->setDocument(w->currentDocument(), w->canvas()->view.matrix);
    }
    // Renders once, so the render state exists when the window is torn down.
    w->canvas()->renderDocument(true);
    // Destroyed with the document open and a tool holding it: clean under the sanitizers.
    w.reset();
    SUCCEED();
}

// ---- panel layout ----

namespace {

// One layout scenario: the stored window size, the number of palette colours, whether the timeline
// shows, and the chooser height that should result.
struct LayoutCase {
    int width;
    int height;
    int paletteColours;  // 0: only the add button (one row)
    bool showTimeline;
    int chooserHeight;  // expected
};

// Makes n opaque greys with channel values 0 to n-1. n = 0 gives an empty palette, leaving only
// the add button.
TWArray<TWRGBColor> greys(int n)
{
    TWArray<TWRGBColor> out;
    for (int i = 0; i < n; ++i)
        out.append(rgb(float(i), float(i), float(i)));
    return out;
}

}  // namespace

TEST_F(MainWindow, PanelsArePlacedFromTheWindowSizeAndTheirOwnSizes)
{
    // Width 270 holds 14 cells a row (margin 5, swatch 15, gap 3): 13 colours and the add button
    // are one row, 14 colours two.
    // clang-format off
    const LayoutCase cases[] = {
        {1100, 750, 0, true, 205},
        {1100, 750, 14, true, 223},
        {1100, 750, 13, true, 205},
        {800, 640, 30, true, 241},
        {1400, 900, 0, false, 205},
        {1400, 900, 14, false, 223},
    };
    // clang-format on
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " palette " << c.paletteColours << " timeline "
                                        << c.showTimeline);
        // Each case starts from no file. The previous case's window wrote its own settings when
        // destroyed, and those would otherwise leak in.
        removePreferences();
        writePreferences([&](PreferencesStore& s) {
            s.setInt("WindowWidth", c.width);
            s.setInt("WindowHeight", c.height);
            s.setBool("ShowTimeline", c.showTimeline);
        });
        auto w = shownWindow();
        // The palette is set after show, so the chooser must grow and the layout follow without a
        // restart.
        w->colorChooser()->setPalette(greys(c.paletteColours));
        const int W = c.width;
        const int H = c.height;
        // B is the menu-bar height and V the height left below it; every panel starts at y = B or
        // lower.
        const int B = w->menuBar()->height();
        ASSERT_GT(B, 0);
        const int V = H - B;

        // The tools strip spans the full width and is 60 pixels high.
        EXPECT_EQ(w->toolsPanel()->geometry(), QRect(0, B, W, 60));
        // The right column is 270 wide and stands 3 pixels from the right edge, x = W - 273 (827
        // at W 1100). Chooser height is 190 + 15 per row + 3 per gap: 1 row 205, 2 rows 223, 3
        // rows 241 (31 cells at 14 a row).
        EXPECT_EQ(w->colorChooser()->geometry(), QRect(W - 273, B + 60, 270, c.chooserHeight));
        const int layersTop = B + 60 + c.chooserHeight;
        // The layers panel, 170 high, sits directly under the chooser.
        EXPECT_EQ(w->layersPanel()->geometry(), QRect(W - 273, layersTop, 270, 170));
        // e is the last pixel row of the layers panel. The 6-pixel divider takes rows e+1 to e+6,
        // and the tabs start at e+7 and run to the bottom, height H - e - 7.
        const int e = layersTop + 170 - 1;
        EXPECT_EQ(mwtest::named<QWidget>(w, "layersDivider")->geometry(), QRect(W - 273, e + 1, 270, 6));
        EXPECT_EQ(mwtest::named<QTabWidget>(w, "effectsTabs")->geometry(), QRect(W - 273, e + 7, 270, H - e - 7));
        // The column divider is 6 wide, just left of the column (x = W - 279), and runs from under
        // the tools strip to the bottom.
        EXPECT_EQ(mwtest::named<QWidget>(w, "rightDivider")->geometry(), QRect(W - 279, B + 60, 6, V - 60));
        // The canvas takes what is left. With the timeline it loses 130 for the timeline and 6 for
        // its divider; at 1100 x 750 that is V - 196 high.
        const int canvasH = c.showTimeline ? V - 60 - 130 - 6 : V - 60;
        EXPECT_EQ(w->canvas()->geometry(), QRect(0, B + 60, W - 279, canvasH));
        EXPECT_EQ(w->timeline()->isVisible(), c.showTimeline);
        EXPECT_EQ(mwtest::named<QWidget>(w, "timelineDivider")->isVisible(), c.showTimeline);
        if (c.showTimeline) {
            // The timeline is pinned to the bottom, 130 high, as wide as the canvas. Its divider's
            // top row is the canvas's last row.
            EXPECT_EQ(w->timeline()->geometry(), QRect(0, H - 130, W - 279, 130));
            EXPECT_EQ(mwtest::named<QWidget>(w, "timelineDivider")->geometry(),
                      QRect(0, B + 60 + canvasH - 1, W - 279, 6));
        }
        // The dropper spans W by V and the catcher W by H, each at its parent's origin.
        EXPECT_EQ(mwtest::named<qtColorDropper>(w, "colorDropper")->geometry(), QRect(0, 0, W, V));
        EXPECT_EQ(mwtest::named<QPushButton>(w, "colorChooserCatcher")->geometry(), QRect(0, 0, W, H));
    }
}

TEST_F(MainWindow, AResizeGoesToTheCanvasAndTheTabs)
{
    // Starts from the default 1100 x 750, so the resize below adds 200 in width and 70 in height.
    auto w = shownWindow();
    const QRect canvas = w->canvas()->geometry();
    const QRect tabs = mwtest::named<QTabWidget>(w, "effectsTabs")->geometry();
    const QRect chooser = w->colorChooser()->geometry();
    const int timelineH = w->timeline()->height();
    w->resize(1300, 820);
    // The canvas takes all of the added width and height; the tabs take the height only.
    EXPECT_EQ(w->canvas()->width(), canvas.width() + 200);
    EXPECT_EQ(w->canvas()->height(), canvas.height() + 70);
    EXPECT_EQ(mwtest::named<QTabWidget>(w, "effectsTabs")->height(), tabs.height() + 70);
    EXPECT_EQ(mwtest::named<QTabWidget>(w, "effectsTabs")->width(), tabs.width());
    // The chooser keeps its size and moves right with the edge; the timeline keeps its height.
    EXPECT_EQ(w->colorChooser()->size(), chooser.size());
    EXPECT_EQ(w->colorChooser()->x(), chooser.x() + 200);
    EXPECT_EQ(w->timeline()->height(), timelineH);
}

TEST_F(MainWindow, StartButtonsSitEightPixelsApartAroundTheCanvasCentre)
{
    auto w = shownWindow();
    auto check = [&](const char* when) {
        const QRect canvas = w->canvas()->geometry();
        const QRect left = mwtest::named<QWidget>(w, "newProjectButton")->geometry();
        const QRect right = mwtest::named<QWidget>(w, "openButton")->geometry();
        // The centre comes from inclusive left and right edges with integer division, so for an
        // even span it is the lower middle pixel.
        const int cx = (canvas.left() + canvas.right()) / 2;
        const int cy = (canvas.top() + canvas.bottom()) / 2;
        // right()+1 is the first column past the left button. The buttons end at cx - 4 and begin
        // at cx + 4, leaving an 8-pixel gap, and each is centred vertically by half its own
        // height.
        EXPECT_EQ(right.left() - (left.right() + 1), 8) << when;
        EXPECT_EQ(left.right() + 1, cx - 4) << when;
        EXPECT_EQ(right.left(), cx + 4) << when;
        EXPECT_EQ(left.top(), cy - left.height() / 2) << when;
        EXPECT_EQ(right.top(), cy - right.height() / 2) << when;
    };
    check("at first");
    // The column dragged 120 px to the left: the buttons follow the canvas centre.
    uitest::press(mwtest::named<QWidget>(w, "rightDivider"), QPointF(3, 50));
    uitest::move(mwtest::named<QWidget>(w, "rightDivider"), QPointF(3 - 120, 50), Qt::LeftButton);
    uitest::release(mwtest::named<QWidget>(w, "rightDivider"), QPointF(3 - 120, 50));
    EXPECT_EQ(w->colorChooser()->width(), 390);
    check("after the column was dragged");
}

TEST_F(MainWindow, HidingTheTimelineGivesTheCanvasTheFullHeightAndShowingRestoresIt)
{
    auto w = shownWindow();
    // The timeline is set to 160 high and laid out, so the rectangle recorded below includes the
    // non-default height.
    w->timeline()->resize(w->timeline()->width(), 160);
    w->layoutPanels();
    const QRect timeline = w->timeline()->geometry();
    const int B = w->menuBar()->height();

    // The preference is changed and layoutPanels called directly, without the menu entry.
    w->preferences().setBool("ShowTimeline", false);
    w->layoutPanels();
    EXPECT_FALSE(w->timeline()->isVisible());
    // The canvas ends on the window's last row and gets everything below the menu bar and the
    // 60-pixel tools strip.
    EXPECT_EQ(w->canvas()->geometry().bottom(), w->height() - 1);
    EXPECT_EQ(w->canvas()->height(), w->height() - B - 60);

    w->preferences().setBool("ShowTimeline", true);
    w->layoutPanels();
    EXPECT_TRUE(w->timeline()->isVisible());
    // Showing the timeline again restores exactly the same rectangle, 160 height included.
    EXPECT_EQ(w->timeline()->geometry(), timeline);
}

// The least height the window gives the layer-effects tabs and the layers panel.
constexpr int kLayersMinHeight = 100;

TEST_F(MainWindow, AShortWindowKeepsTheTabsAtTheirLeastHeight)
{
    // A window 500 high leaves the right column too short for its usual panel heights.
    writePreferences([](PreferencesStore& s) { s.setInt("WindowHeight", 500); });
    auto w = shownWindow();
    EXPECT_GE(mwtest::named<QTabWidget>(w, "effectsTabs")->height(), kLayersMinHeight);
    // The tabs still reach the window's last row.
    EXPECT_EQ(mwtest::named<QTabWidget>(w, "effectsTabs")->geometry().bottom(), w->height() - 1);
    // The layers panel gave up what the tabs lacked.
    EXPECT_EQ(mwtest::named<QTabWidget>(w, "effectsTabs")->height(), kLayersMinHeight);
    // The layers panel ends 7 rows above the tabs: a 6-pixel divider and one step to the next row.
    EXPECT_EQ(w->layersPanel()->geometry().bottom() + 7, mwtest::named<QTabWidget>(w, "effectsTabs")->y());
    // Layers top + height + divider 6 + tabs 100 adds up to the full window height.
    EXPECT_EQ(w->layersPanel()->y() + w->layersPanel()->height() + 6 + kLayersMinHeight, w->height());
    // The layers panel does not shrink below the least height either.
    EXPECT_GE(w->layersPanel()->height(), kLayersMinHeight);
}

TEST_F(MainWindow, APaletteChangeMakesRoomForItsRows)
{
    auto w = shownWindow();
    // 205 is one row: an empty palette holds only the add button.
    EXPECT_EQ(w->colorChooser()->height(), 205);
    w->colorChooser()->setPalette(greys(40));  // 41 cells, 14 a row: 3 rows
    // 190 + 3 rows x 15 + 2 gaps x 3 = 241.
    EXPECT_EQ(w->colorChooser()->height(), 190 + 3 * 15 + 2 * 3);
    // The layers panel and then its divider follow directly below the grown chooser.
    EXPECT_EQ(w->layersPanel()->y(), w->colorChooser()->geometry().bottom() + 1);
    EXPECT_EQ(mwtest::named<QWidget>(w, "layersDivider")->y(), w->layersPanel()->geometry().bottom() + 1);
}

// ---- colour-management scheme ----

TEST_F(MainWindow, SchemeSetsEveryViewsWorkingProfileAndTheCheckedEntry)
{
    // scheme is the value passed, effective the value expected after range checking, and profile
    // the working profile every view should then use.
    struct Case {
        int scheme;
        int effective;
        int profile;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, COLOR_PROFILE_NONE},      {1, 1, COLOR_PROFILE_SRGB},
        {2, 2, COLOR_PROFILE_NONE},      {3, 3, COLOR_PROFILE_ADOBE_RGB},
        {4, 4, COLOR_PROFILE_NONE},      {7, 1, COLOR_PROFILE_SRGB},
        {-1, 1, COLOR_PROFILE_SRGB},
    };
    // clang-format on
    auto w = shownWindow();
    // Opens the preview window so that its colour manager is among those checked.
    w->runCommand(CommandId::ShowPreviewWindow);
    ASSERT_NE(w->previewWindow(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        // Start from a different scheme so every field has to change.
        w->setColorManagementScheme(c.effective == 3 ? 0 : 3);
        w->setColorManagementScheme(c.scheme);
        EXPECT_EQ(w->colorManagementScheme(), c.effective);
        // The default of -9 keeps a missing key from looking like a valid scheme.
        EXPECT_EQ(w->preferences().getInt("ColorManagementScheme", -9), c.effective);
        // The five scheme entries are taken as consecutive CommandId values from ColorScheme0;
        // only the effective one may be checked.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(w->action(CommandId(int(CommandId::ColorScheme0) + i))->isChecked(), i == c.effective)
                << "entry " << i;
        EXPECT_EQ(w->canvas()->colorManager.profileType, c.profile);
        EXPECT_EQ(w->colorChooser()->colorManager.profileType, c.profile);
        EXPECT_EQ(w->toolsPanel()->colorManager.profileType, c.profile);
        EXPECT_EQ(mwtest::named<qtColorDropper>(w, "colorDropper")->colorManager.profileType, c.profile);
        EXPECT_EQ(w->previewWindow()->colorManager.profileType, c.profile);
        EXPECT_EQ(w->layerEffectsPanel()->colorManager.profileType, c.profile);
        // The effects panel also gets the profile's bytes as its working profile, not only the
        // type.
        EXPECT_EQ(w->layerEffectsPanel()->colorManager.workingProfile, colorProfileBytes(c.profile));
    }
    // Ends on 1, the default scheme.
    w->setColorManagementScheme(1);
}

TEST_F(MainWindow, StoredSchemeIsAppliedAtStartAndAnOutOfRangeOneFallsBack)
{
    // A stored scheme of 3 is applied at start: entry 3 is checked and the canvas uses the Adobe
    // RGB profile.
    writePreferences([](PreferencesStore& s) { s.setInt("ColorManagementScheme", 3); });
    {
        auto w = shownWindow();
        EXPECT_EQ(w->colorManagementScheme(), 3);
        EXPECT_TRUE(w->action(CommandId::ColorScheme3)->isChecked());
        EXPECT_EQ(w->canvas()->colorManager.profileType, COLOR_PROFILE_ADOBE_RGB);
    }
    // Out of range, 12 falls back to 1, and the fallback is written back to the preferences.
    writePreferences([](PreferencesStore& s) { s.setInt("ColorManagementScheme", 12); });
    auto w = shownWindow();
    EXPECT_EQ(w->colorManagementScheme(), 1);
    EXPECT_EQ(w->preferences().getInt("ColorManagementScheme", -9), 1);
}

TEST_F(MainWindow, SchemeEntriesAreOneChoiceAndTheGifEntryItsOwn)
{
    auto w = shownWindow();
    // Triggers the action as a menu click would, rather than calling the setter.
    w->action(CommandId::ColorScheme2)->trigger();
    EXPECT_EQ(w->colorManagementScheme(), 2);
    EXPECT_TRUE(w->action(CommandId::ColorScheme2)->isChecked());
    EXPECT_FALSE(w->action(CommandId::ColorScheme1)->isChecked());
    // Triggering the checked entry again keeps it the only checked one.
    w->action(CommandId::ColorScheme2)->trigger();
    EXPECT_TRUE(w->action(CommandId::ColorScheme2)->isChecked());
    EXPECT_EQ(w->colorManagementScheme(), 2);

    EXPECT_TRUE(w->action(CommandId::ConvertGifsToSrgb)->isChecked());

    // The GIF option changes only itself.
    w->action(CommandId::ConvertGifsToSrgb)->trigger();
    EXPECT_FALSE(w->action(CommandId::ConvertGifsToSrgb)->isChecked());
    EXPECT_EQ(w->preferences().getInt("ConvertGifsToSrgbOnExport", -9), 0);
    EXPECT_EQ(w->colorManagementScheme(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w->action(CommandId(int(CommandId::ColorScheme0) + i))->isChecked(), i == 2);
    w->action(CommandId::ConvertGifsToSrgb)->trigger();
    EXPECT_TRUE(w->action(CommandId::ConvertGifsToSrgb)->isChecked());
    EXPECT_EQ(w->preferences().getInt("ConvertGifsToSrgbOnExport", -9), 1);
    // Ends on 1, the default scheme.
    w->setColorManagementScheme(1);
}

TEST_F(MainWindow, StoredGifOptionOffIsShownUnchecked)
{
    // A stored 0 must show the entry unchecked, overriding the default on.
    writePreferences([](PreferencesStore& s) { s.setInt("ConvertGifsToSrgbOnExport", 0); });
    auto w = shownWindow();
    EXPECT_FALSE(w->action(CommandId::ConvertGifsToSrgb)->isChecked());
}

// ---- image errors from any thread ----

TEST(MainWindowErrors, AnImageErrorFromAWorkerThreadShowsOneBoxOnTheGuiThread)
{
    // Record the thread each box was requested on and the request itself.
    std::vector<QThread*> threads;
    std::vector<MessageBoxRequest> boxes;
    // The hook captures locals by reference. It is replaced with the previous hook before the
    // ASSERT below, so an early exit cannot leave it installed.
    MessageBoxHook previous = unownedMessageBoxes().setHook([&](const MessageBoxRequest& r) {
        threads.push_back(QThread::currentThread());
        boxes.push_back(r);
        // Returning 0 answers the box without any dialog appearing.
        return 0;
    });
    // The reporter the editor installs at start-up.
    std::thread worker([] { showImageFileErrorBox("Cannot decode file 002."); });
    worker.join();
    // After join nothing has been shown yet, so the call posted the box to the GUI thread instead
    // of showing it on the worker.
    EXPECT_TRUE(boxes.empty()) << "shown before the GUI thread ran its events";
    // Runs the GUI event loop until the posted box arrives.
    EXPECT_TRUE(uitest::waitFor([&] { return !boxes.empty(); }));
    // One more round of events, so a second posted box would also be counted before the size
    // check.
    QApplication::processEvents();
    unownedMessageBoxes().setHook(previous);
    ASSERT_EQ(boxes.size(), 1u);
    // The box was requested on the application's thread.
    EXPECT_EQ(threads[0], qApp->thread());
    // The title is the product name, and the text contains the message passed in.
    EXPECT_EQ(boxes[0].title, QString::fromLatin1(APP_PRODUCT_NAME));
    EXPECT_TRUE(boxes[0].text.contains("Cannot decode file 002."));
}

// Without HOME and XDG_DATA_HOME (root in CI) the data folder is whatever Qt derives from "/";
// closing the window removes only this run's temporary folders there, and never a "/Temp".
TEST(MainWindowExit, WithoutAHomeTheExitRemovesOnlyItsOwnTemporaryFolders)
{
    // Saved so both variables can be put back at the end.
    const QByteArray home = qgetenv("HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Records whether /Temp existed beforehand, so the final check compares against that instead
    // of assuming it was absent.
    const bool rootTempBefore = QFileInfo::exists(QStringLiteral("/Temp"));
    qunsetenv("HOME");
    qunsetenv("XDG_DATA_HOME");
    // Records whether the data location existed, so cleanup removes it only if this test created
    // it.
    const bool dataExisted = QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Empty when no data directory can be determined; the checks below are then skipped.
    const QString data = QString::fromUtf8(appDataDirectory().c_str());
    QString ours;
    QString keep;
    {
        qtMainAppWindow w;
        // Returns empty where the folder cannot be made, for example without write access to it.
        ours = QString::fromUtf8(w.tempFolders().makeTempDirectory().c_str());
        // Where the folder cannot be made (not root) there is nothing to remove either.
        if (!data.isEmpty() && !ours.isEmpty()) {
            // Temporary folders are named TEMP_ inside the data directory's Temp folder.
            EXPECT_TRUE(ours.startsWith(data + QStringLiteral("/Temp/TEMP_"))) << ours.toStdString();
            // A file the window did not create, in the same Temp folder, which must survive the
            // window's exit.
            keep = data + QStringLiteral("/Temp/someone-elses-file");
            QFile f(keep);
            // QFile closes the file when f goes out of scope, leaving it empty on disk.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    if (!ours.isEmpty()) {
        // The window is destroyed by now; its own folder must be gone.
        EXPECT_FALSE(QFileInfo::exists(ours)) << "this run's folder is removed";
    }
    if (!keep.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(keep)) << "other files of the root stay";
    }
    // The exit neither created nor removed a /Temp at the root.
    EXPECT_EQ(QFileInfo::exists(QStringLiteral("/Temp")), rootTempBefore);

    // Leave the machine as it was.
    if (!keep.isEmpty())
        QFile::remove(keep);
    // Removes the data directory only if it did not exist before the test.
    if (!data.isEmpty() && !dataExisted)
        QDir(data).removeRecursively();
    // rmdir removes only empty folders, so these calls leave anything else there untouched.
    QDir().rmdir(QStringLiteral("/.local/share"));
    QDir().rmdir(QStringLiteral("/.local"));
    // Restores the saved values of both variables.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", dataHome);
}

}  // namespace mainwindow_test
