// Composition with the real effects leaves every effect as it was: views, the preview and the
// export render one document at once, so a pass that wrote into its effect (a counter, random
// state, a cache) would race between them and make one view's result depend on another's.

#include <gtest/gtest.h>

#include <malloc.h>
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/effectregistry.h"
#include "core/imageeffectparticles.h"
#include "document/document.h"
#include "document/document_ops_support.h"
#include "document/effectxml.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Every byte of the effect object as allocated, private members and scratch values included:
// a pass that stores anything in the effect shows here even when no stored value changes.
std::string objectBytes(const ImageEffect* effect)
{
    const void* start = dynamic_cast<const void*>(effect);
    std::string bytes(static_cast<const char*>(start), malloc_usable_size(const_cast<void*>(start)));
#if __has_include(<valgrind/memcheck.h>)
    // Padding and the allocation's slack are never written: memcheck would call comparing their
    // copies a use of uninitialised memory, yet they stay as they were unless a pass writes there.
    VALGRIND_MAKE_MEM_DEFINED(bytes.data(), bytes.size());
#endif
    return bytes;
}

std::string storedForm(const ImageEffect& effect)
{
    XmlElement parent;
    int counter = 0;
    writeEffectElement(effect, parent, &counter, "", "cmp_", "");
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    parent.child(0)->write(f, 0);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Scattered opaque blocks and loose pixels, so that every effect finds content to work on.
FrameImageDataBitmap* content(std::mt19937& rng, int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    for (int k = 0; k < 3; ++k) {
        const int x0 = int(rng() % unsigned(w - 8)), y0 = int(rng() % unsigned(h - 8));
        for (int y = y0; y < y0 + 4 + int(rng() % 5); ++y)
            for (int x = x0; x < x0 + 4 + int(rng() % 5); ++x) {
                const uint8_t px[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 2 ? 255 : 128)};
                img.setPixel8(x, y, px);
            }
    }
    return new FrameImageDataBitmap(img);
}

bool samePixels(const IntImage& a, const IntImage& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

struct EffectDocument {
    std::unique_ptr<Document> doc;
    std::vector<ImageEffect*> effects;
};

// One layer per effect class (every class the registry knows, enabled), some of them inside
// groups whose effects reach their children.
EffectDocument everyEffect(std::mt19937& rng)
{
    EffectDocument e;
    const int w = 48, h = 40;
    e.doc = std::make_unique<Document>(w, h);
    Document& doc = *e.doc;
    doc.frameCount = 2;
    fitLayerFrames(&doc.master, 2);
    const TWArray<ImageEffect*>& prototypes = *buildEffectPrototypes();
    DocumentLayer* group = nullptr;
    for (int i = 0; i < prototypes.count(); ++i) {
        ImageEffect* effect = (*prototypes.at(i))->clone();
        effect->enabled = true;
        if (auto* particles = dynamic_cast<ImageEffectParticles*>(effect)) {
            particles->pNumParticles = 24;
            particles->pSpeed = 9.0f;
            particles->pRandomSeed = 7;
        }
        DocumentLayer* layer = new DocumentLayer(content(rng, w, h), TWString("fx"));
        DocumentLayer* parent = group && rng() % 2 == 0 ? group : &doc.master;
        parent->insertChild(layer, 0);
        fitLayerFrames(layer, 2);
        layer->effects.append(effect);
        e.effects.push_back(effect);
        if (i % 7 == 3) {
            group = layer;
            layer->fxToChildren = true;
        }
    }
    return e;
}

IntImage compose(FrameRenderer& renderer, const Document& doc, FrameTime time)
{
    IntImage out(doc.width, doc.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    RenderParams params;
    params.width = doc.width;
    params.height = doc.height;
    params.pixWidth = doc.pixWidth;
    params.pixHeight = doc.pixHeight;
    renderer.renderLayerTree(doc, &out, true, true, &params, time, nullptr);
    return out;
}

}  // namespace

// Two renderers in turn and on two threads at once, at several times: each result is a fresh
// renderer's, and neither the document nor any effect object differs by a byte afterwards.
TEST(EffectsRenderState, RenderersLeaveEveryEffectAsItWas)
{
    std::mt19937 rng(31);
    EffectDocument e = everyEffect(rng);
    Document& doc = *e.doc;
    ASSERT_GT(e.effects.size(), size_t(20));
    // Taken before any pass has run, so a value a pass stores shows even when every pass stores
    // the same one.
    std::vector<std::string> bytes, stored;
    for (const ImageEffect* effect : e.effects) {
        bytes.push_back(objectBytes(effect));
        stored.push_back(storedForm(*effect));
    }
    const std::string before = opstest::fingerprint(doc);

    const FrameTime times[] = {{0, 0.0f}, {1, 0.75f}, {0, 2.5f}};
    std::vector<IntImage> expected;
    for (const FrameTime& t : times) {
        FrameRenderer fresh;
        expected.push_back(compose(fresh, doc, t));
    }
    FrameRenderer first, second;
    for (int round = 0; round < 2; ++round)
        for (size_t k = 0; k < 3; ++k) {
            FrameRenderer& lead = (round + int(k)) % 2 == 0 ? first : second;
            FrameRenderer& follow = &lead == &first ? second : first;
            EXPECT_TRUE(samePixels(compose(lead, doc, times[k]), expected[k])) << "round " << round << " time " << k;
            EXPECT_TRUE(samePixels(compose(follow, doc, times[k]), expected[k])) << "round " << round << " time " << k;
        }
    int agreed[2] = {1, 1};
    std::vector<std::thread> views;
    for (int v = 0; v < 2; ++v)
        views.emplace_back([&, v] {
            FrameRenderer mine;
            for (int i = 0; i < 6; ++i) {
                const size_t k = size_t(i + v) % 3;
                if (!samePixels(compose(mine, doc, times[k]), expected[k]))
                    agreed[v] = 0;
            }
        });
    for (std::thread& t : views)
        t.join();
    EXPECT_EQ(agreed[0], 1);
    EXPECT_EQ(agreed[1], 1);

    EXPECT_EQ(opstest::fingerprint(doc), before);
    for (size_t i = 0; i < e.effects.size(); ++i) {
        EXPECT_TRUE(objectBytes(e.effects[i]) == bytes[i]) << e.effects[i]->displayName() << " changed during a render";
        EXPECT_EQ(storedForm(*e.effects[i]), stored[i]) << e.effects[i]->displayName();
    }
}
