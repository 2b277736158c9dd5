/*
 * Tests the tools panel: its tool buttons, the shape flyout, the preview pair, the pixel-scale
 * slider, the size fields with their validators, the background swatch and its colour conversion,
 * and the row layout. Each test builds a Panel, which shows the panel and records what it emits.
 * Control ids go, in order, into a plain int vector and a QSignalSpy, and takeIds drains both
 * together. A SignalRecorder logs the announcement signals by name. Widgets are driven with
 * synthetic mouse and key events, and each step's emitted sequence is compared with the expected
 * ids.
 */
#include "interface/panels/toolswindow.h"

#include "document/document.h"
#include "document/undocommands.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

namespace toolspanel_test {

namespace {

// Fixture that owns one shown tools panel and deletes it on destruction. Ids and announcements are
// kept apart, so a test can check how many reports each announcement brings.
struct Panel {
    qtToolsWindow* panel = new qtToolsWindow(nullptr);
    // Counts controlChanged emissions since the last takeIds. Only the meta-type check reads its
    // arguments.
    QSignalSpy controls{panel, &qtToolsWindow::controlChanged};
    uitest::SignalRecorder log;
    Panel()
    {
        // 1200 px is also the first width the layout test checks.
        panel->resize(1200, 40);
        // A hidden widget gets its resize event (the layout) when shown.
        panel->show();
        log.watch(panel, &qtToolsWindow::controlAboutToStartChanging, "aboutToStart");
        log.watch(panel, &qtToolsWindow::pixelScaleControlAboutToChange, "pixelScaleAboutToChange");
        log.watch(panel, &qtToolsWindow::requestColorPicker, "requestColorPicker");
        // The panel is the context object, so this connection ends when the panel is deleted,
        // before log_ goes.
        QObject::connect(panel, &qtToolsWindow::controlChanged, panel,
                         [this](qtToolsWindowControlID id) { log_.push_back(int(id)); });
    }
    ~Panel() { delete panel; }
    std::vector<int> log_;
    // Returns the ids emitted since the previous call and resets both the vector and the spy, so
    // each check sees only what its own step emitted.
    std::vector<int> takeIds()
    {
        std::vector<int> ids;
        ids.swap(log_);
        controls.clear();
        return ids;
    }
};

// Press and release at the widget's centre, in the widget's own coordinates.
void click(QWidget* w)
{
    const QPointF centre(w->width() / 2.0, w->height() / 2.0);
    uitest::press(w, centre);
    uitest::release(w, centre);
}

}  // namespace

TEST(ToolsPanel, ToolButtonsEmitTheirControlIds)
{
    Panel t;
    // A pointer to member lets one loop reach every button of the panel by its field.
    struct Case {
        qtImageButton* qtToolsWindow::*button;
        int id;
    };
    // clang-format off
    const Case cases[] = {
        {&qtToolsWindow::areaSelectButton, 17}, {&qtToolsWindow::transformButton, 10},
        {&qtToolsWindow::eraseButton, 5},       {&qtToolsWindow::fillButton, 6},
        {&qtToolsWindow::shapeButton, 4},       {&qtToolsWindow::paintButton, 7},
        {&qtToolsWindow::maskPaintButton, 9},   {&qtToolsWindow::pencilButton, 8},
        {&qtToolsWindow::curvesButton, 11},     {&qtToolsWindow::pointerButton, 3},
        {&qtToolsWindow::gridButton, 16},
    };
    // clang-format on
    EXPECT_EQ(t.panel->pointerButton->state, 1);
    // Tools are clicked in table order, so each click moves the lit state away from the tool
    // before it; the pointer tool starts lit.
    for (const Case& c : cases) {
        qtImageButton* b = t.panel->*c.button;
        click(b);
        EXPECT_EQ(t.takeIds(), std::vector<int>{c.id});
        // 16 is the grid toggle, which is outside the group of exclusive tools, so it is left out
        // of the one-lit check.
        if (c.id != 16) {
            // Exactly one tool is lit, and clicking it again emits nothing.
            EXPECT_EQ(b->state, 1);
            int lit = 0;
            for (qtImageButton* o :
                 {t.panel->pointerButton, t.panel->areaSelectButton, t.panel->transformButton, t.panel->eraseButton,
                  t.panel->fillButton, t.panel->shapeButton, t.panel->paintButton, t.panel->maskPaintButton,
                  t.panel->pencilButton, t.panel->curvesButton})
                lit += o->state;
            EXPECT_EQ(lit, 1);
            // A second click on the lit tool must not report again.
            click(b);
            EXPECT_TRUE(t.takeIds().empty()) << c.id;
        }
    }
    // The grid is a toggle: every click reports, the state tells on or off.
    EXPECT_EQ(t.panel->gridButton->state, 1);
    // The loop's grid click turned it on; this click turns it off and still reports 16.
    click(t.panel->gridButton);
    EXPECT_EQ(t.takeIds(), std::vector<int>{16});
    EXPECT_EQ(t.panel->gridButton->state, 0);
    // The grid setter emits nothing.
    t.panel->setPixelGridChecked(true);
    EXPECT_EQ(t.panel->gridButton->state, 1);
    EXPECT_TRUE(t.takeIds().empty());
    // The spy sees the enum through its registered meta type.
    click(t.panel->fillButton);
    // After the loop the curves tool is lit, so this click on fill reports exactly once.
    ASSERT_EQ(t.controls.count(), 1);
    EXPECT_EQ(t.controls.at(0).at(0).value<qtToolsWindowControlID>(), TOOLS_CONTROL_FILL);
}

TEST(ToolsPanel, EllipseFromTheShapeFlyout)
{
    // The same flyout choice is checked from an unlit and from an already lit shape button.
    for (bool shapeLit : {false, true}) {
        Panel t;
        if (shapeLit) {
            click(t.panel->shapeButton);
            t.takeIds();
        }
        qtImageButton* shape = t.panel->shapeButton;
        // The shape button has a single alternative, the ellipse: a hidden popup with tooltip
        // window flags.
        ASSERT_EQ(shape->alternatives.count(), 1);
        qtImageButton* ellipse = *shape->alternatives.at(0);
        EXPECT_TRUE(ellipse->isHidden());
        EXPECT_TRUE(ellipse->windowFlags() & Qt::ToolTip);
        EXPECT_NE(shape->overlayImage, nullptr);

        uitest::press(shape, QPointF(5, 5));
        // Calls longPressed directly, so the flyout opens without waiting for a press timer.
        QMetaObject::invokeMethod(shape, "longPressed");
        ASSERT_TRUE(ellipse->isVisible());
        const QPoint inside = ellipse->geometry().center();
        // The release keeps local position (5,5) on the shape button, but its global position is
        // the popup's centre. Geometry of a top-level popup is in screen coordinates, so the
        // release lands over the ellipse.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), shape->mapFromGlobal(inside), inside, Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(shape, &up);
        // Alternative 1 is the ellipse; choosing it hides the popup again.
        EXPECT_EQ(shape->alternativeNumber, 1);
        EXPECT_FALSE(ellipse->isVisible());
        // An unlit shape button reports on the press and on the choice; a lit one on the choice.
        EXPECT_EQ(t.takeIds(), (shapeLit ? std::vector<int>{4} : std::vector<int>{4, 4}));
    }
}

// Pixel preview starts lit. Each click flips the mode, even a click on the lit button.
TEST(ToolsPanel, PreviewButtonsFlipTheMode)
{
    Panel t;
    EXPECT_EQ(t.panel->pixelPreviewButton->state, 1);
    EXPECT_EQ(t.panel->hdPreviewButton->state, 0);
    click(t.panel->pixelPreviewButton);
    click(t.panel->pixelPreviewButton);
    click(t.panel->hdPreviewButton);
    click(t.panel->hdPreviewButton);
    // The ids alternate 2, 1, 2, 1, and after four flips pixel preview is lit again.
    EXPECT_EQ(t.takeIds(), (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(t.panel->pixelPreviewButton->state, 1);
    EXPECT_EQ(t.panel->hdPreviewButton->state, 0);
}

TEST(ToolsPanel, SliderReportsPixelScale)
{
    Panel t;
    qtSlider* s = t.panel->pixelScaleSlider;
    // The expected value further down implies a track that starts 9 px in and spans 84 px of this
    // 100 px width.
    EXPECT_EQ(s->width(), 100);
    EXPECT_FLOAT_EQ(s->minimum, 0.0f);
    EXPECT_FLOAT_EQ(s->maximum, 1.0f);
    EXPECT_TRUE(s->lowerLimitOn && s->upperLimitOn);
    uitest::press(s, QPointF(50, 10));
    uitest::move(s, QPointF(60, 10), Qt::LeftButton);
    uitest::release(s, QPointF(60, 10));
    EXPECT_EQ(t.log.joined(), "pixelScaleAboutToChange");
    // The press and the drag give two id-0 reports but only one announcement. Releasing at x = 60
    // gives (60 − 9) / 84 = 51 / 84 ≈ 0.607.
    EXPECT_EQ(t.takeIds(), (std::vector<int>{0, 0}));
    EXPECT_NEAR(s->value, (60.0f - 9.0f) / 84.0f, 1e-6f);
}

// The slider position of a pixelization: a full-width pixelization of 64 gives
// ((64 - 1) / 64 x 63 / 64)^0.4.
TEST(ToolsPanel, SliderValueOfAPixelization)
{
    // The third argument shows up as the exponent 1 / 2.5 = 0.4. (63/64)² ≈ 0.969, raised to 0.4,
    // is about 0.987.
    EXPECT_FLOAT_EQ(qtToolsWindow::pixelScaleSliderValue(64, 64, 2.5f),
                    std::pow((63.0f / 64.0f) * (63.0f / 64.0f), 0.4f));
    // A zero second argument gives 0.
    EXPECT_EQ(qtToolsWindow::pixelScaleSliderValue(10, 0, 2.5f), 0.0f);
    EXPECT_EQ(qtToolsWindow::pixelScaleSliderValue(0, 64, 2.5f), 0.0f);  // negative base: no NaN
}

TEST(ToolsPanel, SizeFieldsTypedByKeys)
{
    Panel t;
    // Pixel sizes 32 × 24 within full sizes 640 × 480; the full sizes are the clamp limits.
    t.panel->setPixelResolution(32, 24, 640, 480);
    QLineEdit* w = t.panel->pixelWidthEdit;
    QLineEdit* h = t.panel->pixelHeightEdit;
    EXPECT_EQ(w->text(), QStringLiteral("32"));
    EXPECT_EQ(h->text(), QStringLiteral("24"));

    // One announcement for the typed number, one report per keystroke; above the full width
    // the text becomes the full width before the report.
    std::vector<QString> seen;
    QObject::connect(t.panel, &qtToolsWindow::controlChanged, t.panel, [&] { seen.push_back(w->text()); });
    w->selectAll();
    // Typing 1, 10 and 100 is kept; 1000 exceeds the full width 640, so the fourth keystroke's
    // report already sees 640.
    QTest::keyClicks(w, "1000");
    EXPECT_EQ(t.log.joined(), "pixelScaleAboutToChange");
    EXPECT_EQ(t.takeIds(), (std::vector<int>{14, 14, 14, 14}));
    EXPECT_EQ(seen, (std::vector<QString>{"1", "10", "100", "640"}));
    EXPECT_EQ(w->text(), QStringLiteral("640"));

    // Return finishes the edit; the next keystroke is a new edit.
    QTest::keyClick(w, Qt::Key_Return);
    // The backspace turns 640 into 64 and opens a second edit, hence a second announcement.
    QTest::keyClick(w, Qt::Key_Backspace);
    EXPECT_EQ(t.log.joined(), "pixelScaleAboutToChange pixelScaleAboutToChange");
    EXPECT_EQ(t.takeIds(), std::vector<int>{14});
    // An emptied field still reports; the text is left for the receiver, which keeps at least 1.
    w->selectAll();
    // With the whole text selected, Delete empties the field in one keystroke.
    QTest::keyClick(w, Qt::Key_Delete);
    EXPECT_EQ(w->text(), QString());
    EXPECT_EQ(t.takeIds(), std::vector<int>{14});
    // An unacceptable text emits no editingFinished; losing the focus still ends the edit.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
    t.log.clear();
    // After the focus loss, "5" starts a new edit with its own announcement.
    QTest::keyClicks(w, "5");
    EXPECT_EQ(t.log.joined(), "pixelScaleAboutToChange");
    EXPECT_EQ(t.takeIds(), std::vector<int>{14});

    // The height field: its own clamp (full height) and id.
    t.log.clear();
    h->selectAll();
    // "9" and "99" stay; "999" exceeds the full height and becomes 480. Height reports use id 15.
    QTest::keyClicks(h, "999");
    EXPECT_EQ(h->text(), QStringLiteral("480"));
    EXPECT_EQ(t.log.joined(), "pixelScaleAboutToChange");
    EXPECT_EQ(t.takeIds(), (std::vector<int>{15, 15, 15}));
    QTest::keyClick(h, Qt::Key_Return);
    // Down steps the number through the increment filter: each step is a typed edit that is
    // also finished, so each is announced.
    t.log.clear();
    // Two steps down take 480 to 478.
    QTest::keyClick(h, Qt::Key_Down);
    QTest::keyClick(h, Qt::Key_Down);
    EXPECT_EQ(h->text(), QStringLiteral("478"));
    EXPECT_EQ(t.log.joined(), "pixelScaleAboutToChange pixelScaleAboutToChange");
}

TEST(ToolsPanel, ValidatorsFollowTheFullSizeAndAreReused)
{
    Panel t;
    const auto count = [&] { return t.panel->container->children().count(); };
    const int children = count();
    // A hundred resolution changes must add no child objects: the two validators are reused, not
    // replaced.
    for (int i = 0; i < 100; ++i)
        t.panel->setPixelResolution(i + 1, i + 2, 1000 * i, 200000);
    EXPECT_EQ(count(), children);
    EXPECT_EQ(t.panel->container->findChildren<QValidator*>().count(), 2);

    struct Case {
        int maxW, maxH;
        int topW, topH;
    };
    // The validator top is the full size, but never below 100000. So 0, 640 and 90 give 100000,
    // and 250000 stays 250000.
    const Case cases[] = {{0, 0, 100000, 100000}, {640, 480, 100000, 100000}, {250000, 90, 250000, 100000}};
    for (const Case& c : cases) {
        // A zero full size stands for no document, and the field then shows 0; the last case has
        // both sizes, so the width shows 7.
        t.panel->setPixelResolution(c.maxW ? 7 : 0, c.maxH ? 5 : 0, c.maxW, c.maxH);
        auto* vw = qobject_cast<const QIntValidator*>(t.panel->pixelWidthEdit->validator());
        auto* vh = qobject_cast<const QIntValidator*>(t.panel->pixelHeightEdit->validator());
        ASSERT_TRUE(vw && vh);
        EXPECT_EQ(vw->bottom(), 1);
        EXPECT_EQ(vw->top(), c.topW);
        EXPECT_EQ(vh->top(), c.topH);
        // The validators use the C locale whatever the system locale is.
        EXPECT_EQ(vw->locale(), QLocale::c());
    }
    // No document: both fields show 0.
    EXPECT_EQ(t.panel->pixelWidthEdit->text(), QStringLiteral("7"));
    t.panel->setPixelResolution(0, 0, 0, 0);
    EXPECT_EQ(t.panel->pixelWidthEdit->text(), QStringLiteral("0"));
    // Setting the resolution from code emits no control ids.
    EXPECT_EQ(t.takeIds(), std::vector<int>{});
}

TEST(ToolsPanel, ChosenColoursAreOpaque)
{
    Panel t;
    EditorState state;
    qtColorChooser docked(nullptr);
    docked.setEditorState(&state);
    qtColorChooser floating(nullptr);
    ASSERT_TRUE(mainwindow::connectColorRequester(&floating, t.panel));

    // The docked chooser's colour is the editor state's; the panel takes no part.
    docked.setColor(TWRGBColor(10, 20, 30, 128), true);
    // An alpha of 128 is stored as 255: chosen colours are opaque.
    EXPECT_EQ(state.paintColor(), TWRGBColor(10, 20, 30, 255));
    EXPECT_FLOAT_EQ(docked.color.a, 255.0f);
    EXPECT_TRUE(t.takeIds().empty());
    EXPECT_EQ(t.log.joined(), "");

    // This chooser is wired to the panel by connectColorRequester, so its colour goes to the
    // panel's background.
    floating.setColor(TWRGBColor(200, 100, 50, 7), true);
    EXPECT_EQ(t.panel->backgroundColor(), TWRGBColor(200, 100, 50, 255));
    EXPECT_FLOAT_EQ(floating.color.a, 255.0f);
    // One announcement, then id 13, for the background colour.
    EXPECT_EQ(t.log.joined(), "aboutToStart");
    EXPECT_EQ(t.takeIds(), std::vector<int>{13});
    // Only that one announcement was recorded, with no pixel-scale announcement beside it.
    ASSERT_EQ(t.log.names().size(), 1u);

    // Without a chooser the requester side does nothing.
    t.panel->colorChosen(nullptr);
    EXPECT_TRUE(t.takeIds().empty());
    EXPECT_EQ(state.paintColor(), TWRGBColor(10, 20, 30, 255));

    // The swatch asks for a chooser with itself as caller and the background colour.
    QSignalSpy requests(t.panel, &qtToolsWindow::requestColorPicker);
    click(t.panel->backgroundColorButton);
    ASSERT_EQ(requests.count(), 1);
    // The request carries the panel as caller and the current background as the starting colour;
    // it reports no control id.
    EXPECT_EQ(requests.at(0).at(0).value<QWidget*>(), t.panel);
    EXPECT_EQ(requests.at(0).at(1).value<TWRGBColor>(), TWRGBColor(200, 100, 50, 255));
    EXPECT_TRUE(t.takeIds().empty());
}

TEST(ToolsPanel, BackgroundColourUndoRoundTrip)
{
    Panel t;
    DocumentList list;
    const float start[4] = {10, 20, 30, 255};
    // The list and the panel start with the same colour, so the snapshot and the restored state
    // agree.
    list.setBackgroundColor(start);
    t.panel->setBackgroundColor(TWRGBColor(10, 20, 30, 255));

    // The receiver's order: the snapshot on the announcement, then the new colour arrives.
    UndoCommandBackgroundColor* command = nullptr;
    // The command is built when the announcement arrives, before the panel's colour changes. Its
    // undo therefore holds 10, 20, 30, which relies on the announcement coming first.
    QObject::connect(t.panel, &qtToolsWindow::controlAboutToStartChanging, t.panel,
                     [&] { command = new UndoCommandBackgroundColor(&list, t.panel); });
    QObject::connect(t.panel, &qtToolsWindow::controlChanged, t.panel, [&](qtToolsWindowControlID id) {
        if (id != TOOLS_CONTROL_BACKGROUND_COLOR)
            return;
        const TWRGBColor c = t.panel->backgroundColor();
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        list.setBackgroundColor(rgba);
    });
    qtColorChooser floating(nullptr);
    ASSERT_TRUE(mainwindow::connectColorRequester(&floating, t.panel));
    floating.setColor(TWRGBColor(200, 100, 50, 255), true);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(list.backgroundColor[0], 200.0f);

    // Button geometry is relative to the container, so the container's offset is added to reach
    // panel coordinates for grab().
    const QPoint swatch = t.panel->backgroundColorButton->geometry().center() + t.panel->container->pos();
    const auto swatchPixel = [&] { return t.panel->grab().toImage().pixelColor(swatch); };
    EXPECT_EQ(swatchPixel(), QColor(200, 100, 50));
    // Undo must restore the panel, the list and the painted swatch together; redo restores all
    // three to the new colour.
    ASSERT_TRUE(command->undo());
    EXPECT_EQ(t.panel->backgroundColor(), TWRGBColor(10, 20, 30, 255));
    EXPECT_EQ(list.backgroundColor[0], 10.0f);
    EXPECT_EQ(swatchPixel(), QColor(10, 20, 30));
    ASSERT_TRUE(command->redo());
    EXPECT_EQ(t.panel->backgroundColor(), TWRGBColor(200, 100, 50, 255));
    EXPECT_EQ(swatchPixel(), QColor(200, 100, 50));
    // The command was created by the lambda and is owned by the test.
    delete command;
}

TEST(ToolsPanel, SwatchShowsTheDisplayFormOfTheBackground)
{
    // Pins the display colour profile for this test, so the conversions below are repeatable.
    uitest::DisplayProfilePin pin(adobeRgbProfileBytes());
    Panel t;
    t.panel->setBackgroundColor(TWRGBColor(200, 30, 10.9f, 255));
    const QImage original = *t.panel->backgroundColorButton->image;
    const QPoint swatch = t.panel->backgroundColorButton->geometry().center() + t.panel->container->pos();
    const auto swatchPixel = [&] { return t.panel->grab().toImage().pixelColor(swatch); };
    // Under the default working profile the swatch shows the stored colour unconverted, with blue
    // 10.9 drawn as 10.
    EXPECT_EQ(swatchPixel(), QColor(200, 30, 10));
    // Working in the display profile also needs no conversion.
    t.panel->colorManager.setWorkingProfile(COLOR_PROFILE_DISPLAY);
    EXPECT_EQ(swatchPixel(), QColor(200, 30, 10));

    // In sRGB the swatch shows the colour through the panel's forward8 transform.
    t.panel->colorManager.setWorkingProfile(COLOR_PROFILE_SRGB);
    uint8_t expected[3] = {200, 30, 10};
    // Converts one pixel of three bytes in place with the same transform the panel holds.
    cmsDoTransform(t.panel->colorManager.forward8, expected, expected, 1);
    // Checks that the conversion really changes green, so the next check cannot pass with
    // unconverted output.
    EXPECT_NE(expected[1], 30);
    EXPECT_EQ(swatchPixel(), QColor(expected[0], expected[1], expected[2]));
    // The stored colour itself is not converted.
    EXPECT_EQ(t.panel->backgroundColor(), TWRGBColor(200, 30, 10.9f, 255));
    // Both images take the colour and keep their shape (every pixel's alpha).
    for (const QImage* tinted : {t.panel->backgroundColorButton->image, t.panel->backgroundColorButton->pressedImage}) {
        ASSERT_EQ(tinted->size(), original.size());
        int wrong = 0;
        for (int y = 0; y < original.height(); ++y) {
            for (int x = 0; x < original.width(); ++x) {
                const QRgb a = original.pixel(x, y), b = tinted->pixel(x, y);
                wrong += qAlpha(a) != qAlpha(b);
                // Each pixel's colour must be the converted colour, and its alpha must match the
                // untinted image.
                wrong += qRed(b) != expected[0] || qGreen(b) != expected[1] || qBlue(b) != expected[2];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ToolsPanel, RowIsCentredAndSpacedAtAnyWidth)
{
    Panel t;
    qtToolsWindow* p = t.panel;
    // Checked at 1200 and 500 px. The controls' natural widths set the row, and the container is
    // centred in the panel.
    for (int width : {1200, 500}) {
        p->resize(width, 40);
        // Expected places from the controls' own sizes and the gaps between them.
        struct Item {
            QWidget* w;
            int gapAfter;
        };
        // clang-format off
        const Item items[] = {
            {p->pointerButton, 2}, {p->areaSelectButton, 2}, {p->transformButton, 2}, {p->pencilButton, 2},
            {p->paintButton, 2}, {p->maskPaintButton, 2}, {p->fillButton, 2}, {p->shapeButton, 2},
            {p->eraseButton, 2}, {p->curvesButton, 24}, {p->hdPreviewButton, 2}, {p->pixelPreviewButton, 2},
            {p->pixelScaleSlider, 2}, {p->pixelWidthEdit, 4}, {p->sizeSeparator, 4}, {p->pixelHeightEdit, 24},
            {p->gridButton, 2}, {p->backgroundColorButton, 0},
        };
        // clang-format on
        int x = 0;
        for (const Item& it : items) {
            EXPECT_EQ(it.w->x(), x) << width;
            // Each control is centred in the 40 px row, rounding down by integer division.
            EXPECT_EQ(it.w->y(), (40 - it.w->height()) / 2);
            x += it.w->width() + it.gapAfter;
        }
        EXPECT_EQ(p->pixelWidthEdit->size(), QSize(46, 26));
        // The container is exactly as wide as the controls plus the gaps between them; the last
        // gap is 0.
        EXPECT_EQ(p->container->width(), x);
        EXPECT_EQ(p->container->x(), (width - x) / 2);
        EXPECT_EQ(p->container->height(), 40);
    }
}

}  // namespace toolspanel_test
