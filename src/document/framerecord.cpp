/*
 * Defines what a frame holds: FrameImageData's base defaults (no content, zero geometry, no
 * interpolation), FrameRecord's copy and reset, a bitmap form and a vector form. The bitmap holds
 * its pixels either whole in image, or as the crop of its non-transparent bounds in compactImage,
 * placed by compactX/compactY within fullWidth x fullHeight. minX..maxY are kept in full-image
 * coordinates in both forms, and -1 or maxX below minX means no content. Drawing maps each target
 * pixel centre back through the inverse matrix and copies the nearest source pixel when it is not
 * fully transparent. The vector form keeps a shape with its sampled bounds and draws through the
 * vector raster helpers.
 */
#include "document/framerecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "document/vectorraster.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

// ---- FrameImageData ----

FrameImageData::~FrameImageData() = default;

// The base form has no storage to shrink.
void FrameImageData::compact() {}

// The base form reports no drawn area and leaves out unwritten.
bool FrameImageData::drawnArea(const MatrixOld*, int, int, IntRect*) const
{
    return false;
}
int FrameImageData::kind() const
{
    return 0;
}
Vec3 FrameImageData::size() const
{
    return Vec3{};
}
Vec3 FrameImageData::origin() const
{
    return Vec3{};
}
bool FrameImageData::hasContent() const
{
    return false;
}
Vec3 FrameImageData::contentEnd() const
{
    return Vec3{};
}
Vec3 FrameImageData::contentStart() const
{
    return Vec3{};
}
Vec3 FrameImageData::centre() const
{
    return Vec3{};
}
bool FrameImageData::isVector() const
{
    return false;
}

// The base form cannot blend frames and returns null.
FrameImageData* FrameImageData::interpolate(const FrameImageData*, float) const
{
    return nullptr;
}

// ---- FrameRecord ----

FrameRecord::FrameRecord(const FrameRecord& other, bool cloneContent) : FrameRecord(other)
{
    // The delegated copy takes every field from other as it is; with cloneContent the content is
    // then replaced by a deep clone of other's.
    if (cloneContent && other.image)
        image = other.image->clone(true);
}

// Back to a plain frame: visible, no keys, default transform, no content.
void FrameRecord::reset()
{
    keyTransform = false;
    keyVisibility = false;
    keyImage = false;
    visible = true;
    transform = LayerTransform();
    image = nullptr;
}

// ---- FrameImageDataBitmap ----

namespace {

bool isRgba8(const IntImage& img)
{
    return img.getPixelFormat() == IntImage::INT_IMG_RGBA && img.getBitDepth() == IntImage::INT_IMG_8;
}

// Alpha of a pixel as a byte, whatever the image's format (no alpha reads as 255).
uint8_t alphaByte(const IntImage& img, int x, int y)
{
    uint8_t px[4];
    img.getPixel8(x, y, px);
    return px[3];
}

// trunc(v) limited to [lo, hi]; NaN gives lo.
int truncClamp(float v, int lo, int hi)
{
    // Both tests are negated so a NaN fails them and falls to lo; 3.7 in [-2, 10] gives 3, and
    // -1e30 gives -2, so the int conversion never sees an out-of-range value.
    if (!(v > float(lo)))
        return lo;
    if (!(v < float(hi)))
        return hi;
    return int(v);
}

// Full 4x4 determinant by cofactor expansion along the first row, in double, with element (r, c)
// at a[4*r + c].
double determinant(const MatrixOld& m)
{
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = double(m[i]);
    auto det3 = [&](int r0, int r1, int r2, int c0, int c1, int c2) {
        auto e = [&](int r, int c) { return a[4 * r + c]; };
        return e(r0, c0) * (e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1)) -
               e(r0, c1) * (e(r1, c0) * e(r2, c2) - e(r1, c2) * e(r2, c0)) +
               e(r0, c2) * (e(r1, c0) * e(r2, c1) - e(r1, c1) * e(r2, c0));
    };
    return a[0] * det3(1, 2, 3, 1, 2, 3) - a[1] * det3(1, 2, 3, 0, 2, 3) + a[2] * det3(1, 2, 3, 0, 1, 3) -
           a[3] * det3(1, 2, 3, 0, 1, 2);
}

}  // namespace

// Copies the source, then finds its content bounds.
FrameImageDataBitmap::FrameImageDataBitmap(const IntImage& source) : image(new IntImage(source))
{
    updateBounds();
}

FrameImageDataBitmap::~FrameImageDataBitmap()
{
    delete image;
    delete compactImage;
}

void FrameImageDataBitmap::updateBounds()
{
    if (!image)
        return;
    const IntImage& img = *image;
    // The bounds start inverted (x0 at the width, x1 at -1), so the first filled pixel sets them;
    // if only (3,5) is filled they end as 3..3, 5..5.
    int x0 = img.getWidth(), y0 = img.getHeight(), x1 = -1, y1 = -1;
    // RGBA 8-bit images use the image's own opaqueBounds; every other format is scanned pixel by
    // pixel through alphaByte.
    if (img.hasData() && isRgba8(img)) {
        const IntRect r = img.opaqueBounds();
        if (r.width > 0 && r.height > 0) {
            x0 = r.x;
            y0 = r.y;
            x1 = r.x + r.width - 1;
            y1 = r.y + r.height - 1;
        }
    } else if (img.hasData()) {
        for (int y = 0; y < img.getHeight(); ++y) {
            for (int x = 0; x < img.getWidth(); ++x) {
                if (alphaByte(img, x, y) == 0)
                    continue;
                if (x < x0)
                    x0 = x;
                if (y < y0)
                    y0 = y;
                if (x > x1)
                    x1 = x;
                if (y > y1)
                    y1 = y;
            }
        }
    }
    // With no filled pixel all four bounds become -1, which hasContent and drawClipped read as
    // empty.
    if (x1 < 0) {
        minX = maxX = minY = maxY = -1;
        return;
    }
    minX = x0;
    maxX = x1;
    minY = y0;
    maxY = y1;
}

void FrameImageDataBitmap::updateBoundsInRect(int x0, int y0, int x1, int y1, bool mayClear)
{
    // Bounds are updated only for the uncompacted form; the rect x0..x1, y0..y1 is inclusive and
    // in image coordinates.
    if (!image || compactImage)
        return;
    const IntImage& img = *image;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, img.getWidth() - 1);
    y1 = std::min(y1, img.getHeight() - 1);
    if (x0 > x1 || y0 > y1)
        return;  // nothing inside the image changed
    // Empty covers both the -1 bounds from updateBounds and the 0/-1 bounds from makeEmptyCompact.
    const bool empty = minX < 0 || maxX < minX || minY < 0 || maxY < minY;
    if (mayClear) {
        // Clearing strictly inside the bounds leaves every pixel on their edges, so they stay.
        if (empty || !(x0 > minX && x1 < maxX && y0 > minY && y1 < maxY))
            updateBounds();
        return;
    }
    // Without clearing, pixels can only have gained alpha, so the bounds can only widen: the rect
    // is scanned and merged in. With bounds 10..20 and a clear of 12..18 the bounds stay; a clear
    // of 10..15 forces a rescan.
    if (!img.hasData())
        return;
    // The scan starts from the current bounds, or from inverted sentinels when empty.
    int bx0 = empty ? img.getWidth() : minX, by0 = empty ? img.getHeight() : minY;
    int bx1 = empty ? -1 : maxX, by1 = empty ? -1 : maxY;
    const bool rgba8 = isRgba8(img);
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = img.data8() + img.sampleIndex(0, y);
        // RGBA 8-bit reads the alpha byte straight from the row; other formats go through
        // getPixel8.
        auto filled = [&](int x) { return (rgba8 ? row[4 * x + 3] : alphaByte(img, x, y)) != 0; };
        // Per row only the first and the last filled pixel count; on a row the bounds already
        // hold, only pixels left or right of them can widen the bounds.
        const bool rowHeld = y >= by0 && y <= by1;
        // With rect 0..100 and held bounds 20..80, the left scan stops at 19 and the right scan at
        // 81; on a row outside the bounds both scan the whole rect.
        const int leftEnd = rowHeld ? std::min(x1, bx0 - 1) : x1;
        const int rightEnd = rowHeld ? std::max(x0, bx1 + 1) : x0;
        int a = x0;
        while (a <= leftEnd && !filled(a))
            ++a;
        int b = x1;
        // b >= a keeps the right scan from passing pixels the left scan already tested.
        while (b >= rightEnd && b >= a && !filled(b))
            --b;
        const bool left = a <= leftEnd, right = b >= rightEnd && b >= a;
        if (left)
            bx0 = std::min(bx0, a);
        if (right)
            bx1 = std::max(bx1, b);
        // Any filled pixel found on the row stretches the vertical bounds to it.
        if (left || right) {
            by0 = std::min(by0, y);
            by1 = std::max(by1, y);
        }
    }
    // Nothing filled, and the bounds were empty: back to the -1 form.
    if (bx1 < 0) {
        minX = maxX = minY = maxY = -1;
        return;
    }
    minX = bx0;
    maxX = bx1;
    minY = by0;
    maxY = by1;
}

void FrameImageDataBitmap::compact()
{
    if (compactImage || !image)
        return;
    // Bounds are recomputed from the pixels before cropping to them.
    updateBounds();
    compactWithKnownBounds();
}

void FrameImageDataBitmap::compactWithKnownBounds()
{
    if (compactImage || !image)
        return;
    const int w = image->getWidth();
    const int h = image->getHeight();
    // No content: a 1x1 transparent placeholder stands in, and the full size is kept.
    if (minX < 0 || maxX < 0 || minY < 0 || maxY < 0) {
        makeEmptyCompact(w, h, image->getPixelFormat(), image->getBitDepth());
        return;
    }
    // Content touching every edge would crop to the whole image, so the full form stays.
    if (minX == 0 && maxX >= w - 1 && minY == 0 && maxY >= h - 1)
        return;
    IntImage* crop = new IntImage();
    // A 100 x 80 image with bounds 10..29, 5..14 gives a 20 x 10 crop placed at (10,5) within 100
    // x 80.
    if (!crop->init(maxX - minX + 1, maxY - minY + 1, image->getPixelFormat(), image->getBitDepth())) {
        delete crop;  // keep the full form rather than lose the pixels
        return;
    }
    image->copyRegion(*crop, minX, minY);
    compactImage = crop;
    compactX = minX;
    compactY = minY;
    fullWidth = w;
    fullHeight = h;
    // The full image is freed only once the crop holds its pixels.
    delete image;
    image = nullptr;
}

// A stretch of transparent pixels is passed over eight at a time.
void rgba8RowAlphaSpan(const uint8_t* row, int width, int& first, int& last)
{
    constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
    auto word = [row](int x) {
        uint64_t w;
        std::memcpy(&w, row + size_t(x) * 4, 8);
        return w;
    };
    first = last = -1;
    int x = 0;
    // x + 8 <= width keeps every load inside the row.
    while (x + 8 <= width && ((word(x) | word(x + 2) | word(x + 4) | word(x + 6)) & kAlphas) == 0)
        x += 8;
    for (; x < width; ++x)
        if (row[size_t(x) * 4 + 3] != 0) {
            first = x;
            break;
        }
    if (first < 0)
        return;
    x = width;
    // From the right, a block is skipped only while it stays past first: with width 20 and first
    // 3, 12..19 and 4..11 are skipped, then 3 is found by the byte scan.
    while (x - 8 > first && ((word(x - 8) | word(x - 6) | word(x - 4) | word(x - 2)) & kAlphas) == 0)
        x -= 8;
    // x starts one past the last pixel, hence the pre-decrement.
    for (--x; x >= first; --x)
        if (row[size_t(x) * 4 + 3] != 0) {
            last = x;
            break;
        }
}

// Takes packed rows (stride width*4), finds the content bounds with one parallel task per row, and
// keeps only the cropped pixels.
bool FrameImageDataBitmap::assignCompactRgba8(const uint8_t* rows, int width, int height)
{
    if (!rows || width < 1 || height < 1)
        return false;
    const size_t stride = size_t(width) * 4;
    std::vector<int> firsts(static_cast<size_t>(height)), lasts(static_cast<size_t>(height));
    parallelFor(
        0, height,
        [&](int y) { rgba8RowAlphaSpan(rows + size_t(y) * stride, width, firsts[size_t(y)], lasts[size_t(y)]); },
        parallelRowGrain(width));
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y) {
        if (firsts[size_t(y)] < 0)
            continue;
        x0 = std::min(x0, firsts[size_t(y)]);
        x1 = std::max(x1, lasts[size_t(y)]);
        // y0 is set on the first row with content, y1 on every later one.
        if (y1 < 0)
            y0 = y;
        y1 = y;
    }
    // A fully transparent picture still succeeds, as an empty compact form.
    if (x1 < 0) {
        makeEmptyCompact(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        return true;
    }
    const bool full = x0 == 0 && x1 == width - 1 && y0 == 0 && y1 == height - 1;
    const int w = full ? width : x1 - x0 + 1;
    const int h = full ? height : y1 - y0 + 1;
    IntImage* made = new IntImage();
    // Fails only when the crop cannot be allocated, leaving the current content as it was.
    if (!made->init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !made->hasData()) {
        delete made;
        return false;
    }
    // Copies only the bounding box, row by row, from the source offset (x0, y0).
    for (int y = 0; y < h; ++y)
        std::memcpy(made->data8() + made->sampleIndex(0, y), rows + size_t(y0 + y) * stride + size_t(x0) * 4,
                    size_t(w) * 4);
    // takeCropRgba8 takes ownership of made.
    takeCropRgba8(made, width, height, x0, y0, x1, y1);
    return true;
}

void FrameImageDataBitmap::takeCropRgba8(IntImage* made, int width, int height, int x0, int y0, int x1, int y1)
{
    // Owns made from here on; a null picture or no content gives the empty form.
    if (!made || x1 < 0) {
        delete made;
        makeEmptyCompact(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        return;
    }
    // Content filling the whole picture is stored as the plain image with the crop fields at -1.
    const bool full = x0 == 0 && x1 == width - 1 && y0 == 0 && y1 == height - 1;
    delete image;
    delete compactImage;
    image = compactImage = nullptr;
    if (full) {
        image = made;
        compactX = compactY = fullWidth = fullHeight = -1;
    } else {
        compactImage = made;
        compactX = x0;
        compactY = y0;
        fullWidth = width;
        fullHeight = height;
    }
    // The bounds are in full-picture coordinates in either form.
    minX = x0;
    maxX = x1;
    minY = y0;
    maxY = y1;
}

bool FrameImageDataBitmap::expand()
{
    // Already in the full form: true when an image is held.
    if (!compactImage)
        return image != nullptr;
    IntImage* full = new IntImage();
    // On allocation failure the compact form is left intact and false is returned.
    if (!full->init(fullWidth, fullHeight, compactImage->getPixelFormat(), compactImage->getBitDepth()) ||
        !full->hasData()) {
        delete full;
        return false;
    }
    // The transparent fill makes everything outside the pasted crop empty.
    full->fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    full->paste(*compactImage, compactX, compactY);
    delete compactImage;
    compactImage = nullptr;
    image = full;
    compactX = compactY = fullWidth = fullHeight = -1;
    return true;
}

void FrameImageDataBitmap::makeEmptyCompact(int width, int height, int pixelFormat, int bitDepth)
{
    // A 1x1 transparent dot keeps the format; the bounds 0/-1 read as no content while
    // contentStart still gives (0,0).
    IntImage* dot = new IntImage(1, 1, pixelFormat, bitDepth);
    dot->fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    delete compactImage;
    compactImage = dot;
    compactX = 0;
    compactY = 0;
    fullWidth = width;
    fullHeight = height;
    delete image;
    image = nullptr;
    minX = 0;
    maxX = -1;
    minY = 0;
    maxY = -1;
}

FrameImageData* FrameImageDataBitmap::clone(bool withContent) const
{
    FrameImageDataBitmap* copy = new FrameImageDataBitmap();
    // Only the full size and format carry over; a bitmap holding neither form gives an empty copy.
    if (!withContent) {
        // Empty frames cost nothing until painted: a layer padded with thousands of them (a
        // per-frame image layer made as long as the document) holds no image of its size each.
        if (const IntImage* held = image ? image : compactImage)
            copy->makeEmptyCompact(image ? image->getWidth() : fullWidth, image ? image->getHeight() : fullHeight,
                                   held->getPixelFormat(), held->getBitDepth());
    } else if (image) {
        // A full copy recomputes its bounds from the pixels; a compact copy takes the bounds as
        // they are.
        copy->image = new IntImage(*image);
        copy->updateBounds();
    } else if (compactImage) {
        copy->compactImage = new IntImage(*compactImage);
        copy->compactX = compactX;
        copy->compactY = compactY;
        copy->fullWidth = fullWidth;
        copy->fullHeight = fullHeight;
        copy->minX = minX;
        copy->maxX = maxX;
        copy->minY = minY;
        copy->maxY = maxY;
    }
    return copy;
}

void FrameImageDataBitmap::draw(IntImage* target, const MatrixOld* matrix) const
{
    // Draws with a clip covering the whole target.
    if (target)
        drawClipped(target, matrix, IntRect{0, 0, target->getWidth(), target->getHeight()});
}

void FrameImageDataBitmap::drawClipped(IntImage* target, const MatrixOld* matrix, const IntRect& clip) const
{
    // The source is whichever form is held; bounds and offsets below tell them apart.
    const IntImage* src = image ? image : compactImage;
    if (!target || !target->hasData() || !src || !src->hasData())
        return;
    if (minX < 0 || maxX < 0 || minY < 0 || maxY < 0)
        return;
    // A null matrix draws with a default-constructed matrix.
    const MatrixOld m = matrix ? *matrix : MatrixOld();
    // A matrix that collapses the plane covers no pixel.
    const double det = determinant(m);
    if (det == 0.0 || !std::isfinite(det))
        return;
    MatrixOld inv = m;
    inv.invert();

    // The corners of the content box in full-image coordinates, with right and bottom exclusive,
    // are mapped forward to find the target area.
    const float cx[4] = {float(minX), float(maxX + 1), float(minX), float(maxX + 1)};
    const float cy[4] = {float(minY), float(minY), float(maxY + 1), float(maxY + 1)};
    float loX = 0, hiX = 0, loY = 0, hiY = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = cx[i] * m.m0 + cy[i] * m.m4 + m.m12;
        const float y = cx[i] * m.m1 + cy[i] * m.m5 + m.m13;
        if (std::isnan(x) || std::isnan(y))
            return;
        if (i == 0 || x < loX)
            loX = x;
        if (i == 0 || x > hiX)
            hiX = x;
        if (i == 0 || y < loY)
            loY = y;
        if (i == 0 || y > hiY)
            hiY = y;
    }
    const int tw = target->getWidth();
    const int th = target->getHeight();
    // Clamped before the integer conversion so that far-away or infinite corners stay defined.
    // Every pixel is decided on its own from its centre, so a clip changes which pixels are
    // looked at, never what one gets.
    const int x0 = std::max({truncClamp(loX, -2, tw + 1) - 1, 0, clip.x});
    const int x1 = std::min({truncClamp(hiX, -2, tw + 1) + 1, tw - 1, clip.x + clip.width - 1});
    const int y0 = std::max({truncClamp(loY, -2, th + 1) - 1, 0, clip.y});
    const int y1 = std::min({truncClamp(hiY, -2, th + 1) + 1, th - 1, clip.y + clip.height - 1});
    if (x0 > x1 || y0 > y1)
        return;

    // The half-open content box a source point must fall in.
    const float bx0 = float(minX), bx1 = float(maxX) + 1.0f;
    const float by0 = float(minY), by1 = float(maxY) + 1.0f;
    // In the compact form, subtracting the crop offset turns a full-image coordinate into a crop
    // coordinate.
    const int offX = image ? 0 : compactX;
    const int offY = image ? 0 : compactY;
    const int srcW = src->getWidth();
    const int srcH = src->getHeight();
    const bool fast = isRgba8(*src) && isRgba8(*target);
    // Source pixels that are not fully transparent replace the target's.
    auto copyPixel = [&](int ix, int iy, int x, int y) {
        if (fast) {
            const uint8_t* s = src->data8() + src->sampleIndex(ix, iy);
            if (s[3] != 0)
                std::memcpy(target->data8() + target->sampleIndex(x, y), s, 4);
        } else {
            uint8_t px8[4];
            src->getPixel8(ix, iy, px8);
            if (px8[3] != 0)
                target->setPixel8(x, y, px8);
        }
    };
    // A zero cross term in the inverse means no rotation or shear.
    if (inv.m1 == 0.0f && inv.m4 == 0.0f) {
        // Axis-aligned (translations, flips, scales): the source column depends on x alone and
        // the source row on y alone, so each is mapped once. The zero cross term cannot change
        // a sum, so the lookups hold exactly what the per-pixel mapping below computes.
        std::vector<int> cols(std::size_t(x1 - x0 + 1));
        std::vector<int> rows(std::size_t(y1 - y0 + 1));
        // consecutive stays true while each mapped target column reads the source column after the
        // previous one; a shift of +5 maps x 15..24 to ix 10..19.
        int firstCol = -1, lastCol = -1;
        bool consecutive = true;
        for (int x = x0; x <= x1; ++x) {
            const float sx = (float(x) + 0.5f) * inv.m0 + inv.m12;
            const float fx = sx - float(offX);
            int ix = -1;
            if (sx >= bx0 && sx < bx1 && fx >= 0.0f && fx < float(srcW)) {
                ix = int(fx);
                if (ix >= srcW)
                    ix = -1;
            }
            cols[std::size_t(x - x0)] = ix;
            if (ix < 0)
                continue;
            if (firstCol < 0) {
                firstCol = x;
            } else if (lastCol != x - 1 || cols[std::size_t(lastCol - x0)] + 1 != ix) {
                consecutive = false;
            }
            lastCol = x;
        }
        for (int y = y0; y <= y1; ++y) {
            const float sy = (float(y) + 0.5f) * inv.m5 + inv.m13;
            const float fy = sy - float(offY);
            int iy = -1;
            if (sy >= by0 && sy < by1 && fy >= 0.0f && fy < float(srcH)) {
                iy = int(fy);
                if (iy >= srcH)
                    iy = -1;
            }
            rows[std::size_t(y - y0)] = iy;
        }
        // No column maps inside the content, so nothing is drawn.
        if (firstCol < 0)
            return;
        parallelFor(
            y0, y1 + 1,
            [&](int y) {
                const int iy = rows[std::size_t(y - y0)];
                if (iy < 0)
                    return;
                // Only when both images are RGBA 8-bit and the columns form one run.
                if (fast && consecutive) {
                    // A run of neighbouring source pixels (every translation): no lookups at all.
                    const uint8_t* s = src->data8() + src->sampleIndex(cols[std::size_t(firstCol - x0)], iy);
                    uint8_t* d = target->data8() + target->sampleIndex(firstCol, y);
                    for (int n = lastCol - firstCol + 1; n > 0; --n, s += 4, d += 4) {
                        if (s[3] != 0)
                            std::memcpy(d, s, 4);
                    }
                    return;
                }
                for (int x = firstCol; x <= lastCol; ++x) {
                    const int ix = cols[std::size_t(x - x0)];
                    if (ix < 0)
                        continue;
                    copyPixel(ix, iy, x, y);
                }
            },
            parallelRowGrain(lastCol - firstCol + 1));
        return;
    }
    // Rotations and shears: each pixel centre is mapped through the full inverse and the nearest
    // source pixel is taken by truncation.
    parallelFor(
        y0, y1 + 1,
        [&](int y) {
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x) + 0.5f;
                const float py = float(y) + 0.5f;
                const float sx = px * inv.m0 + py * inv.m4 + inv.m12;
                const float sy = px * inv.m1 + py * inv.m5 + inv.m13;
                if (!(sx >= bx0 && sx < bx1 && sy >= by0 && sy < by1))
                    continue;
                const float fx = sx - float(offX);
                const float fy = sy - float(offY);
                // Bounds that no longer match the stored image must not read past it.
                if (!(fx >= 0.0f && fy >= 0.0f && fx < float(srcW) && fy < float(srcH)))
                    continue;
                const int ix = int(fx);
                const int iy = int(fy);
                // Guards against float rounding landing exactly on the source size.
                if (ix >= srcW || iy >= srcH)
                    continue;
                copyPixel(ix, iy, x, y);
            }
        },
        parallelRowGrain(x1 - x0 + 1));
}

int FrameImageDataBitmap::kind() const
{
    return LAYER_KIND_BITMAP;
}

// The size is the full picture's in either form, not the crop's.
Vec3 FrameImageDataBitmap::size() const
{
    if (image)
        return Vec3{float(image->getWidth()), float(image->getHeight()), 0.0f};
    if (compactImage)
        return Vec3{float(fullWidth), float(fullHeight), 0.0f};
    return Vec3{};
}

Vec3 FrameImageDataBitmap::origin() const
{
    return Vec3{};
}

bool FrameImageDataBitmap::hasContent() const
{
    // False for the -1 bounds and for the empty compact form's maxX of -1.
    return minX >= 0 && maxX >= 0 && minY >= 0 && maxY >= 0;
}

Vec3 FrameImageDataBitmap::contentEnd() const
{
    // (-1, -1) signals no content; otherwise the end is exclusive.
    if (maxX == -1 || maxY == -1)
        return Vec3{-1.0f, -1.0f, 0.0f};
    return Vec3{float(maxX + 1), float(maxY + 1), 0.0f};
}

Vec3 FrameImageDataBitmap::contentStart() const
{
    return Vec3{float(minX), float(minY), 0.0f};
}

// The centre comes from the full size, not from the content bounds.
Vec3 FrameImageDataBitmap::centre() const
{
    const Vec3 s = size();
    return Vec3{s.x * 0.5f, s.y * 0.5f, 0.0f};
}

bool FrameImageDataBitmap::isVector() const
{
    return false;
}

// ---- FrameImageDataVector ----

FrameImageDataVector::FrameImageDataVector()
{
    // A new vector frame starts with an unfilled shape.
    shape.isFilled = false;
}

FrameImageDataVector::FrameImageDataVector(const VectorShape& source) : shape(source)
{
    updateBounds();
}

void FrameImageDataVector::setShape(const VectorShape& source)
{
    shape.assign(source);
    updateBounds();
}

void FrameImageDataVector::removePath(const BezierPath* path)
{
    // Removes the path stored at that address in this shape's list; the bounds are recomputed
    // whether or not one was found.
    for (auto it = shape.paths.begin(); it != shape.paths.end(); ++it) {
        if (&*it == path) {
            shape.paths.erase(it);
            break;
        }
    }
    updateBounds();
}

void FrameImageDataVector::updateBounds()
{
    // The bounds come from sampling the shape and are flattened to z = 0.
    shape.sampledBounds(boundsMin, boundsMax);
    boundsMin.z = 0.0f;
    boundsMax.z = 0.0f;
}

FrameImageData* FrameImageDataVector::clone(bool withContent) const
{
    // Without content the copy keeps the default, unfilled, empty shape.
    FrameImageDataVector* copy = new FrameImageDataVector();
    if (withContent) {
        copy->shape.assign(shape);
        copy->updateBounds();
    }
    return copy;
}

void FrameImageDataVector::draw(IntImage* target, const MatrixOld* matrix) const
{
    std::vector<VectorShape> one;
    // The shape is mapped through the matrix first, then rasterised into the target.
    one.push_back(mappedVectorShape(shape, matrix));
    rasterizeVectorShapes(target, one);
}

bool FrameImageDataVector::drawnArea(const MatrixOld* matrix, int width, int height, IntRect* out) const
{
    *out = vectorShapeArea(mappedVectorShape(shape, matrix), width, height);
    return true;
}

void FrameImageDataVector::compact() {}
int FrameImageDataVector::kind() const
{
    return LAYER_KIND_VECTOR;
}
Vec3 FrameImageDataVector::size() const
{
    // Size and content end are both the upper sampled bound; origin and content start are both the
    // lower.
    return boundsMax;
}
Vec3 FrameImageDataVector::origin() const
{
    return boundsMin;
}
bool FrameImageDataVector::hasContent() const
{
    return !shape.paths.empty();
}
Vec3 FrameImageDataVector::contentEnd() const
{
    return boundsMax;
}
Vec3 FrameImageDataVector::contentStart() const
{
    return boundsMin;
}
Vec3 FrameImageDataVector::centre() const
{
    // The vector form places no centre, so the composition reads zero here.
    return Vec3{};
}
bool FrameImageDataVector::isVector() const
{
    return true;
}

FrameImageData* FrameImageDataVector::interpolate(const FrameImageData* other, float t) const
{
    // Only two vector frames can be blended; the result starts as a clone of this frame, moved
    // toward other by t.
    if (!other || other->kind() != LAYER_KIND_VECTOR)
        return nullptr;
    FrameImageDataVector* copy = static_cast<FrameImageDataVector*>(clone(true));
    interpolateVectorShapes(&copy->shape, static_cast<const FrameImageDataVector*>(other)->shape, t);
    return copy;
}
