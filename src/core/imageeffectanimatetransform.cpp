/*
 * Turns the effect's motion settings into a drawing matrix for each rendered moment.
 * animateCycleTime folds the context's seconds into the current cycle, frameTransforms carries the
 * layer's pivot through the layer matrix into output pixels, and it builds a single matrix that
 * scales, turns and moves the layer about that pivot. apply does nothing, so the layer's pixels
 * are left untouched.
 */
#include "core/imageeffectanimatetransform.h"
#include "core/effecttype.h"

#include <algorithm>
#include <cmath>

#include "document/documentlayer.h"

float animateCycleTime(float t, float d, int32_t repeatType)
{
    if (d == 0.0f)
        return t;
    switch (repeatType) {
    case ANIMATE_REPEAT_LOOP: return std::fmod(t, d);
    // Once: time stops at the end of the cycle, so d = 2 and t = 5 give 2.
    case ANIMATE_REPEAT_ONCE: return std::min(d, t);
    case ANIMATE_REPEAT_PING_PONG: {
        const float u = std::fmod(t, 2.0f * d);
        // Ping-pong runs forward then back: with d = 2 and t = 3, u is 3, which is above 2, giving
        // 2 × 2 − 3 = 1.
        return u > d ? 2.0f * d - u : u;
    }
    default: return t;
    }
}

ImageEffectAnimateTransform::ImageEffectAnimateTransform(bool enabled) : ImageEffect(enabled) {}

const char* ImageEffectAnimateTransform::displayName() const
{
    return "Animate Transform";
}

int ImageEffectAnimateTransform::typeId() const
{
    return EFFECT_TYPE_ANIMATE_TRANSFORM;
}

void ImageEffectAnimateTransform::apply(IntImage*, const FrameContext*)
{
    noOperation();
}

ImageEffect* ImageEffectAnimateTransform::clone() const
{
    auto* copy = new ImageEffectAnimateTransform(enabled);
    copyBaseTo(*copy);
    copy->direction = direction;
    copy->speed = speed;
    copy->scaleSpeed = scaleSpeed;
    copy->rotationSpeed = rotationSpeed;
    copy->duration = duration;
    copy->repeatType = repeatType;
    return copy;
}

TWArray<MatrixOld>* ImageEffectAnimateTransform::frameTransforms(TWArray<MatrixOld>* out, const FrameContext* ctx)
{
    *out = TWArray<MatrixOld>();
    // r converts document pixels to output pixels: pixWidth 200 over width 100 gives 2; when
    // either is below 1, r is 1.
    const float r = ctx->pixWidth >= 1 && ctx->width >= 1 ? float(ctx->pixWidth) / float(ctx->width) : 1.0f;
    const float t = animateCycleTime(ctx->seconds, duration, repeatType);

    // The pivot in the picture: the layer's pivot through the layer matrix (z taken as 1).
    const Point2f p = ctx->layer ? ctx->layer->pivot() : Point2f{};
    const MatrixOld& L = ctx->layerMatrix;
    const float px = (p.x * L.m0 + p.y * L.m4 + L.m8 + L.m12) * r;
    const float py = (p.x * L.m1 + p.y * L.m5 + L.m9 + L.m13) * r;

    // The scale grows linearly with time and is also multiplied by r: scaleSpeed 2, t = 3 and r =
    // 1 give (2 − 1) × 3 + 1 = 4.
    const float s = (scaleSpeed - 1.0f) * t * r + 1.0f;
    const float angle = t * rotationSpeed;
    const float mx = speed * direction.x * t * r;
    // Negated because direction's y points up while picture rows grow downward.
    const float my = -(speed * direction.y * t * r);

    // Applied in order: to the pivot, scale, turn, move, back from the pivot.
    MatrixOld m = translationMatrix(px, py);
    m.multiply(translationMatrix(mx, my));
    MatrixOld rot;
    rot.setRotation(Vec3{0.0f, 0.0f, -1.0f}, angle);
    m.multiply(rot);
    MatrixOld sc;
    sc.m0 = sc.m5 = sc.m10 = s;
    m.multiply(sc);
    m.multiply(translationMatrix(-px, -py));
    out->append(m);
    return out;
}
