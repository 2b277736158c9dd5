// Effects on a mostly empty layer: each effect of the list below runs on an empty 16384 x 16384
// picture and on one holding a 64 x 64 sprite (discs with soft rims), and, in the same rounds,
// interleaved, on two anchors: the same sprite alone in a picture of its size plus a margin of
// 16 (what the content itself costs), and one search of the empty picture for content
// (IntImage::opaqueBounds, the one read of the layer an effect needs to find its content).
// Counters: the medians in milliseconds and the ratios x_content_* and x_scan_* of the empty
// (empty) and the sprite (small) layer to each anchor. An effect that keeps to its content costs
// about one search (x_scan near 1); auto gradation repaints every pixel, transparent ones too,
// and stands for the passes whose work is the whole layer by what they do.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_BENCH=ON -DTG_BUILD_APP=OFF
//   cmake --build build-bench --target sparse_layer_effects_bench && build-bench/bench/sparse_layer_effects_bench
//
// The argument picks the effect (see effectNames). The two layer pictures take 2 GiB; an effect
// that works on the whole layer takes a few GiB more while it runs.
//
// BM_StackedAutoshade composes a 16384 x 16384 document whose one layer is empty and carries 64
// auto shades, in pixel preview at a pixelization side of 2048 or 16384 (the argument), beside
// the same frame with the effects turned off (x_no_effects: the composition's own cost).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/imageeffectauto.h"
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
#include "document/framerecord.h"
#include "document/layertree.h"
#include "document/rendercontext.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

constexpr int kSide = 16384;
constexpr int kSprite = 64;
constexpr int kSpriteX = 9000, kSpriteY = 7000;
constexpr int kMargin = 16;
// Columns around the sprite that an effect of the list may change (the ground shadow draws
// under the sprite near the bottom of the layer): restored after every run.
constexpr int kBand = 96;

const char* const effectNames[] = {
    "autoshade_round",    "autoshade_directional", "glow_outward",   "glow_inward",      "shadow",
    "outline_3_rings",    "ground_shadow",         "noise",          "restrict_palette", "color_key",
    "remap_pairs",        "remap_palette",         "colorize_solid", "gradient",         "repeat",
    "alpha_full_or_none", "remap_single",          "dither_random",  "auto_gradation"};

std::unique_ptr<ImageEffect> makeEffect(int which)
{
    switch (which) {
    case 0: return std::make_unique<ImageEffectAutoshade>(true);
    case 1: {
        auto e = std::make_unique<ImageEffectAutoshade>(true);
        e->findParameter("style")->setChoice(AUTOSHADE_STYLE_DIRECTIONAL);
        return e;
    }
    case 2: return std::make_unique<ImageEffectGlow>(true);
    case 3: {
        auto e = std::make_unique<ImageEffectGlow>(true);
        e->myParameters[ImageEffectGlow::STYLE].setChoice(GLOW_STYLE_INWARD);
        return e;
    }
    case 4: return std::make_unique<ImageEffectShadow>(true);
    case 5: {
        auto e = std::make_unique<ImageEffectOutline>(true);
        e->findParameter("colors")->setColorList(
            {ColorRGBAd{0.0, 0.0, 0.0, 1.0}, ColorRGBAd{0.3, 0.1, 0.1, 0.8}, ColorRGBAd{0.6, 0.2, 0.2, 0.5}});
        return e;
    }
    case 6: {
        auto e = std::make_unique<ImageEffectGroundShadow>(true);
        e->findParameter("softradius")->setInt(2);
        return e;
    }
    case 7: return std::make_unique<ImageEffectNoise>(true);
    case 8: return std::make_unique<ImageEffectRestrictPaletteTolerance>(true);
    case 9: return std::make_unique<ImageEffectColorKey>(true);
    case 10: return std::make_unique<ImageEffectRemapColorMulti>(true);
    case 11: return std::make_unique<ImageEffectRemapPalette>(true);
    case 12: return std::make_unique<ImageEffectColorize>(true);
    case 13: return std::make_unique<ImageEffectGradient>(true);
    case 14: {
        auto e = std::make_unique<ImageEffectRepeat>(true);
        e->myParameters[size_t(e->countXIndex)].setInt(1);
        e->myParameters[size_t(e->countYIndex)].setInt(3);
        return e;
    }
    case 15: return std::make_unique<ImageEffectAlphaFullOrNone>(true);
    case 16: return std::make_unique<ImageEffectRemapColorSingle>(true);
    case 17: {
        auto e = std::make_unique<ImageEffectDither>(true);
        e->setStyle(DITHER_STYLE_RANDOM);
        return e;
    }
    case 18: return std::make_unique<ImageEffectAutoGradation>(true);
    default: return nullptr;
    }
}

// Overlapping discs with soft rims filling most of a kSprite square.
IntImage sprite()
{
    IntImage out(kSprite, kSprite, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::memset(out.data8(), 0, out.byteCount());
    std::mt19937 rng(62);
    std::uniform_int_distribution<int> pos(12, kSprite - 13), rad(4, 11), tone(40, 220);
    for (int n = 0; n < 9; ++n) {
        const int cx = pos(rng), cy = pos(rng), r = rad(rng);
        const uint8_t red = uint8_t(tone(rng)), green = uint8_t(tone(rng));
        for (int y = cy - r - 1; y <= cy + r + 1; ++y)
            for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                uint8_t* p = out.data8() + out.sampleIndex(x, y);
                const uint8_t a = d2 <= r * r ? 255 : (d2 <= (r + 1) * (r + 1) ? 120 : 0);
                if (a > p[3])
                    p[0] = red, p[1] = green, p[2] = 90, p[3] = a;
            }
    }
    return out;
}

struct Pictures {
    IntImage empty, small, content, band;  // band: the pristine columns of `small` around the sprite
    Pictures()
    {
        const IntImage s = sprite();
        empty.init(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::memset(empty.data8(), 0, empty.byteCount());
        small.init(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::memset(small.data8(), 0, small.byteCount());
        small.paste(s, kSpriteX, kSpriteY);
        content.init(kSprite + 2 * kMargin, kSprite + 2 * kMargin, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::memset(content.data8(), 0, content.byteCount());
        content.paste(s, kMargin, kMargin);
        band.init(kSprite + 2 * kBand, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        small.copyRegion(band, kSpriteX - kBand, 0);
    }
};

Pictures& pictures()
{
    static Pictures p;
    return p;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

FrameContext contextFor(const IntImage& img)
{
    FrameContext ctx;
    ctx.width = ctx.pixWidth = img.width;
    ctx.height = ctx.pixHeight = img.height;
    ctx.frame = 0;
    return ctx;
}

void BM_SparseLayer(benchmark::State& state)
{
    const int which = int(state.range(0));
    state.SetLabel(effectNames[which]);
    Pictures& pics = pictures();
    std::unique_ptr<ImageEffect> effect = makeEffect(which);
    const FrameContext bigCtx = contextFor(pics.empty);
    const FrameContext contentCtx = contextFor(pics.content);
    IntImage work;
    constexpr int kContentRuns = 50;
    std::vector<double> emptyMs, smallMs, contentMs, scanMs;
    BenchChecksum sum;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            Clock::time_point t = Clock::now();
            for (int k = 0; k < kContentRuns; ++k) {
                work = pics.content;
                effect->apply(&work, &contentCtx);
            }
            contentMs.push_back(msSince(t) / kContentRuns);
            if (round == 0)
                sum.add(work.data8(), work.byteCount());

            t = Clock::now();
            const IntRect found = pics.empty.opaqueBounds();
            scanMs.push_back(msSince(t));
            benchmark::DoNotOptimize(found);

            t = Clock::now();
            effect->apply(&pics.empty, &bigCtx);
            emptyMs.push_back(msSince(t));

            t = Clock::now();
            effect->apply(&pics.small, &bigCtx);
            smallMs.push_back(msSince(t));
            if (round == 0) {
                IntImage around(kSprite + 2 * kBand, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                pics.small.copyRegion(around, kSpriteX - kBand, 0);
                sum.add(around.data8(), around.byteCount());
            }
            pics.small.paste(pics.band, kSpriteX - kBand, 0);
        }
    }
    // The empty layer must have stayed empty, or the rounds did not time the same work.
    const IntRect left = pics.empty.opaqueBounds();
    if (left.width > 0)
        state.SkipWithError("the effect drew on the empty layer");
    state.counters["empty_ms"] = median(emptyMs);
    state.counters["small_ms"] = median(smallMs);
    state.counters["content_ms"] = median(contentMs);
    state.counters["scan_ms"] = median(scanMs);
    state.counters["x_content_empty"] = median(emptyMs) / median(contentMs);
    state.counters["x_content_small"] = median(smallMs) / median(contentMs);
    state.counters["x_scan_empty"] = median(emptyMs) / median(scanMs);
    state.counters["x_scan_small"] = median(smallMs) / median(scanMs);
    state.counters["checksum"] = sum.figure();
    recordLoad(state);
}
BENCHMARK(BM_SparseLayer)->DenseRange(0, 18)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StackedAutoshade(benchmark::State& state)
{
    const int side = int(state.range(0));
    Document doc(kSide, kSide);
    doc.pixWidth = side;
    doc.pixHeight = side;
    doc.pixelize = true;
    auto* content = new FrameImageDataBitmap();
    content->makeEmptyCompact(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    auto* layer = new DocumentLayer(content, TWString("empty"));
    doc.master.insertChild(layer, 0);
    fitLayerFrames(layer, 1);
    std::vector<ImageEffect*> shades;
    for (int i = 0; i < 64; ++i) {
        shades.push_back(new ImageEffectAutoshade(true));
        layer->effects.append(shades.back());
    }
    IntImage out(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    auto frame = [&](bool effects) {
        for (ImageEffect* e : shades)
            e->enabled = effects;
        const Clock::time_point t = Clock::now();
        doc.renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
        return msSince(t);
    };
    std::vector<double> withMs, withoutMs;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            withMs.push_back(frame(true));
            withoutMs.push_back(frame(false));
        }
    }
    state.counters["frame_ms"] = median(withMs);
    state.counters["no_effects_ms"] = median(withoutMs);
    state.counters["x_no_effects"] = median(withMs) / median(withoutMs);
    state.counters["per_effect_ms"] = (median(withMs) - median(withoutMs)) / 64.0;
    recordLoad(state);
}
BENCHMARK(BM_StackedAutoshade)->Arg(2048)->Arg(kSide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

TG_BENCHMARK_MAIN();
