#include "core/imageeffectparticles.h"
#include "core/effecttype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/effectcolor.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

constexpr double kDegreesPerRadian = 57.295779513082195;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kTwoPi = 6.2831853071796;

// Sprites up to this many pixels are drawn without row parallelism.
constexpr int64_t kSerialSpritePixels = 128 * 128;

// Chains shorter than this are walked value by value; longer ones go through the cycle.
constexpr uint64_t kDirectWalk = uint64_t(1) << 16;

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// base - |range| / 2 + |range| x r (abs) or base - range / 2 + range x r.
float spread(float base, float range, float r, bool useAbs)
{
    const float R = useAbs ? std::fabs(range) : range;
    return base - R * 0.5f + R * r;
}

float clamp01(float v)
{
    // NaN stays NaN; the transformed drawing paints nothing for it.
    if (v < 0.0f)
        return 0.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;
}

Matrix4d identity4d()
{
    Matrix4d m;
    m.m0 = m.m5 = m.m10 = m.m15 = 1.0;
    return m;
}

Matrix4d translation4d(double x, double y)
{
    Matrix4d m = identity4d();
    m.m12 = x;
    m.m13 = y;
    return m;
}

// The chain's draws in order: the first draw hands out the value the chain starts from, every
// later one the value after the previous draw.
class Chain {
public:
    Chain(uint32_t scrambledSeed, float start) : mySeed(scrambledSeed), myState(start) {}
    float draw()
    {
        if (myFresh) {
            myFresh = false;
            return myState;
        }
        myState = particleChainNext(mySeed, myState);
        return myState;
    }

private:
    uint32_t mySeed;
    float myState;
    bool myFresh = true;
};

// Number of chain values each particle consumes; it depends on the settings only, never on
// the particle, which lets a stream start at any particle.
int drawsPerParticle(const ImageEffectParticles& e)
{
    int k = 1 + 2 + 2 + 1 + 2;  // flicker, opacity, scale, speed, rotation
    if (e.pParticleType == PARTICLE_TYPE_STREAM)
        k += 1;
    if (e.pDirectionRange != 0.0f)
        k += 1;
    if (e.pParticleType == PARTICLE_TYPE_FIELD)
        k += 4;
    else if (e.pParticleType == PARTICLE_TYPE_BURST && e.pEmitterRandomness > 0.0f)
        k += 2;
    if (e.pWobbleWidth > 0.0f && e.pWobbleSpeed > 0.0f)
        k += 1;
    return k;
}

void clearBlock(IntImage* img, const IntRect& rect)
{
    const size_t sampleBytes = img->getBitDepth() == IntImage::INT_IMG_16 ? 2 : 1;
    const size_t rowBytes = size_t(rect.width) * size_t(img->getBytesPerPixel()) * sampleBytes;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        std::memset(img->data8() + img->sampleIndex(rect.x, y) * sampleBytes, 0, rowBytes);
}

// First and last stream particle worth computing: particles past their lifetime are skipped
// (with a generous margin for rounding), and at most MAX_PARTICLES of the newest remain.
void streamWindow(const ImageEffectParticles& e, int64_t count, float t, int64_t& first, int64_t& last)
{
    last = count - 1;
    first = 0;
    const double L = e.pLifetime;
    const double R = std::fabs(double(e.pEmitterRandomness));
    const double start = e.pStartTime;
    const double n = e.pNumParticles;
    if (L > 0.0 && std::isfinite(L) && std::isfinite(R) && std::isfinite(start) && std::isfinite(double(t))) {
        // A particle is past its life when t - birth > L; birth <= start + j / n + 5 R / n.
        // Single-precision births and ages are off by far less than a millionth of the times.
        const double slack = 1.0 + 1e-6 * (std::fabs(double(t)) + std::fabs(start) + L);
        const double j = std::floor(n * (double(t) - start - L - slack) - 5.0 * R);
        if (j > 0.0)
            first = j >= double(count) ? count : int64_t(j);
    }
    first = std::max(first, count - ImageEffectParticles::MAX_PARTICLES);
}

}  // namespace

float particleChainNext(uint32_t scrambledSeed, float r)
{
    // r x -2^31 is exact and lies in -2^31 .. 0 because r is in 0..1.
    const int32_t k = int32_t(r * -2147483648.0f);
    return effectHashNoise(scrambledSeed - uint32_t(k));
}

float particleChainValue(int32_t seed, uint64_t index)
{
    const uint32_t s = uint32_t(seed) * 2939u;
    const float first = effectHashNoise(s);
    auto walk = [s](float v, uint64_t steps) {
        for (uint64_t i = 0; i < steps; ++i)
            v = particleChainNext(s, v);
        return v;
    };
    if (index <= kDirectWalk)
        return walk(first, index);
    // Brent's cycle search: the chain runs through a tail of mu values into a cycle of lambda.
    uint64_t power = 1, lambda = 1;
    float tortoise = first;
    float hare = particleChainNext(s, first);
    while (bitsOf(tortoise) != bitsOf(hare)) {
        if (power == lambda) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
        hare = particleChainNext(s, hare);
        ++lambda;
    }
    uint64_t mu = 0;
    tortoise = first;
    hare = walk(first, lambda);
    while (bitsOf(tortoise) != bitsOf(hare)) {
        tortoise = particleChainNext(s, tortoise);
        hare = particleChainNext(s, hare);
        ++mu;
    }
    if (index < mu)
        return walk(first, index);
    return walk(tortoise, (index - mu) % lambda);  // tortoise is value number mu
}

ImageEffectParticles::ImageEffectParticles(bool enabled) : ImageEffect(enabled) {}

const char* ImageEffectParticles::displayName() const
{
    return "Particles";
}

int ImageEffectParticles::typeId() const
{
    return EFFECT_TYPE_PARTICLES;
}

ImageEffect* ImageEffectParticles::clone() const
{
    auto* copy = new ImageEffectParticles(enabled);
    copyBaseTo(*copy);
    copy->pNumParticles = pNumParticles;
    copy->pLifetime = pLifetime;
    copy->pStartTime = pStartTime;
    copy->pEmitterRandomness = pEmitterRandomness;
    copy->pRandomSeed = pRandomSeed;
    copy->pDirection = pDirection;
    copy->pDirectionRange = pDirectionRange;
    copy->pSpeed = pSpeed;
    copy->pSpeedRange = pSpeedRange;
    copy->pScaleStartRange = pScaleStartRange;
    copy->pScaleSpeed = pScaleSpeed;
    copy->pScaleSpeedRange = pScaleSpeedRange;
    copy->pRotationStartRange = pRotationStartRange;
    copy->pRotationSpeed = pRotationSpeed;
    copy->pRotationSpeedRange = pRotationSpeedRange;
    copy->pWobbleWidth = pWobbleWidth;
    copy->pWobbleSpeed = pWobbleSpeed;
    copy->pWobbleRandomness = pWobbleRandomness;
    copy->pFlickerOnTime = pFlickerOnTime;
    copy->pFlickerOffTime = pFlickerOffTime;
    copy->pFlickerRandomness = pFlickerRandomness;
    copy->pOpacitySpeed = pOpacitySpeed;
    copy->pOpacityStartAmt = pOpacityStartAmt;
    copy->pOpacityStartAmtRange = pOpacityStartAmtRange;
    copy->pOpacityDelayTime = pOpacityDelayTime;
    copy->pOpacityDelayRange = pOpacityDelayRange;
    copy->pParticleType = pParticleType;
    return copy;
}

void ImageEffectParticles::apply(IntImage* img, const FrameContext* ctx)
{
    applyCounted(img, ctx);
}

int64_t ImageEffectParticles::applyCounted(IntImage* img, const FrameContext* ctx) const
{
    const uint32_t S = uint32_t(pRandomSeed) * 2939u;
    // A negative count (typed into the panel or read from a file) means no particles, like 0:
    // the content is left alone instead of being cut away with nothing drawn in its place.
    if (pNumParticles <= 0 || !enabled || img->getBytesPerPixel() < 3 || !img->hasData())
        return 0;
    const IntRect rect = img->opaqueBounds();
    if (rect.width <= 0 || rect.height <= 0)
        return 0;

    IntImage sprite(rect.width, rect.height, img->getPixelFormat(), img->getBitDepth());
    if (!sprite.hasData())
        return 0;
    img->copyRegion(sprite, rect.x, rect.y);
    clearBlock(img, rect);

    const float t = ctx->seconds;
    const int32_t N = pNumParticles;
    const float W = float(img->getWidth());
    const float H = float(img->getHeight());
    const float cX = float(rect.x) - W * 0.5f;
    const float cY = float(rect.y) - H * 0.5f;
    const float marginX = 2.0f * (pScaleStartRange + 1.0f) * float(rect.width);
    const float marginY = 2.0f * (pScaleStartRange + 1.0f) * float(rect.height);
    const float fieldW = 2.0f * marginX + W;
    const float fieldH = 2.0f * marginY + H;

    // The field grid; points are computed when needed instead of kept in a list.
    const float cell = std::sqrt(fieldW * fieldH / float(N));
    const int32_t cols = truncToInt(std::max(double(fieldW / cell), 1.0), 1);
    int32_t rows = std::max(N / cols, 1);
    if (N % cols != 0)
        ++rows;
    const float rowH = fieldH / float(rows);
    const float gridX0 = (fieldW - float(cols) * cell + float(rect.width) + cell) * 0.5f - marginX;
    const float gridY0 = (fieldH - float(rows) * rowH + float(rect.height) + rowH) * 0.5f - marginY;

    const bool stream = pParticleType == PARTICLE_TYPE_STREAM;
    const bool field = pParticleType == PARTICLE_TYPE_FIELD;
    const bool burst = pParticleType == PARTICLE_TYPE_BURST;

    int64_t first = 0, last = -1;
    if (stream) {
        const float c = (t - pStartTime) * float(N) + 1.0f;
        // Held far below 2^63 so that chain indices (count x draws per particle) stay exact.
        constexpr int64_t kMaxCount = int64_t(1) << 58;
        int64_t count = 0;
        if (c >= float(kMaxCount))
            count = kMaxCount;
        else if (c >= 1.0f)
            count = int64_t(c);
        if (count <= 0)
            return 0;
        streamWindow(*this, count, t, first, last);
    } else {
        last = std::min<int64_t>(N, MAX_PARTICLES) - 1;
    }
    if (first > last)
        return 0;

    const uint64_t K = uint64_t(drawsPerParticle(*this));
    Chain chain(S, first == 0 ? effectHashNoise(S) : particleChainValue(pRandomSeed, uint64_t(first) * K));

    const float dirLen = std::sqrt(pDirection.x * pDirection.x + pDirection.y * pDirection.y);
    const float baseDx = pDirection.x / dirLen;
    const float baseDy = pDirection.y / dirLen;
    const float baseAngle = float(std::atan2(double(pDirection.y), double(pDirection.x)) * kDegreesPerRadian);
    const float period = pFlickerOnTime + pFlickerOffTime;
    const int32_t cw = truncToInt(fieldW);
    const int32_t ch = truncToInt(fieldH);

    // The work of a pass is bounded by the pixels it draws and the particles it computes, not
    // only by the particle count: a large sprite (the whole output of another particle effect,
    // say) drawn 65,536 times took seconds per frame. The frame's shared budget bounds the sum over
    // every pass of a composition (16 stacked effects took 3.4 s, 64 layers with one each 39 s).
    // Particles past either budget are left out.
    const int64_t pixelBudget =
        std::max<int64_t>(MAX_PIXELS, PIXELS_PER_IMAGE_PIXEL * int64_t(img->getWidth()) * int64_t(img->getHeight()));
    int64_t passWork = 0;
    ParticleBudget* const frameBudget = ctx->particleBudget;
    auto charge = [&](int64_t work) {
        if (work > pixelBudget - passWork || (frameBudget && !frameBudget->take(work)))
            return false;
        passWork += work;
        return true;
    };
    int64_t pixelsDrawn = 0;
    const double spriteExtent = double(rect.width) + double(rect.height);
    auto drawAll = [&]() {
        for (int64_t j = first; j <= last; ++j) {
            if (!charge(WORK_PER_PARTICLE))
                return;
            // 1, 2: birth and age.
            bool visible = true;
            float birth = pStartTime;
            if (stream) {
                const float rr = chain.draw() * pEmitterRandomness;
                birth = float(double(pStartTime) + double(j) / double(N) - 5.0 * double(rr) / double(N));
            }
            const float age = t - birth;
            if (!field && (age < 0.0f || (pLifetime != 0.0f && age > pLifetime)))
                visible = false;

            // 3: flicker; a NaN phase (period 0) keeps the particle.
            const float phase = std::fmod(chain.draw() * pFlickerRandomness * period + (t - pStartTime), period);
            if (phase >= pFlickerOnTime)
                visible = false;

            // 4: opacity.
            const float o0 = spread(pOpacityStartAmt, pOpacityStartAmtRange, chain.draw(), true);
            const float delay = spread(pOpacityDelayTime, pOpacityDelayRange, chain.draw(), true);
            float opacity = clamp01(o0);
            if (age - delay > 0.0f)
                opacity = clamp01((age - delay) * pOpacitySpeed + o0);

            // 5: direction.
            float dx = baseDx, dy = baseDy;
            if (pDirectionRange != 0.0f) {
                const float deg = spread(baseAngle, pDirectionRange, chain.draw(), false);
                const double rad = double(deg) * kRadiansPerDegree;
                const float ux = float(std::cos(rad));
                const float uy = float(std::sin(rad));
                const float len = std::sqrt(ux * ux + uy * uy);
                dx = ux / len;
                dy = uy / len;
            }

            // 6: scale.
            const float scaleSpeed = spread(pScaleSpeed, pScaleSpeedRange, chain.draw(), true);
            const float startScale = spread(1.0f, pScaleStartRange, chain.draw(), false);
            const float s = std::max(scaleSpeed * age + startScale, 0.0f);

            // 7: base position.
            float x = float(rect.x), y = float(rect.y);
            if (field) {
                chain.draw();
                chain.draw();
                const double a = double(chain.draw() * 360.0f) * kRadiansPerDegree;
                const float jitter = std::max(fieldW, fieldH) * 0.5f * chain.draw() * (1.0f - pEmitterRandomness);
                const int64_t col = j % cols;
                const int64_t row = j / cols;
                x = gridX0 + float(col) * cell + float(std::cos(a)) * jitter;
                y = gridY0 + float(row) * rowH + float(std::sin(a)) * jitter;
            } else if (burst && pEmitterRandomness > 0.0f) {
                const double a = double(chain.draw() * 360.0f) * kRadiansPerDegree;
                const float radius = chain.draw() * std::max(W, H) * pEmitterRandomness;
                x += float(std::cos(a)) * radius;
                y += float(std::sin(a)) * radius;
            }

            // 8: motion along the direction with a sideways wobble.
            const float v = spread(pSpeed, pSpeedRange, chain.draw(), true);
            float p = pWobbleSpeed * age * 0.1f;
            if (pWobbleWidth > 0.0f && pWobbleSpeed > 0.0f)
                p += (pWobbleWidth / pWobbleSpeed) * pWobbleRandomness * chain.draw();
            const float w = (float(std::sin(kTwoPi * double(p))) - 0.5f) * pWobbleWidth;
            x += dx * v * age + dy * w;
            y += -dy * v * age - dx * w;

            // 9: a field wraps around its area.
            if (field) {
                if (cw != 0) {
                    const int64_t ix = truncToInt(x);
                    x = float(((ix % cw) + cw) % cw) - marginX;
                }
                if (ch != 0) {
                    const int64_t iy = truncToInt(y);
                    y = float(((iy % ch) + ch) % ch) - marginY;
                }
            }

            // 10: whole pixels.
            x = std::trunc(x + 0.5f);
            y = std::trunc(y + 0.5f);

            // 11: rotation, from the absolute time.
            const float a0 = chain.draw();
            const float rotSpeed = spread(pRotationSpeed, pRotationSpeedRange, chain.draw(), true);
            const float angle = float(std::fmod(double(rotSpeed * t + (a0 - 0.5f) * pRotationStartRange), 360.0));

            // 12: draw. A scale of 0 (or NaN) leaves nothing to see.
            if (!visible || !(s > 0.0f))
                continue;
            // The turned and scaled sprite's box, clipped to the picture: what the draw visits.
            const double side = std::min(spriteExtent * double(s), 4.0 * double(W) + 4.0 * double(H));
            const int64_t cost = int64_t(std::min(side, double(W))) * int64_t(std::min(side, double(H))) + 1;
            if (!charge(cost))
                return;
            pixelsDrawn += cost;
            Matrix4d m = translation4d(double(x), double(y));
            m.multiply(translation4d(-double(cX), -double(cY)));
            Matrix4d rot;
            rot.setRotation(Vec3{0.0f, 0.0f, -1.0f}, angle);
            m.multiply(rot);
            Matrix4d sc = identity4d();
            sc.m0 = sc.m5 = double(s);
            m.multiply(sc);
            m.multiply(translation4d(double(cX), double(cY)));
            img->drawTransformed(sprite, m, opacity);
        }
    };
    // A small sprite is drawn faster on this thread alone than with the worker threads woken for
    // every particle.
    if (int64_t(rect.width) * rect.height <= kSerialSpritePixels) {
        SerialParallelScope serial;
        drawAll();
    } else {
        drawAll();
    }
    return pixelsDrawn;
}
