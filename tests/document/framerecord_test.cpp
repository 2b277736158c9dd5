/*
 * Tests frame contents: bitmap bounds, compact and full forms, clones and drawing through a
 * matrix, FrameRecord copies and reset, and vector bounds, paths, interpolation and drawing.
 * Bitmap drawing is checked against two local samplers. referenceDraw maps each target pixel
 * centre through the inverse matrix into the patch's bounds. generalDraw does the same through a
 * bitmap's own bounds and compact offset, and serves as the oracle for random axis-aligned cases.
 * The pixel helpers here assume 8-bit RGBA, and the random tests use fixed seeds, so a failing
 * round repeats.
 */
#include "document/framerecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "document/vectorraster.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "support/corner_node.h"

namespace framerecord_test {

namespace {

// Each helper image starts fully transparent, so only pixels later given alpha count as content.
IntImage rgba(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    return img;
}

void put(IntImage& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t px[4] = {r, g, b, a};
    // Writes four bytes at the sample index, which fits only an 8-bit RGBA image.
    std::memcpy(img.data8() + img.sampleIndex(x, y), px, 4);
}

const uint8_t* at(const IntImage& img, int x, int y)
{
    return img.data8() + img.sampleIndex(x, y);
}

bool samePixels(const IntImage& a, const IntImage& b)
{
    // Sizes are compared before memcmp, so memcmp runs only when both images hold the same number
    // of bytes.
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

void expectVec(const Vec3& v, float x, float y)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    // Every position and size checked here is planar, so z must be exactly 0.
    EXPECT_EQ(v.z, 0.0f);
}

// Content in columns 10..19 and rows 5..9 of a 100 x 80 image, every pixel different, some
// half transparent.
IntImage patch()
{
    // Each patch pixel gets alpha 128 or 255 and never 0, so the content bounds are exactly 10..19
    // by 5..9. Channels vary with x and y, so a misplaced pixel changes bytes.
    IntImage img = rgba(100, 80);
    for (int y = 5; y <= 9; ++y)
        for (int x = 10; x <= 19; ++x)
            put(img, x, y, uint8_t(x * 7), uint8_t(y * 13), uint8_t(x + y), (x + y) % 3 == 0 ? 128 : 255);
    return img;
}

// Draws src through m the plain way: every target pixel's centre through the inverse, read from
// the full image when inside the bounds, copied when its alpha is not 0.
void referenceDraw(const IntImage& src, int minX, int minY, int maxX, int maxY, IntImage& dst, const MatrixOld& m)
{
    MatrixOld inv = m;
    inv.invert();
    for (int y = 0; y < dst.getHeight(); ++y)
        for (int x = 0; x < dst.getWidth(); ++x) {
            // Sampling happens at the pixel centre. With identity, target pixel (10, 5) maps to
            // 10.5, 5.5, which lies inside [10, 20) x [5, 10), and copies source pixel (10, 5).
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            // MatrixOld maps x' = m0 x + m4 y + m12 and y' = m1 x + m5 y + m13. The inverse is
            // applied the same way.
            const float sx = px * inv.m0 + py * inv.m4 + inv.m12;
            const float sy = px * inv.m1 + py * inv.m5 + inv.m13;
            // Bounds are inclusive pixel indices, so the far edge is max + 1, exclusive.
            if (sx < float(minX) || sx >= float(maxX + 1) || sy < float(minY) || sy >= float(maxY + 1))
                continue;
            const uint8_t* s = at(src, int(sx), int(sy));
            // The nearest pixel is copied whole, with no blending. A source alpha of 0 leaves the
            // target pixel as it was.
            if (s[3] != 0)
                std::memcpy(dst.data8() + dst.sampleIndex(x, y), s, 4);
        }
}

MatrixOld affine(float a, float b, float c, float d, float tx, float ty)
{
    // Puts the 2 x 2 part a, b, c, d in m0, m1, m4, m5 and the move in m12, m13. For example,
    // affine(2, 0, 0, 3, -10, 0) maps (x, y) to (2x - 10, 3y).
    MatrixOld m;
    m.m0 = a;
    m.m1 = b;
    m.m4 = c;
    m.m5 = d;
    m.m12 = tx;
    m.m13 = ty;
    return m;
}

MatrixOld rotation(float degrees, float tx, float ty)
{
    // Converts degrees to radians for cos and sin.
    const float r = degrees * 3.14159265f / 180.0f;
    return affine(std::cos(r), std::sin(r), -std::sin(r), std::cos(r), tx, ty);
}

}  // namespace

TEST(FrameImageDataBitmap, CompactAndExpandRoundTrip)
{
    const IntImage original = patch();
    // Constructing from an image finds the bounds of the pixels whose alpha is not 0.
    FrameImageDataBitmap bmp(original);
    EXPECT_EQ(bmp.minX, 10);
    EXPECT_EQ(bmp.maxX, 19);
    EXPECT_EQ(bmp.minY, 5);
    EXPECT_EQ(bmp.maxY, 9);

    // Compacting keeps only the 10 x 5 block and its offset and drops the full image. size and
    // centre still report the full 100 x 80, and contentEnd is one past maxX and maxY.
    bmp.compact();
    ASSERT_EQ(bmp.image, nullptr);
    ASSERT_NE(bmp.compactImage, nullptr);
    EXPECT_EQ(bmp.compactImage->getWidth(), 10);
    EXPECT_EQ(bmp.compactImage->getHeight(), 5);
    EXPECT_EQ(bmp.compactX, 10);
    EXPECT_EQ(bmp.compactY, 5);
    EXPECT_EQ(std::memcmp(at(*bmp.compactImage, 0, 0), at(original, 10, 5), 4), 0);
    EXPECT_EQ(std::memcmp(at(*bmp.compactImage, 9, 4), at(original, 19, 9), 4), 0);
    expectVec(bmp.size(), 100, 80);
    expectVec(bmp.centre(), 50, 40);
    expectVec(bmp.contentStart(), 10, 5);
    expectVec(bmp.contentEnd(), 20, 10);
    EXPECT_TRUE(bmp.hasContent());
    // A second compact on the compact form changes nothing.
    bmp.compact();  // already compact: nothing
    EXPECT_EQ(bmp.compactImage->getWidth(), 10);

    // Expanding rebuilds the full image byte for byte and resets the compact offset and full size
    // to -1, while the bounds stay.
    EXPECT_TRUE(bmp.expand());
    ASSERT_NE(bmp.image, nullptr);
    EXPECT_EQ(bmp.compactImage, nullptr);
    EXPECT_EQ(bmp.compactX, -1);
    EXPECT_EQ(bmp.fullWidth, -1);
    EXPECT_TRUE(samePixels(*bmp.image, original));
    EXPECT_EQ(bmp.minX, 10);
    EXPECT_EQ(bmp.maxY, 9);
}

TEST(FrameImageDataBitmap, EmptyBitmapInBothForms)
{
    // An image with no alpha anywhere has every bound at -1, and drawing it writes nothing.
    FrameImageDataBitmap bmp(rgba(30, 20));
    EXPECT_EQ(bmp.minX, -1);
    EXPECT_EQ(bmp.maxX, -1);
    EXPECT_EQ(bmp.minY, -1);
    EXPECT_EQ(bmp.maxY, -1);
    EXPECT_FALSE(bmp.hasContent());
    expectVec(bmp.contentStart(), -1, -1);
    expectVec(bmp.contentEnd(), -1, -1);

    IntImage target = rgba(30, 20);
    put(target, 3, 3, 1, 2, 3, 4);
    const IntImage before = target;
    bmp.draw(&target, nullptr);
    EXPECT_TRUE(samePixels(target, before));

    // Compacting an empty bitmap stores a 1 x 1 block with min 0 and max -1, so min > max marks no
    // content. The full 30 x 20 size is kept.
    bmp.compact();
    ASSERT_NE(bmp.compactImage, nullptr);
    EXPECT_EQ(bmp.compactImage->getWidth(), 1);
    EXPECT_EQ(bmp.compactImage->getHeight(), 1);
    EXPECT_EQ(bmp.minX, 0);
    EXPECT_EQ(bmp.maxX, -1);
    EXPECT_EQ(bmp.minY, 0);
    EXPECT_EQ(bmp.maxY, -1);
    EXPECT_FALSE(bmp.hasContent());
    expectVec(bmp.contentStart(), 0, 0);
    expectVec(bmp.contentEnd(), -1, -1);
    expectVec(bmp.size(), 30, 20);
    bmp.draw(&target, nullptr);
    EXPECT_TRUE(samePixels(target, before));

    // Expanding the empty compact form gives back a transparent image of the full size.
    EXPECT_TRUE(bmp.expand());
    EXPECT_TRUE(samePixels(*bmp.image, rgba(30, 20)));
}

TEST(FrameImageDataBitmap, CompactKeepsFullFormOnlyWhenAllFourEdgesAreTouched)
{
    const struct {
        int x0, y0, x1, y1;
        bool staysFull;
    } table[] = {
        {0, 0, 9, 7, true},   // corner to corner
        {1, 0, 9, 7, false},  // left edge free
        {0, 0, 8, 7, false},  // right edge free
        {0, 1, 9, 7, false},  // top edge free
        {0, 0, 9, 6, false},  // bottom edge free
    };
    // Two opaque pixels span the rectangle of each row. Only the corner-to-corner row reaches all
    // four edges, and only then does the full image stay after compact.
    for (const auto& row : table) {
        IntImage img = rgba(10, 8);
        put(img, row.x0, row.y0, 9, 9, 9, 255);
        put(img, row.x1, row.y1, 9, 9, 9, 255);
        FrameImageDataBitmap bmp(img);
        bmp.compact();
        EXPECT_EQ(bmp.image != nullptr, row.staysFull) << row.x0 << "," << row.y0 << "-" << row.x1 << "," << row.y1;
        // In every case, expand must give back the original pixels.
        bmp.expand();
        EXPECT_TRUE(samePixels(*bmp.image, img));
    }
}

TEST(FrameImageDataBitmap, Clones)
{
    const IntImage original = patch();
    FrameImageDataBitmap full(original);
    // clone(true) copies the pixels into an image of its own, with the same bounds.
    std::unique_ptr<FrameImageDataBitmap> a(static_cast<FrameImageDataBitmap*>(full.clone(true)));
    ASSERT_NE(a->image, nullptr);
    EXPECT_NE(a->image, full.image);
    EXPECT_TRUE(samePixels(*a->image, original));
    EXPECT_EQ(a->minX, 10);
    // Without content, from either form: the empty compact form of the size (an empty frame costs
    // nothing until painted), transparent once expanded.
    std::unique_ptr<FrameImageDataBitmap> b(static_cast<FrameImageDataBitmap*>(full.clone(false)));
    EXPECT_EQ(b->image, nullptr);
    ASSERT_NE(b->compactImage, nullptr);
    EXPECT_EQ(b->compactImage->getWidth(), 1);
    expectVec(b->size(), 100, 80);
    EXPECT_FALSE(b->hasContent());
    ASSERT_TRUE(b->expand());
    EXPECT_TRUE(samePixels(*b->image, rgba(100, 80)));

    FrameImageDataBitmap compact(original);
    compact.compact();
    std::unique_ptr<FrameImageDataBitmap> c(static_cast<FrameImageDataBitmap*>(compact.clone(true)));
    ASSERT_NE(c->compactImage, nullptr);
    // The compact clone owns a separate block and keeps the offset and bounds.
    EXPECT_NE(c->compactImage, compact.compactImage);
    EXPECT_EQ(c->compactX, 10);
    EXPECT_EQ(c->maxY, 9);
    c->expand();
    EXPECT_TRUE(samePixels(*c->image, original));
    std::unique_ptr<FrameImageDataBitmap> d(static_cast<FrameImageDataBitmap*>(compact.clone(false)));
    ASSERT_NE(d->compactImage, nullptr);
    EXPECT_EQ(d->compactImage->getWidth(), 1);
    expectVec(d->size(), 100, 80);
    EXPECT_FALSE(d->hasContent());

    // A default bitmap holds neither form. Its clone holds neither either, has size 0 x 0 and is a
    // bitmap, not a vector.
    FrameImageDataBitmap none;
    std::unique_ptr<FrameImageData> e(none.clone(true));
    EXPECT_EQ(static_cast<FrameImageDataBitmap*>(e.get())->image, nullptr);
    EXPECT_EQ(static_cast<FrameImageDataBitmap*>(e.get())->compactImage, nullptr);
    expectVec(e->size(), 0, 0);
    EXPECT_EQ(e->kind(), LAYER_KIND_BITMAP);
    EXPECT_FALSE(e->isVector());
    // Interpolating between bitmaps gives null.
    EXPECT_EQ(e->interpolate(&full, 0.5f), nullptr);
}

TEST(FrameImageDataBitmap, IdentityDrawReplacesWithoutBlending)
{
    IntImage src = rgba(6, 4);
    put(src, 1, 1, 200, 10, 10, 255);
    put(src, 2, 1, 10, 200, 10, 128);  // half transparent
    // Alpha 1 still counts as content and must replace the target pixel.
    put(src, 4, 2, 10, 10, 200, 1);
    FrameImageDataBitmap bmp(src);
    IntImage target = rgba(6, 4);
    target.fill(ColorRGBAd{0.0, 0.0, 1.0, 1.0}, false);
    // With a null matrix, each source pixel with nonzero alpha replaces the target pixel, even at
    // alpha 128 or 1. The blue background shows only where the source alpha is 0.
    bmp.draw(&target, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* s = at(src, x, y);
            const uint8_t blue[4] = {0, 0, 255, 255};
            EXPECT_EQ(std::memcmp(at(target, x, y), s[3] != 0 ? s : blue, 4), 0) << x << "," << y;
        }
}

TEST(FrameImageDataBitmap, DrawMatchesReferenceSamplerInBothForms)
{
    const IntImage original = patch();
    const MatrixOld matrices[] = {
        MatrixOld(),
        affine(1, 0, 0, 1, 3, -2),         // whole-pixel move
        affine(1, 0, 0, 1, 0.5f, 0.25f),   // sub-pixel move
        affine(2, 0, 0, 3, -10, 0),        // enlarge
        affine(0.5f, 0, 0, 0.5f, 20, 30),  // shrink
        affine(-1, 0, 0, 1, 60, 0),        // mirror
        rotation(30, 40, -5),
        rotation(-135, 70, 60),
        affine(1, 0.3f, 0.2f, 1, 0, 0),  // shear
        affine(4, 0, 0, 4, -30, -10),    // partly off the target
    };
    int index = 0;
    for (const MatrixOld& m : matrices) {
        // The 90 x 70 target carries a marker pixel at 0,0, so a draw that touches more than the
        // content shows up.
        IntImage expected = rgba(90, 70);
        put(expected, 0, 0, 1, 1, 1, 255);
        IntImage full = expected, compact = expected;
        referenceDraw(original, 10, 5, 19, 9, expected, m);

        FrameImageDataBitmap bmp(original);
        bmp.draw(&full, &m);
        EXPECT_TRUE(samePixels(full, expected)) << "matrix " << index;
        // The same bitmap, compacted, must draw identical bytes onto a fresh copy of the target.
        bmp.compact();
        ASSERT_NE(bmp.compactImage, nullptr);
        bmp.draw(&compact, &m);
        EXPECT_TRUE(samePixels(compact, expected)) << "matrix " << index;
        ++index;
    }
}

TEST(FrameImageDataBitmap, DrawOutsideSingularOrHugeWritesNothing)
{
    const IntImage original = patch();
    const MatrixOld matrices[] = {
        affine(1, 0, 0, 1, 500, 0),        // wholly to the right
        affine(1, 0, 0, 1, -40, 0),        // wholly to the left
        affine(0, 0, 0, 1, 0, 0),          // collapses x
        affine(1, 2, 2, 4, 0, 0),          // rank one
        affine(1e30f, 0, 0, 1e30f, 0, 0),  // absurd scale
        affine(1, 0, 0, 1, NAN, 0),       affine(INFINITY, 0, 0, 1, 0, 0),
    };
    // Each matrix is tried on both forms against a target with a marker pixel. The target must
    // come out byte for byte unchanged, including for NaN and infinite entries.
    for (const MatrixOld& m : matrices) {
        for (int form = 0; form < 2; ++form) {
            FrameImageDataBitmap bmp(original);
            if (form == 1)
                bmp.compact();
            IntImage target = rgba(40, 30);
            put(target, 5, 5, 7, 7, 7, 77);
            const IntImage before = target;
            bmp.draw(&target, &m);
            EXPECT_TRUE(samePixels(target, before)) << m.m0 << " " << m.m1 << " " << m.m12;
        }
    }
}

TEST(FrameImageDataBitmap, StaleBoundsNeverReadPastTheImage)
{
    // Bounds widened past the stored 10 x 5 block must not make draw read outside it. The result
    // equals drawing the true 10..19 by 5..9 patch.
    FrameImageDataBitmap bmp(patch());
    bmp.compact();
    // Bounds widened after compacting, beyond the stored 10 x 5 block.
    bmp.minX = 0;
    bmp.minY = 0;
    bmp.maxX = 99;
    bmp.maxY = 79;
    IntImage target = rgba(100, 80);
    bmp.draw(&target, nullptr);
    IntImage expected = rgba(100, 80);
    referenceDraw(patch(), 10, 5, 19, 9, expected, MatrixOld());
    EXPECT_TRUE(samePixels(target, expected));

    // Full form whose bounds claim more than the image.
    FrameImageDataBitmap full(rgba(4, 4));
    full.maxX = 50;
    full.maxY = 50;
    full.minX = 0;
    full.minY = 0;
    IntImage big = rgba(60, 60);
    full.draw(&big, nullptr);
    EXPECT_TRUE(samePixels(big, rgba(60, 60)));
}

TEST(FrameImageDataBitmap, DrawOntoOtherFormats)
{
    const IntImage original = patch();
    const MatrixOld m = rotation(20, 10, 0);
    IntImage expected = rgba(60, 40);
    referenceDraw(original, 10, 5, 19, 9, expected, m);
    FrameImageDataBitmap bmp(original);

    // On a 16-bit target, each channel must be the 8-bit value times 257, so 255 becomes 65535.
    IntImage deep(60, 40, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    deep.fill(ColorRGBAd{0, 0, 0, 0}, false);
    bmp.draw(&deep, &m);
    // On an RGB target without alpha, only the three colour channels are compared.
    IntImage noAlpha(60, 40, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    noAlpha.fill(ColorRGBAd{0, 0, 0, 1}, false);
    bmp.draw(&noAlpha, &m);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            uint16_t d[4];
            deep.getPixel16(x, y, d);
            const uint8_t* e = at(expected, x, y);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(d[c], e[c] * 257) << x << "," << y;
            uint8_t n[4];
            noAlpha.getPixel8(x, y, n);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(n[c], e[c]) << x << "," << y;
        }
}

TEST(FrameImageDataBitmap, ExpandRefusesAbsurdSizes)
{
    FrameImageDataBitmap bmp;
    // Claims 2^20 x 2^20 pixels, which at four bytes each would need 2^42 bytes. expand returns
    // false and leaves the compact form and the claimed size in place.
    bmp.makeEmptyCompact(1 << 20, 1 << 20, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    EXPECT_FALSE(bmp.expand());
    EXPECT_EQ(bmp.image, nullptr);
    EXPECT_NE(bmp.compactImage, nullptr);
    expectVec(bmp.size(), float(1 << 20), float(1 << 20));
}

TEST(FrameRecord, ResetAndCopies)
{
    FrameRecord r;
    r.keyImage = true;
    r.keyTransform = true;
    r.visible = false;
    r.transform.rotation = 45.0f;
    r.image = new FrameImageDataBitmap(patch());

    // A plain copy shares the content pointer. The two-argument copy with true makes its own
    // content with the same pixels and keeps the keys, visibility and transform.
    FrameRecord plain = r;
    EXPECT_EQ(plain.image, r.image);
    FrameRecord deep(r, true);
    ASSERT_NE(deep.image, nullptr);
    EXPECT_NE(deep.image, r.image);
    EXPECT_TRUE(deep.keyImage);
    EXPECT_FALSE(deep.visible);
    EXPECT_EQ(deep.transform.rotation, 45.0f);
    EXPECT_TRUE(samePixels(*static_cast<FrameImageDataBitmap*>(deep.image)->image, patch()));
    // Only two distinct contents exist: plain holds r's pointer, so it is not deleted separately.
    delete deep.image;
    delete r.image;

    // reset clears every key, makes the frame visible, drops the content pointer and sets zero
    // move and rotation with scale 1.
    r.reset();
    EXPECT_FALSE(r.keyImage || r.keyTransform || r.keyVisibility);
    EXPECT_TRUE(r.visible);
    EXPECT_EQ(r.image, nullptr);
    const LayerTransform t = r.transform;
    EXPECT_TRUE(t.x == 0 && t.y == 0 && t.z == 0 && t.rotation == 0);
    EXPECT_TRUE(t.scaleX == 1 && t.scaleY == 1 && t.scaleZ == 1);
    // A deep copy of a record without content stays without content.
    FrameRecord empty(r, true);
    EXPECT_EQ(empty.image, nullptr);
}

namespace {

using beziertest::node;

BezierPath square(float x0, float y0, float x1, float y1)
{
    // A closed four-node path around the rectangle from (x0, y0) to (x1, y1), with corners in
    // order.
    BezierPath p;
    p.nodes = {node(x0, y0), node(x1, y0), node(x1, y1), node(x0, y1)};
    p.closed = true;
    return p;
}

}  // namespace

TEST(FrameImageDataVector, DefaultsBoundsAndPaths)
{
    // A default vector has no fill, a stroke, zero bounds and no content.
    FrameImageDataVector empty;
    EXPECT_FALSE(empty.shape.isFilled);
    EXPECT_TRUE(empty.shape.hasStroke);
    expectVec(empty.boundsMin, 0, 0);
    expectVec(empty.boundsMax, 0, 0);
    EXPECT_FALSE(empty.hasContent());
    // After updateBounds, an empty shape reports -1, -1 as both content ends, like an empty
    // bitmap.
    empty.updateBounds();
    expectVec(empty.contentStart(), -1, -1);
    expectVec(empty.contentEnd(), -1, -1);
    EXPECT_EQ(empty.kind(), LAYER_KIND_VECTOR);
    EXPECT_TRUE(empty.isVector());
    expectVec(empty.centre(), 0, 0);

    VectorShape shape;
    shape.paths = {square(2, 3, 10, 8), square(20, 1, 30, 4)};
    // The bounds cover both squares: the minimum x of 2 comes from the first, the minimum y of 1
    // from the second, and the maxima are 30 and 8.
    FrameImageDataVector v(shape);
    EXPECT_TRUE(v.hasContent());
    expectVec(v.origin(), 2, 1);
    expectVec(v.size(), 30, 8);
    // Removing the second square by pointer shrinks the far end to the first square's 10, 8.
    v.removePath(&v.shape.paths[1]);
    ASSERT_EQ(v.shape.paths.size(), 1u);
    expectVec(v.contentEnd(), 10, 8);
    const BezierPath stranger = square(0, 0, 1, 1);
    v.boundsMax = Vec3{99, 99, 0};
    v.removePath(&stranger);  // not ours: nothing erased, bounds recomputed anyway
    EXPECT_EQ(v.shape.paths.size(), 1u);
    expectVec(v.contentEnd(), 10, 8);

    // clone(false) gives a vector with no content. clone(true) gives an equal shape with the same
    // bounds.
    std::unique_ptr<FrameImageData> blank(v.clone(false));
    EXPECT_FALSE(blank->hasContent());
    std::unique_ptr<FrameImageData> copy(v.clone(true));
    EXPECT_TRUE(static_cast<FrameImageDataVector*>(copy.get())->shape.equals(v.shape));
    expectVec(copy->contentStart(), 2, 3);
}

TEST(FrameImageDataVector, Interpolate)
{
    VectorShape a, b, one;
    a.paths = {square(0, 0, 10, 10), square(20, 20, 30, 30)};
    b.paths = {square(10, 0, 20, 10), square(20, 40, 30, 50)};
    b.fillColor = ColorRGBAd{0, 0, 0, 1};
    one.paths = {square(0, 0, 4, 4)};
    FrameImageDataVector va(a), vb(b), vone(one);
    FrameImageDataBitmap bmp(patch());

    // Mixing a vector and a bitmap gives null in either direction.
    EXPECT_EQ(va.interpolate(&bmp, 0.5f), nullptr);
    EXPECT_EQ(bmp.interpolate(&va, 0.5f), nullptr);
    // Shapes with different path counts (2 against 1) do not blend, and the result is a copy of
    // the first key's shape.
    std::unique_ptr<FrameImageData> same(va.interpolate(&vone, 0.5f));
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(static_cast<FrameImageDataVector*>(same.get())->shape.equals(a));

    // At 0.5 each node is halfway. The first path's first node x goes from 0 and 10 to 5, and the
    // second path's third node y goes from 30 and 50 to 40. The fill's red is halfway between a's
    // default and b's 0.
    std::unique_ptr<FrameImageData> mid(va.interpolate(&vb, 0.5f));
    const VectorShape& m = static_cast<FrameImageDataVector*>(mid.get())->shape;
    EXPECT_EQ(m.paths[0].nodes[0].pos.x, 5.0f);
    EXPECT_EQ(m.paths[1].nodes[2].pos.y, 40.0f);
    EXPECT_DOUBLE_EQ(m.fillColor.r, 0.5);
    // The bounds are the earlier key's.
    expectVec(mid->contentStart(), 0, 0);
    expectVec(mid->contentEnd(), 30, 30);
}

TEST(FrameImageDataVector, DrawThroughMatrixEqualsDrawingTheMappedShape)
{
    VectorShape s;
    s.paths = {square(1, 1, 4, 3)};
    s.fillColor = ColorRGBAd{0.2, 0.4, 0.6, 1.0};
    FrameImageDataVector v(s);
    // x' = 3x + 5 and y' = 2y + 4 map the square 1..4 by 1..3 to 8..17 by 6..10, which is the
    // mapped shape built below.
    const MatrixOld m = affine(3, 0, 0, 2, 5, 4);

    IntImage drawn = rgba(30, 20);
    v.draw(&drawn, &m);
    VectorShape mapped = s;
    mapped.paths = {square(8, 6, 17, 10)};
    IntImage expected = rgba(30, 20);
    rasterizeVectorShapes(&expected, {mapped});
    EXPECT_TRUE(samePixels(drawn, expected));
    // Pixel 10,8 lies well inside the mapped rectangle.
    EXPECT_EQ(at(drawn, 10, 8)[0], 51);
    EXPECT_EQ(at(drawn, 10, 8)[3], 255);

    IntImage plain = rgba(30, 20);
    // With a null matrix, the shape is drawn at its own coordinates.
    v.draw(&plain, nullptr);
    IntImage plainExpected = rgba(30, 20);
    rasterizeVectorShapes(&plainExpected, {s});
    EXPECT_TRUE(samePixels(plain, plainExpected));
}

namespace {

// The general per-pixel mapping that draw() used for every matrix, kept as the oracle for its
// shortcuts: every target pixel centre through the float inverse, then through the bounds, the
// compact offset and the stored image's size.
void generalDraw(const FrameImageDataBitmap& bmp, IntImage& target, const MatrixOld& m)
{
    // Reads whichever form is present, taking the full image first.
    const IntImage* src = bmp.image ? bmp.image : bmp.compactImage;
    // Any negative bound means no content, so nothing is drawn.
    if (bmp.minX < 0 || bmp.maxX < 0 || bmp.minY < 0 || bmp.maxY < 0)
        return;
    MatrixOld inv = m;
    inv.invert();
    // Inclusive pixel bounds become a half-open float range: minX 10 and maxX 19 give [10, 20).
    const float bx0 = float(bmp.minX), bx1 = float(bmp.maxX) + 1.0f;
    const float by0 = float(bmp.minY), by1 = float(bmp.maxY) + 1.0f;
    // Compact pixels are stored relative to compactX and compactY, while the full image needs no
    // offset.
    const int offX = bmp.image ? 0 : bmp.compactX;
    const int offY = bmp.image ? 0 : bmp.compactY;
    for (int y = 0; y < target.getHeight(); ++y)
        for (int x = 0; x < target.getWidth(); ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            const float sx = px * inv.m0 + py * inv.m4 + inv.m12;
            const float sy = px * inv.m1 + py * inv.m5 + inv.m13;
            // The test is written with !, so a NaN coordinate fails it and the pixel is skipped.
            if (!(sx >= bx0 && sx < bx1 && sy >= by0 && sy < by1))
                continue;
            const float fx = sx - float(offX);
            const float fy = sy - float(offY);
            // A second check is made against the stored image, so wider stale bounds never read
            // outside it. For example, sx 25 with compactX 10 gives fx 15, which lies outside a
            // 10-wide block.
            if (!(fx >= 0.0f && fy >= 0.0f && fx < float(src->getWidth()) && fy < float(src->getHeight())))
                continue;
            const int ix = int(fx);
            const int iy = int(fy);
            if (ix >= src->getWidth() || iy >= src->getHeight())
                continue;
            uint8_t px8[4];
            src->getPixel8(ix, iy, px8);
            // As in referenceDraw, only pixels with nonzero alpha are written, and they replace
            // the target pixel whole.
            if (px8[3] != 0)
                target.setPixel8(x, y, px8);
        }
}

}  // namespace

// Translations, flips and scales take shortcuts; they must write exactly the bytes of the
// general mapping, whatever the form, the bounds, the offsets and the target's format.
TEST(FrameImageDataBitmap, AxisAlignedDrawMatchesGeneralMappingOnRandomCases)
{
    // A fixed seed makes every round, and any failing round, repeat.
    std::mt19937 rng(1234);
    // Picks from lo..hi inclusive: pick(1, 40) takes rng() % 40 and adds 1.
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    // 1 appears three times, so unit scales come up more often. The negative entries flip an axis.
    const float scales[] = {1, 1, 1, 2, 3, -1, -2, 0.5f, 0.25f, 1.5f, -0.75f, 7};
    int shortcut = 0;
    for (int round = 0; round < 600; ++round) {
        IntImage source = rgba(pick(1, 40), pick(1, 40));
        const int fill = pick(0, 2);  // sparse, dense or a solid block
        for (int y = 0; y < source.getHeight(); ++y)
            for (int x = 0; x < source.getWidth(); ++x) {
                const uint32_t r = rng();
                // A pixel is content always when solid, with chance 200 of 256 when dense and 30
                // of 256 when sparse. Content alpha is 1 + (r >> 25), giving 1..128, and other
                // pixels keep colour with alpha 0.
                const bool on = fill == 2 || (fill == 1 ? (r >> 24) < 200 : (r >> 24) < 30);
                put(source, x, y, uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), on ? uint8_t(1 + (r >> 25)) : 0);
            }
        FrameImageDataBitmap bmp(source);
        // A source with no alpha at all has no bounds to draw, so such rounds are skipped.
        if (!bmp.hasContent())
            continue;
        if (pick(0, 1) == 1)
            bmp.compact();
        if (pick(0, 3) == 0) {
            // Stale bounds, wider or narrower than what is stored.
            bmp.minX = std::max(0, bmp.minX + pick(-3, 3));
            bmp.minY = std::max(0, bmp.minY + pick(-3, 3));
            // max never drops below min, so the altered bounds stay non-empty.
            bmp.maxX = std::max(bmp.minX, bmp.maxX + pick(-3, 6));
            bmp.maxY = std::max(bmp.minY, bmp.maxY + pick(-3, 6));
        }
        MatrixOld m;
        // Kinds 0 to 4 are whole-pixel moves and 5 to 7 are axis scales and flips, with kind 7
        // adding sub-pixel moves. Kind 8 swaps the axes, and 9 is a rotation.
        const int kind = pick(0, 9);
        if (kind <= 4) {  // whole-pixel moves, often far off or negative
            m = affine(1, 0, 0, 1, float(pick(-50, 50)), float(pick(-50, 50)));
        } else if (kind <= 7) {
            m = affine(scales[pick(0, 11)], 0, 0, scales[pick(0, 11)],
                       float(pick(-40, 60)) + (kind == 7 ? 0.37f : 0.0f),
                       float(pick(-40, 60)) - (kind == 7 ? 0.5f : 0.0f));
        } else if (kind == 8) {
            m = affine(0, scales[pick(0, 11)], scales[pick(0, 11)], 0, float(pick(-20, 40)), float(pick(-20, 40)));
        } else {
            m = rotation(float(pick(0, 359)), float(pick(-20, 40)), float(pick(-20, 40)));
        }
        MatrixOld inv = m;
        inv.invert();
        // Counts the rounds whose inverse has no cross terms, meaning pure scale and move. Kinds 0
        // to 7 are 8 of the 10 kinds, so more than 400 of 600 rounds shows that those cases were
        // reached.
        shortcut += inv.m1 == 0.0f && inv.m4 == 0.0f;

        // Formats 0 and 3 give 8-bit RGBA, 1 gives 16-bit RGBA and 2 gives 8-bit RGB.
        const int format = pick(0, 3);
        const int tw = pick(1, 70), th = pick(1, 70);
        IntImage target = format == 1   ? IntImage(tw, th, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16)
                          : format == 2 ? IntImage(tw, th, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8)
                                        : rgba(tw, th);
        // The background is random, alpha included, so any write that the general mapping would
        // not make changes bytes.
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                const uint32_t r = rng();
                const uint8_t px[4] = {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24)};
                target.setPixel8(x, y, px);
            }
        IntImage expected = target;
        generalDraw(bmp, expected, m);
        // The identity case goes through a null matrix, so that path is compared against the
        // general mapping too.
        bmp.draw(&target, kind == 0 && m.m12 == 0 && m.m13 == 0 ? nullptr : &m);
        ASSERT_TRUE(samePixels(target, expected))
            << "round " << round << " kind " << kind << " form " << (bmp.image ? "full" : "compact") << " format "
            << format << " matrix " << m.m0 << " " << m.m1 << " " << m.m4 << " " << m.m5 << " " << m.m12 << " "
            << m.m13;
    }
    EXPECT_GT(shortcut, 400);
}

// The bounds of every pixel with alpha, against a plain scan, on images of odd and even widths
// with a few scattered pixels, none, or one alone at a corner.
TEST(FrameImageDataBitmap, BoundsHoldEveryPixelWithAlpha)
{
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 40);
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (size_t i = 0; i < img.byteCount(); ++i)
            img.data8()[i] = (i % 4 == 3) ? 0 : uint8_t(rng());  // colour without alpha is not content
        // Every fourth round has no dots, and the others have up to five at random places.
        const int dots = round % 4 == 0 ? 0 : int(rng() % 6);
        for (int d = 0; d < dots; ++d)
            img.data8()[img.sampleIndex(int(rng() % unsigned(w)), int(rng() % unsigned(h))) + 3] =
                uint8_t(1 + rng() % 255);
        // One round in seven puts alpha 9 at the bottom-right corner pixel.
        if (round % 7 == 1)
            img.data8()[img.sampleIndex(w - 1, h - 1) + 3] = 9;
        // A plain scan gives the reference bounds, and x1 stays -1 when no pixel has alpha.
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (img.data8()[img.sampleIndex(x, y) + 3] != 0) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        FrameImageDataBitmap bmp(img);
        // With no pixel carrying alpha, the bitmap must report minX -1 and no content.
        if (x1 < 0) {
            EXPECT_EQ(bmp.minX, -1) << round;
            EXPECT_FALSE(bmp.hasContent()) << round;
            continue;
        }
        EXPECT_EQ(bmp.minX, x0) << round;
        EXPECT_EQ(bmp.maxX, x1) << round;
        EXPECT_EQ(bmp.minY, y0) << round;
        EXPECT_EQ(bmp.maxY, y1) << round;
    }
}

// Content taken straight from raw rows (as a loaded document image is) against the plain path:
// the full image bounded and then compacted. Random images whose transparent pixels carry colour,
// with scattered dots, none, one at a corner, or content reaching every edge; taken into a bitmap
// that already holds other content.
TEST(FrameImageDataBitmap, ContentFromRawRowsIsWhatCompactGives)
{
    std::mt19937 rng(24);
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + int(rng() % 90), h = 1 + int(rng() % 30);
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (size_t i = 0; i < img.byteCount(); ++i)
            img.data8()[i] = (i % 4 == 3) ? 0 : uint8_t(rng());
        auto dot = [&](int x, int y) { img.data8()[img.sampleIndex(x, y) + 3] = uint8_t(1 + rng() % 255); };
        // Every fifth round has no dots.
        const int dots = round % 5 == 0 ? 0 : int(rng() % 6);
        for (int d = 0; d < dots; ++d)
            dot(int(rng() % unsigned(w)), int(rng() % unsigned(h)));
        if (round % 7 == 1)
            dot(w - 1, h - 1);
        // One round in eleven puts a dot on each edge, so the reference keeps the full form.
        if (round % 11 == 2) {
            dot(0, int(rng() % unsigned(h)));
            dot(w - 1, int(rng() % unsigned(h)));
            dot(int(rng() % unsigned(w)), 0);
            dot(int(rng() % unsigned(w)), h - 1);
        }
        // The reference is the usual constructor followed by compact.
        FrameImageDataBitmap plain(img);
        plain.compact();
        // The target already holds the patch, compacted in odd rounds, so anything left from
        // either earlier form would show.
        FrameImageDataBitmap taken(patch());
        if (round % 2)
            taken.compact();
        // assignCompactRgba8 reads the raw w x h rows. It must reach the same bounds, offset, full
        // size, chosen form and stored bytes as the reference.
        ASSERT_TRUE(taken.assignCompactRgba8(img.data8(), w, h));
        EXPECT_EQ((std::vector<int>{taken.minX, taken.maxX, taken.minY, taken.maxY, taken.compactX, taken.compactY,
                                    taken.fullWidth, taken.fullHeight}),
                  (std::vector<int>{plain.minX, plain.maxX, plain.minY, plain.maxY, plain.compactX, plain.compactY,
                                    plain.fullWidth, plain.fullHeight}))
            << round;
        ASSERT_EQ(taken.image != nullptr, plain.image != nullptr) << round;
        const IntImage* a = taken.image ? taken.image : taken.compactImage;
        const IntImage* b = plain.image ? plain.image : plain.compactImage;
        ASSERT_TRUE(a && b && a->getWidth() == b->getWidth() && a->getHeight() == b->getHeight()) << round;
        EXPECT_EQ(std::memcmp(a->data8(), b->data8(), a->byteCount()), 0) << round;
    }
}

}  // namespace framerecord_test
