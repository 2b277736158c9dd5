// The reach every effect declares, checked against what its pass does: a change of the picture
// inside a rectangle changes the result only within the rectangle grown by the reach, and the
// pass run on a piece of the picture gives, away from the piece's inner edges by the reach, the
// pixels the pass over the whole picture gives there. The canvas relies on both to compose a
// change's rectangle alone.

#include <gtest/gtest.h>

#include "support/random_pixels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/effectregistry.h"
#include "core/imageeffectoutline.h"
#include "document/imageeffect.h"
#include "document/rendercontext.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

constexpr int W = 40, H = 30;

FrameContext contextFor(int w, int h)
{
    FrameContext ctx;
    ctx.width = w;
    ctx.height = h;
    ctx.pixWidth = w;
    ctx.pixHeight = h;
    ctx.palette = {TWRGBColor(0, 0, 0, 255), TWRGBColor(255, 255, 255, 255), TWRGBColor(200, 30, 40, 255),
                   TWRGBColor(20, 90, 210, 255)};
    return ctx;
}

IntImage applied(ImageEffect& e, const IntImage& src)
{
    IntImage out(src);
    FrameContext ctx = contextFor(W, H);
    e.apply(&out, &ctx);
    return out;
}

bool samePixel(const IntImage& a, int ax, int ay, const IntImage& b, int bx, int by)
{
    return std::memcmp(a.data8() + a.sampleIndex(ax, ay), b.data8() + b.sampleIndex(bx, by), 4) == 0;
}

// Both properties on random pictures; returns how many pixels differed inside the grown
// rectangles (so that an effect doing nothing at all is noticed by the caller).
int checkReach(ImageEffect& e, const std::string& name, unsigned seed)
{
    std::mt19937 rng(seed);
    int changedPixels = 0;
    for (int run = 0; run < 12; ++run) {
        IntImage before(W, H, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::memset(before.data8(), 0, before.byteCount());
        fillRandom(rng, before, int(rng() % 20), int(rng() % 15), 20 + int(rng() % 20), 15 + int(rng() % 15));
        FrameContext probe = contextFor(W, H);
        const EffectReach reach = e.reach(&probe);
        if (reach.wholeLayer())
            return -1;
        const int r = reach.radius;

        IntImage after(before);
        const int x0 = int(rng() % W), y0 = int(rng() % H);
        const int x1 = std::min(W, x0 + 1 + int(rng() % 8)), y1 = std::min(H, y0 + 1 + int(rng() % 8));
        fillRandom(rng, after, x0, y0, x1, y1);
        const IntImage a = applied(e, before), b = applied(e, after);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool near = x >= x0 - r && x < x1 + r && y >= y0 - r && y < y1 + r;
                if (samePixel(a, x, y, b, x, y))
                    continue;
                EXPECT_TRUE(near) << name << " run " << run << ": (" << x << ", " << y << ") changed, reach " << r;
                if (!near)
                    return changedPixels;
                ++changedPixels;
            }

        // A piece of the changed picture, run on its own.
        const int cx = int(rng() % (W - 4)), cy = int(rng() % (H - 4));
        const int cw = 4 + int(rng() % unsigned(W - cx - 3)), ch = 4 + int(rng() % unsigned(H - cy - 3));
        IntImage piece(std::min(cw, W - cx), std::min(ch, H - cy), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        after.copyRegion(piece, cx, cy);
        FrameContext ctx = contextFor(W, H);
        e.apply(&piece, &ctx);
        // Exact away from the piece's edges that lie inside the picture.
        const int ex0 = cx > 0 ? cx + r : 0, ey0 = cy > 0 ? cy + r : 0;
        const int ex1 = cx + piece.getWidth() < W ? cx + piece.getWidth() - r : W;
        const int ey1 = cy + piece.getHeight() < H ? cy + piece.getHeight() - r : H;
        for (int y = ey0; y < ey1; ++y)
            for (int x = ex0; x < ex1; ++x)
                if (!samePixel(piece, x - cx, y - cy, b, x, y)) {
                    ADD_FAILURE() << name << " run " << run << ": the piece at (" << cx << ", " << cy << ") "
                                  << piece.getWidth() << " x " << piece.getHeight() << " differs at (" << x << ", " << y
                                  << "), reach " << r;
                    return changedPixels;
                }
    }
    return changedPixels;
}

TEST(EffectReach, EveryDeclaredReachHoldsForThePass)
{
    TWArray<ImageEffect*>* prototypes = buildEffectPrototypes();
    int declared = 0;
    for (int i = 0; i < prototypes->count(); ++i) {
        std::unique_ptr<ImageEffect> e((*prototypes->at(i))->clone());
        e->enabled = true;
        const int changed = checkReach(*e, e->displayName(), 100u + unsigned(i));
        if (changed >= 0)
            ++declared;
    }
    // The pixel-by-pixel effects and the outline declare theirs.
    EXPECT_GE(declared, 8);
}

// The outline in every style with one to three rings: one pixel of reach per ring.
TEST(EffectReach, OutlineReachesOnePixelPerRing)
{
    const std::vector<ColorRGBAd> colours = {{1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 1, 1}};
    for (int style = OUTLINE_STYLE_FULL; style <= OUTLINE_STYLE_INNER_COLOR; ++style)
        for (size_t rings = 1; rings <= colours.size(); ++rings)
            for (bool only : {false, true}) {
                ImageEffectOutline e(true);
                e.findParameter("colors")->setColorList(
                    std::vector<ColorRGBAd>(colours.begin(), colours.begin() + rings));
                e.findParameter("style")->setChoice(style);
                e.findParameter("outlineonly")->setBool(only);
                FrameContext ctx = contextFor(W, H);
                EXPECT_EQ(e.reach(&ctx).radius, int(rings));
                const std::string name = "outline style " + std::to_string(style) + " rings " + std::to_string(rings);
                EXPECT_GT(checkReach(e, name, unsigned(style * 10 + int(rings) + (only ? 5 : 0))), 0) << name;
            }
}

}  // namespace
