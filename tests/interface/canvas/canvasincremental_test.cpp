// The canvas keeps its composed frame and composes again only what an announcement reaches. Long
// random sequences of edits (pixels of any layer, tool previews put on and taken off, layer
// properties, effects added and removed, pixel and HD preview, frame changes, onion skin and
// tiling) must leave the kept picture, and the display image made from it, exactly what a
// canvas composing everything from scratch shows.

#include <gtest/gtest.h>

#include "support/random_seeds.h"

#include <QImage>
#include <cstring>
#include <memory>
#include <random>

#include "core/imageeffectcolorize.h"
#include "core/imageeffectoutline.h"
#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"

namespace canvasincremental_test {

namespace {

void fillRandom(std::mt19937& rng, IntImage& img, int x0, int y0, int x1, int y1)
{
    for (int y = std::max(0, y0); y < std::min(img.getHeight(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.getWidth(), x1); ++x) {
            const unsigned kind = rng() % 3;
            const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
            const uint8_t p[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a};
            img.setPixel8(x, y, p);
        }
}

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
    for (unsigned seed = 1; seed <= randomSeedCount(24); ++seed) {
        std::mt19937 rng(seed);
        Scene s;
        buildScene(rng, s);
        Document& doc = *s.doc;
        qtCanvasWindow canvas(nullptr, &s.list);
        canvas.resize(160, 120);
        canvas.renderDocument(false);
        // The oracle composes from scratch after every step.
        qtCanvasWindow oracle(nullptr, &s.list);
        oracle.resize(160, 120);

        std::unique_ptr<DocumentLayer> drawer;
        const DocumentLayer* previewTarget = nullptr;
        for (int step = 0; step < 30; ++step) {
            const unsigned what = rng() % 20;
            DocumentLayer* layer = s.bitmaps[rng() % s.bitmaps.size()];
            const uint64_t regionBefore = canvas.regionCompositions;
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
            if (canvas.regionCompositions > regionBefore)
                ++regional;
            // Any other change of the picture or the frame takes the preview off.
            if (what >= 3 && what <= 13 && what != 9) {
                previewTarget = nullptr;
                drawer.reset();
            }
            // A preview is shown until the next picture change takes it off; the oracle shows the
            // same one.
            oracle.onionSkinEnabled_ = canvas.onionSkinEnabled_;
            oracle.toolPreviewChanged(previewTarget, previewTarget ? drawer.get() : nullptr, QRect());
            oracle.renderDocument(false);
            ASSERT_TRUE(samePicture(canvas.renderImage, oracle.renderImage)) << "seed " << seed << " step " << step
                                                                           << " edit " << what;
            ASSERT_TRUE(canvas.displayImage && oracle.displayImage);
            ASSERT_EQ(*canvas.displayImage, *oracle.displayImage) << "seed " << seed << " step " << step;
        }
    }
    EXPECT_GT(regional, 100) << "the changes must mostly take the regional path";
}

}  // namespace

}  // namespace canvasincremental_test
