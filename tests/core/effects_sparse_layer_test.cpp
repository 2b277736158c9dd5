// Effects keep to their content and its reach: on a mostly empty layer they work on the
// content's bounds (grown by how far the effect reaches), and give the same bytes as when they
// work on every pixel of the layer (EffectWholeLayerScope), wherever the content lies: in the
// middle, on an edge or a corner, filling the picture, or absent.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/effectbounds.h"
#include "core/effectcolor.h"
#include "core/effectregistry.h"
#include "core/imageeffectautoshade.h"
#include "core/imageeffectcolorize.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectglow.h"
#include "core/imageeffectgradient.h"
#include "core/imageeffectgroundshadow.h"
#include "core/imageeffectoutline.h"
#include "core/imageeffectpalette.h"
#include "core/imageeffectremap.h"
#include "core/imageeffectrepeat.h"
#include "document/document.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "effect_fixtures.h"
#include "support/autoshade_plain_shift.h"
#include "support/random_seeds.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace effects_sparse_layer_test {

namespace {

bool sameBytes(const IntImage& a, const IntImage& b)
{
    return a.width == b.width && a.height == b.height && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

// A transparent picture (its colour samples random or 0, so a pass that touched a transparent
// pixel shows) holding a patch of content: absent, filling it, or a smaller patch anywhere,
// pressed against an edge or a corner. The patch mixes opaque, clear and partial alphas.
IntImage picture(std::mt19937& rng, int w, int h, int kind)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    uint8_t* d = img.data8();
    const bool noisy = rng() % 2 == 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        for (int c = 0; c < 4; ++c)
            d[i * 4 + size_t(c)] = c < 3 && noisy ? uint8_t(rng()) : 0;
    if (kind == 0)
        return img;
    int cw = w, ch = h, x0 = 0, y0 = 0;
    if (kind > 1) {
        cw = 1 + int(rng() % unsigned(std::min(w, 12)));
        ch = 1 + int(rng() % unsigned(std::min(h, 12)));
        x0 = int(rng() % unsigned(w - cw + 1));
        y0 = int(rng() % unsigned(h - ch + 1));
        if (kind == 3)
            x0 = 0;
        if (kind == 4)
            y0 = h - ch;
        if (kind == 5)
            x0 = w - cw, y0 = 0;
    }
    for (int y = y0; y < y0 + ch; ++y)
        for (int x = x0; x < x0 + cw; ++x) {
            uint8_t* p = d + (size_t(y) * size_t(w) + size_t(x)) * 4;
            const unsigned r = rng() % 100;
            p[0] = uint8_t(rng());
            p[1] = uint8_t(rng());
            p[2] = uint8_t(rng());
            p[3] = r < 65 ? 255 : (r < 85 ? 0 : uint8_t(1 + rng() % 254));
        }
    return img;
}

// Random settings within the ranges where the passes differ: small radii and distances,
// every style and choice, 1 to 5 colours of any alpha, free and special light directions.
void randomise(ImageEffect& e, std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (TWParameter& p : *e.parameters()) {
        if (rng() % 4 == 0)
            continue;
        switch (p.getType()) {
        case TYPE_BOOL: p.setBool(rng() % 2 == 0); break;
        case TYPE_INT: {
            int v = int(rng() % 9);
            if (p.key == "radius" || p.key == "softradius")
                v = int(rng() % 13) + (e.typeId() == 19 ? 1 : 0);
            if (p.key == "spacingx" || p.key == "spacingy")
                v = int(rng() % 12) - 4;
            if (p.key == "countx" || p.key == "county")
                v = int(rng() % 4);
            p.setInt(v);
            break;
        }
        case TYPE_DOUBLE: {
            const double scale = p.key == "distance" ? 8.0 : (p.key == "falloff" ? 2.0 : 1.0);
            p.setDouble(rng() % 8 == 0 ? double(rng() % 2) : unit(rng) * scale);
            break;
        }
        case TYPE_CHOICE:
            if (!p.getChoiceOptions().empty())
                p.setChoice(int(rng() % p.getChoiceOptions().size()));
            break;
        case TYPE_COLOR_LIST: {
            const size_t n = p.getColorList().resizable ? 1 + rng() % 5 : p.getColorList().colors.size();
            std::vector<ColorRGBAd> colours;
            for (size_t i = 0; i < n; ++i)
                colours.push_back(ColorRGBAd{unit(rng), unit(rng), unit(rng), rng() % 3 ? 1.0 : unit(rng)});
            p.setColorList(colours);
            break;
        }
        case TYPE_POINT_2D: {
            const Point2f special[] = {{0, 0}, {0.70710677f, 0}, {0, 0.5f}, {-0.3f, 0.3f}, {1, 1}, {-1, 0.2f}};
            p.setPoint2D(rng() % 3 == 0 ? special[rng() % 6]
                                        : Point2f{float(unit(rng) * 2 - 1), float(unit(rng) * 2 - 1)});
            break;
        }
        default: break;
        }
    }
    if (auto* noise = dynamic_cast<ImageEffectNoise*>(&e)) {
        noise->setDensity(float(unit(rng)));
        noise->setMix(float(unit(rng)));
        TWArray<TWRGBColor> colours;
        for (int i = int(rng() % 4); i > 0; --i)
            colours.append(TWRGBColor(float(rng() % 256), float(rng() % 256), float(rng() % 256), 255.0f));
        noise->setColors(colours);
    }
    if (auto* dither = dynamic_cast<ImageEffectDither*>(&e)) {
        dither->setStyle(int(rng() % 6));
        dither->setRelative(rng() % 2 == 0);
        TWArray<TWRGBColor> colours;
        for (int i = int(rng() % 3); i > 0; --i)
            colours.append(TWRGBColor(float(rng() % 256), float(rng() % 256), float(rng() % 256), 255.0f));
        dither->setColors(colours);
    }
}

FrameContext contextFor(const IntImage& img, std::mt19937& rng)
{
    FrameContext ctx;
    ctx.effectIndex = int(rng() % 3);
    ctx.width = ctx.pixWidth = img.width;
    ctx.height = ctx.pixHeight = img.height;
    ctx.frame = 0;
    ctx.seconds = 0.5f;
    for (int i = 0; i < 4; ++i)
        ctx.palette.push_back(TWRGBColor(float(rng() % 256), float(rng() % 256), float(rng() % 256), 255.0f));
    return ctx;
}

}  // namespace

TEST(SparseLayerEffects, SameBytesAsOnTheWholeLayer)
{
    // Every effect class, random settings, random pictures: small ones with the content
    // anywhere, and long thin ones where positions reach thousands (the light shift and the
    // directional and gradient positions are computed in the picture's own coordinates).
    const TWArray<ImageEffect*>& prototypes = *buildEffectPrototypes();
    const unsigned seeds = randomSeedCount(3);
    for (unsigned seed = 0; seed < seeds; ++seed) {
        std::mt19937 rng(6200 + seed);
        for (int trial = 0; trial < 40 * prototypes.count(); ++trial) {
            std::unique_ptr<ImageEffect> effect((*prototypes.at(trial % prototypes.count()))->clone());
            effect->enabled = true;
            randomise(*effect, rng);
            const int shape = (trial / prototypes.count()) % 10;
            const int w =
                shape == 7 ? 2000 + int(rng() % 2400) : (shape == 8 ? 1 + int(rng() % 5) : 1 + int(rng() % 40));
            const int h =
                shape == 8 ? 2000 + int(rng() % 2400) : (shape == 7 ? 1 + int(rng() % 5) : 1 + int(rng() % 34));
            const IntImage source = picture(rng, w, h, int(rng() % 6));
            const FrameContext ctx = contextFor(source, rng);
            IntImage cropped = source, whole = source;
            effect->apply(&cropped, &ctx);
            {
                EffectWholeLayerScope scope;
                effect->apply(&whole, &ctx);
            }
            ASSERT_TRUE(sameBytes(cropped, whole))
                << effect->displayName() << " seed " << seed << " trial " << trial << " " << w << "x" << h;
        }
    }
}

TEST(SparseLayerEffects, WorkStaysWithTheContentAndItsReach)
{
    // A 6 x 5 sprite in a 400 x 300 layer: each effect works on the sprite's bounds grown by its
    // reach, not on the layer; on an empty layer on nothing. The counter is checked on the whole
    // layer too, where it must see every pixel.
    const int W = 400, H = 300, sx = 200, sy = 150, sw = 6, sh = 5;
    IntImage layer = fx::filled(W, H, 9, 9, 9, 0);
    for (int y = sy; y < sy + sh; ++y)
        for (int x = sx; x < sx + sw; ++x)
            fx::set(layer, x, y, 200, 120, 40, (x + y) % 3 ? 255 : 140);
    const IntImage empty = fx::filled(W, H, 9, 9, 9, 0);
    auto box = [&](int64_t reach) { return (sw + 2 * reach) * (sh + 2 * reach); };

    struct Case {
        const char* name;
        std::function<std::unique_ptr<ImageEffect>()> make;
        int64_t most;  // pixels the effect may work on
    };
    auto autoshade = [](int style) {
        auto e = std::make_unique<ImageEffectAutoshade>(true);
        e->findParameter("style")->setChoice(style);
        return e;
    };
    auto glow = [](int style) {
        auto e = std::make_unique<ImageEffectGlow>(true);  // radius 5
        e->myParameters[ImageEffectGlow::STYLE].setChoice(style);
        return e;
    };
    const Case cases[] = {
        {"autoshade round", [&] { return autoshade(AUTOSHADE_STYLE_ROUND); }, box(1)},
        {"autoshade directional", [&] { return autoshade(AUTOSHADE_STYLE_DIRECTIONAL); }, box(1)},
        {"glow outward", [&] { return glow(GLOW_STYLE_OUTWARD); }, box(5)},
        {"glow inward", [&] { return glow(GLOW_STYLE_INWARD); }, box(1)},
        {"shadow", [] { return std::make_unique<ImageEffectShadow>(true); }, box(2)},
        {"outline", [] { return std::make_unique<ImageEffectOutline>(true); }, box(2)},
        // The shadow lies under the sprite at the bottom of the layer, a tenth of it high.
        {"ground shadow", [] { return std::make_unique<ImageEffectGroundShadow>(true); }, int64_t(sw) * (H - sy)},
        {"noise", [] { return std::make_unique<ImageEffectNoise>(true); }, box(0)},
        {"restrict palette", [] { return std::make_unique<ImageEffectRestrictPaletteTolerance>(true); }, box(0)},
        {"colour key", [] { return std::make_unique<ImageEffectColorKey>(true); }, box(0)},
        {"full or no alpha", [] { return std::make_unique<ImageEffectAlphaFullOrNone>(true); }, box(0)},
        {"remap one colour", [] { return std::make_unique<ImageEffectRemapColorSingle>(true); }, box(0)},
        {"remap pairs", [] { return std::make_unique<ImageEffectRemapColorMulti>(true); }, box(0)},
        {"remap to palette", [] { return std::make_unique<ImageEffectRemapPalette>(true); }, box(0)},
        {"colorize", [] { return std::make_unique<ImageEffectColorize>(true); }, box(0)},
        {"gradient", [] { return std::make_unique<ImageEffectGradient>(true); }, box(0)},
        {"random dither",
         [] {
             auto e = std::make_unique<ImageEffectDither>(true);
             e->setStyle(DITHER_STYLE_RANDOM);
             return e;
         },
         box(0)},
    };
    std::mt19937 rng(62);
    for (const Case& c : cases) {
        const std::unique_ptr<ImageEffect> effect = c.make();
        IntImage img = layer;
        const FrameContext ctx = contextFor(img, rng);
        int64_t before = effectWorkPixels();
        effect->apply(&img, &ctx);
        const int64_t worked = effectWorkPixels() - before;
        EXPECT_GT(worked, 0) << c.name;
        EXPECT_LE(worked, c.most) << c.name;

        IntImage blank = empty;
        before = effectWorkPixels();
        effect->apply(&blank, &ctx);
        EXPECT_EQ(effectWorkPixels() - before, 0) << c.name;
        EXPECT_TRUE(sameBytes(blank, empty)) << c.name;

        IntImage whole = layer;
        before = effectWorkPixels();
        {
            EffectWholeLayerScope scope;
            effect->apply(&whole, &ctx);
        }
        EXPECT_GE(effectWorkPixels() - before, int64_t(W) * H) << c.name;
        EXPECT_TRUE(sameBytes(img, whole)) << c.name;
    }
}

TEST(SparseLayerEffects, AutoshadeFarFromTheOriginMatchesTheLiteralSweeps)
{
    // Content near the far end of a 16384-pixel-wide layer: the light shift's landings are
    // computed from positions where a float step keeps only a few fraction bits, so a shift
    // computed from the content's own corner would land elsewhere. The literal sweeps over the
    // whole layer (plain ring sweeps, then every ring's shift) are the reference.
    const int W = 16384, H = 9;
    std::mt19937 rng(16384);
    std::uniform_real_distribution<float> angle(-1.0f, 1.0f);
    for (int trial = 0; trial < 6; ++trial) {
        IntImage img = fx::filled(W, H, 255, 255, 255, 0);
        const int x0 = W - 40 - int(rng() % 3000), y0 = int(rng() % 2);
        for (int y = y0; y < std::min(H, y0 + 6 + int(rng() % 3)); ++y)
            for (int x = x0; x < x0 + 30; ++x)
                if (rng() % 10 < 8)
                    fx::set(img, x, y, 255, 255, 255, 255);
        std::vector<uint8_t> alpha(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                alpha[size_t(y) * W + x] = uint8_t(fx::alpha(img, x, y));
        const float vx = angle(rng), vy = angle(rng);
        int rings = 0;
        const std::vector<uint32_t> a = plainAutoshadeRings(alpha, W, H, rings);
        std::vector<uint32_t> shifted = a;
        plainAutoshadeShift(a, shifted, W, H, rings, vx, vy);

        const int n = 5;
        std::vector<ColorRGBAd> colours;
        for (int i = 0; i < n; ++i)
            colours.push_back(ColorRGBAd{(8.0 + 20.0 * i) / 255.0, 127.0 / 255.0, 127.0 / 255.0, 1.0});
        ImageEffectAutoshade e(true);
        e.findParameter("colors")->setColorList(colours);
        e.findParameter("angle")->setPoint2D(Point2f{vx, vy});
        IntImage out = img;
        e.applyPixels(&out, 0, W, H, nullptr);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t v = shifted[size_t(y) * W + x];
                int want = 255;
                if (v != 0) {
                    const int band = int(float(n * int(v)) / float(rings + 1) + 1.0f);
                    want = toneBlend(255, effectColorFromUnit(colours[size_t(std::min(n, band) - 1)]).r);
                }
                ASSERT_EQ(fx::px(out, x, y)[0], want) << "trial " << trial << " at " << x << "," << y;
            }
    }
}

TEST(SparseLayerEffects, LightShiftInAWindowMatchesThePlainLoop)
{
    // The shift over a window holding every opaque pixel equals, inside the window, the plain
    // loop over the whole picture (zero outside the window), for windows anywhere: at the
    // origin, touching the far edges, and far from the origin in either axis.
    std::mt19937 rng(3117);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 400; ++trial) {
        const int w = 1 + int(rng() % 30), h = 1 + int(rng() % 24);
        const bool far = trial % 16 == 0;
        const int ox = far && trial % 32 == 0 ? 15000 + int(rng() % 1300) : int(rng() % 40);
        const int oy = far && trial % 32 == 16 ? 15000 + int(rng() % 1300) : int(rng() % 30);
        const int W = ox + w + (trial % 3 == 0 ? 0 : int(rng() % 20));
        const int H = oy + h + (trial % 5 == 0 ? 0 : int(rng() % 20));
        // Opaque pixels only inside the window, so it holds them all.
        std::vector<uint8_t> alpha(size_t(W) * H, 0);
        for (int y = oy; y < oy + h; ++y)
            for (int x = ox; x < ox + w; ++x)
                alpha[size_t(y) * W + x] = rng() % 100 < 80 ? 255 : 0;
        const Point2f v = trial % 4 == 0 ? Point2f{0.5f, 0.20710678f} : Point2f{unit(rng) * 3, unit(rng) * 3};
        int rings = 0;
        const std::vector<uint32_t> full = plainAutoshadeRings(alpha, W, H, rings);
        std::vector<uint32_t> expected = full;
        plainAutoshadeShift(full, expected, W, H, rings, v.x, v.y);

        std::vector<uint32_t> a(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                a[size_t(y) * w + x] = full[size_t(oy + y) * W + size_t(ox + x)];
        std::vector<uint32_t> got = a;
        autoshadeShiftTowardLight(a, got, IntRect{ox, oy, w, h}, rings, v.x, v.y);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(got[size_t(y) * w + x], expected[size_t(oy + y) * W + size_t(ox + x)])
                    << "trial " << trial << " window " << ox << "," << oy << " " << w << "x" << h << " at " << x << ","
                    << y;
    }
}

TEST(SparseLayerEffects, CompositionInPixelAndFullSize)
{
    // A document whose layers carry the effects on small sprites, composed at its pixelization
    // size (pixel preview) and at its full size with the effects' passes forced: the same frame
    // as with every effect working on the whole layer.
    const int W = 120, H = 90;
    auto doc = std::make_unique<Document>(W, H);
    doc->pixWidth = 60;
    doc->pixHeight = 45;
    doc->pixelize = true;
    std::mt19937 rng(2104);
    const TWArray<ImageEffect*>& prototypes = *buildEffectPrototypes();
    for (int i = 0; i < prototypes.count(); ++i) {
        IntImage img = fx::filled(W, H, 0, 0, 0, 0);
        const int x0 = 10 + int(rng() % unsigned(W - 30)), y0 = 10 + int(rng() % unsigned(H - 30));
        for (int y = y0; y < y0 + 10; ++y)
            for (int x = x0; x < x0 + 12; ++x)
                if ((x - x0 - 6) * (x - x0 - 6) + (y - y0 - 5) * (y - y0 - 5) <= 30)
                    fx::set(img, x, y, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), rng() % 4 ? 255 : 150);
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("fx"));
        doc->master.insertChild(layer, 0);
        fitLayerFrames(layer, 1);
        // Each layer stacks its own effect over an auto shade and under a glow.
        for (ImageEffect* proto : {*prototypes.at(i), findEffectPrototype(13), findEffectPrototype(19)}) {
            ImageEffect* effect = proto->clone();
            effect->enabled = true;
            layer->effects.append(effect);
        }
    }
    auto pixelFrame = [&] {
        IntImage out(W, H, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        doc->renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
        return out;
    };
    auto fullFrame = [&] {
        IntImage out(W, H, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        RenderParams params;
        params.width = W;
        params.height = H;
        params.pixWidth = W;
        params.pixHeight = H;
        FrameRenderer renderer;
        renderer.renderLayerTree(*doc, &out, true, true, &params, FrameTime{0, 0.0f}, nullptr);
        return out;
    };
    const IntImage pixel = pixelFrame(), full = fullFrame();
    ASSERT_EQ(pixel.width, 60);
    ASSERT_GT(pixel.opaqueBounds().width, 0);
    EffectWholeLayerScope scope;
    const int64_t before = effectWorkPixels();
    EXPECT_TRUE(sameBytes(pixel, pixelFrame()));
    // The passes ran again, each on the whole picture.
    EXPECT_GE(effectWorkPixels() - before, int64_t(prototypes.count()) * 60 * 45);
    EXPECT_TRUE(sameBytes(full, fullFrame()));
}

}  // namespace effects_sparse_layer_test
