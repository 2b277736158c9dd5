// Tools from the Tools menu and from the tools panel, and the panel's other controls.
#include "interface/shell/mainwindow_fixture.h"
#include "interface/state/editorstate.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "interface/canvas/painttool.h"
#include "interface/canvas/shapestool.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"

using mwtest::Window;

namespace {

struct ToolRow {
    const char* name;
    CommandId entry;
    qtImageButton* qtToolsWindow::*button;
    int tool;
    bool blank;  // blank cursor with a document
};

// clang-format off
const ToolRow kRows[] = {
    {"select", CommandId::SelectTool, &qtToolsWindow::pointerButton, CANVAS_TOOL_POINTER, false},
    {"area select", CommandId::AreaSelectTool, &qtToolsWindow::areaSelectButton, CANVAS_TOOL_AREA_SELECT, false},
    {"transform", CommandId::TransformTool, &qtToolsWindow::transformButton, CANVAS_TOOL_TRANSFORM, false},
    {"pencil", CommandId::PencilTool, &qtToolsWindow::pencilButton, CANVAS_TOOL_PENCIL, true},
    {"brush", CommandId::BrushTool, &qtToolsWindow::paintButton, CANVAS_TOOL_PAINT, true},
    {"mask brush", CommandId::MaskBrushTool, &qtToolsWindow::maskPaintButton, CANVAS_TOOL_MASK_PAINT, true},
    {"fill", CommandId::FillTool, &qtToolsWindow::fillButton, CANVAS_TOOL_FILL, true},
    {"shape", CommandId::ShapeTool, &qtToolsWindow::shapeButton, CANVAS_TOOL_SHAPES, false},
    {"erase", CommandId::EraseTool, &qtToolsWindow::eraseButton, CANVAS_TOOL_ERASE, true},
    {"curves", CommandId::CurveTool, &qtToolsWindow::curvesButton, CANVAS_TOOL_CURVES, false},
};
// clang-format on

// A click on a panel button, as the user makes it.
void click(qtImageButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Typing over what a field holds, keystroke by keystroke (nothing typed: erased).
void type(QLineEdit* field, const char* text)
{
    field->setFocus();
    field->selectAll();
    if (text[0])
        QTest::keyClicks(field, QString::fromLatin1(text));
    else
        QTest::keyClick(field, Qt::Key_Backspace);
}

}  // namespace

// The ten tool entries and the ten tool controls: lit button (entries only: the panel lights its
// own), canvas tool and cursor, with and without a document.
TEST(MainWindowTools, EntriesAndControlsSwitchTheTool)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    for (int withDocument = 0; withDocument < 2; ++withDocument) {
        if (withDocument)
            f.addDocument(64, 48);
        for (const ToolRow& row : kRows) {
            // Start from another tool and another lit button, so every switch is a real one.
            const bool isFill = row.tool == CANVAS_TOOL_FILL;
            w->canvas()->selectTool(isFill ? CANVAS_TOOL_PENCIL : CANVAS_TOOL_FILL, 0);
            qtImageButton* other = isFill ? w->toolsPanel()->pencilButton : w->toolsPanel()->fillButton;
            other->state = 1;
            other->syncGroup();
            ASSERT_EQ((w->toolsPanel()->*row.button)->state, 0) << row.name;
            w->runCommand(row.entry);
            EXPECT_EQ(w->canvas()->toolManager->currentToolId(), row.tool) << row.name;
            EXPECT_EQ((w->toolsPanel()->*row.button)->state, 1) << row.name;
            const Qt::CursorShape cursor = withDocument && row.blank ? Qt::BlankCursor : Qt::ArrowCursor;
            EXPECT_EQ(w->canvas()->cursor().shape(), cursor) << row.name << " document " << withDocument;

            w->canvas()->selectTool(isFill ? CANVAS_TOOL_PENCIL : CANVAS_TOOL_FILL, 0);
            other->state = 1;
            other->syncGroup();
            click(w->toolsPanel()->*row.button);
            EXPECT_EQ(w->canvas()->toolManager->currentToolId(), row.tool) << row.name << " control";
            EXPECT_EQ(w->canvas()->cursor().shape(), cursor) << row.name << " control";
        }
    }
    // The shape kind follows the flyout's choice.
    w->toolsPanel()->shapeButton->alternativeNumber = 1;
    w->action(CommandId::ShapeTool)->trigger();
    EXPECT_EQ(w->canvas()->toolManager->shapesTool->shapeKind, 1);
    w->toolsPanel()->shapeButton->alternativeNumber = 0;
    w->toolsPanel()->fillButton->state = 1;
    w->toolsPanel()->fillButton->syncGroup();
    click(w->toolsPanel()->shapeButton);
    EXPECT_EQ(w->canvas()->toolManager->shapesTool->shapeKind, 0);
}

// "i" opens the dropper and keeps the tool; "v" while it shows closes it and keeps the tool.
TEST(MainWindowTools, ColourPickerAndSelectWithTheDropper)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    w->action(CommandId::PencilTool)->trigger();
    w->action(CommandId::ColorPicker)->trigger();
    EXPECT_TRUE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
    EXPECT_EQ(w->canvas()->toolManager->currentToolId(), CANVAS_TOOL_PENCIL);
    EXPECT_EQ(w->toolsPanel()->pencilButton->state, 1);
    w->action(CommandId::SelectTool)->trigger();
    EXPECT_FALSE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
    EXPECT_EQ(w->canvas()->toolManager->currentToolId(), CANVAS_TOOL_PENCIL);
    w->action(CommandId::SelectTool)->trigger();
    EXPECT_EQ(w->canvas()->toolManager->currentToolId(), CANVAS_TOOL_POINTER);
}

// "b" after the eraser keeps the eraser's size; the bracket entries resize the current brush.
TEST(MainWindowTools, BrushSizeCarriesOverAndBrackets)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    qtToolManager* tools = w->canvas()->toolManager;
    w->action(CommandId::EraseTool)->trigger();
    tools->eraseTool->setBrushSize(57.0f);
    w->action(CommandId::BrushTool)->trigger();
    EXPECT_EQ(tools->currentToolId(), CANVAS_TOOL_PAINT);
    EXPECT_FLOAT_EQ(tools->paintTool->brushSize(), 57.0f);
    const float size = tools->paintTool->brushSize();
    w->runCommand(CommandId::IncreaseBrushRadius);
    EXPECT_GT(tools->paintTool->brushSize(), size);
    w->runCommand(CommandId::DecreaseBrushRadius);
    w->runCommand(CommandId::DecreaseBrushRadius);
    EXPECT_LT(tools->paintTool->brushSize(), size);
}

// Slider 1.0 gives the full size, 0 gives 1 x 1; width 50 on 200 x 100 gives 50 x 25; the grid
// toggle repaints the canvas without a render.
TEST(MainWindowTools, PixelScaleFieldsPreviewAndGrid)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    w->toolsPanel()->pixelScaleSlider->setValue(0.5f, true);  // no document: nothing
    Document* doc = f.addDocument(200, 100);
    doc->pixelize = false;
    struct {
        float value;
        int w, h;
    } slider[] = {{1.0f, 200, 100}, {0.0f, 1, 1}, {0.5f, 35, 17}};
    for (const auto& c : slider) {
        w->toolsPanel()->pixelScaleSlider->setValue(c.value, true);
        EXPECT_EQ(doc->pixWidth, c.w) << c.value;
        EXPECT_EQ(doc->pixHeight, c.h) << c.value;
        EXPECT_TRUE(doc->pixelize);
        EXPECT_EQ(w->toolsPanel()->pixelWidthEdit->text(), QString::number(c.w));
        EXPECT_EQ(w->canvas()->renderImage->getWidth(), c.w);
    }
    struct {
        int control;
        const char* text;
        int w, h;
    } fields[] = {{TOOLS_CONTROL_PIXEL_WIDTH, "50", 50, 25},
                  {TOOLS_CONTROL_PIXEL_WIDTH, "0", 1, 1},
                  {TOOLS_CONTROL_PIXEL_HEIGHT, "40", 80, 40},
                  {TOOLS_CONTROL_PIXEL_WIDTH, "", 1, 1}};
    for (const auto& c : fields) {
        QLineEdit* field =
            c.control == TOOLS_CONTROL_PIXEL_WIDTH ? w->toolsPanel()->pixelWidthEdit : w->toolsPanel()->pixelHeightEdit;
        type(field, c.text);
        EXPECT_EQ(doc->pixWidth, c.w) << c.text;
        EXPECT_EQ(doc->pixHeight, c.h) << c.text;
    }

    click(w->toolsPanel()->hdPreviewButton);
    EXPECT_FALSE(doc->pixelize);
    click(w->toolsPanel()->pixelPreviewButton);
    EXPECT_TRUE(doc->pixelize);

    const IntImage* render = w->canvas()->renderImage;
    const IntImage kept = *render;
    doc->pixWidth = 10;                      // a render now would change the picture's size
    w->toolsPanel()->gridButton->state = 1;  // the click turns it off
    EXPECT_GT(f.paintsDuring(w->canvas(), [&] { click(w->toolsPanel()->gridButton); }), 0);
    EXPECT_FALSE(w->canvas()->drawPixelGrid);
    EXPECT_EQ(w->canvas()->renderImage->getWidth(), kept.getWidth());
}

TEST(MainWindowTools, PaintAndBackgroundColours)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    // A pick in the floating chooser the swatch opens.
    click(w->toolsPanel()->backgroundColorButton);
    qtColorChooser* popup = mwtest::named<qtColorChooser>(w, "floatingColorChooser");
    ASSERT_TRUE(popup);
    popup->setColor(TWRGBColor{90, 80, 70, 255}, true);
    EXPECT_EQ(w->controller()->documents()->backgroundColor[0], 90.0f);
    EXPECT_EQ(w->controller()->documents()->backgroundColor[2], 70.0f);

    // Each step of a chooser drag repaints the canvas, which draws the background, and no panel.
    const auto step = [&] { popup->setColor(TWRGBColor{20, 30, 40, 255}, true); };
    EXPECT_GT(f.paintsDuring(w->canvas(), step), 0);
    EXPECT_EQ(f.paintsDuring(w->layersPanel(), step), 0);
    EXPECT_EQ(f.paintsDuring(w->timeline(), step), 0);
}
