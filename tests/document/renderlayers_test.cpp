#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/document_ops_support.h"
#include "document/imageeffect.h"
#include "document/layer_test_support.h"
#include "document/layertransform.h"
#include "support/corner_node.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "document/renderlayers_direct.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace renderlayers_test {

using namespace layertest;

namespace {

struct Px {
    int x, y;
    uint8_t r, g, b, a;
};

// A layer of the document's size holding the listed pixels, appended under parent.
DocumentLayer* addLayer(Document& doc, DocumentLayer* parent, std::vector<Px> pixels)
{
    IntImage img = rgba(doc.width, doc.height);
    for (const Px& p : pixels)
        put(img, p.x, p.y, p.r, p.g, p.b, p.a);
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("layer"));
    parent->insertChild(layer, parent->children.count());
    fitLayerFrames(layer, doc.frameCount);
    return layer;
}

MatrixOld translation(float dx, float dy)
{
    MatrixOld m;
    m.m12 = dx;
    m.m13 = dy;
    return m;
}

// Instances its layer through fixed translations; its pixel pass does nothing.
class ShiftEffect : public ImageEffect {
public:
    explicit ShiftEffect(std::vector<MatrixOld> list) : ImageEffect(true), list(std::move(list)) {}
    const char* displayName() const override { return "Shift"; }
    ImageEffect* clone() const override { return new ShiftEffect(list); }
    TWArray<MatrixOld>* frameTransforms(TWArray<MatrixOld>* out, const FrameContext* ctx) override
    {
        *out = TWArray<MatrixOld>(list);
        contexts.push_back(*ctx);
        return out;
    }
    std::vector<MatrixOld> list;
    std::vector<FrameContext> contexts;
};

// Inverts the colour of every pixel with alpha and paints one pixel, so it writes beyond the
// layer's content; records what it was handed.
class PaintEffect : public ImageEffect {
public:
    PaintEffect(int x, int y, uint8_t red) : ImageEffect(true), x(x), y(y), red(red) {}
    const char* displayName() const override { return "Paint"; }
    ImageEffect* clone() const override { return new PaintEffect(x, y, red); }
    void apply(IntImage* img, const FrameContext* ctx) override
    {
        ++calls;
        if (img->getBitDepth() != IntImage::INT_IMG_8 || img->getPixelFormat() != IntImage::INT_IMG_RGBA) {
            wrongFormat = true;
            return;
        }
        lastContext = *ctx;
        pictureWidth = img->getWidth();
        for (int j = 0; j < img->getHeight(); ++j)
            for (int i = 0; i < img->getWidth(); ++i) {
                uint8_t* p = img->data8() + img->sampleIndex(i, j);
                if (p[3] != 0)
                    p[0] = uint8_t(255 - p[0]);
            }
        if (x < img->getWidth() && y < img->getHeight())
            put(*img, x, y, red, 20, 30, 200);
    }
    int x, y;
    uint8_t red;
    int calls = 0;
    bool wrongFormat = false;
    FrameContext lastContext;
    int pictureWidth = 0;
};

IntImage render(Document& doc, int w, int h, FrameTime time = FrameTime{}, DocumentLayer* solo = nullptr,
                bool force = false, int depth = IntImage::INT_IMG_8)
{
    IntImage out(w, h, IntImage::INT_IMG_RGBA, depth);
    out.fill(ColorRGBAd{0, 0, 0, 0}, false);
    doc.renderFrame(&out, force, time, solo);
    return out;
}

std::vector<int> px(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

// One pixel composited over a transparent one by the engine (straight alpha truncates).
std::vector<int> overTransparent(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    IntImage dst = rgba(1, 1), src = rgba(1, 1);
    put(src, 0, 0, r, g, b, a);
    dst.drawImage(src, 0, 0, BLEND_NORMAL);
    return px(dst, 0, 0);
}

}  // namespace

TEST(RenderLayers, OrderHiddenReferenceAndSolo)
{
    Document doc(4, 1);
    doc.pixelize = false;
    DocumentLayer* top = addLayer(doc, &doc.master, {{0, 0, 255, 0, 0, 255}, {1, 0, 255, 0, 0, 255}});
    DocumentLayer* below = addLayer(doc, &doc.master, {{0, 0, 0, 0, 255, 255}, {2, 0, 0, 0, 255, 255}});
    DocumentLayer* hidden = addLayer(doc, &doc.master, {{3, 0, 0, 255, 0, 255}});
    hidden->frames.at(0)->visible = false;
    addLayer(doc, hidden, {{3, 0, 255, 255, 0, 255}});  // its child goes with it
    DocumentLayer* ref = addLayer(doc, &doc.master, {{3, 0, 255, 255, 255, 255}});
    ref->reference = true;
    addLayer(doc, ref, {{3, 0, 9, 9, 9, 255}});

    IntImage out = render(doc, 4, 1);
    EXPECT_EQ(px(out, 0, 0), (std::vector<int>{255, 0, 0, 255}));  // child 0 on top
    EXPECT_EQ(px(out, 1, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(px(out, 2, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(px(out, 3, 0)[3], 0);

    // Solo: only that layer's own content.
    out = render(doc, 4, 1, FrameTime{}, below);
    EXPECT_EQ(px(out, 0, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(px(out, 1, 0)[3], 0);
    // The master as solo means every layer.
    out = render(doc, 4, 1, FrameTime{}, &doc.master);
    EXPECT_EQ(px(out, 1, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(doc.renderCacheFrame, -1);
    render(doc, 4, 1, FrameTime{0, 0.0f});
    EXPECT_EQ(doc.renderCacheFrame, 0);
    (void)top;
}

TEST(RenderLayers, ChildBlendsOntoItsParentsPictureNotTheFrame)
{
    Document doc(2, 1);
    doc.pixelize = false;
    DocumentLayer* group = addLayer(doc, &doc.master, {{0, 0, 100, 100, 100, 255}});
    DocumentLayer* child = addLayer(doc, group, {{0, 0, 200, 200, 200, 255}, {1, 0, 200, 200, 200, 255}});
    child->blendMode = BLEND_MULTIPLY;
    addLayer(doc, &doc.master, {{1, 0, 100, 100, 100, 255}});  // below the group
    IntImage out = render(doc, 2, 1);
    // Over the parent's content: 200 x 100 / 255 = 78.4.
    EXPECT_EQ(px(out, 0, 0), (std::vector<int>{78, 78, 78, 255}));
    // Where the parent is empty the child stays as it is; multiplied onto the frame it would be 78.
    EXPECT_EQ(px(out, 1, 0), (std::vector<int>{200, 200, 200, 255}));
    EXPECT_EQ(child->blendMode, BLEND_MULTIPLY);  // restored after drawing
}

TEST(RenderLayers, OpacityScalesTheFinishedPictureOfAGroup)
{
    Document doc(3, 1);
    doc.pixelize = false;
    DocumentLayer* group = addLayer(doc, &doc.master, {{0, 0, 255, 0, 0, 255}});
    addLayer(doc, group, {{1, 0, 0, 255, 0, 255}});
    group->opacity = 0.5f;
    IntImage out = render(doc, 3, 1);
    // The expected pixels composed independently: alpha 255 x 0.5 truncates to 127, then over
    // a transparent frame.
    for (int x = 0; x < 2; ++x) {
        IntImage expected = rgba(1, 1);
        IntImage layer = rgba(1, 1);
        put(layer, 0, 0, x == 0 ? 255 : 0, x == 1 ? 255 : 0, 0, 127);
        expected.drawImage(layer, 0, 0, BLEND_NORMAL);
        EXPECT_EQ(px(out, x, 0), px(expected, 0, 0)) << x;
        EXPECT_EQ(px(out, x, 0)[3], 127);
    }
    EXPECT_EQ(px(out, 2, 0)[3], 0);
}

TEST(RenderLayers, ParentMaskUsesTheParentsOwnPictureOnly)
{
    for (int depth : {int(IntImage::INT_IMG_8), int(IntImage::INT_IMG_16)}) {
        Document doc(4, 1);
        doc.pixelize = false;
        DocumentLayer* group = addLayer(doc, &doc.master, {{0, 0, 50, 50, 50, 255}, {3, 0, 50, 50, 50, 255}});
        DocumentLayer* masked = addLayer(doc, group, {{0, 0, 255, 0, 0, 255}, {1, 0, 255, 0, 0, 255}});
        masked->parentMasked = true;
        addLayer(doc, group, {{1, 0, 0, 0, 255, 255}, {2, 0, 0, 0, 255, 255}});  // composited first
        IntImage out = render(doc, 4, 1, FrameTime{}, nullptr, false, depth);
        EXPECT_EQ(px(out, 0, 0), (std::vector<int>{255, 0, 0, 255})) << depth;
        EXPECT_EQ(px(out, 1, 0), (std::vector<int>{0, 0, 255, 255})) << depth;  // not widened
        EXPECT_EQ(px(out, 2, 0), (std::vector<int>{0, 0, 255, 255})) << depth;
        EXPECT_EQ(px(out, 3, 0), (std::vector<int>{50, 50, 50, 255})) << depth;
        // As solo the masked child is drawn unmasked.
        out = render(doc, 4, 1, FrameTime{}, masked, false, depth);
        EXPECT_EQ(px(out, 1, 0), (std::vector<int>{255, 0, 0, 255})) << depth;
    }
}

TEST(RenderLayers, LayerTransformMovesOwnContentEffectInstancesMoveChildren)
{
    Document doc(8, 1);
    doc.pixelize = false;
    DocumentLayer* group = addLayer(doc, &doc.master, {{0, 0, 255, 0, 0, 255}});
    addLayer(doc, group, {{2, 0, 0, 0, 255, 255}});
    LayerTransform t;
    t.x = 1;
    group->setTransformKey(t, 0);
    IntImage out = render(doc, 8, 1);
    EXPECT_EQ(px(out, 0, 0)[3], 0);
    EXPECT_EQ(px(out, 1, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(px(out, 2, 0), (std::vector<int>{0, 0, 255, 255}));  // the child stays

    // Two instances, in output pixels: at 0 and 4 (the output is twice the document's size).
    ShiftEffect* shift = new ShiftEffect({translation(0, 0), translation(4, 0)});
    group->effects.append(shift);
    out = render(doc, 16, 2);
    for (int x : {2, 3, 6, 7})
        EXPECT_EQ(px(out, x, 1), (std::vector<int>{255, 0, 0, 255})) << x;
    for (int x : {4, 5, 8, 9})
        EXPECT_EQ(px(out, x, 1), (std::vector<int>{0, 0, 255, 255})) << x;
    for (int x : {0, 1, 10, 11, 12})
        EXPECT_EQ(px(out, x, 1)[3], 0) << x;
    // The effect was asked with the unscaled layer matrix.
    ASSERT_FALSE(shift->contexts.empty());
    EXPECT_FLOAT_EQ(shift->contexts.back().layerMatrix.m12, 1.0f);
    EXPECT_FLOAT_EQ(shift->contexts.back().layerMatrix.m0, 1.0f);
    EXPECT_EQ(shift->contexts.back().layer, group);

    // A disabled effect neither instances nor runs.
    shift->enabled = false;
    out = render(doc, 8, 1);
    EXPECT_EQ(px(out, 5, 0)[3], 0);
}

TEST(RenderLayers, PixelPassesRunInPixelPreviewOrWhenForced)
{
    Document doc(8, 4);  // pixelization 32 x 16 is larger: frames stay at the output's size
    DocumentLayer* layer = addLayer(doc, &doc.master, {{1, 1, 40, 0, 0, 255}});
    PaintEffect* paint = new PaintEffect(0, 0, 90);
    layer->effects.append(paint);
    ShiftEffect* shift = new ShiftEffect({translation(1, 0)});
    layer->effects.append(shift);

    doc.pixelize = false;
    IntImage out = render(doc, 8, 4);
    EXPECT_EQ(paint->calls, 0);
    EXPECT_EQ(px(out, 2, 1), (std::vector<int>{40, 0, 0, 255}));  // moved all the same
    EXPECT_EQ(px(out, 0, 0)[3], 0);

    out = render(doc, 8, 4, FrameTime{}, nullptr, true);
    EXPECT_EQ(paint->calls, 1);
    EXPECT_EQ(px(out, 2, 1), (std::vector<int>{215, 0, 0, 255}));
    EXPECT_EQ(px(out, 0, 0), overTransparent(90, 20, 30, 200));
    EXPECT_EQ(paint->lastContext.effectIndex, 0);
    EXPECT_EQ(paint->lastContext.width, 8);
    EXPECT_EQ(paint->lastContext.pixWidth, 32);

    doc.pixelize = true;
    out = render(doc, 16, 8);  // twice the document: the effect's matrix is scaled by 2
    EXPECT_EQ(paint->calls, 2);
    EXPECT_FLOAT_EQ(paint->lastContext.layerMatrix.m0, 2.0f);
    EXPECT_FLOAT_EQ(paint->lastContext.layerMatrix.m5, 2.0f);

    // With fxToChildren the pass runs over the children; without, before them.
    DocumentLayer* child = addLayer(doc, layer, {{0, 0, 7, 7, 7, 255}});
    (void)child;
    layer->effects.removeAt(1);
    delete shift;
    out = render(doc, 8, 4);
    EXPECT_EQ(px(out, 0, 0), overTransparent(90, 20, 30, 200));
    layer->fxToChildren = false;
    out = render(doc, 8, 4);
    EXPECT_EQ(px(out, 0, 0), (std::vector<int>{7, 7, 7, 255}));
    EXPECT_FALSE(paint->wrongFormat);
}

TEST(RenderLayers, EffectsAlwaysGetEightBitRgba)
{
    Document doc(4, 2);
    doc.pixelize = true;
    DocumentLayer* layer = addLayer(doc, &doc.master, {{1, 1, 40, 60, 80, 255}});
    PaintEffect* paint = new PaintEffect(3, 0, 90);
    layer->effects.append(paint);
    const IntImage eight = render(doc, 4, 2);
    const IntImage sixteen = render(doc, 4, 2, FrameTime{}, nullptr, false, IntImage::INT_IMG_16);
    EXPECT_FALSE(paint->wrongFormat);
    EXPECT_EQ(paint->calls, 2);
    ASSERT_EQ(sixteen.getBitDepth(), IntImage::INT_IMG_16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint16_t p[4];
            sixteen.getPixel16(x, y, p);
            const std::vector<int> e = px(eight, x, y);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(p[k], e[size_t(k)] * 257) << x << "," << y << " " << k;
        }
    // Called directly, a picture of another depth is refused.
    RenderPass pass;
    pass.runEffects = true;
    pass.width = 4;
    IntImage wide(4, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    applyLayerEffects(pass, &wide, layer);
    EXPECT_EQ(paint->calls, 2);
    // An RGB output in HD is composed in RGBA and converted.
    doc.pixelize = false;
    IntImage rgb(4, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    rgb.fill(ColorRGBAd{0, 0, 0, 1}, false);
    doc.renderFrame(&rgb, false, FrameTime{}, nullptr);
    uint8_t p[4];
    rgb.getPixel8(1, 1, p);
    EXPECT_EQ(p[0], 40);
    EXPECT_EQ(p[2], 80);
}

TEST(RenderLayers, RenderFrameOutputSizes)
{
    struct Row {
        int docW, docH;
        bool pixelize, force;
        int outW, outH, depth;
        int wantW, wantH;
    };
    // clang-format off
    const Row rows[] = {
        {1000, 500, true, false, 1000, 500, 0, 32, 16},
        {1000, 500, true, false, 20, 10, 0, 20, 10},
        {1000, 500, true, false, 33, 16, 0, 33, 16},   // not larger on both sides
        {1000, 500, false, false, 1000, 500, 0, 1000, 500},
        {1000, 500, false, true, 1000, 500, 1, 32, 16},
        {3300, 100, true, false, 330, 10, 0, 32, 1},    // a zero pixelization side becomes 1
    };
    // clang-format on
    for (const Row& r : rows) {
        Document doc(r.docW, r.docH);
        doc.pixelize = r.pixelize;
        IntImage full = rgba(r.docW, r.docH);
        full.fill(ColorRGBAd{1, 0, 0, 1}, false);
        DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(full), TWString("red"));
        doc.insertLayer(layer, TWString(""));
        IntImage out(r.outW, r.outH, IntImage::INT_IMG_RGBA, r.depth);
        doc.renderFrame(&out, r.force, FrameTime{}, nullptr);
        EXPECT_EQ(out.getWidth(), r.wantW) << r.docW << " " << r.outW;
        EXPECT_EQ(out.getHeight(), r.wantH) << r.docW << " " << r.outW;
        EXPECT_EQ(out.getBitDepth(), r.depth);
        // The tree is scaled to the output: the whole frame is red.
        for (int y = 0; y < out.getHeight(); y += std::max(1, out.getHeight() / 7))
            for (int x = 0; x < out.getWidth(); x += std::max(1, out.getWidth() / 7))
                ASSERT_EQ(px(out, x, y), (std::vector<int>{255, 0, 0, 255})) << x << "," << y;
    }
    // Without a buffer nothing is drawn and nothing fails.
    Document doc(10, 10);
    IntImage empty;
    doc.pixelize = false;
    doc.renderFrame(&empty, false, FrameTime{}, nullptr);
    doc.renderFrame(nullptr, false, FrameTime{}, nullptr);
    EXPECT_FALSE(empty.hasData());
}

// Whatever the output buffer held before, a pixel nothing drew comes out as (0, 0, 0, 0): the
// buffer is filled with junk first, in every path (8 and 16 bits, effects on and off, and the
// pixel-size re-initialisation, whose fresh buffer holds whatever the allocator left).
TEST(RenderLayers, PixelsNothingDrewAreZero)
{
    struct Row {
        bool pixelize;
        int depth;
        int outW, outH;
    };
    const Row rows[] = {{false, IntImage::INT_IMG_8, 8, 6},
                        {false, IntImage::INT_IMG_16, 8, 6},
                        {true, IntImage::INT_IMG_8, 8, 6},
                        {true, IntImage::INT_IMG_16, 8, 6},
                        {true, IntImage::INT_IMG_8, 80, 60}};
    for (const Row& r : rows) {
        Document doc(8, 6);
        doc.pixWidth = 8;
        doc.pixHeight = 6;
        doc.pixelize = r.pixelize;
        DocumentLayer* layer = addLayer(doc, &doc.master, {{2, 1, 200, 100, 50, 255}});
        layer->blendMode = BLEND_MULTIPLY;  // a mode that composites transparent pixels too
        addLayer(doc, &doc.master, {{5, 4, 10, 20, 30, 128}});
        IntImage out(r.outW, r.outH, IntImage::INT_IMG_RGBA, r.depth);
        std::memset(out.data8(), 0x5A,
                    size_t(out.getWidth()) * out.getHeight() * 4 * (r.depth == IntImage::INT_IMG_16 ? 2 : 1));
        doc.renderFrame(&out, false, FrameTime{}, nullptr);
        ASSERT_EQ(out.getWidth(), 8);
        auto raw = [&](int x, int y) {
            const size_t i = out.sampleIndex(x, y);
            std::vector<int> v(4);
            for (int c = 0; c < 4; ++c)
                v[size_t(c)] =
                    r.depth == IntImage::INT_IMG_16 ? out.data16()[i + size_t(c)] : out.data8()[i + size_t(c)];
            return v;
        };
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                if ((x == 2 && y == 1) || (x == 5 && y == 4))
                    EXPECT_NE(raw(x, y)[3], 0);
                else
                    EXPECT_EQ(raw(x, y), (std::vector<int>{0, 0, 0, 0}))
                        << x << "," << y << " pixelize " << r.pixelize << " depth " << r.depth;
            }
    }
}

TEST(RenderLayers, FramesOverlayAndFrameMinusOne)
{
    Document doc(4, 1);
    doc.pixelize = false;
    doc.frameCount = 2;
    DocumentLayer* a = addLayer(doc, &doc.master, {{0, 0, 10, 0, 0, 255}});
    DocumentLayer* b = addLayer(doc, &doc.master, {{2, 0, 30, 0, 0, 255}});
    for (DocumentLayer* l : {a, b}) {
        l->setKey(KEY_IMAGE, true, 1, false);
        FrameImageDataBitmap* second = dynamic_cast<FrameImageDataBitmap*>(l->frames.at(1)->image);
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(second->expand());  // the new key is empty, in the compact form
        put(*second->image, l == a ? 1 : 3, 0, l == a ? 20 : 40, 0, 0, 255);
        second->updateBounds();
    }
    a->setCurrentFrame(0);
    b->setCurrentFrame(1);
    IntImage out = render(doc, 4, 1, FrameTime{-1, 0.0f});
    EXPECT_EQ(px(out, 0, 0)[0], 10);
    EXPECT_EQ(px(out, 1, 0)[3], 0);
    EXPECT_EQ(px(out, 2, 0)[3], 0);
    EXPECT_EQ(px(out, 3, 0)[0], 40);
    out = render(doc, 4, 1, FrameTime{1, 0.25f});
    EXPECT_EQ(px(out, 0, 0)[3], 0);
    EXPECT_EQ(px(out, 1, 0)[0], 20);
    EXPECT_EQ(px(out, 3, 0)[0], 40);

    // An overlay replaces a's content at a's current frame (0) only, and only in that render.
    DocumentLayer preview(bitmapWithPixel(4, 1, 2, 0, 99), TWString("preview"));
    const RenderOverlay overlay{a, &preview};
    auto withOverlay = [&](FrameTime time) {
        IntImage o(4, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        FrameRenderer renderer;
        renderer.renderFrame(doc, &o, false, time, nullptr, &overlay);
        return o;
    };
    out = withOverlay(FrameTime{0, 0.0f});
    EXPECT_EQ(px(out, 0, 0)[3], 0);
    EXPECT_EQ(px(out, 2, 0)[0], 99);
    out = withOverlay(FrameTime{-1, 0.0f});
    EXPECT_EQ(px(out, 2, 0)[0], 99);
    out = withOverlay(FrameTime{1, 0.25f});
    EXPECT_EQ(px(out, 1, 0)[0], 20);
    EXPECT_EQ(px(out, 2, 0)[3], 0);
    out = render(doc, 4, 1, FrameTime{0, 0.0f});
    EXPECT_EQ(px(out, 0, 0)[0], 10) << "the document itself never changed";
}

TEST(RenderLayers, BlendModesSkippingTransparentSourcesLeaveTheTargetAlone)
{
    std::mt19937 rng(7);
    for (int depth : {int(IntImage::INT_IMG_8), int(IntImage::INT_IMG_16)}) {
        for (int mode = 0; mode <= BLEND_MODE_COUNT; ++mode) {
            const int m = mode == BLEND_MODE_COUNT ? 42 : mode;
            IntImage dst(64, 3, IntImage::INT_IMG_RGBA, depth), src(64, 3, IntImage::INT_IMG_RGBA, depth);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 64; ++x) {
                    uint16_t d[4] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
                    if (x % 5 == 0)
                        d[3] = 0;
                    if (x % 7 == 0)
                        d[3] = 65535;
                    uint16_t s[4] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), 0};
                    dst.setPixel16(x, y, d);
                    src.setPixel16(x, y, s);
                }
            IntImage before(dst);
            dst.drawImage(src, 0, 0, m);
            const bool same = std::memcmp(before.data8(), dst.data8(), dst.byteCount()) == 0;
            if (blendModeSkipsTransparent(m)) {
                EXPECT_TRUE(same) << "mode " << m << " depth " << depth;
            }
        }
    }
}

namespace {

// The composition written plainly: every picture is a new full-size image and every composite
// covers the whole picture. The optimised composition must give the same bytes.
struct PlainComposer {
    Document* doc;
    RenderPass pass;
    DocumentLayer* solo = nullptr;
    const RenderOverlay* overlay = nullptr;

    bool drawsOwn(DocumentLayer* layer) const { return !solo || layer == solo || solo->containsDescendant(layer); }

    void body(DocumentLayer* layer, IntImage& target, const MatrixOld* parent)
    {
        const int frame = pass.time.frame;
        if (!layer->visibleAt(frame) || layer->reference)
            return;
        std::vector<MatrixOld> list(1, parent ? *parent : MatrixOld());
        for (int i = 0; i < layer->effects.count(); ++i) {
            ImageEffect* e = *layer->effects.at(i);
            if (!e->enabled)
                continue;
            LayerTransform t;
            layer->transformAtFrame(&t, -1);
            FrameContext ctx;
            ctx.effectIndex = i;
            ctx.width = pass.width;
            ctx.height = pass.height;
            ctx.layerMatrix = layerTransformMatrix(t, layer->currentCentre());
            TWArray<MatrixOld> fx;
            e->frameTransforms(&fx, &ctx);
            if (fx.count() == 0)
                continue;
            std::vector<MatrixOld> next;
            for (int k = 0; k < fx.count(); ++k)
                for (const MatrixOld& l : list) {
                    MatrixOld p = l;
                    p.multiply(*fx.at(k));
                    next.push_back(p);
                }
            list = next;
        }
        IntImage picture(target.getWidth(), target.getHeight(), IntImage::INT_IMG_RGBA, target.getBitDepth());
        picture.fill(ColorRGBAd{0, 0, 0, 0}, false);
        const DocumentLayer* preview = nullptr;
        if ((frame == -1 || frame == layer->currentFrame) && overlay && overlay->target == layer)
            preview = overlay->drawer;
        MatrixOld scale;
        scale.m0 = float(target.getWidth()) / float(doc->width);
        scale.m5 = float(target.getHeight()) / float(doc->height);
        for (const MatrixOld& l : list) {
            MatrixOld d = l;
            d.multiply(scale);
            if (preview)
                preview->drawAtFrame(&picture, frame, &d);
            else if (drawsOwn(layer))
                layer->drawAtFrame(&picture, frame, &d);
        }
        if (!layer->fxToChildren)
            applyLayerEffects(pass, &picture, layer);
        if (layer->children.count() > 0) {
            const IntImage mask(picture);
            IntImage q(target.getWidth(), target.getHeight(), IntImage::INT_IMG_RGBA, target.getBitDepth());
            for (int i = layer->children.count() - 1; i >= 0; --i) {
                DocumentLayer* child = *layer->children.at(i);
                if (!child->visibleAt(frame))
                    continue;
                const int mode = child->blendMode;
                child->blendMode = BLEND_NORMAL;
                q.fill(ColorRGBAd{0, 0, 0, 0}, false);
                for (const MatrixOld& l : list)
                    body(child, q, &l);
                child->blendMode = mode;
                if (child->parentMasked && child != solo)
                    for (int y = 0; y < q.getHeight(); ++y)
                        for (int x = 0; x < q.getWidth(); ++x) {
                            uint16_t mp[4], qp[4];
                            mask.getPixel16(x, y, mp);
                            q.getPixel16(x, y, qp);
                            if (mp[3] == 0) {
                                qp[3] = 0;
                                q.setPixel16(x, y, qp);
                            }
                        }
                picture.drawImage(q, 0, 0, mode);
            }
        }
        if (layer->fxToChildren)
            applyLayerEffects(pass, &picture, layer);
        if (layer->opacity < 1.0f)
            picture.multiplyAlpha(layer->opacity);
        target.drawImage(picture, 0, 0, layer->blendMode);
    }
};

struct RandomDoc {
    std::unique_ptr<Document> doc;
    std::vector<DocumentLayer*> layers;
};

RandomDoc randomDocument(std::mt19937& rng)
{
    RandomDoc r;
    const int w = 6 + int(rng() % 54), h = 4 + int(rng() % 36);  // several 16-pixel tiles
    r.doc = std::make_unique<Document>(w, h);
    Document& doc = *r.doc;
    doc.frameCount = 2;
    fitLayerFrames(&doc.master, 2);
    std::vector<DocumentLayer*> parents{&doc.master};
    std::vector<int> levels{0};
    const int count = 3 + int(rng() % 10);
    for (int i = 0; i < count; ++i) {
        const size_t pick = rng() % parents.size();
        DocumentLayer* parent = parents[pick];
        const int level = levels[pick] + 1;
        DocumentLayer* layer;
        if (rng() % 6 == 0) {
            layer = new DocumentLayer(vectorAt(float(rng() % unsigned(w))), TWString("v"));
        } else {
            IntImage img = rgba(w, h);
            const int x0 = int(rng() % unsigned(w)), y0 = int(rng() % unsigned(h));
            const int x1 = x0 + int(rng() % unsigned(w - x0)), y1 = y0 + int(rng() % unsigned(h - y0));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const unsigned kind = rng() % 4;
                    const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
                    put(img, x, y, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a);
                }
            layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("b"));
        }
        parent->insertChild(layer, int(rng() % unsigned(parent->children.count() + 1)));
        fitLayerFrames(layer, 2);
        layer->blendMode = int(rng() % 12);
        if (rng() % 3 == 0)
            layer->blendMode = BLEND_NORMAL;
        const float opacities[] = {1.0f, 1.0f, 0.5f, 0.3f};
        layer->opacity = opacities[rng() % 4];
        layer->parentMasked = rng() % 3 == 0;
        layer->fxToChildren = rng() % 2 == 0;
        layer->reference = rng() % 12 == 0;
        if (rng() % 8 == 0) {
            layer->setKey(KEY_VISIBILITY, true, 1, false);
            layer->frames.at(1)->visible = false;
        }
        if (rng() % 3 == 0) {
            LayerTransform t;
            t.x = float(int(rng() % 7) - 3);
            t.y = float(int(rng() % 5) - 2);
            if (rng() % 3 == 0)
                t.rotation = float(rng() % 360);
            if (rng() % 3 == 0)
                t.scaleX = 0.5f + float(rng() % 4) * 0.5f;
            layer->setTransformKey(t, int(rng() % 2));
        }
        if (rng() % 4 == 0) {
            std::vector<MatrixOld> list{translation(float(rng() % 3), 0)};
            if (rng() % 3 == 0)
                list.push_back(translation(0, float(rng() % 3)));
            layer->effects.append(new ShiftEffect(list));
        }
        if (rng() % 4 == 0)
            layer->effects.append(new PaintEffect(int(rng() % unsigned(w)), int(rng() % unsigned(h)), uint8_t(rng())));
        if (rng() % 9 == 0 && layer->effects.count() > 0)
            (*layer->effects.at(0))->enabled = false;
        layer->setCurrentFrame(int(rng() % 2));
        if (level < 4) {
            parents.push_back(layer);
            levels.push_back(level);
        }
        r.layers.push_back(layer);
    }
    return r;
}

// The plain composer's frame for the tree at out's size and depth.
IntImage plainFrame(Document& doc, const IntImage& start, FrameTime time, bool runEffects, DocumentLayer* solo,
                    const RenderOverlay* overlay = nullptr)
{
    PlainComposer plain;
    plain.doc = &doc;
    plain.overlay = overlay;
    plain.pass.runEffects = runEffects;
    plain.pass.width = doc.width;
    plain.pass.height = doc.height;
    plain.pass.pixWidth = doc.pixWidth;
    plain.pass.pixHeight = doc.pixHeight;
    plain.pass.time = time;
    plain.solo = solo;
    IntImage expected(start);
    expected.fill(ColorRGBAd{0, 0, 0, 0}, false);
    plain.body(&doc.master, expected, nullptr);
    return expected;
}

// The frame with the solo shown as if visible in normal blending, written as the editor once made
// it: the solo's blend mode and the visibility key of the document's current frame changed for
// the composition, then put back.
IntImage plainSoloShownFrame(Document& doc, const IntImage& start, FrameTime time, bool runEffects, DocumentLayer* solo,
                             const RenderOverlay* overlay)
{
    const int mode = solo->blendMode;
    FrameRecord* key = solo->visibilityKeyFrame(doc.currentFrame);
    const bool visible = key ? key->visible : true;
    solo->blendMode = BLEND_NORMAL;
    if (key)
        key->visible = true;
    IntImage expected = plainFrame(doc, start, time, runEffects, solo, overlay);
    solo->blendMode = mode;
    if (key)
        key->visible = visible;
    return expected;
}

// Random bytes in every channel, as a reused buffer may hold.
IntImage noise(std::mt19937& rng, int w, int h, int depth)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t p[4] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
            img.setPixel16(x, y, p);
        }
    return img;
}

}  // namespace

TEST(RenderLayers, MatchesAPlainCompositionOfRandomTrees)
{
    // Mostly serial: tiny pictures gain nothing from threads, and the row loops' results do not
    // depend on the thread count (the first two runs check that with all threads).
    std::mt19937 rng(2024);
    for (int run = 0; run < 40; ++run) {
        setParallelThreadCount(run < 2 ? 0 : 1);
        RandomDoc r = randomDocument(rng);
        Document& doc = *r.doc;
        RenderOverlay overlayKept;
        const RenderOverlay* overlay = nullptr;
        if (rng() % 5 == 0) {
            overlayKept = RenderOverlay{r.layers[rng() % r.layers.size()], r.layers[rng() % r.layers.size()]};
            overlay = &overlayKept;
        }
        for (int config = 0; config < 6; ++config) {
            const bool runEffects = config % 2 == 1;
            const int depth = config == 4 ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8;
            const int outW = config == 2 ? doc.width * 2 : config == 3 ? doc.width / 2 + 1 : doc.width;
            const int outH = config == 2 ? doc.height * 2 : config == 3 ? doc.height / 2 + 1 : doc.height;
            const FrameTime time = config == 5 ? FrameTime{-1, 0.0f} : FrameTime{int(rng() % 2), 0.5f};
            DocumentLayer* solo = rng() % 4 == 0 ? r.layers[rng() % r.layers.size()] : nullptr;
            // The editor's preview of one layer alone shows it even where it is hidden.
            const bool soloShown = solo && rng() % 2 == 0;
            if (soloShown && rng() % 2 == 0) {
                solo->blendMode = int(rng() % BLEND_MODE_COUNT);
                solo->frames.at(0)->visible = false;
            }
            const int soloMode = solo ? solo->blendMode : 0;
            const bool soloVisible = solo && solo->frames.at(0)->visible;

            const IntImage start = noise(rng, outW, outH, depth);
            RenderParams params;
            params.width = doc.width;
            params.height = doc.height;
            params.pixWidth = doc.pixWidth;
            params.pixHeight = doc.pixHeight;
            // The frame starts fully transparent, colours included, whatever out held.
            const IntImage expected = soloShown ? plainSoloShownFrame(doc, start, time, runEffects, solo, overlay)
                                                : plainFrame(doc, start, time, runEffects, solo, overlay);

            // Twice: the second call reuses the pictures the first left behind.
            FrameRenderer renderer;
            renderer.setSoloShown(soloShown);
            for (int again = 0; again < 2; ++again) {
                IntImage out(start);
                renderer.renderLayerTree(doc, &out, true, runEffects, &params, time, solo, overlay);
                ASSERT_EQ(std::memcmp(out.data8(), expected.data8(), out.byteCount()), 0)
                    << "run " << run << " config " << config << " pass " << again << " solo shown " << soloShown;
            }
            if (solo) {
                // A composition leaves the document as it was.
                EXPECT_EQ(solo->blendMode, soloMode);
                EXPECT_EQ(solo->frames.at(0)->visible, soloVisible);
            }
        }
    }
    setParallelThreadCount(0);
}

// A composition stopped part-way (layers, effects and row bands left undone, wherever the stop
// lands: it comes from another thread, as a view's stop does) leaves the renderer fit for the
// next one: a full composition after it, of a document changed meanwhile, gives the bytes of a
// renderer that never composed before. Where each stop lands varies from run to run; the
// assertion holds for every place.
TEST(RenderLayers, AStoppedCompositionLeavesNothingBehindForTheNext)
{
    std::mt19937 rng(77);
    for (int run = 0; run < 80; ++run) {
        setCompositionBandRows(run % 2 == 0 ? 2 : 0);
        RandomDoc r = randomDocument(rng);
        Document& doc = *r.doc;
        RenderParams params;
        params.width = doc.width;
        params.height = doc.height;
        params.pixWidth = doc.pixWidth;
        params.pixHeight = doc.pixHeight;
        const FrameTime time{0, 0.0f};
        std::atomic<bool> stop{false};
        FrameRenderer renderer;
        renderer.setCancelFlag(&stop);
        // Large enough for many bands: the output is four times the document's size.
        IntImage out = noise(rng, doc.width * 4, doc.height * 4, IntImage::INT_IMG_8);
        const auto begun = std::chrono::steady_clock::now();
        renderer.renderLayerTree(doc, &out, true, run % 3 == 0, &params, time, nullptr);
        const auto took = std::chrono::steady_clock::now() - begun;
        auto moveAll = [&](int dx) {
            for (DocumentLayer* layer : r.layers) {
                LayerTransform t;
                layer->transformAtFrame(&t, 0);
                t.x += float(int(rng() % unsigned(2 * dx + 1)) - dx);
                t.y += float(int(rng() % 5) - 2);
                layer->setTransformKey(t, 0);
            }
        };
        moveAll(4);
        // Stopped from this thread somewhere within what a composition takes, while another
        // composes (where it lands is the machine's business).
        const auto after = took * int(rng() % 100) / 100;
        std::thread composing([&] { renderer.renderLayerTree(doc, &out, true, run % 3 == 0, &params, time, nullptr); });
        const auto from = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - from < after) {}
        stop.store(true);
        composing.join();
        moveAll(2);
        stop.store(false);
        const IntImage start = noise(rng, out.getWidth(), out.getHeight(), IntImage::INT_IMG_8);
        IntImage expected(start);
        FrameRenderer fresh;
        fresh.renderLayerTree(doc, &expected, true, run % 3 == 0, &params, time, nullptr);
        IntImage again(start);
        renderer.renderLayerTree(doc, &again, true, run % 3 == 0, &params, time, nullptr);
        ASSERT_EQ(std::memcmp(again.data8(), expected.data8(), again.byteCount()), 0) << "run " << run;
    }
    setCompositionBandRows(0);
}

TEST(RenderLayers, VeryDeepNestingIsCutOffCleanly)
{
    Document doc(4, 1);
    doc.pixelize = false;
    DocumentLayer* parent = &doc.master;
    DocumentLayer* shallow = nullptr;
    for (int i = 0; i < 3000; ++i) {
        const int x = i == 3 ? 0 : 1;
        parent = addLayer(doc, parent, i == 3 || i == 2999 ? std::vector<Px>{{x, 0, 5, 6, 7, 255}} : std::vector<Px>{});
        if (i == 3)
            shallow = parent;
    }
    IntImage out = render(doc, 4, 1);
    EXPECT_EQ(px(out, 0, 0), (std::vector<int>{5, 6, 7, 255}));  // a few levels down: drawn
    EXPECT_EQ(px(out, 1, 0)[3], 0);                              // thousands down: left out
    doc.setCurrentLayer(parent);
    EXPECT_EQ(doc.currentLayer(), parent);
    (void)shallow;
}

namespace {

IntImage renderWith(FrameRenderer& renderer, const Document& doc, const IntImage& start, bool force, FrameTime time)
{
    IntImage out(start);
    renderer.renderFrame(doc, &out, force, time, nullptr);
    return out;
}

bool samePixels(const IntImage& a, const IntImage& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

}  // namespace

// Renderers keep buffers between calls but nothing that changes a result: two of them, the
// document's own and a fresh one agree in any order and between edits, and no render changes
// what the document holds.
TEST(RenderLayers, RenderersInAnyOrderAgreeAndLeaveTheDocumentAlone)
{
    std::mt19937 rng(77);
    for (int run = 0; run < 12; ++run) {
        RandomDoc r = randomDocument(rng);
        Document& doc = *r.doc;
        FrameRenderer first, second;
        for (int step = 0; step < 6; ++step) {
            if (step > 0) {
                // An edit between frames: a blend mode, an opacity or a pixel of some layer.
                DocumentLayer* layer = r.layers[rng() % r.layers.size()];
                switch (rng() % 3) {
                case 0: layer->blendMode = int(rng() % 12); break;
                case 1: layer->setOpacity(float(rng() % 5) * 0.25f); break;
                default:
                    if (auto* bmp = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1))) {
                        if (bmp->expand()) {
                            put(*bmp->image, int(rng() % unsigned(doc.width)), int(rng() % unsigned(doc.height)),
                                uint8_t(rng()), 9, 9, uint8_t(rng()));
                            bmp->updateBounds();
                        }
                    }
                }
            }
            const std::string before = opstest::fingerprint(doc);
            const bool force = rng() % 2 == 0;
            const FrameTime time{int(rng() % 2), 0.5f};
            IntImage start = rgba(doc.width + int(rng() % 5), doc.height);
            start.fill(ColorRGBAd{0.1, 0.2, 0.3, 0.4}, false);

            FrameRenderer fresh;
            const IntImage expected = renderWith(fresh, doc, start, force, time);
            const bool firstLeads = step % 2 == 0;
            const IntImage a1 = renderWith(firstLeads ? first : second, doc, start, force, time);
            const IntImage b1 = renderWith(firstLeads ? second : first, doc, start, force, time);
            IntImage own(start);
            doc.renderFrame(&own, force, time, nullptr);
            const IntImage a2 = renderWith(first, doc, start, force, time);
            EXPECT_TRUE(samePixels(a1, expected)) << "run " << run << " step " << step;
            EXPECT_TRUE(samePixels(b1, expected)) << "run " << run << " step " << step;
            EXPECT_TRUE(samePixels(a2, expected)) << "run " << run << " step " << step;
            EXPECT_TRUE(samePixels(own, expected)) << "run " << run << " step " << step;
            EXPECT_EQ(opstest::fingerprint(doc), before) << "run " << run << " step " << step;
        }
    }
}

namespace {

FrameImageDataVector* vectorOf(DocumentLayer* layer, int frame = 0)
{
    return dynamic_cast<FrameImageDataVector*>(layer->frames.at(frame)->image);
}

// A vector layer of one path through the corners, under parent at index `at`.
DocumentLayer* addVector(Document& doc, DocumentLayer* parent, int at, const std::vector<Point2f>& corners, bool closed,
                         bool filled, bool stroked, ColorRGBAd fill, ColorRGBAd stroke)
{
    VectorShape shape;
    BezierPath path;
    for (const Point2f& c : corners)
        path.nodes.push_back(beziertest::node(c.x, c.y));
    path.closed = closed;
    shape.paths.push_back(path);
    shape.isFilled = filled;
    shape.hasStroke = stroked;
    shape.fillColor = fill;
    shape.strokeColor = stroke;
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataVector(shape), TWString("vector"));
    parent->insertChild(layer, at);
    fitLayerFrames(layer, doc.frameCount);
    return layer;
}

}  // namespace

// Vector layers keep their rasters from frame to frame, and every edit of what they draw shows:
// after each edit in the list (each kept on top of the ones before) the document is composed at
// every frame, in HD at two sizes and in pixel preview (one renderer for each, so each holds the
// rasters of every frame from before the edit), and must give the plain composer's picture;
// composing again unchanged rasterises nothing.
TEST(RenderLayers, KeptVectorRastersFollowEveryEdit)
{
    Document doc(40, 30);
    doc.frameCount = 3;
    doc.setPixelizationScale(0.5f);
    fitLayerFrames(&doc.master, 3);
    const ColorRGBAd orange{0.9, 0.5, 0.1, 1.0}, dark{0.1, 0.1, 0.2, 1.0}, halfBlue{0.2, 0.3, 0.9, 0.5};
    // The bottom layer (the frame's cover), a plain one on top, one inside an instanced group,
    // one with an effect and opacity, an open outline and a tweened one.
    DocumentLayer* cover = addVector(doc, &doc.master, 0, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}, true, true, false,
                                     ColorRGBAd{0.3, 0.6, 0.3, 1.0}, dark);
    DocumentLayer* plain = addVector(doc, &doc.master, 0, {{4, 4}, {18, 5}, {12, 16}}, true, true, true, orange, dark);
    DocumentLayer* group = addLayer(doc, &doc.master, {{20, 20, 200, 10, 10, 255}});
    doc.master.detachDescendant(group);
    doc.master.insertChild(group, 0);
    group->effects.append(new ShiftEffect({translation(0, 0), translation(3, 1)}));
    DocumentLayer* inGroup = addVector(doc, group, 0, {{22, 3}, {34, 6}, {28, 14}}, true, true, true, halfBlue, orange);
    DocumentLayer* withEffect =
        addVector(doc, &doc.master, 0, {{2, 18}, {14, 18}, {14, 28}, {2, 28}}, true, true, true, orange, halfBlue);
    withEffect->effects.append(new PaintEffect(1, 1, 77));
    vectorOf(withEffect)->shape.opacity = 0.6f;
    DocumentLayer* outline =
        addVector(doc, &doc.master, 0, {{16, 20}, {26, 27}, {38, 22}}, false, false, true, orange, dark);
    DocumentLayer* tween =
        addVector(doc, &doc.master, 0, {{30, 16}, {38, 16}, {34, 24}}, true, true, true, dark, orange);
    vectorOf(tween, 0)->shape.paths[0].nodes[0].pos = Point2f{30, 16};
    tween->setKey(KEY_IMAGE, true, 2, true);
    for (BezierNode& n : vectorOf(tween, 2)->shape.paths[0].nodes) {
        n.pos.x -= 12.0f;
        n.inHandle = n.outHandle = n.pos;
    }

    auto node = [](DocumentLayer* layer, size_t i, int frame = 0) -> BezierNode& {
        return vectorOf(layer, frame)->shape.paths[0].nodes[i];
    };
    auto moveNode = [&](DocumentLayer* layer, size_t i, float dx, float dy, int frame = 0) {
        BezierNode& n = node(layer, i, frame);
        n.pos.x += dx;
        n.pos.y += dy;
        n.inHandle = n.outHandle = n.pos;
    };
    auto moveTo = [](DocumentLayer* layer, float x, float rotation, int frame) {
        LayerTransform t;
        layer->transformAtFrame(&t, frame);
        t.x = x;
        t.rotation = rotation;
        layer->setTransformKey(t, frame);
    };
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits = {
        {"nothing", [] {}},
        {"a node", [&] { moveNode(plain, 1, 2.0f, 1.0f); }},
        {"a handle",
         [&] {
             node(outline, 0).outHandle = Point2f{20.0f, 10.0f};
         }},
        {"a node added", [&] { vectorOf(plain)->shape.paths[0].nodes.push_back(beziertest::node(6.0f, 14.0f)); }},
        {"a path added",
         [&] {
             VectorShape& s = vectorOf(inGroup)->shape;
             s.paths.push_back(s.paths[0]);
             for (BezierNode& n : s.paths[1].nodes)
                 n.pos.y += 8.0f, n.inHandle = n.outHandle = n.pos;
         }},
        {"the fill colour",
         [&] {
             vectorOf(inGroup)->shape.fillColor = ColorRGBAd{0.8, 0.1, 0.6, 0.7};
         }},
        {"the stroke colour",
         [&] {
             vectorOf(plain)->shape.strokeColor = ColorRGBAd{1.0, 1.0, 0.0, 1.0};
         }},
        {"the fill switched off", [&] { vectorOf(plain)->shape.isFilled = false; }},
        {"the stroke switched off", [&] { vectorOf(withEffect)->shape.hasStroke = false; }},
        {"the shape's opacity", [&] { vectorOf(withEffect)->shape.opacity = 0.3f; }},
        {"the fill rule", [&] { vectorOf(inGroup)->shape.fillRule = 0; }},
        {"a path closed", [&] { vectorOf(outline)->shape.paths[0].closed = true; }},
        {"the cover's corner", [&] { moveNode(cover, 2, -9.0f, -4.0f); }},
        {"a move", [&] { moveTo(plain, 3.0f, 0.0f, 0); }},
        {"a turn", [&] { moveTo(withEffect, 0.0f, 30.0f, 0); }},
        {"a transform key at frame 1", [&] { moveTo(outline, -4.0f, 0.0f, 1); }},
        {"the tween's later key", [&] { moveNode(tween, 2, 0.0f, 5.0f, 2); }},
        {"tweening off", [&] { tween->tweening = false; }},
        {"the group's instances",
         [&] {
             static_cast<ShiftEffect*>(*group->effects.at(0))->list = {translation(1, 0), translation(-2, 3)};
         }},
        {"a layer hidden",
         [&] { plain->setKey(KEY_VISIBILITY, true, 0, false), plain->frames.at(0)->visible = false; }},
        {"the colours made clear",
         [&] {
             for (DocumentLayer* layer : {withEffect, tween})
                 for (int frame : {0, 2})
                     if (FrameImageDataVector* v = vectorOf(layer, frame))
                         v->shape.fillColor.a = v->shape.strokeColor.a = 0.0;
         }},
    };

    // One renderer for each size, and one that composes every size in turn.
    FrameRenderer kept[3], everySize;
    for (const Edit& edit : edits) {
        edit.apply();
        for (int frame = 0; frame < 3; ++frame)
            for (int config = 0; config < 3; ++config) {
                const bool pixel = config == 2;
                const int scale = config == 1 ? 2 : 1;
                IntImage start = rgba(doc.width * scale, doc.height * scale);
                const FrameTime time{frame, 0.0f};
                doc.pixelize = pixel;
                IntImage out(start);
                kept[config].renderFrame(doc, &out, false, time, nullptr);
                IntImage sized(start);
                if (pixel)
                    sized.init(doc.pixWidth, doc.pixHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                const IntImage expected = plainFrame(doc, sized, time, pixel, nullptr);
                ASSERT_TRUE(samePixels(out, expected)) << edit.what << ", frame " << frame << ", config " << config;
                IntImage resized(start);
                everySize.renderFrame(doc, &resized, false, time, nullptr);
                ASSERT_TRUE(samePixels(resized, expected))
                    << edit.what << ", frame " << frame << ", config " << config << " after another size";
            }
    }
    // Composed again unchanged: every raster is found.
    doc.pixelize = false;
    IntImage out = rgba(doc.width, doc.height);
    kept[0].renderFrame(doc, &out, false, FrameTime{1, 0.0f}, nullptr);
    const uint64_t made = kept[0].vectorRastersMade();
    kept[0].renderFrame(doc, &out, false, FrameTime{1, 0.0f}, nullptr);
    EXPECT_EQ(kept[0].vectorRastersMade(), made);
    EXPECT_GT(made, 0u);
}

// Two views composing one document on two threads at once get what a lone render gives (the
// ThreadSanitizer build runs this for data races).
TEST(RenderLayers, TwoThreadsComposeOneDocumentAtOnce)
{
    std::mt19937 rng(9);
    for (int run = 0; run < 3; ++run) {
        RandomDoc r = randomDocument(rng);
        Document& doc = *r.doc;
        // The test effects record their calls; real effects keep nothing of a pass.
        for (DocumentLayer* layer : r.layers)
            layer->clearEffects();
        const IntImage start = rgba(doc.width, doc.height);
        FrameRenderer lone;
        const IntImage expected = renderWith(lone, doc, start, false, FrameTime{0, 0.0f});
        const std::string before = opstest::fingerprint(doc);
        std::vector<IntImage> results(2);
        std::vector<std::thread> views;
        for (int t = 0; t < 2; ++t)
            views.emplace_back([&, t] {
                FrameRenderer mine;
                for (int i = 0; i < 20; ++i) {
                    IntImage out = renderWith(mine, doc, start, false, FrameTime{0, 0.0f});
                    if (i == 0 || !samePixels(out, results[size_t(t)]))
                        results[size_t(t)] = out;
                }
            });
        for (auto& v : views)
            v.join();
        EXPECT_TRUE(samePixels(results[0], expected)) << run;
        EXPECT_TRUE(samePixels(results[1], expected)) << run;
        EXPECT_EQ(opstest::fingerprint(doc), before);
    }
}

// After a render on every thread the workers sleep: an idle second costs no processor time.
TEST(RenderLayers, NoBusyWorkerAfterARender)
{
    setParallelThreadCount(std::max(4, parallelProcessorCount()));
    Document doc(512, 512);
    doc.pixelize = false;
    std::vector<Px> pixels;
    for (int i = 0; i < 512; ++i)
        pixels.push_back(Px{i, i, 200, 100, 50, 255});
    addLayer(doc, &doc.master, pixels);
    addLayer(doc, &doc.master, {{3, 3, 1, 2, 3, 255}})->blendMode = BLEND_MULTIPLY;
    IntImage out = render(doc, 512, 512);
    EXPECT_EQ(px(out, 100, 100), (std::vector<int>{200, 100, 50, 255}));
    auto cpuSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuSeconds() - before, 0.05) << "processor seconds used over one idle second";
    setParallelThreadCount(0);
}

namespace {

// Sprites on a canvas wider than a row chunk: whole-pixel moves (some far off the canvas), a few
// moves by fractions or scales, compact and full storage, empty pixels that keep a colour,
// partial alphas, hidden and reference layers, groups in several modes and opacities, masks.
// With a size, the document has that size and each layer's stored image a random one of its
// own (smaller or larger than the canvas, so stored pixels hang over any edge); without, a random
// width and a height of minHeight and up to moreHeight - 1 rows more.
RandomDoc spriteDocument(std::mt19937& rng, int docW = 0, int docH = 0, int minHeight = 8, int moreHeight = 56)
{
    RandomDoc r;
    const bool ownSizes = docW > 0;
    const int w = ownSizes ? docW : 40 + int(rng() % 560),
              h = ownSizes ? docH : minHeight + int(rng() % unsigned(moreHeight));
    r.doc = std::make_unique<Document>(w, h);
    Document& doc = *r.doc;
    doc.frameCount = 2;
    fitLayerFrames(&doc.master, 2);
    std::vector<DocumentLayer*> parents{&doc.master};
    const int count = 2 + int(rng() % 12);
    for (int i = 0; i < count; ++i) {
        DocumentLayer* parent = parents[rng() % parents.size()];
        const int iw = ownSizes ? 1 + int(rng() % unsigned(2 * w + 2)) : w;
        const int ih = ownSizes ? 1 + int(rng() % unsigned(2 * h + 2)) : h;
        IntImage img = rgba(iw, ih);
        const int sw = 1 + int(rng() % unsigned(iw)), sh = 1 + int(rng() % unsigned(ih));
        const int x0 = int(rng() % unsigned(iw - sw + 1)), y0 = int(rng() % unsigned(ih - sh + 1));
        const unsigned style = rng() % 3;  // pixel art, partial alphas, mixed
        for (int y = y0; y < y0 + sh; ++y)
            for (int x = x0; x < x0 + sw; ++x) {
                const unsigned kind = rng() % 4;
                uint8_t a = kind < 2 ? 255 : 0;
                if (style == 1 || (style == 2 && kind == 3))
                    a = uint8_t(rng());
                put(img, x, y, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a);
            }
        DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("s"));
        parent->insertChild(layer, int(rng() % unsigned(parent->children.count() + 1)));
        fitLayerFrames(layer, 2);
        const unsigned move = rng() % 6;
        if (move > 0) {
            LayerTransform t;
            t.x = float(int(rng() % unsigned(2 * w)) - w);
            t.y = float(int(rng() % unsigned(2 * h)) - h);
            if (move == 5) {
                if (rng() % 2)
                    t.x += 0.5f;
                else
                    t.scaleX = 2.0f;
            }
            layer->setTransformKey(t, int(rng() % 2));
        }
        if (rng() % 3 == 0)
            layer->compactImages();
        if (rng() % 4 == 0)
            layer->blendMode = int(rng() % 12);
        if (rng() % 6 == 0)
            layer->opacity = 0.6f;
        layer->parentMasked = rng() % 6 == 0;
        layer->reference = rng() % 15 == 0;
        if (rng() % 8 == 0) {
            layer->setKey(KEY_VISIBILITY, true, 1, false);
            layer->frames.at(1)->visible = false;
        }
        if (rng() % 10 == 0) {
            layer->effects.append(new ShiftEffect({translation(float(rng() % 3), 0)}));
            if (rng() % 2)
                (*layer->effects.at(0))->enabled = false;
        }
        if (parents.size() < 4 && rng() % 3 == 0)
            parents.push_back(layer);
        r.layers.push_back(layer);
    }
    return r;
}

}  // namespace

namespace {

// The document composed by a reused renderer (twice: the second call finds the first's
// pictures) into a buffer of junk, against the plain composition: at one and at all threads in
// 8-bit (where the short cuts apply) and in 16-bit.
void expectDirectMatchesPlain(Document& doc, std::mt19937& rng, const std::string& label)
{
    for (int config = 0; config < 3; ++config) {
        setParallelThreadCount(config == 1 ? 0 : 1);
        const int depth = config == 2 ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8;
        const FrameTime time{int(rng() % 2), 0.0f};
        const IntImage start = noise(rng, doc.width, doc.height, depth);
        const IntImage expected = plainFrame(doc, start, time, false, nullptr);

        FrameRenderer renderer;
        for (int again = 0; again < 2; ++again) {
            IntImage out(start);
            renderer.renderLayerTree(doc, &out, true, false, nullptr, time, nullptr);
            ASSERT_EQ(out.getBitDepth(), depth);
            ASSERT_TRUE(samePixels(out, expected)) << label << " config " << config << " pass " << again;
        }
    }
    setParallelThreadCount(0);
}

}  // namespace

// Plain layers go from their stored pixels straight into the picture below them, and a layer
// composited normally onto a blank picture is drawn into it: the same bytes as the plain
// composition.
TEST(RenderLayers, DirectCompositionOfSpritesMatchesThePlainComposition)
{
    std::mt19937 rng(77);
    for (int run = 0; run < 60; ++run) {
        RandomDoc r = spriteDocument(rng);
        expectDirectMatchesPlain(*r.doc, rng, "run " + std::to_string(run));
    }
}

// The edges of the short cuts: canvases of one pixel, one row or one column, sizes just past a
// tile or a row chunk, stored images smaller and larger than the canvas moved past every edge.
TEST(RenderLayers, DirectCompositionAtTinyAndOddSizes)
{
    const IntRect sizes[] = {{0, 0, 1, 1},  {0, 0, 1, 9},  {0, 0, 9, 1},   {0, 0, 2, 3},  {0, 0, 17, 1},
                             {0, 0, 1, 17}, {0, 0, 5, 33}, {0, 0, 257, 2}, {0, 0, 513, 1}};
    std::mt19937 rng(5);
    for (const IntRect& size : sizes)
        for (int run = 0; run < 12; ++run) {
            RandomDoc r = spriteDocument(rng, size.width, size.height);
            expectDirectMatchesPlain(*r.doc, rng,
                                     std::to_string(size.width) + "x" + std::to_string(size.height) + " run " +
                                         std::to_string(run));
        }
}

// Where a bitmap's stored pixels land: only matrices that move by whole pixels qualify.
TEST(RenderLayers, PlainPlacementOfStoredPixels)
{
    IntImage img = rgba(20, 10);
    for (int y = 2; y <= 5; ++y)
        for (int x = 3; x <= 9; ++x)
            put(img, x, y, 1, 2, 3, 255);
    FrameImageDataBitmap full(img);
    FrameImageDataBitmap compact(img);
    compact.compact();
    ASSERT_TRUE(compact.compactImage != nullptr);
    const IntImage target = rgba(16, 8);

    MatrixOld scaled;
    scaled.m0 = 2.0f;
    MatrixOld rotated;
    rotated.setRotation(Vec3{0.0f, 0.0f, -1.0f}, 90.0f);
    struct Case {
        MatrixOld m;
        bool plain;
        IntRect rect;  // in the target
    };
    // clang-format off
    const Case cases[] = {
        {MatrixOld(), true, IntRect{3, 2, 7, 4}},
        {translation(-5, 4), true, IntRect{0, 6, 5, 2}},   // clipped left and bottom
        {translation(10, 0), true, IntRect{13, 2, 3, 4}},  // clipped right
        {translation(-20, 0), true, IntRect{}},             // nothing lands
        {translation(0.5f, 0), false, IntRect{}},
        {scaled, false, IntRect{}},
        {rotated, false, IntRect{}},
    };
    // clang-format on
    for (const FrameImageDataBitmap* content : {&full, &compact}) {
        for (const Case& c : cases) {
            PlainPlacement p;
            ASSERT_EQ(plainPlacement(*content, c.m, target, &p), c.plain) << c.m.m12;
            if (!c.plain)
                continue;
            EXPECT_EQ(p.rect.x, c.rect.x);
            EXPECT_EQ(p.rect.y, c.rect.y);
            EXPECT_EQ(p.rect.width, c.rect.width);
            EXPECT_EQ(p.rect.height, c.rect.height);
            if (p.rect.width > 0) {
                // The landing pixel's source is the drawn pixel (3, 2) moved by the matrix.
                const int sx = p.rect.x - p.dx, sy = p.rect.y - p.dy;
                EXPECT_EQ(at(*p.source, sx, sy)[3], 255);
            }
        }
    }
    // A 16-bit target is not plain (the stored pixels are 8-bit).
    const IntImage wide(16, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    PlainPlacement p;
    EXPECT_FALSE(plainPlacement(full, MatrixOld(), wide, &p));
}

// The frame's row work runs band by band, each band doing every queued step's share. Band edges
// through layers, layers starting or ending on one, one-row bands, bands taller than the picture,
// steps queued around effects, vector shapes and drawings that are not whole-pixel moves (which
// run the queue first): the plain composition's bytes on one and all threads, and then with the
// bands chosen by the picture's size on pictures tall enough for several.
TEST(RenderLayers, BandsOfAnyHeightMatchThePlainComposition)
{
    std::mt19937 rng(4242);
    const int bandRows[] = {0, 1, 2, 3, 5, 7, 16, 17, 33, 1000};  // 0: chosen by the picture's size
    for (int run = 0; run < 48; ++run) {
        const bool sprites = run % 2 == 0;
        const bool tall = run % 4 == 0;  // automatic bands: several of them
        RandomDoc r = sprites ? spriteDocument(rng, 0, 0, tall ? 100 : 8, tall ? 120 : 56) : randomDocument(rng);
        Document& doc = *r.doc;
        for (int config = 0; config < 3; ++config) {
            const int rows = tall && config == 2 ? 0 : bandRows[rng() % 10];
            setCompositionBandRows(rows);
            setParallelThreadCount(config == 1 ? 1 : 0);
            // Effects run on 8-bit pictures only, so a 16-bit frame is composed without them.
            const bool runEffects = !sprites && config == 1;
            const int depth = !sprites && config == 2 ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8;
            const FrameTime time{int(rng() % 2), 0.0f};
            DocumentLayer* solo = rng() % 5 == 0 ? r.layers[rng() % r.layers.size()] : nullptr;
            const IntImage start = noise(rng, doc.width, doc.height, depth);
            const IntImage expected = plainFrame(doc, start, time, runEffects, solo);
            RenderParams params;
            params.width = doc.width;
            params.height = doc.height;
            params.pixWidth = doc.pixWidth;
            params.pixHeight = doc.pixHeight;
            FrameRenderer renderer;
            for (int again = 0; again < 2; ++again) {
                IntImage out(start);
                renderer.renderLayerTree(doc, &out, true, runEffects, &params, time, solo);
                ASSERT_TRUE(samePixels(out, expected))
                    << "run " << run << " config " << config << " band rows " << rows << " pass " << again;
            }
        }
    }
    setCompositionBandRows(0);
    setParallelThreadCount(0);
}

}  // namespace renderlayers_test
