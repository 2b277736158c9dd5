/*
 * Checks the ImageEffect base class and the free helpers declared beside it. Two local effects
 * drive the checks: RecordingEffect adds parameters, a field and version 2, and stores whatever
 * its pixel pass receives; BareEffect supplies only a name and clone, so everything else comes
 * from the base. The tests cover parameter lookup, deep cloning, the hash noise, the falloff
 * curve, choice texts, colour helpers, prototype lookup and the frame records. The thread-count
 * test and the prototype test change global state and put it back before they end.
 */
#include "document/imageeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// An effect of the kind later classes are: parameters built in the constructor, its own field,
// a constructor version that differs from 1, and a pass that records what it was given.
class RecordingEffect : public ImageEffect {
public:
    // The default id 19 is the type id that PrototypeLookupByTypeId gives to two prototypes at
    // once.
    explicit RecordingEffect(bool enabled, int id = 19) : ImageEffect(enabled), id(id)
    {
        // The two keys share a prefix, "radius" and "radiusx", so findParameter can be shown to
        // match whole keys; their order fixes indices 0 and 1.
        TWParameter radius("radius");
        radius.initInt(3, true, false, 0, 0);
        myParameters.push_back(radius);
        TWParameter radiusX("radiusx");
        radiusX.initDouble(0.5, true, 1.0);
        myParameters.push_back(radiusX);
        // Starting at 2 lets the clone test show that the version comes from the source: it sets 1
        // and the copy reports 1, not the constructor's 2.
        setVersion(2);
    }
    const char* displayName() const override { return "Recording"; }
    int typeId() const override { return id; }
    ImageEffect* clone() const override
    {
        RecordingEffect* copy = new RecordingEffect(enabled, id);
        copyBaseTo(*copy);
        copy->field = field;
        return copy;
    }
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* m) override
    {
        // Only pointers are stored. The matrix pointer is later compared with &ctx.layerMatrix,
        // which shows apply passes the context's own member rather than a copy.
        seenImage = img;
        seenIndex = effectIndex;
        seenWidth = width;
        seenHeight = height;
        seenMatrix = m;
    }

    int id;
    int field = 7;
    IntImage* seenImage = nullptr;
    int seenIndex = -1, seenWidth = -1, seenHeight = -1;
    const MatrixOld* seenMatrix = nullptr;
};

// Only what every class must supply; everything else is the base's.
class BareEffect : public ImageEffect {
public:
    BareEffect() : ImageEffect(true) {}
    const char* displayName() const override { return "Bare"; }
    ImageEffect* clone() const override
    {
        BareEffect* copy = new BareEffect();
        copyBaseTo(*copy);
        return copy;
    }
};

// The hash written out in 64-bit arithmetic and reduced at every step: an independent reading.
float referenceHash(uint32_t x)
{
    // Masking every product to 32 bits mimics uint32 wraparound. Adding mask + 1 before
    // subtracting keeps the value non-negative, and the final mask keeps 31 bits. float(n) can
    // round 2^31 - 1 up to 2^31, giving exactly 1.0, which is why the range check uses <= 1.
    const uint64_t mask = 0xFFFFFFFFull;
    const uint64_t y = (uint64_t(x) ^ (uint64_t(x) << 13)) & mask;
    const uint64_t inner = (((y * y) & mask) * 60493ull + 19990303ull) & mask;
    const uint64_t n = (((y * inner) & mask) + (mask + 1) - 771171059ull) & 0x7FFFFFFFull;
    return float(double(float(n)) / 2147483648.0);
}

}  // namespace

TEST(ImageEffect, BaseDefaults)
{
    BareEffect e;
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.version(), 1);
    EXPECT_EQ(e.typeId(), 0);
    // BareEffect adds no parameters, so the list starts empty.
    EXPECT_TRUE(e.parameters()->empty());
    e.setVersion(4);
    EXPECT_EQ(e.version(), 4);
    EXPECT_FALSE(RecordingEffect(false).enabled);

    // The base pass and upgrade change nothing.
    IntImage img(2, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(img.data8(), px, 8);
    FrameContext ctx;
    // A default-constructed context is enough, because the base pass leaves the pixels alone.
    e.apply(&img, &ctx);
    e.upgradeFromVersion();
    EXPECT_EQ(std::memcmp(img.data8(), px, 8), 0);
    EXPECT_EQ(e.version(), 4);
}

TEST(ImageEffect, ApplyForwardsContextToPixelPass)
{
    RecordingEffect e(true);
    IntImage img(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // The first two values, 640 and 480, reach applyPixels as width and height. The 32 and 24 are
    // the pixel sizes, shown as pixWidth and pixHeight in RecordsCarryCopies.
    RenderParams params{640, 480, 32, 24, {}};
    MatrixOld m;
    m.m12 = 5.0f;
    // The first argument is the effect index, which is why seenIndex reads 3.
    FrameContext ctx(3, params, m, FrameTime{2, 0.5f}, nullptr);
    e.apply(&img, &ctx);
    EXPECT_EQ(e.seenImage, &img);
    EXPECT_EQ(e.seenIndex, 3);
    EXPECT_EQ(e.seenWidth, 640);
    EXPECT_EQ(e.seenHeight, 480);
    EXPECT_EQ(e.seenMatrix, &ctx.layerMatrix);
}

TEST(ImageEffect, FrameTransformsEmptiesTheArray)
{
    BareEffect e;
    TWArray<MatrixOld> out;
    out.append(MatrixOld());
    out.append(MatrixOld());
    FrameContext ctx;
    // The base returns the array it was given and releases its storage as well as its count, so
    // data becomes null.
    EXPECT_EQ(e.frameTransforms(&out, &ctx), &out);
    EXPECT_EQ(out.count(), 0);
    EXPECT_EQ(out.data, nullptr);
}

TEST(ImageEffect, FindParameterMatchesWholeKeysOnly)
{
    RecordingEffect e(true);
    EXPECT_EQ(e.findParameter("radius"), &(*e.parameters())[0]);
    EXPECT_EQ(e.findParameter("radiusx"), &(*e.parameters())[1]);
    EXPECT_EQ(e.findParameter("radi"), nullptr);      // a prefix
    EXPECT_EQ(e.findParameter("radiusxy"), nullptr);  // longer
    EXPECT_EQ(e.findParameter(""), nullptr);
    EXPECT_EQ(BareEffect().findParameter("radius"), nullptr);

    // The first of two equal keys.
    TWParameter again("radius");
    again.initBool();
    e.parameters()->push_back(again);
    EXPECT_EQ(e.findParameter("radius")->getType(), TYPE_INT);
}

TEST(ImageEffect, CloneCarriesValuesVersionAndFields)
{
    RecordingEffect e(false);
    e.setVersion(1);  // read from an old file, not yet upgraded
    e.findParameter("radius")->setInt(9);
    e.field = 42;
    e.enabled = true;
    ImageEffect* c = e.clone();
    RecordingEffect* copy = static_cast<RecordingEffect*>(c);
    EXPECT_EQ(copy->version(), 1);
    EXPECT_TRUE(copy->enabled);
    EXPECT_EQ(copy->field, 42);
    EXPECT_EQ(copy->findParameter("radius")->getInt(), 9);
    EXPECT_DOUBLE_EQ(copy->findParameter("radiusx")->getDouble(), 0.5);
    // Deep: editing the copy leaves the source alone.
    copy->findParameter("radius")->setInt(1);
    EXPECT_EQ(e.findParameter("radius")->getInt(), 9);
    delete c;
}

TEST(ImageEffect, HashNoiseWorkedExamplesAndTable)
{
    // Exact equality requires bit-for-bit results. Trace: x = 0 gives y = 0, so n = (2^32 -
    // 771171059) & 0x7FFFFFFF = 1376312589, and 1376312589 / 2^31 ≈ 0.6408955. For 0x80000000 the
    // shift drops out, y*y wraps to 0, and y*inner is 2^31 because 19990303 is odd. That 2^31 is
    // then lost to the 31-bit mask, so the value is the same.
    EXPECT_EQ(effectHashNoise(0), 0.6408955f);
    EXPECT_EQ(effectHashNoise(1), 0.8182240f);
    // Values computed outside the program.
    const struct {
        uint32_t x;
        float v;
    } table[] = {{2u, 0.461946219f},          {1000u, 0.220411316f},       {2939u, 0.730290532f},
                 {0x7FFFFFFFu, 0.362050265f}, {0x80000000u, 0.640895486f}, {0xFFFFFFFFu, 0.362050265f},
                 {123456789u, 0.687706709f}};
    for (const auto& row : table)
        EXPECT_EQ(effectHashNoise(row.x), row.v) << row.x;
    // Across the range against the 64-bit reading, and within 0..1.
    for (uint64_t x = 0; x <= 0xFFFFFFFFull; x += 0x10001ull * 97ull) {
        const float v = effectHashNoise(uint32_t(x));
        ASSERT_EQ(v, referenceHash(uint32_t(x))) << x;
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(ImageEffect, HashNoiseSameOnEveryThread)
{
    const int n = 200000;
    std::vector<float> serial(n), parallel(n);
    const int before = parallelThreadCount();
    setParallelThreadCount(1);
    // The results on one thread and on eight must be identical, so the hash may keep no state
    // shared between calls.
    parallelFor(0, n, [&](int i) { serial[size_t(i)] = effectHashNoise(uint32_t(i) * 2939u); });
    setParallelThreadCount(8);
    parallelFor(0, n, [&](int i) { parallel[size_t(i)] = effectHashNoise(uint32_t(i) * 2939u); });
    // The saved count is restored so that later tests run as they were set up.
    setParallelThreadCount(before);
    EXPECT_EQ(serial, parallel);
}

TEST(ImageEffect, FalloffCurveTable)
{
    const struct {
        double t, f, expected;
    } table[] = {
        {0.25, 0.5, 0.5},  // t^f
        {0.0, 0.5, 0.0},
        {1.0, 0.5, 1.0},                   // ends stay put
        {0.5, 1.5, 1.0 - std::sqrt(0.5)},  // 1 - (1 - t)^(2 - f)
        {0.75, 1.0, 0.75},                 // unchanged
        {0.5, 2.0, 0.0},                   // (1 - t)^0 = 1
        {0.0, 1.5, 0.0},
        {1.0, 1.5, 1.0},
    };
    // Both the double and the float overloads are checked, the float one against the expected
    // value rounded to float.
    for (const auto& row : table) {
        EXPECT_NEAR(falloffCurve(row.t, row.f), row.expected, 1e-12) << row.t << " " << row.f;
        EXPECT_NEAR(falloffCurve(float(row.t), float(row.f)), float(row.expected), 1e-6) << row.t << " " << row.f;
    }
    // Single precision evaluates in floats.
    EXPECT_EQ(falloffCurve(0.3f, 0.7f), std::pow(0.3f, 0.7f));
}

TEST(ImageEffect, ChoiceTexts)
{
    TWArray<TWString> p = particleTypeNames();
    ASSERT_EQ(p.count(), 3);
    EXPECT_STREQ(p.at(0)->c_str(), "Field");
    EXPECT_STREQ(p.at(1)->c_str(), "Stream");
    EXPECT_EQ(animateRepeatTypeNames().count(), 3);
    TWArray<TWString> d = ditherStyleNames();
    ASSERT_EQ(d.count(), 8);
    // Only the first five dither names are checked; the last three are not.
    const char* percent[] = {"25%", "37%", "50%", "63%", "75%"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(d.at(i)->c_str(), percent[i]);
}

TEST(ImageEffect, ColourHelpers)
{
    // Each channel is divided by 255: 127.5 gives 0.5 and 51 gives 0.2.
    const float rgba[4] = {255.0f, 0.0f, 127.5f, 51.0f};
    double out[4];
    EXPECT_EQ(colorFloatsToUnitDoubles(rgba, out), out);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], 0.5);
    EXPECT_DOUBLE_EQ(out[3], 0.2);

    float c[4] = {0, 1, 2, 3};
    const struct {
        int channel, index;
    } table[] = {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {4, 0}, {-1, 0}};
    for (const auto& row : table)
        EXPECT_EQ(effectColorChannel(c, row.channel), c + row.index) << row.channel;
}

TEST(ImageEffect, PrototypeLookupByTypeId)
{
    const TWArray<ImageEffect*> saved = effectPrototypes;
    RecordingEffect a(false, 19), b(false, 19), other(false, 7);
    effectPrototypes = TWArray<ImageEffect*>();
    EXPECT_EQ(findEffectPrototype(19), nullptr);  // empty list
    effectPrototypes.append(&other);
    effectPrototypes.append(&a);
    effectPrototypes.append(&b);
    // With two prototypes sharing id 19, the first in list order is returned.
    EXPECT_EQ(findEffectPrototype(19), &a);
    EXPECT_EQ(findEffectPrototype(7), &other);
    EXPECT_EQ(findEffectPrototype(15), nullptr);
    effectPrototypes = saved;
}

TEST(RenderContext, RecordsCarryCopies)
{
    const FrameTime every;
    // A default FrameTime holds frame -1 and 0 seconds, and a context built from it copies both.
    EXPECT_EQ(every.frame, -1);
    EXPECT_EQ(every.seconds, 0.0f);

    RenderParams params{100, 50, 20, 10, {}};
    FrameContext empty(0, params, MatrixOld(), every, nullptr);
    EXPECT_TRUE(empty.palette.empty());
    EXPECT_EQ(empty.frame, -1);
    EXPECT_EQ(empty.seconds, 0.0f);

    params.palette.push_back(TWRGBColor(10, 20, 30, 255));
    FrameContext ctx(2, params, MatrixOld(), FrameTime{3, 0.75f}, nullptr);
    params.palette[0].r = 99;  // the document's palette changes after the composition started
    ASSERT_EQ(ctx.palette.size(), 1u);
    // The context copied the palette when it was built, so the later edit of params leaves it at
    // 10.
    EXPECT_EQ(ctx.palette[0].r, 10.0f);
    EXPECT_EQ(ctx.effectIndex, 2);
    EXPECT_EQ(ctx.pixWidth, 20);
    EXPECT_EQ(ctx.pixHeight, 10);
    EXPECT_EQ(ctx.frame, 3);
    EXPECT_EQ(ctx.seconds, 0.75f);
}
