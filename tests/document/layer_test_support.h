#pragma once
// Small fixtures shared by the layer tests: bitmap and vector contents and a test effect.

#include <cmath>
#include <cstring>
#include <vector>

#include "document/documentlayer.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace layertest {

inline IntImage rgba(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    return img;
}

inline void put(IntImage& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t px[4] = {r, g, b, a};
    std::memcpy(img.data8() + img.sampleIndex(x, y), px, 4);
}

inline const uint8_t* at(const IntImage& img, int x, int y)
{
    return img.data8() + img.sampleIndex(x, y);
}

// A w x h bitmap with one opaque pixel of the given red at (x, y).
inline FrameImageDataBitmap* bitmapWithPixel(int w, int h, int x, int y, uint8_t red)
{
    IntImage img = rgba(w, h);
    put(img, x, y, red, 0, 0, 255);
    return new FrameImageDataBitmap(img);
}

// Red of the pixel of a full-form bitmap content; -1 when it is not one.
inline int redAt(const FrameImageData* content, int x, int y)
{
    const FrameImageDataBitmap* bmp = dynamic_cast<const FrameImageDataBitmap*>(content);
    if (!bmp || !bmp->image)
        return -1;
    return at(*bmp->image, x, y)[0];
}

// Whether a bitmap content is a picture of w x h without any opaque pixel.
inline bool isEmptyBitmap(const FrameImageData* content, int w, int h)
{
    // In either form: an empty copy is the empty compact form of its size.
    const FrameImageDataBitmap* bmp = dynamic_cast<const FrameImageDataBitmap*>(content);
    const IntImage* held = bmp ? (bmp->image ? bmp->image : bmp->compactImage) : nullptr;
    if (!held || bmp->size().x != float(w) || bmp->size().y != float(h))
        return false;
    for (int y = 0; y < held->getHeight(); ++y)
        for (int x = 0; x < held->getWidth(); ++x)
            if (at(*held, x, y)[3] != 0)
                return false;
    return true;
}

// One open path of two nodes from (x, 0) to (x, 10); handles on the anchors.
inline FrameImageDataVector* vectorAt(float x)
{
    VectorShape shape;
    BezierPath path;
    for (int i = 0; i < 2; ++i) {
        BezierNode node;
        node.pos = Point2f{x, float(i * 10)};
        node.inHandle = node.pos;
        node.outHandle = node.pos;
        path.nodes.push_back(node);
    }
    shape.paths.push_back(path);
    return new FrameImageDataVector(shape);
}

// The x of the first node of a vector content; NaN when there is none.
inline float vectorX(const FrameImageData* content)
{
    const FrameImageDataVector* vec = dynamic_cast<const FrameImageDataVector*>(content);
    if (!vec || vec->shape.paths.empty() || vec->shape.paths[0].nodes.empty())
        return std::nanf("");
    return vec->shape.paths[0].nodes[0].pos.x;
}

// Counts its live instances, so a test can tell that every layer holding one was freed.
class TestEffect : public ImageEffect {
public:
    explicit TestEffect(int tag) : ImageEffect(true), tag(tag) { ++live; }
    ~TestEffect() override { --live; }
    TestEffect(const TestEffect&) = delete;
    TestEffect& operator=(const TestEffect&) = delete;
    const char* displayName() const override { return "Test"; }
    ImageEffect* clone() const override
    {
        TestEffect* copy = new TestEffect(tag);
        copyBaseTo(*copy);
        return copy;
    }
    int tag;
    inline static int live = 0;
};

inline int effectTag(const ImageEffect* effect)
{
    const TestEffect* e = dynamic_cast<const TestEffect*>(effect);
    return e ? e->tag : -1;
}

}  // namespace layertest
