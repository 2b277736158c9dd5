// Documents opened, made, switched and closed in any order with every panel, the preview window
// and each tool alive. Nothing may keep pointing at a closed document (the sanitizers stop the
// process at the first use after free), and every holder shows the current document, its current
// layer and frame, following the controller alone: no step asks the window to refresh.
#include "interface/shell/mainwindow_fixture.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/effectregistry.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/beziertool.h"
#include "interface/canvas/painttool.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/effectpanel.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/shell/commands.h"
#include "interface/shell/documentfiles.h"
#include "interface/widgets/messagebox.h"
#include "support/random_seeds.h"

using mwtest::Window;

namespace {

ImageEffect* glow()
{
    buildEffectPrototypes();
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        if (std::string((*effectPrototypes.at(i))->displayName()) == "Glow") {
            ImageEffect* e = (*effectPrototypes.at(i))->clone();
            e->enabled = true;
            return e;
        }
    }
    ADD_FAILURE() << "no Glow effect";
    return nullptr;
}

// An opened document: the fixture's layers over three frames, a real effect (so the effects
// panel shows a panel pointing into it) on the current layer, a palette of its own.
Document* openedDocument(int seed)
{
    auto* doc = new Document(64, 48);
    mwtest::populate(doc);
    doc->setFrameCount(3, false);
    if (DocumentLayer* layer = doc->currentLayer())
        if (ImageEffect* e = glow())
            layer->effects.append(e);
    doc->palette = {TWRGBColor(float(seed % 256), 20.0f, 30.0f, 255.0f)};
    return doc;
}

// A new document: one transparent pixel layer.
Document* newDocument(int w, int h)
{
    IntImage blank(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    blank.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    return new Document(blank, TWString("Layer"));
}

std::vector<uint8_t> layerBytes(DocumentLayer* layer)
{
    auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(layer ? layer->imageAt(-1) : nullptr);
    if (!bitmap || !bitmap->image)
        return {};
    const IntImage& img = *bitmap->image;
    const uint8_t* p = img.data8();
    return std::vector<uint8_t>(p, p + size_t(img.getWidth()) * size_t(img.getHeight()) * 4u);
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, target->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

struct Editor {
    Window f;
    qtMainAppWindow* w = f.w.get();
    DocumentController* c = w->controller();
    qtCanvasWindow* canvas = w->canvas();

    QPointF centre() const { return QPointF(canvas->width() / 2.0, canvas->height() / 2.0); }

    // Every holder of a document holds the current one or none, and each panel shows the current
    // layer and frame.
    void expectHoldersFollow(const std::string& step)
    {
        Document* current = c->document();
        EXPECT_EQ(current, w->controller()->documents()->current()) << step;
        EXPECT_EQ(w->layersPanel()->document, current) << step;
        EXPECT_EQ(w->layerEffectsPanel()->document, current) << step;
        EXPECT_EQ(w->timeline()->document, current) << step;
        expectPanelsShow(current, step);
        qtToolManager* m = canvas->toolManager;
        EXPECT_EQ(m->document, current) << step;
        for (qtPaintTool* t : {m->paintTool, m->pencilTool, m->fillTool, m->maskPaintTool, m->eraseTool})
            EXPECT_TRUE(t->document == nullptr || t->document == current) << step;
    }

    void expectPanelsShow(Document* current, const std::string& step)
    {
        // The layers panel: a row per layer, the current one marked.
        qtLayersWindow* layers = w->layersPanel();
        const TWArray<DocumentLayer*> tree =
            current ? DocumentLayer::selfAndDescendants(&current->master) : TWArray<DocumentLayer*>();
        ASSERT_EQ(layers->rows.count(), tree.count()) << step;
        DocumentLayer* layer = current ? current->currentLayer() : nullptr;
        for (int i = 0; i < tree.count(); ++i) {
            const LayersWindowRow* row = layers->rows.at(i);
            EXPECT_EQ(row->layer, *tree.at(i)) << step;
            EXPECT_EQ(row->rowWidget->styleSheet() == layers->currentRowStyle, row->layer == layer)
                << step << ", row " << i;
        }
        // The effects panel: a panel per effect of the current layer, each taking the current
        // document's palette when asked.
        qtLayerEffectsWindow* effects = w->layerEffectsPanel();
        const int expected = layer && !layer->reference ? layer->effects.count() : 0;
        ASSERT_EQ(effects->effectPanels.count(), expected) << step;
        for (int i = 0; i < expected; ++i) {
            qtLayerEffect* panel = *effects->effectPanels.at(i);
            EXPECT_EQ(panel->effect, *layer->effects.at(i)) << step;
            ASSERT_TRUE(panel->documentPalette) << step;
            EXPECT_EQ(panel->documentPalette(), current->palette) << step;
        }
        // The timeline: the current frame.
        if (current) {
            EXPECT_EQ(w->timeline()->cachedFrame, current->currentFrame) << step;
        }
    }
};

}  // namespace

TEST(MainWindowDocuments, AnyOrderOfOpenNewSwitchCloseAndUndoLeavesNoHolderBehind)
{
    const int tools[] = {CANVAS_TOOL_POINTER,   CANVAS_TOOL_PAINT,      CANVAS_TOOL_MASK_PAINT, CANVAS_TOOL_ERASE,
                         CANVAS_TOOL_TRANSFORM, CANVAS_TOOL_PENCIL,     CANVAS_TOOL_FILL,       CANVAS_TOOL_SHAPES,
                         CANVAS_TOOL_CURVES,    CANVAS_TOOL_AREA_SELECT};
    // A tool pressed on a layer it cannot work on says so; any box is answered with its first
    // button. Restored at the end, so other tests still fail on an unscripted box.
    struct AnswerBoxes {
        MessageBoxHook before = unownedMessageBoxes().setHook([](const MessageBoxRequest&) { return 0; });
        ~AnswerBoxes() { unownedMessageBoxes().setHook(before); }
    } answer;
    const unsigned seeds = randomSeedCount(4);
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Editor e;
        e.w->messageBoxes().setHook([](const MessageBoxRequest&) { return 0; });
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        bool pressed = false;
        for (int step = 0; step < 40; ++step) {
            const int count = e.w->controller()->documents()->documents.count();
            const int op = pick(13);
            std::string name;
            switch (op) {
            case 0:
                name = "open";
                e.c->addDocument(openedDocument(int(seed) * 100 + step));
                break;
            case 1:
                name = "new";
                e.c->addDocument(newDocument(24 + pick(40), 24 + pick(40)));
                break;
            case 2:
                name = "close current";
                e.c->closeDocument(e.c->document());
                break;
            case 3:
                name = "close other";
                if (count > 1) {
                    int other = pick(count - 1);
                    if (other >= e.w->controller()->documents()->currentIndex)
                        ++other;
                    e.c->closeDocument(*e.w->controller()->documents()->documents.at(other));
                }
                break;
            case 4:
                name = "switch";
                if (count > 0)
                    e.c->setCurrentIndex(pick(count));
                break;
            case 5:
                name = "close all";
                e.w->documentFiles()->closeAllDocuments();
                break;
            case 6:
                name = "undo after switch";
                if (count > 0)
                    e.c->setCurrentIndex(pick(count));
                e.w->runCommand(CommandId::Undo);
                break;
            case 7:
                name = "tool press and move";
                e.canvas->selectTool(tools[pick(10)], pick(2));
                sendMouse(e.canvas, QEvent::MouseButtonPress, e.centre(), Qt::LeftButton, Qt::LeftButton);
                sendMouse(e.canvas, QEvent::MouseMove, e.centre() + QPointF(9, 5), Qt::NoButton, Qt::LeftButton);
                pressed = true;
                break;
            case 8:
                name = "move and release";
                sendMouse(e.canvas, QEvent::MouseMove, e.centre() + QPointF(-7, 11), Qt::NoButton,
                          pressed ? Qt::LeftButton : Qt::NoButton);
                if (pressed)
                    sendMouse(e.canvas, QEvent::MouseButtonRelease, e.centre() + QPointF(-7, 11), Qt::LeftButton,
                              Qt::NoButton);
                pressed = false;
                break;
            case 9:
                name = "switch layer";
                if (Document* doc = e.c->document()) {
                    const TWArray<DocumentLayer*> all = doc->allLayers(true);
                    e.c->setCurrentLayer(*all.at(pick(all.count())));
                }
                break;
            case 10:
                name = "next frame";
                e.w->runCommand(CommandId::NextFrame);
                break;
            case 11:
                name = "previous frame";
                e.w->runCommand(CommandId::PreviousFrame);
                break;
            default:
                name = "preview window";
                if (e.w->previewWindow())
                    e.w->previewWindow()->close();
                else
                    e.w->runCommand(CommandId::ShowPreviewWindow);
                break;
            }
            QApplication::processEvents();
            e.expectHoldersFollow("step " + std::to_string(step) + ": " + name);
            if (::testing::Test::HasFailure())
                return;
        }
        // The window goes with documents open, perhaps in the middle of a drag.
    }
}

// A drag whose document closes under it ends there: its remaining moves and its release change
// nothing in the document that is current next, and leave nothing in its history.
TEST(MainWindowDocuments, ADragEndsWhenItsDocumentCloses)
{
    const int tools[] = {CANVAS_TOOL_PAINT, CANVAS_TOOL_PENCIL, CANVAS_TOOL_SHAPES};
    for (int id : tools) {
        SCOPED_TRACE("tool " + std::to_string(id));
        Editor e;
        e.canvas->editorState()->setPaintColor(TWRGBColor(255.0f, 0.0f, 0.0f, 255.0f), EditorState::ColorOrigin::Taken);
        Document* first = newDocument(64, 48);
        e.c->addDocument(first);
        e.canvas->selectTool(id, 0);
        const std::vector<uint8_t> blank = layerBytes(first->currentLayer());
        const QPointF p = e.centre();
        sendMouse(e.canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(e.canvas, QEvent::MouseMove, p + QPointF(20, 12), Qt::NoButton, Qt::LeftButton);
        ASSERT_NE(layerBytes(first->currentLayer()), blank) << "the drag painted its own document";

        e.w->documentFiles()->closeAllDocuments();
        Document* next = newDocument(64, 48);
        e.c->addDocument(next);
        QApplication::processEvents();
        sendMouse(e.canvas, QEvent::MouseMove, p + QPointF(-15, 8), Qt::NoButton, Qt::LeftButton);
        sendMouse(e.canvas, QEvent::MouseMove, p + QPointF(-25, -9), Qt::NoButton, Qt::LeftButton);
        sendMouse(e.canvas, QEvent::MouseButtonRelease, p + QPointF(-25, -9), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(layerBytes(next->currentLayer()), blank);
        EXPECT_EQ(next->undoStack.undoList.count(), 0);
        EXPECT_EQ(next->pendingCommand, nullptr);

        // The next drag paints again, as one step.
        sendMouse(e.canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(e.canvas, QEvent::MouseMove, p + QPointF(20, 12), Qt::NoButton, Qt::LeftButton);
        sendMouse(e.canvas, QEvent::MouseButtonRelease, p + QPointF(20, 12), Qt::LeftButton, Qt::NoButton);
        EXPECT_NE(layerBytes(next->currentLayer()), blank);
        EXPECT_EQ(next->undoStack.undoList.count(), 1);
    }
}
