// Canvas input from a real X server: a wheel turned by xdotool (also with Alt held, which X11
// delivers as a horizontal wheel) and the pointer entering and leaving the shown canvas.

#include <memory>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "document/document.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/recording_tool.h"
#include "interface/canvas/toolmanager.h"
#include "support/ui_harness.h"
#include "support/tool_process.h"

using canvastest::RecordingTool;

namespace {

class CanvasInputXvfb : public ::testing::Test {
protected:
    DocumentList documents;
    std::unique_ptr<qtCanvasWindow> canvas;
    RecordingTool* tool = nullptr;

    void SetUp() override
    {
        documents.addDocument(64, 64);
        canvas = std::make_unique<qtCanvasWindow>(nullptr, &documents);
        canvas->setWindowTitle(QStringLiteral("canvas input"));
        canvas->resize(400, 300);
        canvas->move(40, 40);
        canvas->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get(), 20000));
        canvas->view.canvas = CanvasRect{0.0f, 0.0f, 64.0f, 64.0f};
        canvas->view.fitInViewport(canvas->view.viewport);
        canvas->toolManager->document = documents.current();
        tool = new RecordingTool(canvas->toolManager);
        canvas->toolManager->setCurrentTool(tool);
        QApplication::processEvents();
        tool->calls.clear();
    }
    void TearDown() override { canvas.reset(); }

    // Moves the real pointer to a canvas widget point.
    bool pointerTo(QPoint local)
    {
        const QPoint g = canvas->mapToGlobal(local);
        return runXdotool({"mousemove", "--sync", QString::number(g.x()), QString::number(g.y())});
    }
};

}  // namespace

TEST_F(CanvasInputXvfb, ARealWheelZoomsAboutThePointerAndAltWheelBypassesTheTool)
{
    const QPoint at(180, 140);
    ASSERT_TRUE(pointerTo(at));
    const float zoom0 = canvas->view.zoomFactor();
    const uint64_t composed = canvas->fullCompositions;
    ASSERT_TRUE(runXdotool({"click", "4"}));  // one step up
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->view.zoomFactor() > zoom0 * 1.05f; }, 20000));
    EXPECT_EQ(tool->count("wheel"), 1);

    // With Alt held X11 reports a horizontal delta; it must still zoom, past the tool.
    tool->calls.clear();
    const float zoom1 = canvas->view.zoomFactor();
    ASSERT_TRUE(runXdotool({"keydown", "alt", "click", "4", "keyup", "alt"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->view.zoomFactor() > zoom1 * 1.05f; }, 20000));
    EXPECT_EQ(tool->count("wheel"), 0);
    EXPECT_EQ(canvas->fullCompositions, composed) << "a zoom composes nothing";
}

TEST_F(CanvasInputXvfb, ThePointerEnteringAndLeavingReachesTheToolAndTheLabelFollows)
{
    ASSERT_TRUE(pointerTo(QPoint(-30, -30)));
    // The canvas may have been shown under the pointer: its leave must arrive before the count
    // starts (a loaded machine may deliver it late).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->underMouse(); }, 20000));
    QApplication::processEvents();
    tool->calls.clear();
    // The top-left cell of the fitted 64 x 64 document (32 x 32 cells of 2 pixels).
    const MatrixOld& m = canvas->view.matrix;
    const QPoint cell(int(m.m0 * 1.0f + m.m12) + 1, int(m.m5 * 1.0f + m.m13) + 1);
    ASSERT_TRUE(pointerTo(cell));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool->count("enter") == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->coordinates->text() == QStringLiteral("1, 1"); }, 20000));
    ASSERT_TRUE(pointerTo(QPoint(-30, 150)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool->count("leave") == 1; }, 20000));
    const std::vector<std::string> names = tool->names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "enter");
    EXPECT_EQ(names.back(), "leave");
}
