// The incremental compositor against the full composition: random layer trees (nesting, blend
// modes, opacity, masks, effects reaching a few pixels, the whole layer or instancing, moved,
// scaled and turned layers), random edits of one layer's pixels or of an overlay drawn in its
// place, in pixel preview and HD. After every edit the kept frame must equal a frame composed
// from scratch byte for byte, and a refused edit must leave the frame alone. Also the clipped
// bitmap drawing the compositor relies on.

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/random_seeds.h"

#include "document/document.h"
#include "document/documentchange.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/incrementalcompositor.h"
#include "document/layer_test_support.h"
#include "document/layertransform.h"
#include "document/renderlayers.h"
#include "tarrowind_std_core/data/twparallel.h"

namespace {

using namespace layertest;

// Each pixel takes the most opaque pixel of the square of radius r around it (the first found
// in row order): its result depends on that square alone, wherever it lies.
class SpreadEffect : public ImageEffect {
public:
    explicit SpreadEffect(int r) : ImageEffect(true), r(r) {}
    const char* displayName() const override { return "Spread"; }
    ImageEffect* clone() const override { return new SpreadEffect(r); }
    EffectReach reach(const FrameContext*) const override { return EffectReach::within(r); }
    void apply(IntImage* img, const FrameContext*) override
    {
        const IntImage src(*img);
        const int w = img->getWidth(), h = img->getHeight();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* best = nullptr;
                for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
                    for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i) {
                        const uint8_t* p = src.data8() + src.sampleIndex(i, j);
                        if (!best || p[3] > best[3])
                            best = p;
                    }
                std::memcpy(img->data8() + img->sampleIndex(x, y), best, 4);
            }
    }
    int r;
};

// Each pixel alone: the colour turned over.
class InvertEffect : public ImageEffect {
public:
    InvertEffect() : ImageEffect(true) {}
    const char* displayName() const override { return "Invert"; }
    ImageEffect* clone() const override { return new InvertEffect(); }
    EffectReach reach(const FrameContext*) const override { return EffectReach::within(0); }
    void apply(IntImage* img, const FrameContext*) override
    {
        uint8_t* p = img->data8();
        for (size_t i = 0, n = size_t(img->getWidth()) * size_t(img->getHeight()); i < n; ++i, p += 4)
            p[0] = uint8_t(255 - p[0]);
    }
};

// Depends on the whole picture and on positions: every pixel's green becomes the count of
// opaque pixels plus its column.
class CountEffect : public ImageEffect {
public:
    CountEffect() : ImageEffect(true) {}
    const char* displayName() const override { return "Count"; }
    ImageEffect* clone() const override { return new CountEffect(); }
    void apply(IntImage* img, const FrameContext*) override
    {
        int count = 0;
        for (int y = 0; y < img->getHeight(); ++y)
            for (int x = 0; x < img->getWidth(); ++x)
                count += img->data8()[img->sampleIndex(x, y) + 3] > 100;
        for (int y = 0; y < img->getHeight(); ++y)
            for (int x = 0; x < img->getWidth(); ++x) {
                uint8_t* p = img->data8() + img->sampleIndex(x, y);
                if (p[3])
                    p[1] = uint8_t(count + x);
            }
    }
};

// Instances its layer once more, moved.
class TwiceEffect : public ImageEffect {
public:
    TwiceEffect() : ImageEffect(true) {}
    const char* displayName() const override { return "Twice"; }
    ImageEffect* clone() const override { return new TwiceEffect(); }
    TWArray<MatrixOld>* frameTransforms(TWArray<MatrixOld>* out, const FrameContext*) override
    {
        *out = TWArray<MatrixOld>();
        MatrixOld a, b;
        b.m12 = 3.0f;
        b.m13 = 1.0f;
        out->append(a);
        out->append(b);
        return out;
    }
};

void fillRandom(std::mt19937& rng, IntImage& img, int x0, int y0, int x1, int y1)
{
    for (int y = std::max(0, y0); y <= std::min(img.getHeight() - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(img.getWidth() - 1, x1); ++x) {
            const unsigned kind = rng() % 4;
            const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
            const uint8_t p[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a};
            img.setPixel8(x, y, p);
        }
}

struct Scene {
    std::unique_ptr<Document> doc;
    std::vector<DocumentLayer*> bitmaps;
};

// scale > 1 makes pictures large enough for the composition's rows to run on several threads.
Scene randomScene(std::mt19937& rng, int scale = 1)
{
    Scene s;
    const int w = (12 + int(rng() % 60)) * scale, h = (10 + int(rng() % 40)) * scale;
    s.doc = std::make_unique<Document>(w, h);
    Document& doc = *s.doc;
    doc.pixelize = rng() % 2 == 0;
    doc.setPixelizationScale(rng() % 3 == 0 ? 1.0f : 0.3f + float(rng() % 6) * 0.1f);
    std::vector<DocumentLayer*> parents{&doc.master};
    std::vector<int> levels{0};
    const int count = 2 + int(rng() % 9);
    for (int i = 0; i < count; ++i) {
        const size_t pick = rng() % parents.size();
        DocumentLayer* parent = parents[pick];
        DocumentLayer* layer;
        if (rng() % 8 == 0) {
            layer = new DocumentLayer(vectorAt(float(rng() % unsigned(w))), TWString("v"));
        } else {
            const int lw = w / 2 + int(rng() % unsigned(w)), lh = h / 2 + int(rng() % unsigned(h));
            IntImage img(lw, lh, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            img.fill(ColorRGBAd{0, 0, 0, 0}, false);
            const int x0 = int(rng() % unsigned(lw)), y0 = int(rng() % unsigned(lh));
            fillRandom(rng, img, x0, y0, x0 + int(rng() % unsigned(lw)), y0 + int(rng() % unsigned(lh)));
            layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("b"));
            s.bitmaps.push_back(layer);
        }
        parent->insertChild(layer, int(rng() % unsigned(parent->children.count() + 1)));
        fitLayerFrames(layer, 1);
        layer->blendMode = rng() % 2 == 0 ? BLEND_NORMAL : int(rng() % 12);
        const float opacities[] = {1.0f, 1.0f, 0.5f, 0.3f};
        layer->opacity = opacities[rng() % 4];
        layer->parentMasked = rng() % 4 == 0;
        layer->fxToChildren = rng() % 2 == 0;
        layer->reference = rng() % 15 == 0;
        if (rng() % 10 == 0) {
            layer->setKey(KEY_VISIBILITY, true, 0, false);
            layer->frames.at(0)->visible = false;
        }
        if (rng() % 2 == 0) {
            LayerTransform t;
            t.x = float(int(rng() % 9) - 4) + (rng() % 3 == 0 ? 0.37f : 0.0f);
            t.y = float(int(rng() % 7) - 3);
            if (rng() % 4 == 0)
                t.rotation = float(rng() % 360);
            if (rng() % 4 == 0)
                t.scaleX = 0.5f + float(rng() % 4) * 0.5f;
            if (rng() % 5 == 0)
                t.scaleY = -1.0f;
            layer->setTransformKey(t, 0);
        }
        const int fx = int(rng() % 10);
        if (fx < 3)
            layer->effects.append(new SpreadEffect(1 + int(rng() % 3)));
        else if (fx == 3)
            layer->effects.append(new InvertEffect());
        else if (fx == 4)
            layer->effects.append(new CountEffect());
        else if (fx == 5)
            layer->effects.append(new TwiceEffect());
        if (rng() % 6 == 0)
            layer->effects.append(new SpreadEffect(1));
        if (rng() % 12 == 0 && layer->effects.count() > 0)
            (*layer->effects.at(0))->enabled = false;
        if (levels[pick] + 1 < 4) {
            parents.push_back(layer);
            levels.push_back(levels[pick] + 1);
        }
    }
    if (rng() % 8 == 0)
        doc.master.effects.append(new SpreadEffect(1));
    return s;
}

IntImage fullFrame(Document& doc, const RenderOverlay* overlay)
{
    const int w = doc.pixelize ? std::max(1, doc.pixWidth) : doc.width;
    const int h = doc.pixelize ? std::max(1, doc.pixHeight) : doc.height;
    IntImage out(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    FrameRenderer renderer;
    renderer.renderFrame(doc, &out, false, FrameTime{0, 0.0f}, nullptr, overlay);
    return out;
}

bool same(const IntImage& a, const IntImage& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

TEST(IncrementalCompositor, KeepsTheFullCompositionOfRandomTreesThroughRandomEdits)
{
    setParallelThreadCount(1);
    int followed = 0, refused = 0, looks = 0;
    size_t keptAbove = 0;
    for (unsigned seed = 1; seed <= randomSeedCount(60); ++seed) {
        std::mt19937 rng(seed);
        Scene scene = randomScene(rng);
        Document& doc = *scene.doc;
        if (scene.bitmaps.empty())
            continue;
        IncrementalCompositor compositor;
        // The siblings above the edited layer all kept, none, or some kept and some live.
        const int w = doc.pixelize ? std::max(1, doc.pixWidth) : doc.width;
        const int h = doc.pixelize ? std::max(1, doc.pixHeight) : doc.height;
        const size_t pictureBytes = size_t(w) * size_t(h) * 4;
        const size_t budgets[] = {IncrementalCompositor::kDefaultKeptBudget, 0, pictureBytes * 3};
        compositor.setKeptBudget(budgets[seed % 3]);
        RenderOverlay overlayKept;
        const RenderOverlay* overlay = nullptr;
        std::unique_ptr<DocumentLayer> drawer;
        IntImage frame = fullFrame(doc, overlay);
        for (int step = 0; step < 25; ++step) {
            DocumentLayer* layer = scene.bitmaps[rng() % scene.bitmaps.size()];
            if (rng() % 3 == 0) {
                // A property of one layer itself, most often the one edited last: its opacity,
                // blend mode, visibility, transform or mask switch.
                const TWArray<DocumentLayer*> all = doc.allLayers(false);
                DocumentLayer* target = rng() % 3 == 0 ? *all.at(int(rng() % unsigned(all.count()))) : layer;
                const unsigned what = rng() % 5;
                if (what == 0) {
                    target->opacity = target->opacity < 1.0f ? 1.0f : float(rng() % 10) * 0.1f;
                } else if (what == 1) {
                    target->blendMode = int(rng() % 12);
                } else if (what == 2) {
                    if (FrameRecord* key = target->visibilityKeyFrame(-1))
                        key->visible = !key->visible;
                } else if (what == 3) {
                    LayerTransform t;
                    target->transformAtFrame(&t, -1);
                    t.x += float(int(rng() % 5) - 2);
                    target->setTransformKey(t, 0);
                } else {
                    target->parentMasked = !target->parentMasked;
                }
                IntRect changed;
                if (compositor.updateLayerLook(doc, frame, FrameTime{0, 0.0f}, doc.pixelize, overlay, target,
                                               &changed)) {
                    ++looks;
                } else {
                    compositor.forget();
                    frame = fullFrame(doc, overlay);
                }
                ASSERT_TRUE(same(frame, fullFrame(doc, overlay)))
                    << "seed " << seed << " step " << step << " look " << what << " of " << target;
                continue;
            }
            const bool viaOverlay = rng() % 4 == 0;
            if (overlay && overlay->target != layer && rng() % 2 == 0)
                layer = const_cast<DocumentLayer*>(overlay->target);
            // The overlay is a copy of the layer outside the tree; an edit paints the copy.
            if (viaOverlay && (!overlay || overlay->target != layer)) {
                if (overlay) {  // the old one goes: the frame is composed anew, as the canvas does
                    overlay = nullptr;
                    compositor.forget();
                }
                drawer.reset(layer->clone(true));
                LayerTransform t;
                layer->transformAtFrame(&t, -1);
                drawer->setTransformKey(t, 0);
                overlayKept = RenderOverlay{layer, drawer.get()};
                overlay = &overlayKept;
                frame = fullFrame(doc, overlay);
            }
            const DocumentLayer* painted = viaOverlay ? drawer.get() : layer;
            auto* content = dynamic_cast<FrameImageDataBitmap*>(const_cast<DocumentLayer*>(painted)->imageAt(-1));
            ASSERT_NE(content, nullptr);
            ASSERT_TRUE(content->expand());
            IntImage& img = *content->image;
            const int x0 = int(rng() % unsigned(img.getWidth())), y0 = int(rng() % unsigned(img.getHeight()));
            const int x1 = x0 + int(rng() % 6), y1 = y0 + int(rng() % 6);
            fillRandom(rng, img, x0, y0, x1, y1);
            content->updateBounds();
            const DocumentChange change = DocumentChange::layerPixels(layer, IntRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
            const IntImage before(frame);
            IntRect changed;
            // As the canvas does: whatever overlay is shown takes part (one on another layer is
            // refused, the frame then composed in full).
            const bool ok = compositor.update(doc, frame, FrameTime{0, 0.0f}, doc.pixelize, overlay, layer,
                                              change.region, &changed);
            if (ok) {
                ++followed;
                keptAbove += compositor.keptAboveCount();
                EXPECT_LE(compositor.keptBytes(), std::max(budgets[seed % 3], pictureBytes * 8)) << "seed " << seed;
            } else {
                ++refused;
                ASSERT_TRUE(same(frame, before)) << "a refused update changes nothing";
                compositor.forget();
                frame = fullFrame(doc, overlay);
            }
            const IntImage expected = fullFrame(doc, overlay);
            ASSERT_TRUE(same(frame, expected))
                << "seed " << seed << " step " << step << " layer " << layer << (viaOverlay ? " (overlay)" : "");
        }
    }
    setParallelThreadCount(0);
    // The scenes must exercise both paths.
    EXPECT_GT(followed, 300);
    EXPECT_GT(refused, 10);
    EXPECT_GT(keptAbove, 100u) << "the siblings above the edited layer are kept pictures";
    EXPECT_GT(looks, 100) << "property changes go through the kept pictures";
}

// The same with pictures large enough that the regions' rows run on several threads (and under
// ThreadSanitizer, race-free): big edits, the frame composed again on four threads, compared
// with a full composition on one.
TEST(IncrementalCompositor, ParallelRowsKeepTheFullComposition)
{
    int parallel = 0;
    for (unsigned seed = 1; seed <= randomSeedCount(12); ++seed) {
        std::mt19937 rng(1000 + seed);
        Scene scene = randomScene(rng, 5);
        Document& doc = *scene.doc;
        if (scene.bitmaps.empty())
            continue;
        setParallelThreadCount(4);
        IncrementalCompositor compositor;
        IntImage frame = fullFrame(doc, nullptr);
        for (int step = 0; step < 6; ++step) {
            DocumentLayer* layer = scene.bitmaps[rng() % scene.bitmaps.size()];
            auto* content = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
            ASSERT_NE(content, nullptr);
            ASSERT_TRUE(content->expand());
            IntImage& img = *content->image;
            const int w = img.getWidth(), h = img.getHeight();
            const int x0 = int(rng() % unsigned(w / 3 + 1)), y0 = int(rng() % unsigned(h / 3 + 1));
            const int x1 = x0 + w / 2 + int(rng() % unsigned(w / 2)), y1 = y0 + h / 2 + int(rng() % unsigned(h / 2));
            fillRandom(rng, img, x0, y0, x1, y1);
            content->updateBounds();
            const DocumentChange change = DocumentChange::layerPixels(layer, IntRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
            IntRect changed;
            if (compositor.update(doc, frame, FrameTime{0, 0.0f}, doc.pixelize, nullptr, layer, change.region,
                                  &changed)) {
                parallel += int64_t(changed.width) * changed.height >= 16384;
            } else {
                compositor.forget();
                frame = fullFrame(doc, nullptr);
            }
            setParallelThreadCount(1);
            const IntImage expected = fullFrame(doc, nullptr);
            setParallelThreadCount(4);
            ASSERT_TRUE(same(frame, expected)) << "seed " << seed << " step " << step;
        }
    }
    setParallelThreadCount(0);
    EXPECT_GT(parallel, 10) << "the regions must be large enough to run on several threads";
}

// The region of a frame: pixels outside it stay as they were even when the kept pictures are
// built anew, and a layer that is not shown changes nothing.
TEST(IncrementalCompositor, ComposesOnlyTheRegionAndNothingForHiddenLayers)
{
    Document doc(40, 30);
    doc.pixelize = false;
    auto* below = new DocumentLayer(bitmapWithPixel(40, 30, 1, 1, 90), TWString("below"));
    auto* edited = new DocumentLayer(bitmapWithPixel(40, 30, 2, 2, 50), TWString("edited"));
    doc.insertLayer(below, "");
    doc.insertLayer(edited, "");
    edited->effects.append(new SpreadEffect(2));
    IntImage frame = fullFrame(doc, nullptr);
    // Mark a pixel far from the edit: a correct update never writes there.
    const uint8_t mark[4] = {1, 2, 3, 4};
    frame.setPixel8(35, 25, mark);
    auto* content = static_cast<FrameImageDataBitmap*>(edited->imageAt(-1));
    const uint8_t red[4] = {255, 0, 0, 255};
    content->image->setPixel8(10, 10, red);
    content->updateBounds();
    IncrementalCompositor compositor;
    IntRect changed;
    const DocumentChange change = DocumentChange::layerPixels(edited, IntRect{10, 10, 1, 1});
    ASSERT_TRUE(compositor.update(doc, frame, FrameTime{0, 0.0f}, false, nullptr, edited, change.region, &changed));
    // HD: no effect runs, so the region is the pixel with the change's and the drawing's margins.
    EXPECT_LE(changed.width, 8);
    EXPECT_LE(changed.height, 8);
    uint8_t p[4];
    frame.setPixel8(35, 25, mark);
    frame.getPixel8(10, 10, p);
    EXPECT_EQ(p[0], 255);
    frame.getPixel8(35, 25, p);
    EXPECT_EQ(p[3], 4);

    // In pixel preview at full size the spread reaches 2 more pixels each way.
    doc.pixelize = true;
    doc.setPixelizationScale(1.0f);
    frame = fullFrame(doc, nullptr);
    content->image->setPixel8(20, 15, red);
    ASSERT_TRUE(compositor.update(doc, frame, FrameTime{0, 0.0f}, true, nullptr, edited,
                                  DocumentChange::layerPixels(edited, IntRect{20, 15, 1, 1}).region, &changed));
    EXPECT_LE(changed.x, 20 - 2);
    EXPECT_GE(changed.x + changed.width, 21 + 2);
    EXPECT_LE(changed.width, 12);
    EXPECT_TRUE(same(frame, fullFrame(doc, nullptr)));

    // Hidden: nothing to compose, nothing composed.
    edited->setKey(KEY_VISIBILITY, true, 0, false);
    edited->frames.at(0)->visible = false;
    frame = fullFrame(doc, nullptr);
    ASSERT_TRUE(compositor.update(doc, frame, FrameTime{0, 0.0f}, true, nullptr, edited,
                                  DocumentChange::layerPixels(edited, IntRect{20, 15, 1, 1}).region, &changed));
    EXPECT_EQ(changed.width, 0);
}

// An overlay drawn through another transform than its layer's (its layer moved while it was
// shown) moves all its pixels, not only those in the region the edit names: the update refuses
// and the frame stays as it was.
TEST(IncrementalCompositor, AnOverlayPlacedElsewhereThanItsLayerIsNotFollowed)
{
    Document doc(20, 16);
    doc.pixelize = false;
    auto* edited = new DocumentLayer(bitmapWithPixel(20, 16, 2, 2, 50), TWString("edited"));
    doc.insertLayer(edited, "");
    std::unique_ptr<DocumentLayer> drawer(edited->clone(true));
    const RenderOverlay overlay{edited, drawer.get()};
    LayerTransform moved;
    edited->transformAtFrame(&moved, -1);
    moved.x += 3.0f;
    drawer->setTransformKey(moved, 0);
    IntImage frame = fullFrame(doc, &overlay);
    const IntImage before(frame);
    auto* content = static_cast<FrameImageDataBitmap*>(drawer->imageAt(-1));
    const uint8_t red[4] = {255, 0, 0, 255};
    content->image->setPixel8(10, 10, red);
    content->updateBounds();
    IncrementalCompositor compositor;
    IntRect changed;
    EXPECT_FALSE(compositor.update(doc, frame, FrameTime{0, 0.0f}, false, &overlay, edited,
                                   DocumentChange::layerPixels(edited, IntRect{10, 10, 1, 1}).region, &changed));
    EXPECT_TRUE(same(frame, before));

    // Placed as its layer again, the same edit is followed and equals the full composition.
    edited->setTransformKey(moved, 0);
    frame = fullFrame(doc, &overlay);
    content->image->setPixel8(11, 10, red);
    ASSERT_TRUE(compositor.update(doc, frame, FrameTime{0, 0.0f}, false, &overlay, edited,
                                  DocumentChange::layerPixels(edited, IntRect{11, 10, 1, 1}).region, &changed));
    EXPECT_TRUE(same(frame, fullFrame(doc, &overlay)));
}

// The kept pictures built ahead (as a background composition does) serve the first update
// without a build, and it equals the full composition; a build or an update stopped by the
// caller's flag keeps nothing and leaves the frame as it was.
TEST(IncrementalCompositor, PicturesBuiltAheadServeTheFirstUpdateAndAStoppedCallKeepsNothing)
{
    Document doc(40, 30);
    doc.pixelize = true;
    doc.setPixelizationScale(1.0f);
    auto* below = new DocumentLayer(bitmapWithPixel(40, 30, 1, 1, 90), TWString("below"));
    auto* edited = new DocumentLayer(bitmapWithPixel(40, 30, 2, 2, 50), TWString("edited"));
    auto* above = new DocumentLayer(bitmapWithPixel(40, 30, 12, 9, 200), TWString("above"));
    doc.insertLayer(below, "");
    doc.insertLayer(edited, "");
    doc.insertLayer(above, "");
    above->blendMode = BLEND_MULTIPLY;
    edited->effects.append(new SpreadEffect(2));
    const FrameTime t{0, 0.0f};
    IntImage frame = fullFrame(doc, nullptr);
    const int w = frame.getWidth(), h = frame.getHeight();

    IncrementalCompositor compositor;
    EXPECT_TRUE(compositor.needsBuild(doc, w, h, t, true, edited));
    ASSERT_TRUE(compositor.prime(doc, w, h, t, true, edited));
    EXPECT_FALSE(compositor.needsBuild(doc, w, h, t, true, edited));
    EXPECT_TRUE(compositor.needsBuild(doc, w, h, t, true, below)) << "kept for another layer";
    const uint64_t builds = compositor.keptBuilds();
    auto* content = static_cast<FrameImageDataBitmap*>(edited->imageAt(-1));
    const uint8_t red[4] = {255, 0, 0, 255};
    content->image->setPixel8(20, 15, red);
    content->updateBounds();
    IntRect changed;
    ASSERT_TRUE(compositor.update(doc, frame, t, true, nullptr, edited,
                                  DocumentChange::layerPixels(edited, IntRect{20, 15, 1, 1}).region, &changed));
    EXPECT_EQ(compositor.keptBuilds(), builds) << "the first update built the pictures again";
    EXPECT_TRUE(same(frame, fullFrame(doc, nullptr)));

    // Stopped: a build keeps nothing, an update and a look leave the frame alone.
    const std::atomic<bool> stop{true};
    compositor.forget();
    compositor.setCancelFlag(&stop);
    EXPECT_FALSE(compositor.prime(doc, w, h, t, true, edited));
    compositor.setCancelFlag(nullptr);
    EXPECT_TRUE(compositor.needsBuild(doc, w, h, t, true, edited));
    ASSERT_TRUE(compositor.prime(doc, w, h, t, true, edited));
    content->image->setPixel8(5, 5, red);
    content->updateBounds();
    edited->setOpacity(0.5f);
    const IntImage before(frame);
    compositor.setCancelFlag(&stop);
    EXPECT_FALSE(compositor.update(doc, frame, t, true, nullptr, edited,
                                   DocumentChange::layerPixels(edited, IntRect{5, 5, 1, 1}).region, &changed));
    EXPECT_FALSE(compositor.updateLayerLook(doc, frame, t, true, nullptr, edited, &changed));
    EXPECT_TRUE(same(frame, before));
    // What was kept before the stopped calls still serves, without a build.
    compositor.setCancelFlag(nullptr);
    const uint64_t kept = compositor.keptBuilds();
    ASSERT_TRUE(compositor.update(doc, frame, t, true, nullptr, edited,
                                  DocumentChange::layerPixels(edited, IntRect{5, 5, 1, 1}).region, &changed));
    ASSERT_TRUE(compositor.updateLayerLook(doc, frame, t, true, nullptr, edited, &changed));
    EXPECT_EQ(compositor.keptBuilds(), kept);
    EXPECT_TRUE(same(frame, fullFrame(doc, nullptr)));
}

// In pixel preview a change of a bitmap composes exactly the cells its rectangle touches (each
// cell shows the pixel under its centre), and the frame is the full composition.
TEST(IncrementalCompositor, APixelPreviewChangeComposesTheCellsItTouches)
{
    const struct {
        float scale;
        IntRect doc;
        IntRect cells;
    } cases[] = {
        {0.5f, {4, 4, 2, 2}, {2, 2, 1, 1}},      // one cell exactly
        {0.5f, {3, 3, 3, 1}, {1, 1, 2, 1}},      // straddling two cells across, one down
        {0.5f, {39, 29, 1, 1}, {19, 14, 1, 1}},  // the last cell
        {0.25f, {1, 6, 9, 2}, {0, 1, 3, 1}},     // four pixels a cell
        {1.0f, {7, 8, 3, 2}, {7, 8, 3, 2}},      // a cell a pixel
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        Document doc(40, 30);
        doc.pixelize = true;
        doc.setPixelizationScale(c.scale);
        auto* below = new DocumentLayer(bitmapWithPixel(40, 30, 1, 1, 90), TWString("below"));
        auto* edited = new DocumentLayer(bitmapWithPixel(40, 30, 2, 2, 50), TWString("edited"));
        auto* above = new DocumentLayer(bitmapWithPixel(40, 30, 3, 3, 70), TWString("above"));
        doc.insertLayer(below, "");
        doc.insertLayer(edited, "");
        doc.insertLayer(above, "");
        IntImage frame = fullFrame(doc, nullptr);
        auto* content = static_cast<FrameImageDataBitmap*>(edited->imageAt(-1));
        fillRandom(rng, *content->image, c.doc.x, c.doc.y, c.doc.x + c.doc.width - 1, c.doc.y + c.doc.height - 1);
        content->updateBounds();
        IncrementalCompositor compositor;
        IntRect changed;
        ASSERT_TRUE(compositor.update(doc, frame, FrameTime{0, 0.0f}, true, nullptr, edited, c.doc, &changed));
        EXPECT_EQ(changed.x, c.cells.x) << c.scale;
        EXPECT_EQ(changed.y, c.cells.y) << c.scale;
        EXPECT_EQ(changed.width, c.cells.width) << c.scale;
        EXPECT_EQ(changed.height, c.cells.height) << c.scale;
        EXPECT_TRUE(same(frame, fullFrame(doc, nullptr))) << c.scale;
    }
}

// Drawing a bitmap clipped gives, inside the clip, what the whole drawing gives, and leaves the
// rest alone, for every kind of matrix.
TEST(FrameImageDataBitmap, ClippedDrawingMatchesTheWholeDrawingInsideTheClip)
{
    std::mt19937 rng(99);
    for (int run = 0; run < 200; ++run) {
        IntImage src(7 + int(rng() % 20), 5 + int(rng() % 20), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        src.fill(ColorRGBAd{0, 0, 0, 0}, false);
        fillRandom(rng, src, 0, 0, src.getWidth(), src.getHeight());
        FrameImageDataBitmap bitmap(src);
        LayerTransform t;
        t.x = float(int(rng() % 11) - 5) + (rng() % 2 ? 0.5f : 0.0f);
        t.y = float(int(rng() % 11) - 5);
        t.rotation = rng() % 3 == 0 ? float(rng() % 360) : 0.0f;
        t.scaleX = rng() % 2 ? 1.0f : 0.3f + float(rng() % 8) * 0.3f;
        t.scaleY = rng() % 3 ? t.scaleX : -1.5f;
        const MatrixOld m = layerTransformMatrix(t, bitmap.centre());
        IntImage whole(40, 30, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        fillRandom(rng, whole, 0, 0, 40, 30);
        IntImage clipped(whole);
        bitmap.draw(&whole, &m);
        const IntRect clip{int(rng() % 40) - 5, int(rng() % 30) - 5, int(rng() % 30), int(rng() % 25)};
        const IntImage before(clipped);
        bitmap.drawClipped(&clipped, &m, clip);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                const IntImage& ref = inside ? whole : before;
                ASSERT_EQ(
                    std::memcmp(clipped.data8() + clipped.sampleIndex(x, y), ref.data8() + ref.sampleIndex(x, y), 4), 0)
                    << "run " << run << " at " << x << "," << y << (inside ? " inside" : " outside");
            }
    }
}

}  // namespace
