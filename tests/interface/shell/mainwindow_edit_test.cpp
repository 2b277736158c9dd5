// The Edit menu's operations on a shown main window: undo and redo, clipboard copy and paste,
// pasting effects and transforms, flips, and the tools panel's undo snapshots.
#include "interface/shell/mainwindow_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QBuffer>

#include <gtest/gtest.h>

#include <iostream>

#include "document/document_ops_support.h"
#include "document/layertree.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/shell/editoperations.h"
#include "support/addressspacelimit.h"
#include "support/tool_process.h"

namespace mainwindow_edit_test {

using mwtest::Window;
using opstest::fingerprint;

namespace {

int undoCount(Document* doc)
{
    return doc->undoStack.undoList.count();
}

std::vector<int> effectTags(const DocumentLayer* l)
{
    std::vector<int> tags;
    for (int i = 0; i < l->effects.count(); ++i)
        tags.push_back(layertest::effectTag(*l->effects.at(i)));
    return tags;
}

// The layer rendered alone at the pixelization size.
IntImage soloRender(Document* doc, const DocumentLayer* layer)
{
    IntImage out(std::max(1, doc->pixWidth), std::max(1, doc->pixHeight), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    out.fill(ColorRGBAd{0, 0, 0, 0}, false);
    doc->renderFrame(&out, true, FrameTime{-1, 0.0f}, layer);
    return out;
}

}  // namespace

// Copy then paste inside the program duplicates the current layer (effects and every frame) above
// itself as one undo step; undo brings the document back.
TEST(MainWindowEdit, CopyPasteDuplicatesTheLayerAsOneStep)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    DocumentLayer* a = doc->currentLayer();
    const std::string before = fingerprint(*doc);
    const int steps = undoCount(doc);

    w->runCommand(CommandId::Copy);
    ASSERT_TRUE(w->editOperations()->copiedLayer());
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("PNG"));
    w->runCommand(CommandId::Paste);
    EXPECT_EQ(undoCount(doc), steps + 1);
    ASSERT_EQ(doc->master.children.count(), 3);
    DocumentLayer* copy = *doc->master.children.at(0);
    EXPECT_NE(copy, a);
    EXPECT_EQ(*doc->master.children.at(1), a);
    EXPECT_EQ(std::string(copy->name.c_str()), "A");
    EXPECT_EQ(effectTags(copy), std::vector<int>{7});
    ASSERT_EQ(copy->frames.count(), 3);
    EXPECT_TRUE(copy->frames.at(1)->keyImage);
    EXPECT_EQ(layertest::redAt(copy->frames.at(1)->image, 9, 9), 100);
    EXPECT_FLOAT_EQ(copy->frames.at(2)->transform.rotation, 30.0f);

    // The kept copy pastes again (a second, independent duplicate).
    w->runCommand(CommandId::Paste);
    EXPECT_EQ(doc->master.children.count(), 4);
    w->runCommand(CommandId::Undo);
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(fingerprint(*doc), before);
}

// Copies, pastes, duplicates and deletes of nested groups, undone and redone: each layer has one
// owner (the tree, the kept clipboard copy or an undo command), so every layer, counted by the
// effect it holds, is alive while owned and freed once its owner goes.
TEST(MainWindowEdit, NestedGroupsHaveOneOwnerThroughCopyPasteAndUndo)
{
    using layertest::TestEffect;
    const int baseline = TestEffect::live;
    {
        Window f;
        qtMainAppWindow* w = f.w.get();
        Document* doc = f.addDocument(64, 48);
        const opstest::OpsLayers l = opstest::addOpsLayers(doc, true);  // "G" > "C" > "D"
        for (DocumentLayer* x : {l.g, l.c, l.d})
            x->effects.append(new TestEffect(60));
        const auto inTree = [doc] {
            int n = 0;
            for (DocumentLayer* x : doc->allLayers(false).toStdVector())
                n += x->effects.count();
            return n;
        };
        const auto kept = [w] {
            const DocumentLayer* copied = w->editOperations()->copiedLayer();
            return copied ? DocumentLayer::selfAndDescendants(const_cast<DocumentLayer*>(copied)).count() : 0;
        };
        doc->setCurrentLayer(l.g);
        w->runCommand(CommandId::Copy);
        ASSERT_EQ(kept(), 3);
        EXPECT_EQ(TestEffect::live - baseline, inTree() + kept());
        w->runCommand(CommandId::Paste);
        w->runCommand(CommandId::Paste);
        EXPECT_EQ(inTree(), 4 + 3 + 3);
        w->runCommand(CommandId::Undo);  // the second paste lives on in its command
        EXPECT_EQ(TestEffect::live - baseline, inTree() + kept() + 3);
        w->runCommand(CommandId::Redo);
        EXPECT_EQ(TestEffect::live - baseline, inTree() + kept());

        // A new copy replaces the kept tree.
        doc->setCurrentLayer(l.c);
        w->runCommand(CommandId::Copy);
        ASSERT_EQ(kept(), 2);
        EXPECT_EQ(TestEffect::live - baseline, inTree() + kept());

        doc->setCurrentLayer(l.g);
        w->layersPanel()->duplicateLayerButtonClicked();
        w->layersPanel()->deleteLayerButtonClicked();  // the original group, into its command
        EXPECT_EQ(TestEffect::live - baseline, inTree() + kept() + 3);
        w->runCommand(CommandId::Undo);
        w->runCommand(CommandId::Redo);
        w->runCommand(CommandId::Undo);
        EXPECT_EQ(TestEffect::live - baseline, inTree() + kept());
        w->runCommand(CommandId::Redo);
    }
    EXPECT_EQ(TestEffect::live, baseline) << "a layer outlived the window";
}

// Out of memory: a copy, paste or duplicate of a layer memory cannot hold says so, naming the
// layer, and changes nothing (the tree, the history and the kept copy stay as they were; before,
// each made a layer of empty pictures without a word).
TEST(MainWindowEdit, CopiesMemoryCannotHoldChangeNothing)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    doc->addPixelLayer(false);
    DocumentLayer* small = doc->currentLayer();
    // 4096 x 4096 RGBA: 64 MiB, made in place rather than copied in.
    auto* content = new FrameImageDataBitmap();
    content->image = new IntImage(4096, 4096, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    ASSERT_TRUE(content->image->hasData());
    content->image->fill(ColorRGBAd{0.25, 0.5, 0.75, 1.0}, false);
    content->updateBounds();
    DocumentLayer* big = new DocumentLayer(content, "Big <1>");
    doc->insertLayer(big, TWString());
    doc->setCurrentLayer(big);
    w->runCommand(CommandId::Copy);  // the kept copy a paste will duplicate
    const DocumentLayer* kept = w->editOperations()->copiedLayer();
    ASSERT_TRUE(kept);

    memtest::FailingAllocationsReturnNull returnNull;
    EXPECT_EXIT(
        {
            const std::string before = fingerprint(*doc);
            const int steps = undoCount(doc);
            if (!memtest::limitAddressSpace(48 * memtest::MiB))
                std::_Exit(2);
            uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0, 0, 0});
            uitest::ScriptedMessageBoxes panelBoxes(unownedMessageBoxes(), {0});
            w->runCommand(CommandId::Paste);
            w->runCommand(CommandId::Copy);
            w->layersPanel()->duplicateLayerButtonClicked();
            std::vector<MessageBoxRequest> r = boxes.requests();
            r.insert(r.end(), panelBoxes.requests().begin(), panelBoxes.requests().end());
            for (const MessageBoxRequest& m : r)
                std::fprintf(stderr, "%s\n", m.text.toStdString().c_str());
            const bool said =
                r.size() == 3 &&
                r[0].text == "There is not enough memory to paste the copied layer. Nothing was pasted." &&
                r[1].text == "There is not enough memory to copy the layer \"Big &lt;1&gt;\". Nothing was copied." &&
                r[2].text ==
                    "There is not enough memory to duplicate the layer \"Big &lt;1&gt;\". Nothing was changed.";
            const bool unchanged = fingerprint(*doc) == before && undoCount(doc) == steps &&
                                   doc->master.children.count() == 2 && w->editOperations()->copiedLayer() == kept &&
                                   doc->currentLayer() == big;
            std::fprintf(stderr, "said %d, unchanged %d\n", int(said), int(unchanged));
            std::_Exit(said && unchanged ? 0 : 1);
        },
        testing::ExitedWithCode(0), "said 1, unchanged 1");
    // Without the limit the same copies are made.
    w->runCommand(CommandId::Paste);
    doc->setCurrentLayer(small);
    w->layersPanel()->duplicateLayerButtonClicked();
    EXPECT_EQ(doc->master.children.count(), 4);
}

// A selection copy is the masked, cropped block; it keeps no layer and pastes as a bitmap layer
// at the selection.
TEST(MainWindowEdit, SelectionCopyPastesAtTheSelection)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);  // pixelization 32 x 24
    doc->addPixelLayer(false);
    DocumentLayer* layer = doc->currentLayer();
    auto* bmp = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    bmp->expand();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t p[4] = {uint8_t(x * 4), uint8_t(y * 5), 90, 255};
            bmp->image->setPixel8(x, y, p);
        }
    bmp->updateBounds();
    doc->invalidateRenderCache();
    const IntImage original = soloRender(doc, layer);

    w->canvas()->selectTool(CANVAS_TOOL_AREA_SELECT, 0);
    // Cells 4..11 x 4..9, less the cell block 4..5 x 4..5 (a notch: the mask is not the box).
    w->canvas()->toolManager->areaSelectTool->area.setPolygon({{12, 8}, {24, 8}, {24, 20}, {8, 20}, {8, 12}, {12, 12}});
    w->runCommand(CommandId::Copy);
    EXPECT_FALSE(w->editOperations()->copiedLayer());
    const QImage clip = QGuiApplication::clipboard()->image();
    ASSERT_EQ(clip.width(), 8);
    ASSERT_EQ(clip.height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = !(x < 2 && y < 2);
            uint8_t p[4];
            original.getPixel8(x + 4, y + 4, p);
            const QRgb c = clip.pixel(x, y);
            EXPECT_EQ(qAlpha(c), inside ? 255 : 0) << x << "," << y;
            if (inside) {
                EXPECT_EQ(qRed(c), p[0]) << x << "," << y;
            }
        }

    const int steps = undoCount(doc);
    w->runCommand(CommandId::Paste);
    EXPECT_EQ(undoCount(doc), steps + 1);
    DocumentLayer* pasted = doc->currentLayer();
    ASSERT_NE(pasted, layer);
    EXPECT_EQ(std::string(pasted->name.c_str()), "Pasted image");
    const IntImage shown = soloRender(doc, pasted);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 10 && !(x < 6 && y < 6);
            uint8_t p[4], q[4];
            shown.getPixel8(x, y, p);
            original.getPixel8(x, y, q);
            ASSERT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
            if (inside) {
                EXPECT_EQ(p[0], q[0]) << x << "," << y;
                EXPECT_EQ(p[1], q[1]) << x << "," << y;
            }
        }
}

// A foreign 16 x 16 image in a 320 x 320 document of 32 x 32 cells: one pixel per cell.
TEST(MainWindowEdit, ForeignImagePastesOnePixelPerCell)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(320, 320);
    ASSERT_EQ(doc->pixWidth, 32);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(qRgba(0, 200, 0, 255));
    QGuiApplication::clipboard()->setImage(image);
    w->runCommand(CommandId::Paste);
    DocumentLayer* pasted = doc->currentLayer();
    ASSERT_EQ(std::string(pasted->name.c_str()), "Pasted image");
    LayerTransform t;
    pasted->transformAtFrame(&t, -1);
    EXPECT_FLOAT_EQ(t.scaleX, 10.0f);
    EXPECT_FLOAT_EQ(t.scaleY, 10.0f);
    const IntImage shown = soloRender(doc, pasted);
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t p[4];
            shown.getPixel8(x, y, p);
            opaque += p[3] == 255 && p[1] == 200;
        }
    EXPECT_EQ(opaque, 256);

    // Larger than the document: scaled down to fit inside it.
    QImage wide(640, 160, QImage::Format_ARGB32);
    wide.fill(qRgba(0, 0, 200, 255));
    QGuiApplication::clipboard()->setImage(wide);
    w->runCommand(CommandId::Paste);
    doc->currentLayer()->transformAtFrame(&t, -1);
    EXPECT_FLOAT_EQ(t.scaleX, 0.5f);
}

TEST(MainWindowEdit, ATooLargeClipboardImageIsRefused)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    const std::string before = fingerprint(*doc);
    QGuiApplication::clipboard()->setImage(QImage(16385, 16384, QImage::Format_Mono));
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
    w->runCommand(CommandId::Paste);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("too large"));
    EXPECT_EQ(fingerprint(*doc), before);
    EXPECT_EQ(undoCount(doc), 0);
    QGuiApplication::clipboard()->clear();
}

// Undo then redo gives the same content; two edits and two undos bring the counter back to 0.
TEST(MainWindowEdit, UndoRedoAndTheChangeCounter)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    doc->undoStack.changeCounter = 0;
    const std::string start = fingerprint(*doc);
    w->runCommand(CommandId::NewPixelLayerLow);
    w->runCommand(CommandId::FlipLayerHorizontal);
    const std::string edited = fingerprint(*doc);
    EXPECT_NE(edited, start);
    EXPECT_EQ(doc->undoStack.changeCounter, 2);
    w->runCommand(CommandId::Undo);
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(doc->undoStack.changeCounter, 0);
    EXPECT_EQ(fingerprint(*doc), start);
    w->runCommand(CommandId::Redo);
    w->runCommand(CommandId::Redo);
    EXPECT_EQ(fingerprint(*doc), edited);
    EXPECT_EQ(doc->undoStack.changeCounter, 2);
}

TEST(MainWindowEdit, TwoFlipsRestoreTheLayer)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    DocumentLayer* a = doc->currentLayer();
    doc->setCurrentFrame(2);
    const std::string start = fingerprint(*doc);
    for (int vertical = 0; vertical < 2; ++vertical) {
        const int steps = undoCount(doc);
        vertical ? w->runCommand(CommandId::FlipLayerVertical) : w->runCommand(CommandId::FlipLayerHorizontal);
        EXPECT_EQ(undoCount(doc), steps + 1);
        const LayerTransform& t = a->frames.at(2)->transform;
        EXPECT_FLOAT_EQ(vertical ? t.scaleY : t.scaleX, -1.0f);
        vertical ? w->runCommand(CommandId::FlipLayerVertical) : w->runCommand(CommandId::FlipLayerHorizontal);
        EXPECT_EQ(undoCount(doc), steps + 2);
        EXPECT_EQ(fingerprint(*doc), start);
    }
}

// Effects pasted with replace and with append; one undo step restores everything written.
TEST(MainWindowEdit, PasteLayerEffectsReplaceAndAppend)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    DocumentLayer* a = doc->currentLayer();
    DocumentLayer* c = doc->layerByPathString("1 0");
    ASSERT_TRUE(c);
    c->effects.append(new layertest::TestEffect(1));
    c->effects.append(new layertest::TestEffect(2));
    c->blendMode = 4;
    c->opacity = 0.5f;
    c->reference = true;
    c->hasCustomPivot = true;
    c->customPivot = Point2f{2.0f, 3.0f};
    doc->setCurrentLayer(c);
    w->runCommand(CommandId::Copy);
    doc->setCurrentLayer(a);
    const std::string start = fingerprint(*doc);

    w->runCommand(CommandId::PasteLayerEffectsReplace);
    EXPECT_EQ(effectTags(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(a->blendMode, 4);
    EXPECT_FLOAT_EQ(a->opacity, 0.5f);
    EXPECT_TRUE(a->reference);
    EXPECT_FLOAT_EQ(a->customPivot.y, 3.0f);
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(fingerprint(*doc), start);
    EXPECT_EQ(a->blendMode, 0);
    EXPECT_FALSE(a->hasCustomPivot);

    w->runCommand(CommandId::PasteLayerEffectsAppend);
    EXPECT_EQ(effectTags(a), (std::vector<int>{7, 1, 2}));
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(fingerprint(*doc), start);
    w->runCommand(CommandId::Redo);
    EXPECT_EQ(effectTags(a), (std::vector<int>{7, 1, 2}));
}

TEST(MainWindowEdit, PasteLayerTransformAndToolSnapshots)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    DocumentLayer* a = doc->currentLayer();
    doc->setCurrentFrame(2);  // "A" at x 5, 30 degrees
    w->runCommand(CommandId::Copy);
    DocumentLayer* g = doc->layerByPathString("1");
    doc->setCurrentLayer(g);
    const std::string start = fingerprint(*doc);
    w->runCommand(CommandId::PasteLayerTransform);
    LayerTransform t;
    g->transformAtFrame(&t, -1);
    EXPECT_FLOAT_EQ(t.x, 5.0f);
    EXPECT_FLOAT_EQ(t.rotation, 30.0f);
    EXPECT_TRUE(g->frames.at(2)->keyTransform);
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(fingerprint(*doc), start);
    (void)a;

    const int steps = undoCount(doc);
    for (int id = 0; id < 18; ++id)
        if (id != TOOLS_CONTROL_BACKGROUND_COLOR)
            w->editOperations()->pushBackgroundColorUndo(id);
    EXPECT_EQ(undoCount(doc), steps);
    w->toolsPanel()->setBackgroundColor(TWRGBColor{10, 20, 30, 255});
    w->editOperations()->pushBackgroundColorUndo(TOOLS_CONTROL_BACKGROUND_COLOR);
    EXPECT_EQ(undoCount(doc), steps + 1);
    EXPECT_EQ(w->controller()->documents()->backgroundColor[1], 20.0f);

    doc->pixWidth = 20;
    w->editOperations()->pushPixelizeLevelUndo();
    doc->pixWidth = 5;
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(doc->pixWidth, 20);
}

// Each bake entry is one undo step and leaves the pixelization size as it was; the project
// bakes shrink the document to it, and the canvas and the tools panel follow the size both ways.
TEST(MainWindowEdit, BakesAreOneStepAndThePanelsFollowTheSize)
{
    const struct {
        const char* name;
        CommandId entry;
        bool project;
    } cases[] = {
        {"layer resolution", CommandId::BakeLayerResolution, false},
        {"layer resolution and effects", CommandId::BakeLayerResolutionAndEffects, false},
        {"layer transform", CommandId::BakeLayerTransform, false},
        {"project resolution", CommandId::BakeProjectResolution, true},
        {"project resolution and effects", CommandId::BakeProjectResolutionAndEffects, true},
    };
    for (const auto& c : cases) {
        Window f;
        qtMainAppWindow* w = f.w.get();
        Document* doc = f.addDocument(64, 48, mwtest::populate);
        const std::string start = fingerprint(*doc);
        const int steps = undoCount(doc);

        w->runCommand(c.entry);
        EXPECT_EQ(undoCount(doc), steps + 1) << c.name;
        EXPECT_EQ(doc->pixWidth, 32) << c.name;
        EXPECT_EQ(doc->pixHeight, 24) << c.name;
        const int width = c.project ? 32 : 64;
        EXPECT_EQ(doc->width, width) << c.name;
        EXPECT_EQ(w->canvas()->view.canvas.w, float(width)) << c.name;
        EXPECT_EQ(w->toolsPanel()->maxPixelWidth, width) << c.name;

        w->runCommand(CommandId::Undo);
        EXPECT_EQ(fingerprint(*doc), start) << c.name;
        EXPECT_EQ(w->canvas()->view.canvas.w, 64.0f) << c.name;
        EXPECT_EQ(w->toolsPanel()->maxPixelWidth, 64) << c.name;
    }
}

TEST(MainWindowEdit, NothingWithoutADocument)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    w->runCommand(CommandId::Undo);
    w->runCommand(CommandId::Redo);
    w->runCommand(CommandId::Copy);
    w->runCommand(CommandId::Paste);
    w->runCommand(CommandId::PasteLayerEffectsReplace);
    w->runCommand(CommandId::PasteLayerTransform);
    w->runCommand(CommandId::FlipLayerHorizontal);
    w->runCommand(CommandId::NewVectorLayer);
    w->runCommand(CommandId::BakeProjectResolution);
    w->runCommand(CommandId::BakeLayerTransform);
    w->editOperations()->pushPixelizeLevelUndo();
    EXPECT_FALSE(w->editOperations()->copiedLayer());
    EXPECT_EQ(w->controller()->documents()->documents.count(), 0);
}

namespace {

// Offers `png` on the X11 clipboard from another program. xclip -i ends once it has read the
// picture and a child of its own goes on offering it. Its ending has failed to come on a loaded
// CI machine; the step belongs to the fixture, so a second try follows, and what the first did is
// printed.
bool offerThroughXclip(const QByteArray& png)
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const ToolRun put = runTool("xclip", {"-selection", "clipboard", "-t", "image/png", "-i"}, png, 20000);
        if (put.ok())
            return true;
        std::cerr << "xclip -i, try " << attempt << ": " << put.describe() << "\n";
    }
    return false;
}

}  // namespace

// An image another program put on the X11 clipboard pastes as a bitmap layer.
TEST(MainWindowEditXvfb, ForeignPngFromXclipPastesAsABitmapLayer)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(320, 320);  // 32 x 32 cells
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, qRgba(x * 16, y * 16, 77, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(offerThroughXclip(png));
    // xclip's first process ends before its child takes the selection: until then the clipboard
    // may still hold an earlier owner's picture.
    ASSERT_TRUE(uitest::waitFor(
        [&] { return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32) == image; }, 20000));
    w->runCommand(CommandId::Paste);
    DocumentLayer* pasted = doc->currentLayer();
    ASSERT_EQ(std::string(pasted->name.c_str()), "Pasted image");
    auto* bmp = dynamic_cast<FrameImageDataBitmap*>(pasted->imageAt(-1));
    ASSERT_TRUE(bmp);
    bmp->expand();
    ASSERT_EQ(bmp->image->getWidth(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t p[4];
            bmp->image->getPixel8(x, y, p);
            ASSERT_EQ(p[0], x * 16);
            ASSERT_EQ(p[1], y * 16);
            ASSERT_EQ(p[2], 77);
        }
    LayerTransform t;
    pasted->transformAtFrame(&t, -1);
    EXPECT_FLOAT_EQ(t.scaleX, 10.0f);
}

// Our own copy, read back by another program and offered again from there, still pastes as the
// whole layer (effects and frames), not as a picture.
TEST(MainWindowEditXvfb, OwnCopyAfterAnX11RoundTripPastesTheLayer)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    w->runCommand(CommandId::Copy);
    ASSERT_TRUE(w->editOperations()->copiedLayer());
    // xclip -o asks this process for the clipboard: runTool keeps its events going meanwhile.
    const ToolRun got = runTool("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_TRUE(got.ok()) << got.describe();
    const QByteArray png = got.out;
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    ASSERT_TRUE(offerThroughXclip(png));
    ASSERT_TRUE(uitest::waitFor([] { return QGuiApplication::clipboard()->ownsClipboard() == false; }, 20000));
    w->runCommand(CommandId::Paste);
    DocumentLayer* pasted = doc->currentLayer();
    EXPECT_EQ(std::string(pasted->name.c_str()), "A");
    EXPECT_EQ(effectTags(pasted), std::vector<int>{7});
    EXPECT_EQ(pasted->frames.count(), 3);
}

}  // namespace mainwindow_edit_test
