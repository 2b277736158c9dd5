/*
 * Supplies the default behaviour shared by layer effects: passes that do nothing, a whole-layer
 * reach, a linear search of parameters by key, and the copy of base fields that clones rely on.
 * apply unpacks the frame context into applyPixels, so a class that overrides only applyPixels
 * still runs. Free helpers for hash noise, falloff shaping, choice texts and colour conversion sit
 * beside the prototype list, which findEffectPrototype scans in order.
 */
#include "document/imageeffect.h"

#include <cmath>

TWArray<ImageEffect*> effectPrototypes;

ImageEffect::ImageEffect(bool enabled) : enabled(enabled) {}

ImageEffect::~ImageEffect() = default;

int ImageEffect::version() const
{
    return myVersion;
}

void ImageEffect::setVersion(int version)
{
    myVersion = version;
}

void ImageEffect::upgradeFromVersion()
{
    noOperation();
}

void ImageEffect::applyPixels(IntImage*, int, int, int, const MatrixOld*)
{
    noOperation();
}

EffectReach ImageEffect::reach(const FrameContext*) const
{
    return EffectReach::whole();
}

void ImageEffect::apply(IntImage* img, const FrameContext* ctx)
{
    // ctx is dereferenced without a check, so callers must pass a non-null context.
    applyPixels(img, ctx->effectIndex, ctx->width, ctx->height, &ctx->layerMatrix);
}

int ImageEffect::typeId() const
{
    return 0;
}

TWArray<MatrixOld>* ImageEffect::frameTransforms(TWArray<MatrixOld>* out, const FrameContext*)
{
    *out = TWArray<MatrixOld>();  // empty, storage released
    return out;
}

TWParameter* ImageEffect::findParameter(const std::string& key)
{
    for (TWParameter& p : myParameters) {
        if (p.key == key)
            return &p;
    }
    return nullptr;
}

const TWParameter* ImageEffect::findParameter(const std::string& key) const
{
    // Reuses the non-const search; the result goes back as const, so nothing is edited through it.
    return const_cast<ImageEffect*>(this)->findParameter(key);
}

void ImageEffect::copyBaseTo(ImageEffect& dst) const
{
    dst.myParameters = myParameters;
    dst.enabled = enabled;
    dst.myVersion = myVersion;
}

float effectHashNoise(uint32_t x)
{
    const uint32_t y = x ^ (x << 13);
    // The mask keeps the low 31 bits, so n is nonnegative and below 2^31 before scaling.
    const uint32_t n = (y * (y * y * 60493u + 19990303u) - 771171059u) & 0x7FFFFFFFu;
    return static_cast<float>(n) * 4.656612873077392578125e-10f;  // 2^-31, exact
}

float falloffCurve(float t, float f)
{
    if (f < 1.0f)
        return std::pow(t, f);
    // For example, t = 0.5 with f = 1.5 gives 1 - 0.5^0.5 ≈ 0.293, while f = 0.5 gives 0.5^0.5 ≈
    // 0.707.
    if (f > 1.0f)
        return 1.0f - std::pow(1.0f - t, 2.0f - f);
    return t;
}

double falloffCurve(double t, double f)
{
    if (f < 1.0)
        return std::pow(t, f);
    if (f > 1.0)
        return 1.0 - std::pow(1.0 - t, 2.0 - f);
    return t;
}

TWArray<TWString> particleTypeNames()
{
    TWArray<TWString> names;
    names.append("Field");
    names.append("Stream");
    names.append("Burst");
    return names;
}

TWArray<TWString> animateRepeatTypeNames()
{
    TWArray<TWString> names;
    names.append("Loop");
    names.append("Once");
    names.append("Ping-pong");
    return names;
}

TWArray<TWString> ditherStyleNames()
{
    TWArray<TWString> names;
    names.append("25%");
    names.append("37%");
    names.append("50%");
    names.append("63%");
    names.append("75%");
    names.append("Random");
    names.append("Custom");
    names.append("Choose custom file...");
    return names;
}

double* colorFloatsToUnitDoubles(const float rgba[4], double out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<double>(rgba[i]) / 255.0;
    return out;
}

float* effectColorChannel(float colour[4], int channel)
{
    // Channel 0, negative values and values above 3 all fall back to component 0.
    if (channel >= 1 && channel <= 3)
        return colour + channel;
    return colour;
}

void noOperation() {}

ImageEffect* findEffectPrototype(int typeId)
{
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        ImageEffect* e = *effectPrototypes.at(i);
        // Null entries are skipped, and when type ids repeat the earliest prototype wins.
        if (e && e->typeId() == typeId)
            return e;
    }
    return nullptr;
}
