#include "core/imageeffectparticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "document/document.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace imageeffectparticles_test {

namespace {

// The chain written out from its definition, value by value.
class TestChain {
public:
    explicit TestChain(int32_t seed) : s(uint32_t(seed) * 2939u), v(effectHashNoise(s)) {}
    float draw()
    {
        if (fresh) {
            fresh = false;
            return v;
        }
        const int32_t k = int32_t(v * -2147483648.0f);
        v = effectHashNoise(s - uint32_t(k));
        return v;
    }

private:
    uint32_t s;
    float v;
    bool fresh = true;
};

IntImage run(ImageEffectParticles& e, const IntImage& src, float t)
{
    IntImage img = src;
    FrameContext ctx;
    ctx.seconds = t;
    e.apply(&img, &ctx);
    return img;
}

// The pass through applyCounted: the picture, and the pixels drawn as counted against the budget.
IntImage runCounted(const ImageEffectParticles& e, const IntImage& src, float t, int64_t& drawn)
{
    IntImage img = src;
    FrameContext ctx;
    ctx.seconds = t;
    drawn = e.applyCounted(&img, &ctx);
    return img;
}

// Positions of the opaque pixels, row by row.
std::vector<std::pair<int, int>> opaquePixels(const IntImage& img)
{
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (fx::alpha(img, x, y))
                out.emplace_back(x, y);
    return out;
}

IntImage dot(int w, int h, int x, int y)
{
    IntImage img = fx::filled(w, h, 0, 0, 0, 0);
    fx::set(img, x, y, 200, 100, 50, 255);
    return img;
}

}  // namespace

TEST(ImageEffectParticles, DefaultsAndClone)
{
    ImageEffectParticles e(true);
    EXPECT_EQ(e.typeId(), 17);
    EXPECT_EQ(e.version(), 1);
    EXPECT_TRUE(e.parameters()->empty());
    EXPECT_EQ(e.pNumParticles, 20);
    EXPECT_EQ(e.pOpacityStartAmt, 1.0f);
    EXPECT_EQ(e.pDirection.x, 0.0f);
    EXPECT_EQ(e.pDirection.y, 1.0f);
    EXPECT_EQ(e.pParticleType, PARTICLE_TYPE_FIELD);

    // Every field reaches the clone: give each a value of its own and compare.
    float* floats[] = {&e.pLifetime,
                       &e.pStartTime,
                       &e.pEmitterRandomness,
                       &e.pDirectionRange,
                       &e.pSpeed,
                       &e.pSpeedRange,
                       &e.pScaleStartRange,
                       &e.pScaleSpeed,
                       &e.pScaleSpeedRange,
                       &e.pRotationStartRange,
                       &e.pRotationSpeed,
                       &e.pRotationSpeedRange,
                       &e.pWobbleWidth,
                       &e.pWobbleSpeed,
                       &e.pWobbleRandomness,
                       &e.pFlickerOnTime,
                       &e.pFlickerOffTime,
                       &e.pFlickerRandomness,
                       &e.pOpacitySpeed,
                       &e.pOpacityStartAmt,
                       &e.pOpacityStartAmtRange,
                       &e.pOpacityDelayTime,
                       &e.pOpacityDelayRange,
                       &e.pDirection.x,
                       &e.pDirection.y};
    for (size_t i = 0; i < sizeof floats / sizeof floats[0]; ++i)
        *floats[i] = 0.25f + float(i);
    e.pNumParticles = 7;
    e.pRandomSeed = 99;
    e.pParticleType = PARTICLE_TYPE_BURST;
    e.setVersion(3);
    e.enabled = false;
    std::unique_ptr<ImageEffect> c(e.clone());
    auto* copy = dynamic_cast<ImageEffectParticles*>(c.get());
    ASSERT_NE(copy, nullptr);
    const char* base = reinterpret_cast<const char*>(&e);
    char* other = reinterpret_cast<char*>(copy);
    for (size_t i = 0; i < sizeof floats / sizeof floats[0]; ++i) {
        const size_t offset = size_t(reinterpret_cast<const char*>(floats[i]) - base);
        EXPECT_EQ(*reinterpret_cast<float*>(other + offset), *floats[i]) << i;
    }
    EXPECT_EQ(copy->pNumParticles, 7);
    EXPECT_EQ(copy->pRandomSeed, 99);
    EXPECT_EQ(copy->pParticleType, PARTICLE_TYPE_BURST);
    EXPECT_EQ(copy->version(), 3);
    EXPECT_FALSE(copy->enabled);

    TWArray<MatrixOld> out;
    FrameContext ctx;
    EXPECT_EQ(copy->frameTransforms(&out, &ctx)->count(), 0);
}

// Far values of the chain are found through its cycle; they must equal the plain walk.
TEST(ImageEffectParticles, ChainJumpMatchesTheWalk)
{
    EXPECT_FLOAT_EQ(particleChainValue(0, 0), 0.6408955f);
    for (int32_t seed : {0, 1, 42, -5, 2147483647}) {
        TestChain walk(seed);
        const std::vector<uint64_t> marks = {0, 1, 2, 999, 65536, 65537, 100000, 1234567, 3000000};
        uint64_t i = 0;
        float v = walk.draw();
        for (uint64_t m : marks) {
            while (i < m) {
                v = walk.draw();
                ++i;
            }
            ASSERT_EQ(particleChainValue(seed, m), v) << "seed " << seed << " index " << m;
        }
    }
}

TEST(ImageEffectParticles, SameSeedAndTimeSameImage)
{
    IntImage src = fx::filled(32, 32, 0, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            fx::set(src, 14 + x, 14 + y, uint8_t(40 * x), uint8_t(40 * y), 9, 255);
    ImageEffectParticles e(true);
    e.pSpeed = 7.0f;
    e.pSpeedRange = 3.0f;
    e.pRotationSpeed = 33.0f;
    e.pRotationStartRange = 90.0f;
    e.pScaleStartRange = 0.5f;
    e.pWobbleWidth = 2.0f;
    e.pWobbleSpeed = 1.5f;
    e.pWobbleRandomness = 1.0f;
    e.pDirectionRange = 40.0f;
    for (int type : {PARTICLE_TYPE_FIELD, PARTICLE_TYPE_STREAM, PARTICLE_TYPE_BURST}) {
        e.pParticleType = type;
        e.pEmitterRandomness = type == PARTICLE_TYPE_BURST ? 0.5f : 0.0f;
        e.pRandomSeed = 5;
        const IntImage a = run(e, src, 1.25f);
        std::unique_ptr<ImageEffect> copy(e.clone());
        IntImage b = src;
        FrameContext ctx;
        ctx.seconds = 1.25f;
        copy->apply(&b, &ctx);
        EXPECT_TRUE(fx::sameBytes(a, b)) << type;
        EXPECT_TRUE(fx::sameBytes(a, run(e, src, 1.25f))) << type;
        EXPECT_FALSE(opaquePixels(a).empty()) << type;
        e.pRandomSeed = 6;
        EXPECT_FALSE(fx::sameBytes(a, run(e, src, 1.25f))) << type;
    }
}

// The defaults on 32 x 32 with a 4 x 4 content: margins 8, a 48 x 48 field, cell sqrt(115.2),
// 4 columns and 5 rows; each particle sits at its grid point moved by up to 24 pixels, wrapped
// into the field, drawn as it is. Recomputed here from the chain drawn value by value.
TEST(ImageEffectParticles, FieldDefaultsByHand)
{
    IntImage src = fx::filled(32, 32, 0, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            fx::set(src, 3 + x, 20 + y, uint8_t(10 + x), uint8_t(20 + y), 9, 255);
    for (int32_t seed : {0, 3, 77}) {
        ImageEffectParticles e(true);
        e.pRandomSeed = seed;
        const IntImage got = run(e, src, 0.5f);

        IntImage want = src;
        for (int y = 20; y < 24; ++y)
            for (int x = 3; x < 7; ++x)
                fx::set(want, x, y, 0, 0, 0, 0);
        const float cell = std::sqrt(48.0f * 48.0f / 20.0f);
        ASSERT_NEAR(cell, 10.733f, 1e-3f);
        const float rowH = 48.0f / 5.0f;
        const float x0 = (48.0f - 4.0f * cell + 4.0f + cell) * 0.5f - 8.0f;
        const float y0 = (48.0f - 5.0f * rowH + 4.0f + rowH) * 0.5f - 8.0f;
        TestChain chain(seed);
        for (int j = 0; j < 20; ++j) {
            for (int k = 0; k < 7; ++k)  // flicker, opacity x 2, scale x 2, two discarded
                chain.draw();
            const double a = double(chain.draw() * 360.0f) * 0.017453292519943295;
            const float jitter = 48.0f * 0.5f * chain.draw() * 1.0f;
            ASSERT_LE(jitter, 24.0f);
            float x = x0 + float(j % 4) * cell + float(std::cos(a)) * jitter;
            float y = y0 + float(j / 4) * rowH + float(std::sin(a)) * jitter;
            for (int k = 0; k < 3; ++k)  // speed, rotation x 2
                chain.draw();
            const int ix = int(x), iy = int(y);
            x = float(((ix % 48) + 48) % 48) - 8.0f;
            y = float(((iy % 48) + 48) % 48) - 8.0f;
            const int px = int(std::trunc(x + 0.5f)), py = int(std::trunc(y + 0.5f));
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u)
                    if (px + u >= 0 && px + u < 32 && py + v >= 0 && py + v < 32)
                        fx::set(want, px + u, py + v, uint8_t(10 + u), uint8_t(20 + v), 9, 255);
        }
        EXPECT_TRUE(fx::sameBytes(got, want)) << "seed " << seed;
    }
}

// Ten particles a second from t = 1: at 1.35 four exist, born at 1.0, 1.1, 1.2 and 1.3, so
// moving at 100 pixels a second they lie 35, 25, 15 and 5 pixels from the emitter.
TEST(ImageEffectParticles, StreamCountAndAges)
{
    ImageEffectParticles e(true);
    e.pParticleType = PARTICLE_TYPE_STREAM;
    e.pNumParticles = 10;
    e.pStartTime = 1.0f;
    e.pSpeed = 100.0f;
    e.pDirection = Point2f{1.0f, 0.0f};
    const std::vector<std::pair<int, int>> along = {{7, 5}, {17, 5}, {27, 5}, {37, 5}};
    EXPECT_EQ(opaquePixels(run(e, dot(60, 10, 2, 5), 1.35f)), along);
    // The direction's y points up: (0, 1) moves towards row 0.
    e.pDirection = Point2f{0.0f, 1.0f};
    const std::vector<std::pair<int, int>> up = {{5, 4}, {5, 14}, {5, 24}, {5, 34}};
    EXPECT_EQ(opaquePixels(run(e, dot(10, 60, 5, 39), 1.35f)), up);
    // Before the start nothing is drawn and the content is gone.
    EXPECT_TRUE(opaquePixels(run(e, dot(10, 60, 5, 39), 0.5f)).empty());
}

TEST(ImageEffectParticles, Lifetime)
{
    ImageEffectParticles e(true);
    e.pParticleType = PARTICLE_TYPE_STREAM;
    e.pNumParticles = 1;
    e.pSpeed = 10.0f;
    e.pDirection = Point2f{1.0f, 0.0f};
    const IntImage src = dot(70, 3, 1, 1);
    e.pLifetime = 2.0f;  // ages 5.5 .. 0.5: only 1.5 and 0.5 remain
    EXPECT_EQ(opaquePixels(run(e, src, 5.5f)), (std::vector<std::pair<int, int>>{{6, 1}, {16, 1}}));
    e.pLifetime = 0.0f;
    EXPECT_EQ(opaquePixels(run(e, src, 5.5f)).size(), 6u);

    e.pParticleType = PARTICLE_TYPE_BURST;
    e.pSpeed = 0.0f;
    e.pLifetime = 2.0f;
    EXPECT_EQ(opaquePixels(run(e, src, 1.0f)).size(), 1u);
    EXPECT_TRUE(opaquePixels(run(e, src, 2.5f)).empty());
    e.pLifetime = 0.0f;
    EXPECT_EQ(opaquePixels(run(e, src, 250.0f)).size(), 1u);
}

TEST(ImageEffectParticles, FlickerAndOpacity)
{
    ImageEffectParticles e(true);
    e.pParticleType = PARTICLE_TYPE_BURST;
    e.pNumParticles = 1;
    const IntImage src = dot(5, 5, 2, 2);
    struct Case {
        float on, off, t;
        bool visible;
    };
    const Case flicker[] = {{0.5f, 0.5f, 0.25f, true},  {0.5f, 0.5f, 0.75f, false}, {0.5f, 0.5f, 1.2f, true},
                            {0.5f, 0.5f, 1.6f, false},  {0.0f, 0.5f, 0.1f, false},  {0.0f, 0.0f, 3.0f, true},
                            {0.2f, 1.0f, 2.25f, false}, {0.2f, 1.0f, 2.45f, true}};
    for (const Case& c : flicker) {
        e.pFlickerOnTime = c.on;
        e.pFlickerOffTime = c.off;
        EXPECT_EQ(fx::alpha(run(e, src, c.t), 2, 2) != 0, c.visible) << c.on << " " << c.off << " " << c.t;
    }
    e.pFlickerOnTime = e.pFlickerOffTime = 0.0f;
    // Start 1, falling by 1 a second after a delay of 1.
    e.pOpacitySpeed = -1.0f;
    e.pOpacityDelayTime = 1.0f;
    EXPECT_EQ(fx::alpha(run(e, src, 0.5f), 2, 2), 255);
    EXPECT_EQ(fx::alpha(run(e, src, 1.5f), 2, 2), 127);
    EXPECT_EQ(fx::alpha(run(e, src, 3.0f), 2, 2), 0);
    // The start opacity alone.
    e.pOpacitySpeed = 0.0f;
    e.pOpacityStartAmt = 0.25f;
    EXPECT_EQ(fx::alpha(run(e, src, 3.0f), 2, 2), 63);
}

// Scale and rotation pivot on the point of the sprite that lay at the image centre.
TEST(ImageEffectParticles, ScaleAndRotationAboutTheImageCentre)
{
    ImageEffectParticles e(true);
    e.pParticleType = PARTICLE_TYPE_BURST;
    e.pNumParticles = 1;
    e.pScaleSpeed = 1.0f;  // scale 2 at age 1
    IntImage src = fx::filled(16, 16, 0, 0, 0, 0);
    for (int y = 6; y < 8; ++y)
        for (int x = 6; x < 8; ++x)
            fx::set(src, x, y, 1, 2, 3, 255);
    const IntImage big = run(e, src, 1.0f);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(fx::alpha(big, x, y) != 0, x >= 4 && x < 8 && y >= 4 && y < 8) << x << "," << y;

    // A quarter turn clockwise on screen: the pixel right of the centre goes below it.
    e.pScaleSpeed = 0.0f;
    e.pRotationSpeed = 90.0f;
    const std::vector<std::pair<int, int>> px = opaquePixels(run(e, dot(16, 16, 12, 8), 1.0f));
    ASSERT_EQ(px.size(), 1u);
    EXPECT_GE(px[0].first, 7);
    EXPECT_LE(px[0].first, 8);
    EXPECT_GE(px[0].second, 11);
    EXPECT_LE(px[0].second, 12);
}

// A stream whose speeds are spread by the chain, checked against a plain walk of the chain: early
// (every particle from the first), later, and so late that the pass starts far into the chain.
TEST(ImageEffectParticles, StreamAgainstTheWalkedChain)
{
    ImageEffectParticles e(true);
    e.pParticleType = PARTICLE_TYPE_STREAM;
    e.pNumParticles = 20;
    e.pLifetime = 0.5f;
    e.pSpeed = 100.0f;
    e.pSpeedRange = 200.0f;
    e.pDirection = Point2f{1.0f, 0.0f};
    e.pRandomSeed = 11;
    const IntImage src = dot(120, 5, 0, 2);
    for (float t : {0.3f, 3.7f, 30000.3f}) {
        IntImage want = fx::filled(120, 5, 0, 0, 0, 0);
        const int count = int((t - 0.0f) * 20.0f + 1.0f);
        TestChain chain(11);
        for (int j = 0; j < count; ++j) {
            float d[9];  // birth, flicker, opacity x 2, scale x 2, speed, rotation x 2
            for (float& v : d)
                v = chain.draw();
            const float birth = float(double(j) / 20.0 - 5.0 * double(d[0] * 0.0f) / 20.0);
            const float age = t - birth;
            if (age < 0.0f || age > 0.5f)
                continue;
            const float v = 100.0f - 200.0f * 0.5f + 200.0f * d[6];
            const float w = (float(std::sin(0.0)) - 0.5f) * 0.0f;
            const float x = 0.0f + (1.0f * v * age + 0.0f * w);
            const int px = int(std::trunc(x + 0.5f));
            if (px < 120)
                fx::set(want, px, 2, 200, 100, 50, 255);
        }
        const IntImage got = run(e, src, t);
        EXPECT_TRUE(fx::sameBytes(got, want)) << t;
        EXPECT_FALSE(opaquePixels(got).empty()) << t;
    }
}

// Late times and absurd counts end quickly: past their lifetime particles are skipped, and a pass
// never computes more than MAX_PARTICLES of them.
TEST(ImageEffectParticles, LargeTimesAndCountsAreBounded)
{
    // One thread: the bound is on the number of particles, and a loaded machine would make
    // every parallel start-up of the many small draws slow.
    setParallelThreadCount(1);
    const IntImage src = dot(64, 64, 30, 30);
    ImageEffectParticles e(true);
    e.pParticleType = PARTICLE_TYPE_STREAM;
    e.pNumParticles = 1000;
    e.pSpeed = 20.0f;
    e.pDirectionRange = 360.0f;
    e.pLifetime = 1.0f;
    // Unbounded work here would outlast the test's timeout; speed is the benchmarks' concern.
    const IntImage a = run(e, src, 1.0e6f);
    EXPECT_FALSE(opaquePixels(a).empty());

    // Living forever at a very late time: only the newest particles are computed.
    e.pLifetime = 0.0f;
    e.pNumParticles = 1000000;
    const IntImage b = run(e, src, 1.0e9f);
    EXPECT_EQ(fx::alpha(b, 30, 30), 255);  // the newest ones still leave the emitter

    e.pParticleType = PARTICLE_TYPE_FIELD;
    e.pNumParticles = 2147483647;
    run(e, src, 1.0f);
    setParallelThreadCount(0);

    // A whole opaque 512 x 512 picture as the sprite (the output of another particle effect),
    // 65,536 times: the pass stops at its pixel budget instead of drawing 17 billion pixels.
    IntImage full(512, 512, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    full.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);
    ImageEffectParticles big(true);
    big.pParticleType = PARTICLE_TYPE_FIELD;
    big.pNumParticles = 65536;
    int64_t bigCount = 0;
    const IntImage drawn = runCounted(big, full, 1.0f, bigCount);
    EXPECT_GT(bigCount, 0);
    EXPECT_LE(bigCount, ImageEffectParticles::MAX_PIXELS);
    EXPECT_FALSE(opaquePixels(drawn).empty());
    EXPECT_TRUE(fx::sameBytes(drawn, run(big, full, 1.0f)));  // apply draws the same
    // A small pass is untouched by the budget: every particle counts its box.
    ImageEffectParticles few(true);
    few.pParticleType = PARTICLE_TYPE_FIELD;
    few.pNumParticles = 4;
    int64_t fewCount = 0;
    runCounted(few, dot(64, 64, 30, 30), 1.0f, fewCount);
    EXPECT_GT(fewCount, 0);
    EXPECT_LT(fewCount, 4 * 64 * 64);
}

// A field of 65,536 copies of a whole opaque picture: every pass of it runs into its budget.
std::unique_ptr<ImageEffectParticles> heavyField(int seed)
{
    auto e = std::make_unique<ImageEffectParticles>(true);
    e->pParticleType = PARTICLE_TYPE_FIELD;
    e->pNumParticles = 65536;
    e->pRandomSeed = seed;
    return e;
}

IntImage opaquePicture(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);
    return img;
}

// Passes that share a frame's budget do together what one pass may do alone: stacking them
// (each drawing the whole picture left by the one before) or spreading them over layers adds
// nothing to the frame's work.
TEST(ImageEffectParticles, PassesOfOneFrameShareOneBudget)
{
    const IntImage full = opaquePicture(256, 256);
    const int64_t frame = ParticleBudget::forFrame(256 * 256);
    ASSERT_EQ(frame, ParticleBudget::FRAME_WORK);

    // Alone, each pass runs up to its own budget (less one particle's box at most).
    const auto heavy = heavyField(3);
    int64_t alone = 0;
    runCounted(*heavy, full, 1.0f, alone);
    EXPECT_GT(alone, frame - 2 * 256 * 256 - 65536 * ImageEffectParticles::WORK_PER_PARTICLE);
    EXPECT_LE(alone, frame);

    // Sixteen stacked passes on one shared budget: the first draws what it drew alone, the rest
    // find the budget spent and draw nothing (their content is taken as the sprite and left out).
    ParticleBudget shared(frame);
    IntImage img = full;
    int64_t total = 0;
    for (int k = 0; k < 16; ++k) {
        FrameContext ctx;
        ctx.seconds = 1.0f;
        ctx.particleBudget = &shared;
        const int64_t drawn = heavyField(3 + k)->applyCounted(&img, &ctx);
        EXPECT_EQ(drawn, k == 0 ? alone : 0) << k;
        total += drawn;
    }
    EXPECT_LE(total, frame);
    EXPECT_TRUE(opaquePixels(img).empty());
    EXPECT_LT(shared.remaining(), 256 * 256);

    // A budget just large enough for one particle's share and box draws exactly that particle.
    ImageEffectParticles one(true), single(true);
    one.pParticleType = single.pParticleType = PARTICLE_TYPE_BURST;
    one.pNumParticles = 3;
    single.pNumParticles = 1;
    const IntImage dotImage = dot(16, 16, 5, 5);
    int64_t firstCost = 0;
    runCounted(single, dotImage, 1.0f, firstCost);
    ASSERT_GT(firstCost, 0);
    const int64_t need = firstCost + ImageEffectParticles::WORK_PER_PARTICLE;
    for (const int64_t amount : {need - 1, need, need + ImageEffectParticles::WORK_PER_PARTICLE - 1}) {
        ParticleBudget tight(amount);
        FrameContext ctx;
        ctx.seconds = 1.0f;
        ctx.particleBudget = &tight;
        IntImage out = dotImage;
        EXPECT_EQ(one.applyCounted(&out, &ctx), amount < need ? 0 : firstCost) << amount;
        EXPECT_EQ(opaquePixels(out).empty(), amount < need) << amount;
    }
}

// The composition hands every pass of a frame the same budget: two layers whose passes each
// spend a frame's budget compose to what the first of them composes alone, and each frame starts
// with a fresh budget. Sixteen stacked passes and 64 layers of one pass each compose within the
// budget of one frame.
TEST(ImageEffectParticles, CompositionSharesTheBudgetOverEveryPass)
{
    const int w = 128, h = 96;
    // Every pixel of a layer's picture differs, so copies placed by different seeds differ.
    auto picture = [&] {
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t px[4] = {uint8_t(x * 2), uint8_t(y * 2), uint8_t(x ^ y), 255};
                img.setPixel8(x, y, px);
            }
        return img;
    };
    auto documentOf = [&](const std::vector<int>& seeds, int effectsPerLayer) {
        auto doc = std::make_unique<Document>(w, h);
        for (size_t i = 0; i < seeds.size(); ++i) {
            auto* layer = new DocumentLayer(new FrameImageDataBitmap(picture()), TWString("p"));
            for (int k = 0; k < effectsPerLayer; ++k)
                layer->effects.append(heavyField(seeds[i] + k).release());
            doc->master.insertChild(layer, int(i));
        }
        return doc;
    };
    auto compose = [&](const Document& doc) {
        IntImage out(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        RenderParams params;
        params.width = params.pixWidth = w;
        params.height = params.pixHeight = h;
        FrameRenderer renderer;
        renderer.renderLayerTree(doc, &out, true, true, &params, FrameTime{0, 1.0f}, nullptr);
        return out;
    };
    const IntImage both = compose(*documentOf({5, 9}, 1));
    EXPECT_TRUE(fx::sameBytes(both, compose(*documentOf({5, 9}, 1))));
    const IntImage onlyFirst = compose(*documentOf({5}, 1));
    const IntImage onlySecond = compose(*documentOf({9}, 1));
    ASSERT_FALSE(fx::sameBytes(onlyFirst, onlySecond));
    const bool bottomFirst = fx::sameBytes(both, onlyFirst);
    EXPECT_TRUE(bottomFirst || fx::sameBytes(both, onlySecond));

    // 64 layers: the layer composed first spends the budget, the others draw nothing (and their
    // content, taken as the sprite, is left out). A test timeout, never a timing, catches a
    // budget per pass (64 of them).
    std::vector<int> seeds;
    for (int i = 0; i < 64; ++i)
        seeds.push_back(100 + i);
    EXPECT_TRUE(fx::sameBytes(compose(*documentOf(seeds, 1)), compose(*documentOf({bottomFirst ? 100 : 163}, 1))));
    // Sixteen stacked passes: the first spends the budget, the next takes its output as the sprite
    // and draws nothing, and so on.
    EXPECT_TRUE(opaquePixels(compose(*documentOf({7}, 16))).empty());
    EXPECT_FALSE(opaquePixels(compose(*documentOf({7}, 1))).empty());
}

TEST(ImageEffectParticles, DegenerateInputs)
{
    const IntImage src = dot(16, 16, 4, 5);
    ImageEffectParticles e(true);
    // Nothing happens: no particles, a negative count, a disabled effect, a grey image.
    e.pNumParticles = 0;
    EXPECT_TRUE(fx::sameBytes(run(e, src, 1.0f), src));
    e.pNumParticles = -3;
    EXPECT_TRUE(fx::sameBytes(run(e, src, 1.0f), src));
    e.pNumParticles = 20;
    e.enabled = false;
    EXPECT_TRUE(fx::sameBytes(run(e, src, 1.0f), src));
    e.enabled = true;
    IntImage grey(4, 4, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    std::memset(grey.data8(), 77, grey.byteCount());
    const IntImage greyCopy = grey;
    EXPECT_TRUE(fx::sameBytes(run(e, grey, 1.0f), greyCopy));
    // An empty layer stays empty.
    const IntImage empty = fx::filled(16, 16, 0, 0, 0, 0);
    EXPECT_TRUE(fx::sameBytes(run(e, empty, 1.0f), empty));

    // Damaged values: no crash, no hang, whatever they draw.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int type : {0, 1, 2, 7})
        for (float bad : {nan, inf, -inf, 1e30f, -1e30f, 0.0f}) {
            ImageEffectParticles d(true);
            d.pParticleType = type;
            d.pDirection = Point2f{bad, bad};
            d.pScaleStartRange = bad;
            d.pSpeed = bad;
            d.pWobbleWidth = bad;
            d.pWobbleSpeed = bad;
            d.pEmitterRandomness = bad;
            d.pLifetime = bad;
            d.pStartTime = bad;
            d.pRotationSpeed = bad;
            d.pFlickerOffTime = bad;
            d.pOpacityStartAmt = bad;
            run(d, src, 2.0f);
            run(d, src, bad);
        }
    // 16-bit and RGB images take the same path.
    ImageEffectParticles p(true);
    p.pParticleType = PARTICLE_TYPE_BURST;
    p.pNumParticles = 1;
    IntImage deep(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    std::memset(deep.data8(), 0, deep.byteCount());
    const uint16_t px[4] = {1000, 2000, 3000, 65535};
    deep.setPixel16(3, 4, px);
    const IntImage deepOut = run(p, deep, 1.0f);
    uint16_t got[4];
    deepOut.getPixel16(3, 4, got);
    EXPECT_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(px, px + 4));
    IntImage rgb(3, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    for (size_t i = 0; i < rgb.byteCount(); ++i)
        rgb.data8()[i] = uint8_t(i * 7);
    EXPECT_TRUE(fx::sameBytes(run(p, rgb, 0.0f), rgb));  // the whole image is the sprite
}

}  // namespace imageeffectparticles_test
