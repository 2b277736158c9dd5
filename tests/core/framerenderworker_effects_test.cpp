// The background frame worker composes a document with every effect while the window's thread
// composes the same frames: the results agree byte for byte (and ThreadSanitizer, where the
// suite is built with it, sees no race between the two).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "core/effectregistry.h"
#include "core/imageeffectparticles.h"
#include "document/document.h"
#include "document/framerenderworker.h"
#include "document/layertree.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Builds a document with one layer per effect prototype, each layer holding an enabled clone of
// that effect over random coloured squares, spanning three frames.
std::unique_ptr<Document> everyEffectDocument()
{
    const int w = 40, h = 32, frames = 3;
    auto doc = std::make_unique<Document>(w, h);
    doc->pixWidth = w;
    doc->pixHeight = h;
    doc->frameCount = frames;
    fitLayerFrames(&doc->master, frames);
    // A fixed seed gives the same squares and colours on every run, so failures reproduce.
    std::mt19937 rng(11);
    const TWArray<ImageEffect*>& prototypes = *buildEffectPrototypes();
    for (int i = 0; i < prototypes.count(); ++i) {
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        // Starting fully transparent leaves only the squares opaque, giving each effect edges to
        // act on.
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        for (int k = 0; k < 3; ++k) {
            // The w - 8 and h - 8 bounds keep each 6x6 square inside the image: with w = 40 the
            // largest x0 is 31, so x stops at 36.
            const int x0 = int(rng() % unsigned(w - 8)), y0 = int(rng() % unsigned(h - 8));
            for (int y = y0; y < y0 + 6; ++y)
                for (int x = x0; x < x0 + 6; ++x) {
                    // Pixels are addressed as four bytes each with rows of w pixels, matching the
                    // RGBA 8-bit format chosen above.
                    uint8_t* p = img.data8() + (size_t(y) * w + x) * 4;
                    p[0] = uint8_t(rng());
                    p[1] = uint8_t(rng());
                    p[2] = uint8_t(rng());
                    p[3] = 255;
                }
        }
        // The clone, not the shared prototype, goes into the layer, so the prototype list is left
        // untouched.
        ImageEffect* effect = (*prototypes.at(i))->clone();
        effect->enabled = true;
        if (auto* particles = dynamic_cast<ImageEffectParticles*>(effect)) {
            particles->pNumParticles = 16;
            particles->pSpeed = 9.0f;
        }
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("fx"));
        // Inserting at index 0 each time stacks later prototypes beneath earlier ones.
        doc->master.insertChild(layer, 0);
        fitLayerFrames(layer, frames);
        layer->effects.append(effect);
    }
    return doc;
}

}  // namespace

TEST(FrameRenderWorkerEffects, WorkerAndWindowComposeOneDocumentAtOnce)
{
    auto doc = everyEffectDocument();
    FrameRenderWorker worker;
    for (int round = 0; round < 2; ++round) {
        for (int f = 0; f < doc->frameCount; ++f) {
            FrameKey key;
            key.document = doc.get();
            key.revision = doc->revision + uint64_t(round);  // a second round composes again
            key.frame = f;
            key.mode = 1;
            key.width = doc->pixWidth;
            key.height = doc->pixHeight;
            FrameTime time;
            time.frame = f;
            time.seconds = f / doc->framesPerSecond;
            // The request is handed to the worker first, so the render on this thread overlaps the
            // worker's composition of the same frame.
            worker.request(*doc, key, time);
            IntImage own(doc->pixWidth, doc->pixHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            doc->renderFrame(&own, true, time, nullptr);  // beside the worker's composition
            ASSERT_TRUE(worker.waitIdle(60000));
            std::shared_ptr<const IntImage> kept = worker.find(key);
            ASSERT_TRUE(kept);
            // Compares every byte of the frame: 40 * 32 * 4 = 5120.
            EXPECT_EQ(std::memcmp(kept->data8(), own.data8(), size_t(doc->pixWidth) * doc->pixHeight * 4), 0)
                << "frame " << f;
        }
    }
}
