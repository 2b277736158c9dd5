#pragma once
// Particles: the layer's opaque content becomes a sprite that is drawn many times, transformed,
// at the current animation time: a field of copies spread over and around the image, a stream
// emitted one copy after another from the content's place, or a burst of copies appearing
// together. Every random choice comes from a hash chain over the seed, so a seed and a time
// always give the same picture.

#include <cstdint>

#include "document/imageeffect.h"
#include "document/rendercontext.h"

constexpr int32_t PARTICLE_TYPE_FIELD = 0;
constexpr int32_t PARTICLE_TYPE_STREAM = 1;
constexpr int32_t PARTICLE_TYPE_BURST = 2;

class ImageEffectParticles : public ImageEffect {
public:
    // Most particles one pass computes. A field or burst draws its first ones; a stream keeps its
    // newest ones (the oldest have left the emitter first), so a stream at a late time stays
    // bounded even when its particles live forever.
    static constexpr int64_t MAX_PARTICLES = int64_t(1) << 16;
    // Most work one pass does: pixels drawn (the clipped box of every drawn sprite counted) and
    // WORK_PER_PARTICLE for every particle computed, drawn or not: this much, or
    // PIXELS_PER_IMAGE_PIXEL times the picture, whichever is more. Within a composition every
    // particle pass of the frame also draws on one shared budget of the same size (FrameContext's
    // particleBudget), so stacked effects and many layers do not multiply it. Particles past
    // either budget are left out.
    static constexpr int64_t MAX_PIXELS = ParticleBudget::FRAME_WORK;
    static constexpr int64_t PIXELS_PER_IMAGE_PIXEL = ParticleBudget::WORK_PER_FRAME_PIXEL;
    // Computing a particle costs about as much as drawing this many pixels.
    static constexpr int64_t WORK_PER_PARTICLE = 16;

    explicit ImageEffectParticles(bool enabled);

    const char* displayName() const override;
    // The pass at ctx's time in seconds.
    void apply(IntImage* img, const FrameContext* ctx) override;
    // The same pass; returns the pixels it drew, as counted against the budget. The effect itself
    // is left as it was, so passes may run side by side.
    int64_t applyCounted(IntImage* img, const FrameContext* ctx) const;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Times in seconds, angles in degrees, distances in pixels of the image the pass receives.
    int32_t pNumParticles = 20;
    float pLifetime = 0.0f;  // 0: stream and burst particles live forever
    float pStartTime = 0.0f;
    float pEmitterRandomness = 0.0f;
    int32_t pRandomSeed = 0;
    Point2f pDirection{0.0f, 1.0f};  // y points up
    float pDirectionRange = 0.0f;
    float pSpeed = 0.0f;
    float pSpeedRange = 0.0f;
    float pScaleStartRange = 0.0f;
    float pScaleSpeed = 0.0f;
    float pScaleSpeedRange = 0.0f;
    float pRotationStartRange = 0.0f;
    float pRotationSpeed = 0.0f;
    float pRotationSpeedRange = 0.0f;
    float pWobbleWidth = 0.0f;
    float pWobbleSpeed = 0.0f;
    float pWobbleRandomness = 0.0f;
    float pFlickerOnTime = 0.0f;
    float pFlickerOffTime = 0.0f;
    float pFlickerRandomness = 0.0f;
    float pOpacitySpeed = 0.0f;
    float pOpacityStartAmt = 1.0f;
    float pOpacityStartAmtRange = 0.0f;
    float pOpacityDelayTime = 0.0f;
    float pOpacityDelayRange = 0.0f;
    int32_t pParticleType = PARTICLE_TYPE_FIELD;
};

// The value after r in the particle hash chain of the scrambled seed s (seed x 2939):
// effectHashNoise(s - trunc(r x -2^31)).
float particleChainNext(uint32_t scrambledSeed, float r);

// Value number index of the chain of a seed: index 0 is effectHashNoise(seed x 2939), every
// further one particleChainNext of the one before. Far indices are reached through the chain's
// cycle (it has finitely many states), so the cost is bounded whatever the index.
float particleChainValue(int32_t seed, uint64_t index);
