// The tool manager: its tools and ids, switching, brush-size sync, signal forwarding and the call
// that clears every tool's document before documents are deleted.

#include <functional>
#include <memory>

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/framerecord.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/beziertool.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/layerpointertool.h"
#include "interface/canvas/shapestool.h"
#include "interface/canvas/toolmanager.h"
#include "interface/canvas/layertransformtool.h"
#include "interface/canvas/recording_tool.h"

using canvastest::RecordingTool;

TEST(ToolManager, StartsWithThePointerVisibleAndEveryToolItsOwnIdAndMode)
{
    qtToolManager manager(nullptr);
    EXPECT_TRUE(manager.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(manager.currentToolId(), CANVAS_TOOL_POINTER);
    EXPECT_EQ(manager.currentTool, manager.pointerTool);
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id) {
        qtCanvasTool* tool = manager.toolForId(id);
        ASSERT_NE(tool, nullptr) << id;
        EXPECT_EQ(tool->parentWidget(), &manager) << id;
        EXPECT_EQ(tool->isHidden(), id != CANVAS_TOOL_POINTER) << id;
        manager.currentTool = tool;
        EXPECT_EQ(manager.currentToolId(), id);
        for (int other = 0; other < id; ++other)
            EXPECT_NE(manager.toolForId(other), tool) << id << " " << other;
    }
    EXPECT_EQ(manager.toolForId(-1), nullptr);
    EXPECT_EQ(manager.toolForId(10), nullptr);
    manager.currentTool = nullptr;
    EXPECT_EQ(manager.currentToolId(), CANVAS_TOOL_POINTER);

    const struct {
        qtPaintTool* tool;
        int mode;
    } modes[] = {{manager.paintTool, PAINT_MODE_PAINT},
                 {manager.maskPaintTool, PAINT_MODE_MASK_PAINT},
                 {manager.pencilTool, PAINT_MODE_PENCIL},
                 {manager.fillTool, PAINT_MODE_FILL},
                 {manager.eraseTool, PAINT_MODE_ERASE}};
    for (const auto& m : modes)
        EXPECT_EQ(m.tool->mode, m.mode);
    EXPECT_EQ(manager.shapesTool->shapeKind, 0);
}

TEST(ToolManager, SwitchingHidesAndDeactivatesTheOldToolThenActivatesAndShowsTheNew)
{
    qtToolManager manager(nullptr);
    manager.resize(300, 200);
    Document doc(32, 32);
    manager.document = &doc;
    RecordingTool* a = new RecordingTool(&manager);
    RecordingTool* b = new RecordingTool(&manager);
    a->hide();
    b->hide();

    manager.setCurrentTool(a);
    ASSERT_EQ(a->names(), std::vector<std::string>{"activate"});
    EXPECT_EQ(a->calls[0].document, &doc);
    EXPECT_FALSE(a->calls[0].visibleAtCall);  // shown after its activation
    EXPECT_FALSE(a->isHidden());
    EXPECT_EQ(a->geometry(), QRect(0, 0, 300, 200));

    manager.setCurrentTool(b);
    EXPECT_EQ(a->names(), (std::vector<std::string>{"activate", "deactivate"}));
    EXPECT_FALSE(a->calls[1].visibleAtCall);  // hidden before its deactivation
    EXPECT_TRUE(a->isHidden());
    EXPECT_EQ(b->names(), std::vector<std::string>{"activate"});

    // Choosing the current tool again activates it once more without a deactivation.
    manager.setCurrentTool(b);
    EXPECT_EQ(b->names(), (std::vector<std::string>{"activate", "activate"}));
    EXPECT_EQ(a->names().size(), 2u);

    // The manager and the current tool follow the canvas's size (resize events reach shown widgets).
    manager.show();
    manager.resize(420, 260);
    EXPECT_EQ(b->geometry(), QRect(0, 0, 420, 260));

    // A real paint tool gets its preview layer on activation and loses it on deactivation.
    manager.setCurrentTool(manager.paintTool);
    EXPECT_NE(manager.paintTool->previewLayer, nullptr);
    EXPECT_EQ(manager.paintTool->document, &doc);
    manager.setCurrentTool(manager.eraseTool);
    EXPECT_EQ(manager.paintTool->previewLayer, nullptr);
    EXPECT_EQ(manager.paintTool->document, nullptr);
    EXPECT_EQ(manager.currentToolId(), CANVAS_TOOL_ERASE);
    manager.documentClosing(&doc);
}

TEST(ToolManager, SyncBrushSizeCarriesTheSizeAcrossPaintMaskPaintAndEraseOnly)
{
    qtToolManager manager(nullptr);
    manager.setCurrentTool(manager.paintTool);
    manager.paintTool->setBrushSize(50.0f);
    manager.paintTool->lastMousePos = QPointF(33.0, 44.0);
    manager.paintTool->cursorPreview->move(12, 17);

    // Paint (50) -> erase: erase takes 50, the position and the preview's place.
    manager.syncBrushSize();
    manager.setCurrentTool(manager.eraseTool);
    EXPECT_FLOAT_EQ(manager.eraseTool->brushSize(), 50.0f);
    EXPECT_FLOAT_EQ(manager.maskPaintTool->brushSize(), 50.0f);
    EXPECT_EQ(manager.eraseTool->lastMousePos, QPointF(33.0, 44.0));
    EXPECT_EQ(manager.eraseTool->cursorPreview->pos(), QPoint(12, 17));
    // The circle preview follows the size: side 2 * 4 + 2 * 50.
    EXPECT_EQ(manager.eraseTool->cursorPreview->size(), QSize(108, 108));

    // Erase -> pencil: pencil keeps its own size; back to paint keeps 50.
    manager.syncBrushSize();
    manager.setCurrentTool(manager.pencilTool);
    EXPECT_FLOAT_EQ(manager.pencilTool->brushSize(), 30.0f);
    manager.pencilTool->setBrushSize(7.0f);
    manager.syncBrushSize();  // pencil current: nothing happens
    manager.setCurrentTool(manager.paintTool);
    EXPECT_FLOAT_EQ(manager.paintTool->brushSize(), 50.0f);
    EXPECT_FLOAT_EQ(manager.fillTool->brushSize(), 30.0f);

    // Sizes are clamped to 1..300.
    manager.paintTool->setBrushSize(1000.0f);
    EXPECT_FLOAT_EQ(manager.paintTool->brushSize(), 300.0f);
    manager.paintTool->setBrushSize(0.0f);
    EXPECT_FLOAT_EQ(manager.paintTool->brushSize(), 1.0f);
}

TEST(ToolManager, ForwardsEveryToolSignalToItsOwn)
{
    qtToolManager m(nullptr);
    enum Out { Drawing, CurrentLayer, DrawingRect, PaintStroke, Transform, None };
    const QRect rect(1, 2, 30, 40);
    const struct {
        const char* what;
        std::function<void()> emitIt;
        Out expected;
    } rows[] = {
        {"paint drawingRect", [&] { emit m.paintTool->changedDrawingRect(rect); }, DrawingRect},
        {"paint drawing", [&] { emit m.paintTool->changedDrawing(); }, Drawing},
        {"paint stroke", [&] { emit m.paintTool->startingPaintStroke(); }, PaintStroke},
        {"pencil drawingRect", [&] { emit m.pencilTool->changedDrawingRect(rect); }, DrawingRect},
        {"pencil drawing", [&] { emit m.pencilTool->changedDrawing(); }, Drawing},
        {"pencil stroke", [&] { emit m.pencilTool->startingPaintStroke(); }, None},
        {"fill drawingRect", [&] { emit m.fillTool->changedDrawingRect(rect); }, DrawingRect},
        {"fill drawing", [&] { emit m.fillTool->changedDrawing(); }, Drawing},
        {"fill stroke", [&] { emit m.fillTool->startingPaintStroke(); }, None},
        {"mask drawingRect", [&] { emit m.maskPaintTool->changedDrawingRect(rect); }, DrawingRect},
        {"mask drawing", [&] { emit m.maskPaintTool->changedDrawing(); }, Drawing},
        {"mask stroke", [&] { emit m.maskPaintTool->startingPaintStroke(); }, None},
        {"erase drawingRect", [&] { emit m.eraseTool->changedDrawingRect(rect); }, DrawingRect},
        {"erase drawing", [&] { emit m.eraseTool->changedDrawing(); }, Drawing},
        {"erase stroke", [&] { emit m.eraseTool->startingPaintStroke(); }, None},
        {"shapes drawing", [&] { emit m.shapesTool->changedDrawing(); }, Drawing},
        {"area drawing", [&] { emit m.areaSelectTool->changedDrawing(); }, Drawing},
        {"area layers", [&] { emit m.areaSelectTool->changedLayers(); }, CurrentLayer},
        {"curves drawing", [&] { emit m.curvesTool->changedDrawing(); }, Drawing},
        {"curves layers", [&] { emit m.curvesTool->changedLayers(); }, CurrentLayer},
        {"transform drawing", [&] { emit m.transformTool->changedDrawing(); }, Drawing},
        {"transform layer", [&] { emit m.transformTool->changedCurrentLayer(); }, CurrentLayer},
        {"transform transform", [&] { emit m.transformTool->changedTransform(); }, Transform},
        {"pointer drawing", [&] { emit m.pointerTool->changedDrawing(); }, Drawing},
        {"pointer layer", [&] { emit m.pointerTool->changedCurrentLayer(); }, CurrentLayer},
    };
    for (const auto& row : rows) {
        QSignalSpy drawing(&m, &qtToolManager::changedDrawing);
        QSignalSpy layer(&m, &qtToolManager::changedCurrentLayer);
        QSignalSpy drawingRect(&m, &qtToolManager::changedDrawingRect);
        QSignalSpy stroke(&m, &qtToolManager::startingPaintStroke);
        QSignalSpy transform(&m, &qtToolManager::changedTransform);
        row.emitIt();
        const int counts[5] = {int(drawing.count()), int(layer.count()), int(drawingRect.count()), int(stroke.count()),
                               int(transform.count())};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(counts[k], k == row.expected ? 1 : 0) << row.what << " -> manager signal " << k;
        if (row.expected == DrawingRect && drawingRect.count() == 1) {
            EXPECT_EQ(drawingRect.at(0).at(0).toRect(), rect) << row.what;
        }
    }
}

TEST(ToolManager, EveryToolLetsGoOfAClosingDocument)
{
    // A closing document is announced before it is deleted; the widgets may go later. The paint
    // tool reaches into its document when deactivated and destroyed, so under the address
    // sanitizer a missed pointer shows up as a use after free here.
    auto manager = std::make_unique<qtToolManager>(nullptr);
    auto doc = std::make_unique<Document>(32, 32);
    DocumentLayer* target = new DocumentLayer(TWString("target"));
    doc->master.insertChild(target, -1);
    manager->document = doc.get();
    manager->setCurrentTool(manager->paintTool);
    manager->paintTool->setDocument(doc.get(), MatrixOld());

    manager->documentClosing(doc.get());
    EXPECT_EQ(manager->document, nullptr);
    for (qtPaintTool* t :
         {manager->paintTool, manager->pencilTool, manager->fillTool, manager->maskPaintTool, manager->eraseTool})
        EXPECT_EQ(t->document, nullptr);
    doc.reset();
    manager->setCurrentTool(manager->shapesTool);  // deactivates the paint tool
    manager.reset();
}

// The paint tool's preview lives in the tool and the canvas, never in the document: a tool
// (with a preview shown) destroyed after its document was deleted, without the clearing call,
// touches nothing of it (the address sanitizer would stop the process here).
TEST(ToolManager, ToolsLetGoOfADeletedDocumentWithoutTheClearingCall)
{
    auto manager = std::make_unique<qtToolManager>(nullptr);
    auto doc = std::make_unique<Document>(32, 32);
    IntImage img(32, 32, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("l"));
    doc->insertLayer(layer, TWString(""));
    doc->setCurrentLayer(layer);
    manager->document = doc.get();
    manager->setCurrentTool(manager->paintTool);
    TWArray<Point2f> pts;
    pts.append(Point2f{5, 5});
    manager->paintTool->prepareStrokeBrush(doc.get(), MatrixOld());
    manager->paintTool->paintStrokeSegment(&manager->paintTool->strokeBrush, pts, true);
    doc.reset();
    manager->setCurrentTool(manager->shapesTool);  // deactivates the paint tool
    manager.reset();
}
