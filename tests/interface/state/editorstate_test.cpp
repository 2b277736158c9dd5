#include "interface/state/editorstate.h"

#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/canvastool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/layerswindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/shell/mainwindow_fixture.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

TWArray<TWRGBColor> colours(std::initializer_list<TWRGBColor> list)
{
    TWArray<TWRGBColor> out;
    for (const TWRGBColor& c : list)
        out.append(c);
    return out;
}

bool samePalette(const TWArray<TWRGBColor>& a, const TWArray<TWRGBColor>& b)
{
    if (a.count() != b.count())
        return false;
    for (int i = 0; i < a.count(); ++i)
        if (!(*a.at(i) == *b.at(i)))
            return false;
    return true;
}

// Counts of each change signal.
struct Signals {
    int colour = 0, chosen = 0, palette = 0, tiling = 0, grid = 0, chooser = 0;
    explicit Signals(EditorState& s)
    {
        QObject::connect(&s, &EditorState::paintColorChanged, [this] { ++colour; });
        QObject::connect(&s, &EditorState::paintColorChosen, [this] { ++chosen; });
        QObject::connect(&s, &EditorState::paletteChanged, [this] { ++palette; });
        QObject::connect(&s, &EditorState::tilingChanged, [this] { ++tiling; });
        QObject::connect(&s, &EditorState::gridSettingsChanged, [this] { ++grid; });
        QObject::connect(&s, &EditorState::activeColorChooserChanged, [this] { ++chooser; });
    }
};

}  // namespace

// Each setter announces a real change once and a repeat not at all; a chosen colour is
// announced as chosen every time (choosing it again fills a selection again).
TEST(EditorState, SettersAnnounceOnlyRealChanges)
{
    EditorState s;
    Signals n(s);
    const TWRGBColor red(255, 0, 0, 255);
    s.setPaintColor(red, EditorState::ColorOrigin::Taken);
    s.setPaintColor(red, EditorState::ColorOrigin::Taken);
    EXPECT_EQ(n.colour, 1);
    EXPECT_EQ(n.chosen, 0);
    s.setPaintColor(red, EditorState::ColorOrigin::Chosen);
    s.setPaintColor(TWRGBColor(255, 0, 0, 254), EditorState::ColorOrigin::Chosen);  // alpha counts
    EXPECT_EQ(n.colour, 2);
    EXPECT_EQ(n.chosen, 2);

    s.setPalette(colours({red, TWRGBColor(0, 0, 1, 255)}));
    s.setPalette(colours({red, TWRGBColor(0, 0, 1, 255)}));
    s.setPalette(colours({TWRGBColor(0, 0, 1, 255), red}));  // the order is part of the palette
    EXPECT_EQ(n.palette, 2);

    struct TilingCase {
        bool h, v;
        int mode, announced;
    } tilings[] = {
        {false, false, 0, 0}, {true, false, 1, 1}, {false, true, 2, 2}, {true, true, 3, 3}, {true, true, 3, 3}};
    for (const TilingCase& c : tilings) {
        s.setTiling(c.h, c.v);
        EXPECT_EQ(s.tilingMode(), c.mode);
        EXPECT_EQ(tilingModeFor(c.h, c.v), c.mode);
        EXPECT_EQ(n.tiling, c.announced);
    }

    qtColorChooser chooser(nullptr);
    s.setActiveColorChooser(&chooser);
    s.setActiveColorChooser(&chooser);
    EXPECT_EQ(s.activeColorChooser(), &chooser);
    EXPECT_EQ(n.chooser, 1);
}

// The grid's spacing is never below 1 and its opacity stays in 0..1; a value that comes out the
// same as before announces nothing.
TEST(EditorState, GridSettingsAreHeldInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int spacing;
        float alpha;
        int wantSpacing;
        float wantAlpha;
        int announced;  // running count
    } cases[] = {
        {1, 0.5f, 1, 0.5f, 0},  // the defaults
        {0, 0.5f, 1, 0.5f, 0},  // raised to the defaults: no change
        {-7, 2.0f, 1, 1.0f, 1}, {4, -1.0f, 4, 0.0f, 2}, {4, nan, 4, 0.5f, 3}, {4, 0.5f, 4, 0.5f, 3},
    };
    EditorState s;
    Signals n(s);
    for (const Case& c : cases) {
        CanvasGridSettings g;
        g.gridLineSpacing = c.spacing;
        g.gridLineAlpha = c.alpha;
        s.setGridSettings(g);
        EXPECT_EQ(s.gridSettings().gridLineSpacing, c.wantSpacing) << c.spacing;
        EXPECT_FLOAT_EQ(s.gridSettings().gridLineAlpha, c.wantAlpha) << c.alpha;
        EXPECT_EQ(n.grid, c.announced) << c.spacing << " " << c.alpha;
    }
}

// A docked chooser shows the state and writes its edits there, the colour made opaque; a pick in
// the colour area of a grey keeps the chooser's hue (the state's echo does not recompute it).
TEST(EditorState, BoundChooserFollowsAndWritesTheState)
{
    EditorState s;
    s.setPaintColor(TWRGBColor(10, 20, 30, 255), EditorState::ColorOrigin::Taken);
    s.setPalette(colours({TWRGBColor(1, 1, 1, 255)}));
    qtColorChooser chooser(nullptr);
    chooser.setEditorState(&s);
    EXPECT_EQ(chooser.color, TWRGBColor(10, 20, 30, 255));
    EXPECT_TRUE(samePalette(chooser.palette, s.palette()));

    Signals n(s);
    chooser.setColor(TWRGBColor(40, 50, 60, 100), true);
    EXPECT_EQ(s.paintColor(), TWRGBColor(40, 50, 60, 255));
    EXPECT_FLOAT_EQ(chooser.color.a, 255.0f);
    EXPECT_EQ(n.chosen, 1);
    chooser.setColor(TWRGBColor(70, 80, 90, 255), false);  // silent: taken, not chosen
    EXPECT_EQ(s.paintColor(), TWRGBColor(70, 80, 90, 255));
    EXPECT_EQ(n.chosen, 1);

    chooser.addPaletteColor(TWRGBColor(2, 3, 4, 255));
    EXPECT_TRUE(samePalette(s.palette(), colours({TWRGBColor(1, 1, 1, 255), TWRGBColor(2, 3, 4, 255)})));
    EXPECT_EQ(s.paintColor(), TWRGBColor(2, 3, 4, 255));
    s.setPalette(colours({TWRGBColor(9, 9, 9, 255)}));
    EXPECT_TRUE(samePalette(chooser.palette, s.palette()));

    // Green, then a press at the colour area's white corner: the state holds white, the chooser
    // keeps its hue.
    chooser.resize(260, 320);
    chooser.setColor(TWRGBColor(0, 255, 0, 255), true);
    const float hue = chooser.hue;
    chooser.grab();  // the areas are laid out by a paint
    ASSERT_FALSE(chooser.colorAreaRect.isEmpty());
    const QPointF corner = chooser.colorAreaRect.topLeft();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent ev(type, corner, chooser.mapToGlobal(corner.toPoint()), Qt::LeftButton,
                       type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&chooser, &ev);
    }
    EXPECT_EQ(s.paintColor(), TWRGBColor(255, 255, 255, 255));
    EXPECT_FLOAT_EQ(chooser.hue, hue);
    EXPECT_GT(hue, 0.0f);

    // Unbound, the chooser keeps its colour and the state no longer hears of it.
    chooser.setEditorState(nullptr);
    chooser.setColor(TWRGBColor(5, 5, 5, 255), true);
    EXPECT_EQ(s.paintColor(), TWRGBColor(255, 255, 255, 255));
    {
        EditorState shortLived;
        chooser.setEditorState(&shortLived);
    }
    chooser.setColor(TWRGBColor(6, 6, 6, 255), true);  // the gone state is not reached
    EXPECT_EQ(chooser.editorState(), nullptr);
}

namespace {

// The window's current layer as painted: the pixel at (x, y) of its current key frame.
QColor layerPixel(qtMainAppWindow* w, int x, int y)
{
    DocumentLayer* layer = w->currentDocument()->currentLayer();
    auto* bitmap = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    uint8_t p[4] = {0, 0, 0, 0};
    bitmap->image->getPixel8(x, y, p);
    return QColor(p[0], p[1], p[2], p[3]);
}

// A click of the current tool at document point (x, y).
void clickCanvas(qtMainAppWindow* w, float x, float y)
{
    qtCanvasWindow* canvas = w->canvas();
    const MatrixOld& m = canvas->view.matrix;
    const QPointF p(m.m0 * x + m.m4 * y + m.m12, m.m1 * x + m.m5 * y + m.m13);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent ev(type, p, canvas->mapToGlobal(p.toPoint()), Qt::LeftButton,
                       type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &ev);
    }
}

}  // namespace

// One state per window, handed to every reader: a value set in the state reaches the docked
// chooser, the canvas and each of its tools, the layers panel and the document; writing it
// through the other paths (the chooser, a palette step, the dropper, the selection's colour
// pick) changes that one owner.
TEST(EditorStateWindow, EveryReaderFollowsTheOneState)
{
    mwtest::Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(16, 16);
    doc->pixelize = false;
    ASSERT_TRUE(doc->addPixelLayer(false));
    w->canvas()->renderDocument(true);
    EditorState* s = w->editorState();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w->canvas()->editorState(), s);
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id)
        EXPECT_EQ(w->canvas()->toolManager->toolForId(id)->editorState, s) << id;
    EXPECT_EQ(w->layersPanel()->editorState, s);
    EXPECT_EQ(s->activeColorChooser(), w->colorChooser());

    // Paint colour: the chooser shows it, the fill tool and a new vector layer use it.
    const TWRGBColor blue(20, 40, 200, 255);
    s->setPaintColor(blue, EditorState::ColorOrigin::Chosen);
    EXPECT_EQ(w->colorChooser()->color, blue);
    w->canvas()->selectTool(CANVAS_TOOL_FILL, 0);
    clickCanvas(w, 8.5f, 8.5f);
    EXPECT_EQ(layerPixel(w, 0, 0), QColor(20, 40, 200, 255));
    w->runCommand(CommandId::NewVectorLayer);
    auto* vector = static_cast<FrameImageDataVector*>(doc->currentLayer()->imageAt(-1));
    ASSERT_NE(vector, nullptr);
    EXPECT_DOUBLE_EQ(vector->shape.fillColor.b, 200.0 / 255.0);

    // The docked chooser and a palette step write the state.
    w->colorChooser()->setColor(TWRGBColor(1, 2, 3, 255), true);
    EXPECT_EQ(s->paintColor(), TWRGBColor(1, 2, 3, 255));
    s->setPalette(colours({TWRGBColor(9, 8, 7, 255), TWRGBColor(6, 5, 4, 255)}));
    EXPECT_TRUE(samePalette(w->colorChooser()->palette, s->palette()));
    ASSERT_EQ(doc->palette.size(), 2u);
    EXPECT_EQ(doc->palette[1], TWRGBColor(6, 5, 4, 255));
    w->runCommand(CommandId::NextPaletteColor);
    EXPECT_EQ(s->paintColor(), TWRGBColor(9, 8, 7, 255));
    w->runCommand(CommandId::AutoSortPalette);
    EXPECT_TRUE(samePalette(w->colorChooser()->palette, s->palette()));
    EXPECT_EQ(*s->palette().at(0), TWRGBColor(6, 5, 4, 255));  // darkest first
    // A palette edited in the chooser reaches the state and the document.
    w->colorChooser()->addPaletteColor(TWRGBColor(100, 0, 0, 255));
    EXPECT_EQ(s->palette().count(), 3);
    EXPECT_EQ(doc->palette.size(), 3u);

    // A floating chooser is the active one while it is open; a dropper pick goes to it and
    // leaves the paint colour alone.
    const TWRGBColor before = s->paintColor();
    emit w->toolsPanel()->requestColorPicker(w->toolsPanel(), TWRGBColor(1, 1, 1, 255));
    ASSERT_NE(mwtest::named<qtColorChooser>(w, "floatingColorChooser"), nullptr);
    EXPECT_EQ(s->activeColorChooser(), mwtest::named<qtColorChooser>(w, "floatingColorChooser"));
    EXPECT_TRUE(samePalette(mwtest::named<qtColorChooser>(w, "floatingColorChooser")->palette, s->palette()));
    mwtest::named<qtColorChooser>(w, "floatingColorChooser")->addPaletteColor(TWRGBColor(0, 100, 0, 255));
    EXPECT_EQ(s->palette().count(), 3);  // not before the floating chooser closes
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();
    EXPECT_EQ(s->activeColorChooser(), w->colorChooser());
    EXPECT_EQ(s->palette().count(), 4);
    EXPECT_EQ(w->colorChooser()->palette.count(), 4);
    EXPECT_EQ(s->paintColor(), before);

    // The dropper on the docked chooser sets the paint colour.
    w->runCommand(CommandId::ColorPicker);
    const QPoint at = w->toolsPanel()->mapTo(w, QPoint(3, 3));
    const QRgb pixel = mwtest::named<qtColorDropper>(w, "colorDropper")->grabbedImage.pixel(at);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    EXPECT_EQ(s->paintColor(), TWRGBColor(float(qRed(pixel)), float(qGreen(pixel)), float(qBlue(pixel)), 255));
    EXPECT_EQ(w->colorChooser()->color, s->paintColor());

    // Tiling and grid from the menu and the state reach the canvas.
    w->action(CommandId::TileHorizontal)->trigger();
    EXPECT_EQ(w->canvas()->editorState()->tilingMode(), 1);
    w->action(CommandId::TileHorizontal)->trigger();
    EXPECT_EQ(s->tilingMode(), 0);
}

// The colour a selection picks is the colour the next stroke paints and the docked chooser shows;
// it is taken, so the new selection is not filled with it.
TEST(EditorStateWindow, ASelectionsPickIsThePaintColour)
{
    mwtest::Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(16, 16);
    doc->pixelize = false;
    ASSERT_TRUE(doc->addPixelLayer(false));
    w->canvas()->renderDocument(true);
    // The left half green, the right half empty.
    w->editorState()->setPaintColor(TWRGBColor(0, 200, 0, 255), EditorState::ColorOrigin::Chosen);
    {
        auto* bitmap = static_cast<FrameImageDataBitmap*>(doc->currentLayer()->imageAt(-1));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t green[4] = {0, 200, 0, 255};
                bitmap->image->setPixel8(x, y, green);
            }
        bitmap->updateBounds();
    }
    w->editorState()->setPaintColor(TWRGBColor(200, 0, 0, 255), EditorState::ColorOrigin::Chosen);
    w->canvas()->renderDocument(true);

    qtAreaSelectTool* select = w->canvas()->toolManager->areaSelectTool;
    w->canvas()->selectTool(CANVAS_TOOL_AREA_SELECT, 0);
    select->selectSameColor(doc, 2, 2, false, 0, true);
    EXPECT_EQ(w->editorState()->paintColor(), TWRGBColor(0, 200, 0, 255));
    EXPECT_EQ(w->colorChooser()->color, w->editorState()->paintColor());
    EXPECT_EQ(layerPixel(w, 2, 2), QColor(0, 200, 0, 255));  // not filled

    // The next stroke paints what the chooser shows.
    select->area.setPolygon({});
    w->canvas()->selectTool(CANVAS_TOOL_FILL, 0);
    clickCanvas(w, 12.5f, 8.5f);
    EXPECT_EQ(layerPixel(w, 12, 8), QColor(0, 200, 0, 255));
}

// Two windows keep states of their own: a colour, palette or tiling set in one is not seen by
// the other, and the other's tools paint with their own colour.
TEST(EditorStateWindow, TwoWindowsDoNotShareState)
{
    mwtest::Window a, b;
    ASSERT_NE(a.w->editorState(), b.w->editorState());
    const TWRGBColor bColour = b.w->editorState()->paintColor();
    a.w->editorState()->setPaintColor(TWRGBColor(1, 99, 2, 255), EditorState::ColorOrigin::Chosen);
    a.w->editorState()->setPalette(colours({TWRGBColor(5, 5, 5, 255)}));
    a.w->action(CommandId::TileHorizontal)->trigger();
    a.w->editorState()->setGridSettings(CanvasGridSettings{5, 0.1f});
    EXPECT_EQ(b.w->editorState()->paintColor(), bColour);
    EXPECT_EQ(b.w->colorChooser()->color, bColour);
    EXPECT_EQ(b.w->editorState()->palette().count(), 0);
    EXPECT_EQ(b.w->colorChooser()->palette.count(), 0);
    EXPECT_EQ(b.w->canvas()->editorState()->tilingMode(), 0);
    EXPECT_EQ(b.w->editorState()->gridSettings().gridLineSpacing, 1);

    Document* doc = b.addDocument(8, 8);
    doc->pixelize = false;
    ASSERT_TRUE(doc->addPixelLayer(false));
    b.w->canvas()->renderDocument(true);
    b.w->canvas()->selectTool(CANVAS_TOOL_FILL, 0);
    clickCanvas(b.w.get(), 4.5f, 4.5f);
    EXPECT_EQ(layerPixel(b.w.get(), 0, 0), QColor(int(bColour.r), int(bColour.g), int(bColour.b), 255));
    a.w->action(CommandId::TileHorizontal)->trigger();
}
