#pragma once
// Animated transform: moves, turns and scales a whole layer over time without key frames. At
// every rendered moment it hands the composition one matrix to draw the layer through; it
// never touches pixels.

#include <cstdint>

#include "document/imageeffect.h"

constexpr int32_t ANIMATE_REPEAT_LOOP = 0;
constexpr int32_t ANIMATE_REPEAT_ONCE = 1;
constexpr int32_t ANIMATE_REPEAT_PING_PONG = 2;

class ImageEffectAnimateTransform : public ImageEffect {
public:
    explicit ImageEffectAnimateTransform(bool enabled);

    const char* displayName() const override;
    // Empty: the work lies in frameTransforms.
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;
    // Exactly one matrix: the layer scaled and turned about its pivot, then moved, at ctx's time.
    TWArray<MatrixOld>* frameTransforms(TWArray<MatrixOld>* out, const FrameContext* ctx) override;

    Point2f direction{1.0f, 0.0f};  // y points up; not normalised
    float speed = 0.0f;             // document pixels per second per unit of direction length
    float scaleSpeed = 1.0f;        // 1: no change; 2 adds 1 to the scale per second
    float rotationSpeed = 0.0f;     // degrees per second
    float duration = 0.0f;          // seconds of one cycle; 0 never repeats
    int32_t repeatType = ANIMATE_REPEAT_LOOP;
};

// The time within the cycle: t itself when duration is 0 or the repeat type is unknown.
float animateCycleTime(float t, float duration, int32_t repeatType);
