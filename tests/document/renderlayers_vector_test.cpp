#include "document/renderlayers_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tarrowind_std_core/graphics/intimage.h"
#include "support/corner_node.h"

namespace renderlayers_vector_test {

namespace {

IntImage blank(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    return img;
}

bool samePixels(const IntImage& a, const IntImage& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

// A filled and outlined triangle at (x, y), `size` across, in a colour of the given alpha.
VectorShape triangle(float x, float y, float size, double alpha = 1.0)
{
    VectorShape s;
    BezierPath p;
    p.nodes = {beziertest::node(x, y), beziertest::node(x + size, y + size * 0.3f),
               beziertest::node(x + size * 0.4f, y + size)};
    p.closed = true;
    s.paths.push_back(p);
    s.fillColor = ColorRGBAd{0.9, 0.4, 0.2, alpha};
    s.strokeColor = ColorRGBAd{0.1, 0.2, 0.7, alpha};
    return s;
}

// The raster drawn over noise the way the composition draws it (row by row) against the shape
// rasterised straight onto the same noise.
void expectDrawsAsTheRasteriser(const VectorRaster& v, const VectorShape& shape, std::mt19937& rng)
{
    IntImage noise(v.width, v.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (size_t i = 0; i < noise.byteCount(); ++i)
        noise.data8()[i] = uint8_t(rng());
    IntImage expected(noise), got(noise);
    rasterizeVectorShapes(&expected, {shape});
    drawRasterRows(got, v.raster, 0, v.height);
    EXPECT_TRUE(samePixels(got, expected));

    // Into a blank picture it leaves its settled pixels at the area, and only the kept tiles
    // hold anything.
    IntImage onBlank = blank(v.width, v.height);
    rasterizeVectorShapes(&onBlank, {shape});
    IntImage placed = blank(v.width, v.height);
    placed.paste(*v.settled(), v.raster.area.x, v.raster.area.y);
    EXPECT_TRUE(samePixels(placed, onBlank));
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            const bool drawn = onBlank.data8()[onBlank.sampleIndex(x, y) + 3] != 0;
            const int T = TileSet::TILE;
            if (drawn) {
                ASSERT_TRUE(v.tiles.on[size_t(y / T) * size_t(v.tiles.tilesX) + size_t(x / T)]) << x << "," << y;
            }
        }
    for (int ty = 0; ty < v.tiles.tilesY; ++ty)
        for (int tx = 0; tx < v.tiles.tilesX; ++tx) {
            if (!v.tiles.on[size_t(ty) * size_t(v.tiles.tilesX) + size_t(tx)])
                continue;
            bool any = false;
            for (int y = ty * 16; y < std::min(v.height, ty * 16 + 16); ++y)
                for (int x = tx * 16; x < std::min(v.width, tx * 16 + 16); ++x)
                    any = any || onBlank.data8()[onBlank.sampleIndex(x, y) + 3] != 0;
            EXPECT_TRUE(any) << "tile " << tx << "," << ty << " kept without a pixel";
        }
}

}  // namespace

// A kept raster is what the rasteriser draws, for opaque, partly transparent and clear shapes
// (and shapes off the picture), through one reused scratch picture that earlier shapes left full.
TEST(VectorRasterCache, KeptRastersDrawAsTheRasteriser)
{
    std::mt19937 rng(3);
    VectorRasterCache cache;
    int owner = 0;
    for (int i = 0; i < 14; ++i) {
        cache.beginPass();
        const double alpha = i % 3 == 0 ? 0.6 : i == 7 ? 0.0 : 1.0;
        const VectorShape shape =
            i == 13 ? triangle(75.0f, 10.0f, 20.0f)
                    : triangle(float(rng() % 60) - 10.0f, float(rng() % 40) - 10.0f, float(4 + rng() % 70), alpha);
        VectorRaster* v = cache.find(&owner, i, shape, 70, 50);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->partial, alpha > 0.0 && alpha < 1.0);
        if (alpha == 0.0 || i == 13) {
            EXPECT_TRUE(v->raster.area.width <= 0 || v->raster.area.height <= 0) << i;
        }
        expectDrawsAsTheRasteriser(*v, shape, rng);
    }
}

// Found again unchanged, a raster is not made again; an entry a composition uses is never remade
// within it (another shape for the same drawing gets an entry of its own).
TEST(VectorRasterCache, FoundAgainAndNeverRemadeWhileInUse)
{
    VectorRasterCache cache;
    int owner = 0;
    const VectorShape a = triangle(2, 2, 20), b = triangle(5, 3, 20);
    cache.beginPass();
    VectorRaster* first = cache.find(&owner, 0, a, 40, 30);
    ASSERT_NE(first, nullptr);
    const IntImage before = first->raster.pixels;
    EXPECT_EQ(cache.find(&owner, 0, a, 40, 30), first);
    VectorRaster* second = cache.find(&owner, 0, b, 40, 30);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(samePixels(first->raster.pixels, before));
    EXPECT_EQ(cache.rastersMade(), 2u);

    // Later compositions find both; another picture size is another raster.
    cache.beginPass();
    EXPECT_EQ(cache.find(&owner, 0, b, 40, 30), second);
    EXPECT_EQ(cache.find(&owner, 0, a, 40, 30), first);
    EXPECT_EQ(cache.rastersMade(), 2u);
    EXPECT_NE(cache.find(&owner, 0, a, 41, 30), nullptr);
    EXPECT_EQ(cache.rastersMade(), 3u);
}

// Past the budget, rasters a composition does not use go, least recently used first; when the
// composition's own need more, the further shapes are not kept (null) and nothing it uses goes.
// One drawing keeps at most PER_DRAWING shapes.
TEST(VectorRasterCache, BudgetAndShapesPerDrawing)
{
    const VectorShape shapes[3] = {triangle(0, 0, 30), triangle(1, 0, 30), triangle(2, 0, 30)};
    int owners[3] = {};
    size_t one = 0;
    {
        VectorRasterCache probe;
        probe.beginPass();
        ASSERT_NE(probe.find(&owners[0], 0, shapes[0], 40, 40), nullptr);
        one = probe.bytes();
    }
    VectorRasterCache cache(one * 2 + one / 2);
    cache.beginPass();
    VectorRaster* r0 = cache.find(&owners[0], 0, shapes[0], 40, 40);
    VectorRaster* r1 = cache.find(&owners[1], 0, shapes[1], 40, 40);
    ASSERT_NE(r0, nullptr);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(cache.find(&owners[2], 0, shapes[2], 40, 40), nullptr);  // both in use
    EXPECT_LE(cache.bytes(), one * 2 + one / 2);

    cache.beginPass();
    EXPECT_EQ(cache.find(&owners[1], 0, shapes[1], 40, 40), r1);  // r0 is now the least recent
    ASSERT_NE(cache.find(&owners[2], 0, shapes[2], 40, 40), nullptr);
    EXPECT_LE(cache.bytes(), one * 2 + one / 2);
    EXPECT_EQ(cache.find(&owners[1], 0, shapes[1], 40, 40), r1);
    const uint64_t made = cache.rastersMade();
    cache.beginPass();
    ASSERT_NE(cache.find(&owners[0], 0, shapes[0], 40, 40), nullptr);  // dropped, so made again
    EXPECT_EQ(cache.rastersMade(), made + 1);

    VectorRasterCache perDrawing;
    for (int i = 0; i <= VectorRasterCache::PER_DRAWING; ++i) {
        perDrawing.beginPass();
        ASSERT_NE(perDrawing.find(&owners[0], 0, triangle(float(i), 0, 10), 30, 30), nullptr);
    }
    const uint64_t before = perDrawing.rastersMade();
    perDrawing.beginPass();
    perDrawing.find(&owners[0], 0, triangle(float(VectorRasterCache::PER_DRAWING), 0, 10), 30, 30);
    perDrawing.find(&owners[0], 0, triangle(0, 0, 10), 30, 30);  // the oldest was replaced
    EXPECT_EQ(perDrawing.rastersMade(), before + 1);
}

}  // namespace renderlayers_vector_test
