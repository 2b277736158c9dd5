// The canvas keeps its composed frame and composes again only what an announcement reaches. Long
// random sequences of edits (pixels of any layer, tool previews put on and taken off, layer
// properties, effects added and removed, pixel and HD preview, frame changes, onion skin and
// tiling) must leave the kept picture, and the display image made from it, exactly what a
// canvas composing everything from scratch shows.

#include <gtest/gtest.h>

#include "support/random_pixels.h"
#include "support/random_seeds.h"

#include <QImage>
#include <cstring>
#include <memory>
#include <random>

#include "core/imageeffectcolorize.h"
#include "core/imageeffectoutline.h"
#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/held_worker.h"
#include "interface/controller/documentcontroller.h"

namespace canvasincremental_test {

namespace {

ImageEffect* randomEffect(std::mt19937& rng)
{
    if (rng() % 2 == 0) {
        auto* outline = new ImageEffectOutline(true);
        std::vector<ColorRGBAd> rings(1 + rng() % 2, ColorRGBAd{0.1, 0.9, 0.3, 1.0});
        outline->findParameter("colors")->setColorList(rings);
        outline->findParameter("style")->setChoice(int(rng() % 4));
        return outline;
    }
    return new ImageEffectColorize(true);
}

struct Scene {
    DocumentList list;
    Document* doc = nullptr;
    std::vector<DocumentLayer*> bitmaps;
};

void buildScene(std::mt19937& rng, Scene& s)
{
    const int w = 24 + int(rng() % 40), h = 20 + int(rng() % 30);
    s.list.documents.append(new Document(w, h));
    s.list.currentIndex = 0;
    Document& doc = *s.list.current();
    s.doc = &doc;
    doc.setPixelizationScale(0.4f + float(rng() % 5) * 0.15f);
    doc.pixelize = rng() % 2 == 0;
    DocumentLayer* group = nullptr;
    const int count = 3 + int(rng() % 5);
    for (int i = 0; i < count; ++i) {
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        fillRandom(rng, img, int(rng() % unsigned(w)), int(rng() % unsigned(h)), w, h);
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("b"));
        DocumentLayer* parent = group && rng() % 2 ? group : &doc.master;
        parent->insertChild(layer, int(rng() % unsigned(parent->children.count() + 1)));
        fitLayerFrames(layer, 1);
        layer->blendMode = rng() % 2 == 0 ? BLEND_NORMAL : int(rng() % 12);
        layer->opacity = rng() % 3 == 0 ? 0.5f : 1.0f;
        layer->parentMasked = group && parent == group && rng() % 3 == 0;
        if (rng() % 3 == 0) {
            LayerTransform t;
            t.x = float(int(rng() % 7) - 3);
            t.y = float(int(rng() % 5) - 2);
            layer->setTransformKey(t, 0);
        }
        if (rng() % 3 == 0)
            layer->effects.append(randomEffect(rng));
        if (!group && rng() % 3 == 0) {
            group = layer;
            group->fxToChildren = rng() % 2 == 0;
        }
        s.bitmaps.push_back(layer);
    }
    doc.insertFrame(-1);  // a second frame for frame changes and onion skin
    doc.currentFrame = 0;
}

bool samePicture(const IntImage* a, const IntImage* b)
{
    return a && b && a->getWidth() == b->getWidth() && a->getHeight() == b->getHeight() &&
           std::memcmp(a->data8(), b->data8(), a->byteCount()) == 0;
}

TEST(CanvasIncremental, KeptPictureEqualsAFullCompositionThroughRandomEdits)
{
    int regional = 0;
    uint64_t keptFrames = 0;
    // Each seed with a canvas that waits for every composition (the paths counted below), then
    // every other seed again with one that waits for none.
    std::vector<std::pair<unsigned, bool>> runs;
    for (unsigned seed = 1; seed <= randomSeedCount(24); ++seed)
        runs.emplace_back(seed, false);
    for (unsigned seed = 1; seed <= randomSeedCount(24); seed += 2)
        runs.emplace_back(seed, true);
    for (const auto& [seed, async] : runs) {
        std::mt19937 rng(seed);
        Scene s;
        buildScene(rng, s);
        Document& doc = *s.doc;
        qtCanvasWindow canvas(nullptr, &s.list);
        canvas.resize(160, 120);
        canvas.renderDocument(false);
        // Waiting for no composition, its worker held across some steps: the edits then meet
        // pending compositions.
        std::unique_ptr<HeldWorker> held;
        if (async) {
            canvas.compositionWaitMs = 0;
            held = std::make_unique<HeldWorker>(canvas);
            held->release();
        }
        // The oracle composes from scratch after every step.
        qtCanvasWindow oracle(nullptr, &s.list);
        oracle.resize(160, 120);

        std::unique_ptr<DocumentLayer> drawer;
        const DocumentLayer* previewTarget = nullptr;
        for (int step = 0; step < 30; ++step) {
            const unsigned what = rng() % 20;
            DocumentLayer* layer = s.bitmaps[rng() % s.bitmaps.size()];
            const uint64_t regionBefore = canvas.regionCompositions;
            // The writes below are noted after them: the worker lets go first, as an edit's
            // start makes it.
            if (async)
                stopDocumentReaders(doc);
            if (what < 9) {
                // Pixels of one layer (or of the preview drawn in its place), as a tool paints.
                const bool viaPreview = what < 3;
                if (viaPreview && previewTarget != layer) {
                    drawer.reset(layer->clone(true));
                    LayerTransform t;
                    layer->transformAtFrame(&t, -1);
                    drawer->setTransformKey(t, 0);
                    previewTarget = layer;
                }
                DocumentLayer* painted = viaPreview ? drawer.get() : layer;
                auto* content = dynamic_cast<FrameImageDataBitmap*>(painted->imageAt(-1));
                ASSERT_NE(content, nullptr);
                ASSERT_TRUE(content->expand());
                IntImage& img = *content->image;
                const int x0 = int(rng() % unsigned(img.getWidth())), y0 = int(rng() % unsigned(img.getHeight()));
                const IntRect rect{x0, y0, 1 + int(rng() % 7), 1 + int(rng() % 7)};
                fillRandom(rng, img, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
                content->updateBounds();
                const DocumentChange change = DocumentChange::layerPixels(layer, rect);
                if (viaPreview) {
                    const QRect region(change.region.x, change.region.y, change.region.width, change.region.height);
                    canvas.toolPreviewChanged(layer, drawer.get(), region);
                } else {
                    canvas.controller->announce(change);
                }
            } else if (what == 9 && previewTarget) {
                canvas.toolPreviewChanged(previewTarget, nullptr, QRect());  // the preview taken off
                previewTarget = nullptr;
                drawer.reset();
            } else if (what == 10) {
                layer->opacity = layer->opacity < 1.0f ? 1.0f : 0.6f;
                canvas.controller->announce(DocumentChange::wholeLayer(layer, CHANGE_LAYER));
            } else if (what == 11) {
                if (layer->effects.count() > 0 && rng() % 2 == 0) {
                    delete *layer->effects.at(0);
                    layer->effects.removeAt(0);
                } else {
                    layer->effects.append(randomEffect(rng));
                }
                canvas.controller->announce(DocumentChange::wholeLayer(layer, CHANGE_EFFECTS));
            } else if (what == 12) {
                doc.pixelize = !doc.pixelize;
                canvas.controller->announce(DocumentChange::all(CHANGE_SIZES));
            } else if (what == 13) {
                // Sometimes there and back, a preview taken off first: the step back shows the
                // frame left, when the content stayed.
                if (rng() % 2 == 0 && previewTarget) {
                    canvas.toolPreviewChanged(previewTarget, nullptr, QRect());
                    previewTarget = nullptr;
                    drawer.reset();
                }
                if (rng() % 2 == 0)
                    canvas.controller->setCurrentFrame(doc.currentFrame == 0 ? 1 : 0);
                canvas.controller->setCurrentFrame(doc.currentFrame == 0 ? 1 : 0);
            } else if (what == 14) {
                canvas.onionSkinEnabled_ = !canvas.onionSkinEnabled_;
                canvas.renderDocument(true);
            } else if (what == 15) {
                EditorState* state = canvas.editorState();
                const int mode = state->tilingMode() ? 0 : int(1 + rng() % 3);
                state->setTiling(mode & 1, mode & 2);
            } else {
                continue;
            }
            if (canvas.regionCompositions > regionBefore && !async)
                ++regional;
            // Any other change of the picture or the frame takes the preview off.
            if (what >= 3 && what <= 13 && what != 9) {
                previewTarget = nullptr;
                drawer.reset();
            }
            if (async) {
                // Sometimes the next step comes while the composition is pending.
                if (rng() % 3 == 0) {
                    held->hold();
                    continue;
                }
                held->release();
                ASSERT_TRUE(canvas.waitIdle(20000)) << "seed " << seed;
            }
            // A preview is shown until the next picture change takes it off; the oracle shows the
            // same one.
            oracle.onionSkinEnabled_ = canvas.onionSkinEnabled_;
            oracle.toolPreviewChanged(previewTarget, previewTarget ? drawer.get() : nullptr, QRect());
            oracle.renderDocument(false);
            ASSERT_TRUE(samePicture(canvas.renderImage, oracle.renderImage))
                << "seed " << seed << (async ? " (waiting for none)" : "") << " step " << step << " edit " << what;
            ASSERT_TRUE(canvas.displayImage && oracle.displayImage);
            ASSERT_EQ(*canvas.displayImage, *oracle.displayImage) << "seed " << seed << " step " << step;
        }
        if (!async)
            keptFrames += canvas.keptFramesShown;
    }
    EXPECT_GT(regional, 100) << "the changes must mostly take the regional path";
    EXPECT_GT(keptFrames, 10u) << "frame steps must show kept frames";
}

// A step to a frame seen at the same content shows it without composing, exactly as composed;
// any change of content in between (an edit, its undo, a property, pixel/HD) makes the frames
// seen before compose again, and so do the ghosts of the onion skin.
TEST(CanvasIncremental, AFrameStepShowsAKeptFrameWhileTheContentStays)
{
    DocumentList list;
    list.documents.append(new Document(32, 24));
    list.currentIndex = 0;
    Document& doc = *list.current();
    doc.pixelize = false;
    IntImage img(32, 24, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("b"));
    doc.master.insertChild(layer, 0);
    fitLayerFrames(layer, 1);
    doc.insertFrame(-1);
    doc.insertFrame(-1);
    doc.currentFrame = 0;
    // Frames 1 and 2 move the layer, so the three frames differ.
    for (int f = 1; f <= 2; ++f) {
        LayerTransform moved;
        moved.x = 5.0f * float(f);
        layer->setTransformKey(moved, f);
    }
    doc.undoStack.clear();
    qtCanvasWindow canvas(nullptr, &list);
    canvas.resize(160, 120);
    canvas.renderDocument(false);
    // On the canvas's controller (which hears the document's edits), its signals cut.
    qtCanvasWindow oracle(nullptr, canvas.controller);
    QObject::disconnect(canvas.controller, nullptr, &oracle, nullptr);
    oracle.resize(160, 120);
    auto showsTheFrame = [&] {
        oracle.onionSkinEnabled_ = canvas.onionSkinEnabled_;
        oracle.renderDocument(false);
        return samePicture(canvas.renderImage, oracle.renderImage) && *canvas.displayImage == *oracle.displayImage;
    };

    enum Act { Step, Pixel, Hide, Undo, PixelPreview, Onion };
    const struct {
        Act act;
        int frame;      // for Step
        bool composes;  // the step composes the whole frame
    } steps[] = {
        {Step, 1, true},   // not seen yet
        {Step, 0, false},  // seen
        {Step, 1, false},  // seen
        {Step, 2, true},   {Step, 1, false},
        {Pixel, 0, false},  // a pixel edit on frame 1 (the key every frame shows): composed regionally
        {Step, 0, true},    // the content changed since frame 0 was seen
        {Step, 1, false},   // frame 1 was left at the content now
        {Hide, 0, false},   // hidden with a history entry
        {Step, 0, true},   {Step, 1, false},
        {Undo, 0, false},  // shown again
        {Step, 0, true},   // not the picture seen hidden
        {Step, 1, false},  {PixelPreview, 0, false},
        {Step, 0, true},  // seen in HD only
        {Step, 1, false},  {PixelPreview, 0, false},
        {Step, 0, true},                     // back in HD: the content revision moved
        {Onion, 0, false}, {Step, 1, true},  // the ghosts show other frames
        {Step, 0, true},
    };
    int row = 0;
    for (const auto& step : steps) {
        const uint64_t full = canvas.fullCompositions, kept = canvas.keptFramesShown;
        if (step.act == Pixel) {
            auto* content = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
            const uint8_t red[4] = {255, 0, 0, 255};
            content->image->setPixel8(3, 3, red);
            canvas.controller->announce(DocumentChange::layerPixels(layer, IntRect{3, 3, 1, 1}));
        } else if (step.act == Hide) {
            DocumentEdit edit(&doc);
            doc.setLayerVisibilityUndoable(layer);
            layer->visibilityKeyFrame(-1)->visible = false;
            edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER));
        } else if (step.act == Undo) {
            canvas.controller->undo();
            ASSERT_TRUE(layer->visibleAt(doc.currentFrame));
        } else if (step.act == PixelPreview) {
            DocumentEdit edit(&doc);
            doc.pixelize = !doc.pixelize;
            edit.note(DocumentChange::all(CHANGE_SIZES));
        } else if (step.act == Onion) {
            canvas.onionSkinEnabled_ = true;
            canvas.renderDocument(false);
        } else {
            canvas.controller->setCurrentFrame(step.frame);
            EXPECT_EQ(canvas.keptFramesShown - kept, step.composes ? 0u : 1u) << "row " << row;
            EXPECT_EQ(canvas.fullCompositions - full, step.composes ? 1u : 0u) << "row " << row;
        }
        EXPECT_TRUE(showsTheFrame()) << "row " << row;
        ++row;
    }
}

// The opacity, blend mode and visibility of a layer go through the pictures kept around it:
// no change composes the frame in full (the first of a layer builds what it keeps), and each
// leaves the picture a full composition gives.
TEST(CanvasIncremental, LayerLooksComposeThroughTheKeptPictures)
{
    std::mt19937 rng(7);
    DocumentList list;
    list.documents.append(new Document(40, 30));
    list.currentIndex = 0;
    Document& doc = *list.current();
    doc.pixelize = false;
    std::vector<DocumentLayer*> layers;
    for (int i = 0; i < 6; ++i) {
        IntImage img(40, 30, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        fillRandom(rng, img, 3 * i, 2 * i, 20 + 3 * i, 14 + 2 * i);
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("l"));
        doc.master.insertChild(layer, 0);
        fitLayerFrames(layer, 1);
        layer->blendMode = i % 3 == 0 ? BLEND_MULTIPLY : BLEND_NORMAL;
        layers.push_back(layer);
    }
    layers[2]->effects.append(new ImageEffectOutline(true));  // reaches past the layer's pixels
    doc.pixelize = true;
    doc.setPixelizationScale(0.5f);
    qtCanvasWindow canvas(nullptr, &list);
    canvas.resize(160, 120);
    canvas.renderDocument(false);
    qtCanvasWindow oracle(nullptr, &list);
    oracle.resize(160, 120);

    enum Look { Opacity, Blend, Hide, Show };
    const struct {
        int layer;
        Look look;
    } changes[] = {
        {2, Opacity}, {2, Blend}, {2, Opacity}, {2, Hide},    {2, Show}, {2, Blend},
        {4, Opacity}, {4, Hide},  {0, Blend},   {5, Opacity}, {4, Show}, {2, Opacity},
    };
    const uint64_t full = canvas.fullCompositions;
    int row = 0;
    for (const auto& c : changes) {
        DocumentLayer* layer = layers[size_t(c.layer)];
        const uint64_t looks = canvas.layerLookCompositions;
        if (c.look == Opacity)
            layer->setOpacity(layer->opacity < 1.0f ? 1.0f : 0.4f);
        else if (c.look == Blend)
            layer->blendMode = (layer->blendMode + 5) % 12;
        else
            layer->visibilityKeyFrame(-1)->visible = c.look == Show;
        canvas.controller->announce(DocumentChange::wholeLayer(layer, CHANGE_LAYER));
        EXPECT_EQ(canvas.layerLookCompositions, looks + 1) << "row " << row;
        oracle.renderDocument(false);
        ASSERT_TRUE(samePicture(canvas.renderImage, oracle.renderImage)) << "row " << row;
        EXPECT_EQ(*canvas.displayImage, *oracle.displayImage) << "row " << row;
        ++row;
    }
    EXPECT_EQ(canvas.fullCompositions, full) << "no look change composes the frame in full";
    // Anything but the look (here the layer's effects) still composes in full.
    layers[2]->effects.append(new ImageEffectColorize(true));
    canvas.controller->announce(DocumentChange::wholeLayer(layers[2], CHANGE_EFFECTS));
    EXPECT_EQ(canvas.fullCompositions, full + 1);
}

}  // namespace

}  // namespace canvasincremental_test
