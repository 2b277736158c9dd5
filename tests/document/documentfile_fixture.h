#pragma once
// A small document with every layer kind, flag, key type and blend mode in use, and comparisons
// of two documents' model and composed frames, shared by the document-file tests.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <string>

#include "document/document.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include "support/layer_transform.h"

namespace docfile {

// A temporary folder for the archive and a fresh unpack folder inside it.
struct Scratch {
    QTemporaryDir dir;
    std::string root() const { return dir.path().toStdString() + "/"; }
    // A new empty folder (ending in "/") for one save or load.
    std::string folder(const std::string& name) const
    {
        const std::string f = root() + name + "/";
        makeDirectories(f);
        return f;
    }
};

// The platform codec's stand-in: reads through Qt and counts the pictures it decodes in
// countedDecodes.
inline std::atomic<int> countedDecodes{0};
inline ImageReadResult countingDecode(const std::string& path, IntImage& out, const ImageReadOptions&)
{
    ++countedDecodes;
    QImage image;
    if (!image.load(QString::fromStdString(path)))
        return ImageReadResult::Failed;
    qImageToIntImage(out, image);
    return out.hasData() ? ImageReadResult::Read : ImageReadResult::Failed;
}

// How often part occurs in text (without overlaps): a message said once, and not twice.
inline int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

inline IntImage pixels(int w, int h, uint8_t seed)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if ((x + y + seed) % 3 == 0)
                continue;  // leaves transparent pixels, so the images compact
            uint8_t* p = img.data8() + img.sampleIndex(x, y);
            p[0] = uint8_t(seed * 37 + x * 11);
            p[1] = uint8_t(seed * 13 + y * 29);
            p[2] = uint8_t(x * y + seed);
            p[3] = uint8_t(255 - (x * 7 + y * 3 + seed) % 128);
        }
    return img;
}

inline VectorShape squareShape(float x0, float y0, float x1, float y1, double red)
{
    VectorShape s;
    BezierPath p;
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        BezierNode n;
        n.pos = Point2f{xs[i], ys[i]};
        n.inHandle = n.pos;
        n.outHandle = n.pos;
        p.nodes.push_back(n);
    }
    p.closed = true;
    s.paths.push_back(p);
    s.fillColor = ColorRGBAd{red, 0.25, 0.5, 1.0};
    s.strokeColor = ColorRGBAd{0.0, 1.0, 0.0, 0.75};
    s.strokeWidth = 1.5f;
    return s;
}

// The shared builder under the name the canvas tests and the showcase still call.
inline LayerTransform transform(float x, float y, float rotation, float sx, float sy)
{
    return makeLayerTransform(x, y, rotation, sx, sy);
}

// 12 x 10 pixels, pixelization 6 x 5, three frames. Tree: "Pix "q" <a> & b" (bitmap, three image
// keys), "Group" (vector, children "Child pix" with per-frame images and "Child vec" with a
// second shape key and a custom pivot), "Ref" (reference bitmap, hidden at frame 1), and
// "Empty vec" whose shape has no paths.
inline void buildRichDocument(Document& doc)
{
    doc.width = 12;
    doc.height = 10;
    doc.pixWidth = 6;
    doc.pixHeight = 5;
    doc.framesPerSecond = 12.5f;
    doc.customStartFrame = 0;
    doc.customEndFrame = 2;
    doc.animationStyle = 1;
    doc.referencePosition = 1;
    doc.colorProfileId = 2;
    doc.palette = {TWRGBColor{1, 2, 3, 255}, TWRGBColor{255, 128, 0, 40}, TWRGBColor{9, 99, 199, 0}};

    DocumentLayer* pix = new DocumentLayer(new FrameImageDataBitmap(pixels(12, 10, 1)), "Pix \"q\" <a> & b");
    doc.insertLayer(pix, "");
    DocumentLayer* group = new DocumentLayer(new FrameImageDataVector(squareShape(1, 1, 8, 6, 0.9)), "Group");
    doc.insertLayer(group, "1");
    DocumentLayer* childPix = new DocumentLayer(new FrameImageDataBitmap(pixels(12, 10, 4)), "Child pix");
    doc.insertLayer(childPix, "1 0");
    DocumentLayer* childVec = new DocumentLayer(new FrameImageDataVector(squareShape(2, 3, 9, 9, 0.3)), "Child vec");
    doc.insertLayer(childVec, "1 1");
    DocumentLayer* ref = new DocumentLayer(new FrameImageDataBitmap(pixels(12, 10, 7)), "Ref");
    doc.insertLayer(ref, "2");
    DocumentLayer* empty = new DocumentLayer(new FrameImageDataVector(), "Empty vec");
    doc.insertLayer(empty, "3");

    TWArray<DocumentLayer*> all = doc.allLayers(true);
    doc.frameCount = 3;
    for (int i = 0; i < all.count(); ++i)
        fitLayerFrames(*all.at(i), 3);

    // Pixel layer: every frame its own image; a transform key, a visibility key, a blend mode.
    pix->setKey(KEY_IMAGE, true, 1, false);
    pix->setKey(KEY_IMAGE, true, 2, false);
    delete pix->frames.at(1)->image;
    pix->frames.at(1)->image = new FrameImageDataBitmap(pixels(12, 10, 2));
    delete pix->frames.at(2)->image;
    pix->frames.at(2)->image = new FrameImageDataBitmap(pixels(12, 10, 3));
    pix->setTransformKey(makeLayerTransform(1.0f, -2.0f, 15.0f, 1.25f, 0.75f), 1);
    pix->setKey(KEY_VISIBILITY, true, 2, false);
    pix->frames.at(2)->visible = false;
    pix->normalizeFrames(false);
    pix->blendMode = BLEND_MULTIPLY;
    pix->opacity = 0.625f;
    pix->tweening = false;

    group->collapsed = true;
    group->fxToChildren = false;
    group->blendMode = 11;
    group->setTransformKey(makeLayerTransform(0.5f, 0.25f, 0.0f, 1.0f, 1.0f), 0);

    childPix->setPerFrameImages(true, true);
    delete childPix->frames.at(2)->image;
    childPix->frames.at(2)->image = new FrameImageDataBitmap(pixels(12, 10, 5));
    childPix->parentMasked = true;
    childPix->blendMode = BLEND_SCREEN;

    childVec->setKey(KEY_IMAGE, true, 2, false);
    delete childVec->frames.at(2)->image;
    childVec->frames.at(2)->image = new FrameImageDataVector(squareShape(0, 0, 5, 4, 0.6));
    childVec->normalizeFrames(false);
    childVec->tweening = true;
    childVec->hasCustomPivot = true;
    childVec->customPivot = Point2f{3.5f, 2.25f};
    childVec->setTransformKey(makeLayerTransform(-1.0f, 0.0f, 30.0f, 1.0f, 1.0f), 1);

    ref->reference = true;
    ref->blendMode = BLEND_ADD;
    ref->setKey(KEY_VISIBILITY, true, 1, false);
    ref->frames.at(1)->visible = false;
    ref->normalizeFrames(false);

    empty->tweening = false;
    empty->fxToChildren = false;

    for (int i = 0; i < all.count(); ++i)
        (*all.at(i))->compactImages();
}

inline bool sameImages(const IntImage& a, const IntImage& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getPixelFormat() != b.getPixelFormat() ||
        a.getBitDepth() != b.getBitDepth())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::memcmp(a.data8() + a.sampleIndex(x, y), b.data8() + b.sampleIndex(x, y), 4) != 0)
                return false;
    return true;
}

// The full-size picture of bitmap content without changing it.
inline IntImage fullPicture(const FrameImageDataBitmap& b)
{
    if (b.image)
        return *b.image;
    IntImage full(b.fullWidth, b.fullHeight, b.compactImage->getPixelFormat(), b.compactImage->getBitDepth());
    full.fill(ColorRGBAd{0, 0, 0, 0}, false);
    full.paste(*b.compactImage, b.compactX, b.compactY);
    return full;
}

inline void expectSameContent(const FrameImageData* a, const FrameImageData* b, const std::string& where)
{
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (!a)
        return;
    ASSERT_EQ(a->kind(), b->kind()) << where;
    if (a->isVector()) {
        EXPECT_TRUE(static_cast<const FrameImageDataVector*>(a)->shape.equals(
            static_cast<const FrameImageDataVector*>(b)->shape))
            << where;
    } else {
        EXPECT_TRUE(sameImages(fullPicture(*static_cast<const FrameImageDataBitmap*>(a)),
                               fullPicture(*static_cast<const FrameImageDataBitmap*>(b))))
            << where;
    }
}

inline void expectSameTransform(const LayerTransform& a, const LayerTransform& b, const std::string& where)
{
    // Six digits after the point are stored.
    EXPECT_NEAR(a.x, b.x, 1e-5) << where;
    EXPECT_NEAR(a.y, b.y, 1e-5) << where;
    EXPECT_NEAR(a.rotation, b.rotation, 1e-5) << where;
    EXPECT_NEAR(a.scaleX, b.scaleX, 1e-5) << where;
    EXPECT_NEAR(a.scaleY, b.scaleY, 1e-5) << where;
}

// Layer by layer (pre-order, master included): names, flags, frames with their keys and content.
inline void expectSameModel(Document& a, Document& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.pixWidth, b.pixWidth);
    EXPECT_EQ(a.pixHeight, b.pixHeight);
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_FLOAT_EQ(a.framesPerSecond, b.framesPerSecond);
    EXPECT_EQ(a.customStartFrame, b.customStartFrame);
    EXPECT_EQ(a.customEndFrame, b.customEndFrame);
    EXPECT_EQ(a.animationStyle, b.animationStyle);
    EXPECT_EQ(a.referencePosition, b.referencePosition);
    EXPECT_EQ(a.colorProfileId, b.colorProfileId);
    ASSERT_EQ(a.palette.size(), b.palette.size());
    for (size_t i = 0; i < a.palette.size(); ++i)
        EXPECT_TRUE(std::memcmp(&a.palette[i], &b.palette[i], sizeof(TWRGBColor)) == 0);

    TWArray<DocumentLayer*> la = a.allLayers(true);
    TWArray<DocumentLayer*> lb = b.allLayers(true);
    ASSERT_EQ(la.count(), lb.count());
    for (int i = 0; i < la.count(); ++i) {
        const DocumentLayer& x = **la.at(i);
        const DocumentLayer& y = **lb.at(i);
        const std::string where = std::string("layer ") + x.name.c_str();
        EXPECT_STREQ(x.name.c_str(), y.name.c_str());
        EXPECT_STREQ(a.pathString(&x).c_str(), b.pathString(&y).c_str()) << where;
        EXPECT_EQ(x.children.count(), y.children.count()) << where;
        EXPECT_EQ(x.collapsed, y.collapsed) << where;
        EXPECT_EQ(x.parentMasked, y.parentMasked) << where;
        EXPECT_EQ(x.fxToChildren, y.fxToChildren) << where;
        EXPECT_NEAR(x.opacity, y.opacity, 1e-6) << where;
        EXPECT_EQ(x.reference, y.reference) << where;
        // Pixel layers always store tweening off; it does nothing for them.
        if (x.layerKind() == LAYER_KIND_VECTOR) {
            EXPECT_EQ(x.tweening, y.tweening) << where;
        }
        EXPECT_EQ(x.blendMode, y.blendMode) << where;
        EXPECT_EQ(x.perFrameImages, y.perFrameImages) << where;
        EXPECT_EQ(x.hasCustomPivot, y.hasCustomPivot) << where;
        if (x.hasCustomPivot) {
            EXPECT_NEAR(x.customPivot.x, y.customPivot.x, 1e-5) << where;
            EXPECT_NEAR(x.customPivot.y, y.customPivot.y, 1e-5) << where;
        }
        EXPECT_EQ(x.effects.count(), y.effects.count()) << where;
        ASSERT_EQ(x.frames.count(), y.frames.count()) << where;
        for (int f = 0; f < x.frames.count(); ++f) {
            const FrameRecord& r = *x.frames.at(f);
            const FrameRecord& s = *y.frames.at(f);
            const std::string at = where + " frame " + std::to_string(f);
            EXPECT_EQ(r.keyTransform, s.keyTransform) << at;
            EXPECT_EQ(r.keyVisibility, s.keyVisibility) << at;
            EXPECT_EQ(r.keyImage, s.keyImage) << at;
            EXPECT_EQ(r.visible, s.visible) << at;
            if (r.keyTransform)
                expectSameTransform(r.transform, s.transform, at);
            if (r.keyImage || x.perFrameImages)
                expectSameContent(r.image, s.image, at);
        }
    }
}

// Every frame composed at full size and at the pixelization size gives the same pixels.
inline void expectSameFrames(Document& a, Document& b)
{
    ASSERT_EQ(a.frameCount, b.frameCount);
    for (int f = 0; f < a.frameCount; ++f) {
        for (int forcePix = 0; forcePix < 2; ++forcePix) {
            IntImage ia(a.width, a.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            IntImage ib(b.width, b.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            FrameTime t;
            t.frame = f;
            t.seconds = float(f) / a.framesPerSecond;
            a.renderFrame(&ia, forcePix != 0, t, nullptr);
            b.renderFrame(&ib, forcePix != 0, t, nullptr);
            EXPECT_TRUE(sameImages(ia, ib)) << "frame " << f << (forcePix ? " at pixel size" : "");
        }
    }
}

}  // namespace docfile
