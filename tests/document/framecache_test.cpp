#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framecache.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "document/rendercontext.h"
#include "layer_test_support.h"

namespace {

const Document* const docA = reinterpret_cast<const Document*>(0x1000);
const Document* const docB = reinterpret_cast<const Document*>(0x2000);

FrameKey key(const Document* d, uint64_t revision, int frame, int w = 4, int h = 4)
{
    FrameKey k;
    k.document = d;
    k.revision = revision;
    k.frame = frame;
    k.mode = 1;
    k.width = w;
    k.height = h;
    return k;
}

std::shared_ptr<const IntImage> picture(int w, int h, uint8_t red = 0)
{
    auto img = std::make_shared<IntImage>(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img->fill(ColorRGBAd{red / 255.0, 0.0, 0.0, 1.0}, false);
    return img;
}

// Marks the pixel under the layer's pivot, which a composition reads at the current frame.
class PivotMark : public ImageEffect {
public:
    PivotMark() : ImageEffect(true) {}
    const char* displayName() const override { return "Pivot mark"; }
    ImageEffect* clone() const override
    {
        auto* copy = new PivotMark;
        copyBaseTo(*copy);
        return copy;
    }
    void apply(IntImage* img, const FrameContext* ctx) override
    {
        const Point2f p = ctx->layer->pivot();
        const int x = int(p.x), y = int(p.y);
        if (x >= 0 && y >= 0 && x < img->getWidth() && y < img->getHeight())
            layertest::put(*img, x, y, 0, 255, 0, 255);
    }
};

struct KeyDocument {
    const char* name;
    bool movingDrawing;  // each frame's pixel elsewhere (else the same place, another red)
    bool tween;          // a turn between transform keys at frames 0 and 2
    bool pivotEffect;
    bool readsCurrentFrame;
};

// A 16 x 16 document of three frames, one layer, each frame an image key of one pixel.
std::unique_ptr<Document> keyDocument(const KeyDocument& d)
{
    auto doc = std::make_unique<Document>(16, 16);
    doc->pixWidth = 16;
    doc->pixHeight = 16;
    const int places[3][2] = {{1, 1}, {8, 3}, {14, 14}};
    auto drawing = [&](int f) {
        const int* at = places[d.movingDrawing ? f : 1];
        return layertest::bitmapWithPixel(16, 16, at[0], at[1], uint8_t(60 + 60 * f));
    };
    auto* layer = new DocumentLayer(drawing(0), "L");
    for (int f = 1; f < 3; ++f) {
        layer->insertFrame(-1);
        layer->frames.at(f)->keyImage = true;
        layer->frames.at(f)->image = drawing(f);
    }
    if (d.tween) {
        layer->frames.at(2)->keyTransform = true;
        layer->frames.at(2)->transform.rotation = 90.0f;
    }
    if (d.pivotEffect)
        layer->effects.append(new PivotMark);
    layer->normalizeFrames(false);
    doc->frameCount = 3;
    fitLayerFrames(&doc->master, 3);
    doc->insertLayer(layer, "");
    return doc;
}

std::string pixelsOf(const IntImage& img)
{
    return std::string(reinterpret_cast<const char*>(img.data8()), size_t(img.byteCount()));
}

}  // namespace

// The key names the picture: composing a frame at every current frame, two compositions under
// equal keys are equal bit for bit, and a document whose pictures do depend on the current frame
// gets keys that tell them apart. A step of the current frame or layer alone keeps the key.
TEST(FrameKeyOf, EqualKeysNameEqualPicturesAtEveryCurrentFrame)
{
    // clang-format off
    const KeyDocument documents[] = {
        {"drawings that move", true, false, false, false},
        {"an effect over drawings in one place", false, false, true, false},
        {"a turn between keys, drawings that move", true, true, false, true},
        {"an effect reading the pivot of drawings that move", true, false, true, true},
    };
    // clang-format on
    for (const KeyDocument& d : documents) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<Document> doc = keyDocument(d);
        EXPECT_EQ(compositionReadsCurrentFrame(*doc), d.readsCurrentFrame);
        for (const bool pixel : {true, false}) {
            FrameKey keys[3][3];
            std::string pictures[3][3];
            for (int current = 0; current < 3; ++current) {
                doc->setCurrentFrame(current);
                for (int f = 0; f < 3; ++f) {
                    keys[current][f] = frameKeyOf(*doc, f, pixel);
                    IntImage out(16, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                    FrameTime time;
                    time.frame = f;
                    doc->renderFrame(&out, pixel, time, nullptr);
                    pictures[current][f] = pixelsOf(out);
                }
            }
            bool anyDiffers = false;
            for (int f = 0; f < 3; ++f) {
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b) {
                        SCOPED_TRACE(testing::Message() << "frame " << f << " at " << a << " and " << b);
                        EXPECT_EQ(keys[a][f].mode, pixel ? 1 : 0);
                        EXPECT_EQ(keys[a][f].revision, doc->contentRevision);
                        if (keys[a][f] == keys[b][f]) {
                            EXPECT_TRUE(pictures[a][f] == pictures[b][f]) << "one key, two pictures";
                        } else {
                            EXPECT_TRUE(d.readsCurrentFrame);
                        }
                        anyDiffers = anyDiffers || pictures[a][f] != pictures[b][f];
                    }
                }
            }
            // The fixture shows what the key guards against (the pivot effect runs in pixel
            // preview only).
            if (d.readsCurrentFrame && (pixel || d.tween)) {
                EXPECT_TRUE(anyDiffers);
            }
        }

        // The current layer changes nothing; an edit changes every key.
        doc->setCurrentFrame(0);
        const FrameKey before = frameKeyOf(*doc, 1, true);
        doc->setCurrentLayer(&doc->master);
        doc->setCurrentLayer(*doc->master.children.at(0));
        EXPECT_TRUE(frameKeyOf(*doc, 1, true) == before);
        doc->noteChange(DocumentChange::wholeLayer(*doc->master.children.at(0), CHANGE_PIXELS));
        EXPECT_FALSE(frameKeyOf(*doc, 1, true) == before);
    }
}

// 4 x 4 RGBA pictures are 64 bytes: a budget of 200 holds three.
TEST(FrameCache, BudgetHeldLeastRecentlyUsedGoesFirst)
{
    FrameCache cache(200);
    for (int f = 0; f < 3; ++f)
        cache.insert(key(docA, 1, f), picture(4, 4, uint8_t(f)));
    EXPECT_EQ(cache.bytes(), 192u);
    ASSERT_TRUE(cache.find(key(docA, 1, 0)));  // frame 0 is now the most recently used
    cache.insert(key(docA, 1, 3), picture(4, 4));
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_LE(cache.bytes(), 200u);
    EXPECT_TRUE(cache.contains(key(docA, 1, 0)));
    EXPECT_FALSE(cache.contains(key(docA, 1, 1)));  // the oldest use went
    EXPECT_TRUE(cache.contains(key(docA, 1, 2)));
    EXPECT_TRUE(cache.contains(key(docA, 1, 3)));
    // A larger picture pushes out as many as it needs, oldest first.
    cache.insert(key(docA, 1, 4, 4, 8), picture(4, 8));  // 128 bytes
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_TRUE(cache.contains(key(docA, 1, 3)));
    EXPECT_TRUE(cache.contains(key(docA, 1, 4, 4, 8)));
    // One larger than the whole budget is not kept and takes nothing out.
    cache.insert(key(docA, 1, 5, 16, 16), picture(16, 16));
    EXPECT_FALSE(cache.contains(key(docA, 1, 5, 16, 16)));
    EXPECT_EQ(cache.count(), 2u);
    // A smaller budget evicts at once.
    cache.setBudget(130);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.contains(key(docA, 1, 4, 4, 8)));
    // A picture taken out is no longer kept nor counted; its owner has the only reference.
    std::shared_ptr<const IntImage> taken = cache.take(key(docA, 1, 4, 4, 8));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.use_count(), 1);
    EXPECT_EQ(taken->getHeight(), 8);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_FALSE(cache.take(key(docA, 1, 4, 4, 8)));
}

// Every field of the key tells pictures apart: a new revision, another size or mode, another
// document misses; the same key replaces.
TEST(FrameCache, KeysMissOnAnyChange)
{
    FrameCache cache;
    cache.insert(key(docA, 7, 2), picture(4, 4, 10));
    EXPECT_TRUE(cache.find(key(docA, 7, 2)));
    FrameKey other[] = {key(docA, 8, 2),       key(docA, 7, 3),       key(docB, 7, 2),
                        key(docA, 7, 2, 4, 5), key(docA, 7, 2, 5, 4), key(docA, 7, 2)};
    other[5].mode = 0;
    for (const FrameKey& k : other)
        EXPECT_FALSE(cache.find(k)) << k.revision << " " << k.frame << " " << k.width << "x" << k.height;
    cache.insert(key(docA, 7, 2), picture(4, 4, 20));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.bytes(), 64u);
    EXPECT_EQ(cache.find(key(docA, 7, 2))->data8()[0], 20);
    cache.insert(key(docB, 1, 0), picture(4, 4));
    cache.dropDocument(docA);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.bytes(), 64u);
    EXPECT_TRUE(cache.contains(key(docB, 1, 0)));
}
