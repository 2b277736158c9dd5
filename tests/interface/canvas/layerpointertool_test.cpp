// The layer pointer tool through the canvas: a click picks the layer under the cursor and flashes
// its outline; a drag pans and picks nothing; the outline hides 1.3 s after the last pick.

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "interface/canvas/layer_tool_fixture.h"
#include "interface/canvas/layerpointertool.h"
#include "support/manual_clock.h"
#include "support/ui_harness.h"

namespace {

class PointerTool : public layertooltest::LayerToolCanvas {
protected:
    qtLayerPointerTool* tool = nullptr;
    DocumentLayer* lower = nullptr;  // 60 x 80 at (20, 10): widget (140, 70)-(260, 230)
    DocumentLayer* upper = nullptr;  // 20 x 20 at (30, 20), over the lower one: widget (160, 90)-(200, 130)

    void SetUp() override
    {
        LayerToolCanvas::SetUp();
        canvas->selectTool(CANVAS_TOOL_POINTER, 0);
        tool = canvas->toolManager->pointerTool;
        lower = addBitmap("lower", 60, 80, 20.0f, 10.0f);
        upper = addBitmap("upper", 20, 20, 30.0f, 20.0f);
        doc()->setCurrentLayer(lower);
    }

    void click(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        press(p, button);
        release(p, button);
    }

    QPoint corner(int i) const
    {
        return QPoint(int(std::lround(tool->outline.at(i)->x)), int(std::lround(tool->outline.at(i)->y)));
    }
};

}  // namespace

TEST_F(PointerTool, AClickPicksTheLayerUnderTheCursorAndFlashesItsOutline)
{
    QSignalSpy drawing(tool, &qtLayerPointerTool::changedDrawing);
    QSignalSpy current(tool, &qtLayerPointerTool::changedCurrentLayer);
    const struct {
        const char* name;
        QPoint at;
        DocumentLayer* expected;
        int drawing, current;  // signals emitted by this click
        bool outline;
    } rows[] = {
        {"the upper layer over the lower", {180, 110}, upper, 1, 1, true},
        {"the same layer again", {185, 112}, upper, 1, 0, true},
        {"the lower layer", {150, 200}, lower, 1, 1, true},
        {"empty canvas outside every layer", {480, 360}, lower, 0, 0, false},
        {"a right click picks nothing", {180, 110}, lower, 0, 0, false},
    };
    for (const auto& r : rows) {
        drawing.clear();
        current.clear();
        tool->outlineTimer->stop();
        tool->hideOutlineTimerFired();
        click(r.at, std::string(r.name).find("right") != std::string::npos ? Qt::RightButton : Qt::LeftButton);
        EXPECT_EQ(doc()->currentLayer(), r.expected) << r.name;
        EXPECT_EQ(drawing.count(), r.drawing) << r.name;
        EXPECT_EQ(current.count(), r.current) << r.name;
        EXPECT_EQ(tool->outlineVisible, r.outline) << r.name;
        EXPECT_EQ(tool->outlineTimer->isActive(), r.outline) << r.name;
    }
    // The outline hugs the picked layer, (140, 70)-(260, 230) in widget space.
    canvas->repaint();
    ASSERT_EQ(tool->outline.count(), 4);
    EXPECT_EQ(corner(0), QPoint(140, 70));
    EXPECT_EQ(corner(2), QPoint(260, 230));
}

TEST_F(PointerTool, ADragOfAnyLengthPansAndPicksNothing)
{
    QSignalSpy drawing(tool, &qtLayerPointerTool::changedDrawing);
    for (int length : {1, 40}) {
        const float panX = canvas->view.matrix.m12;
        drag({{180, 110}, {180 + length, 110}});
        EXPECT_EQ(doc()->currentLayer(), lower) << length;
        EXPECT_NEAR(canvas->view.matrix.m12, panX + float(length), 1e-3) << length;
        EXPECT_FALSE(tool->outlineVisible) << length;
    }
    EXPECT_EQ(drawing.count(), 0);
}

TEST_F(PointerTool, TheOutlineHugsPaintedPixelsElseTheImageOrTheGroupsExtent)
{
    // Painted over [10, 30) x [20, 60) of a 60 x 80 image at (100, 10): widget (320, 110)-(360, 190).
    DocumentLayer* partial = addBitmap("partial", 60, 80, 100.0f, 10.0f, nullptr, 0.0f, 1.0f, 1.0f, 10, 20, 30, 60);
    // Nothing painted: the 16 x 8 image at (150, 100), widget (400, 250)-(432, 266).
    IntImage clear(16, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    clear.fill(ColorRGBAd{0, 0, 0, 0}, false);
    DocumentLayer* empty = addLayer(new DocumentLayer(new FrameImageDataBitmap(clear), TWString("empty")), 150.0f,
                                    100.0f, nullptr, 0.0f, 1.0f, 1.0f);
    // A group of two layers spanning canvas (5, 100)-(45, 140): widget (110, 250)-(190, 330).
    DocumentLayer* group = addGroup("group");
    addBitmap("g1", 10, 10, 5.0f, 100.0f, group);
    addBitmap("g2", 10, 10, 35.0f, 130.0f, group);
    const struct {
        const char* name;
        DocumentLayer* layer;
        QPoint topLeft, bottomRight;
    } rows[] = {
        {"painted pixels", partial, {320, 110}, {360, 190}},
        {"empty image", empty, {400, 250}, {432, 266}},
        {"group", group, {110, 250}, {190, 330}},
    };
    for (const auto& r : rows) {
        doc()->setCurrentLayer(r.layer);
        tool->updateOverlay(doc(), canvas->view.matrix);
        ASSERT_EQ(tool->outline.count(), 4) << r.name;
        EXPECT_EQ(corner(0), r.topLeft) << r.name;
        EXPECT_EQ(corner(1), QPoint(r.bottomRight.x(), r.topLeft.y())) << r.name;
        EXPECT_EQ(corner(2), r.bottomRight) << r.name;
        EXPECT_EQ(corner(3), QPoint(r.topLeft.x(), r.bottomRight.y())) << r.name;
    }
    // A click on the painted pixels picks that layer and flashes that rectangle.
    doc()->setCurrentLayer(lower);
    click(QPoint(330, 120));
    EXPECT_EQ(doc()->currentLayer(), partial);
    EXPECT_TRUE(tool->outlineVisible);
    EXPECT_EQ(corner(0), QPoint(320, 110));
}

TEST_F(PointerTool, TheOutlineHidesAfterTheLastPick)
{
    ManualClock clock;
    clock.adopt(canvas.get());
    click(QPoint(180, 110));
    ASSERT_TRUE(tool->outlineVisible);
    clock.advance(1299);
    EXPECT_TRUE(tool->outlineVisible);
    clock.advance(1);
    EXPECT_FALSE(tool->outlineVisible);

    // A second pick restarts the time: the outline outlives the first pick's 1.3 s and goes
    // 1.3 s after the second.
    click(QPoint(180, 110));
    clock.advance(600);
    click(QPoint(185, 110));
    clock.advance(1299);
    EXPECT_TRUE(tool->outlineVisible) << "hidden 1.3 s after the first pick";
    clock.advance(1);
    EXPECT_FALSE(tool->outlineVisible);
}
