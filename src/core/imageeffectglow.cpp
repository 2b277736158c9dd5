#include "core/imageeffectglow.h"
#include "core/effecttype.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/effectbounds.h"
#include "document/renderlayers.h"
#include "core/effectcolor.h"
#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

bool hasPixels(const IntImage* img)
{
    return img->hasData() && img->getWidth() > 0 && img->getHeight() > 0;
}

// Whether any pixel's alpha is at least the threshold (atLeast) or below it (!atLeast).
bool anyAlpha(const IntImage* img, int threshold, bool atLeast)
{
    const uint8_t* p = img->data8();
    const size_t n = size_t(img->getWidth()) * size_t(img->getHeight());
    for (size_t i = 0; i < n; ++i) {
        if ((p[i * 4 + 3] >= threshold) == atLeast)
            return true;
    }
    return false;
}

// Number of levels: max(1, ceil(span x divisions)) in double. A damaged divisions value (NaN,
// huge) cannot reach the integer conversion unchecked.
int levelCount(int64_t span, double divisions)
{
    const double levels = std::ceil(double(span) * divisions);
    return levels >= 1.0 ? truncToInt(levels, 1) : 1;
}

// An alpha for the blend kernels: NaN and non-positive values mean nothing is painted (0),
// values above 1 (an opacity above its limit) paint fully.
double paintAlpha(double a)
{
    if (!(a > 0.0))
        return 0.0;
    return std::min(a, 1.0);
}

TWParameter colorParameter(const ColorRGBAd& colour)
{
    TWParameter p("color");
    p.label = "Color";
    p.initColorList({colour}, false);
    return p;
}

TWParameter sliderParameter(const char* key, const char* label, double value, double max)
{
    TWParameter p(key);
    p.label = label;
    p.initDouble(value, true, max);
    p.uiHint = PARAM_HINT_SLIDER;
    return p;
}

// The glow over the whole of img (8-bit RGBA).
void glowPass(IntImage* img, const ColorRGBAd& c, int r, int levels, float opacity, float falloff, bool inside)
{
    // Without any pixel of the shape (outward) or of its outside (inward) the distances are
    // only the transform's stand-in for infinity: nothing to glow, and the image border never
    // counts as transparent.
    if (!anyAlpha(img, 1, !inside))
        return;

    // A composition being stopped stops here too, between blocks of rows: the transform alone is
    // a long stretch of one thread's work.
    const std::atomic<bool>* stop = renderCancelFlag();
    std::vector<float> dist;
    img->distanceTransform(dist, inside, 1, stop);
    if (stop && stop->load(std::memory_order_relaxed))
        return;
    const float r2 = float(int64_t(r) * int64_t(r));

    // Every pixel depends only on its ring d = ceil(sqrt(m)), so the alpha of each ring is
    // computed once. Rings never exceed the radius (plus one for rounding of r^2) nor the
    // largest distance present.
    const float largest = *std::max_element(dist.begin(), dist.end());
    const int maxRing = int(std::ceil(std::sqrt(std::min(largest, r2)))) + 1;
    std::vector<double> ringAlpha(size_t(maxRing) + 1, 0.0);
    const float rf = float(r);
    const float levelsF = float(levels);
    for (int d = 1; d <= maxRing; ++d) {
        const float t = float(int64_t(r) - d + 1) / rf;
        const float v = falloffCurve(t, falloff);
        double q = double(std::ceil(levelsF * v) / levelsF);
        if (q == 0.0)
            q = 1.0 / double(levels);
        ringAlpha[size_t(d)] = paintAlpha(q * double(opacity));
    }

    const int w = img->getWidth();
    uint8_t* data = img->data8();
    parallelFor(0, img->getHeight(), [&](int y) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        const float* m = dist.data() + size_t(y) * size_t(w);
        uint8_t* p = data + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, p += 4) {
            if (!(m[x] > 0.0f) || m[x] > r2)
                continue;
            const int d = std::min(int(std::ceil(std::sqrt(m[x]))), maxRing);
            const double a = ringAlpha[size_t(d)];
            if (a > 0.0)
                blendNormal8(p, ColorRGBAd{c.r, c.g, c.b, a});
        }
    });
}

}  // namespace

// ---- Glow ----

ImageEffectGlow::ImageEffectGlow(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(colorParameter(ColorRGBAd{1.0, 0.5, 0.0, 1.0}));
    TWParameter radius("radius");
    radius.label = "Pixel Radius";
    radius.initInt(5, true, false, 1, 0);
    myParameters.push_back(radius);
    myParameters.push_back(sliderParameter("divisions", "Divisions", 0.5, 1.0));
    myParameters.push_back(sliderParameter("opacity", "Opacity", 0.5, 1.0));
    myParameters.push_back(sliderParameter("falloff", "Falloff", 1.0, 2.0));
    TWParameter style("style");
    style.label = "Style";
    style.initChoice({"Outward", "Inward"}, GLOW_STYLE_OUTWARD);
    myParameters.push_back(style);
}

const char* ImageEffectGlow::displayName() const
{
    return "Glow";
}

int ImageEffectGlow::typeId() const
{
    return EFFECT_TYPE_GLOW;
}

ImageEffect* ImageEffectGlow::clone() const
{
    auto* copy = new ImageEffectGlow(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectGlow::apply(IntImage* img, const FrameContext*)
{
    TW_CHECK(img->getBitDepth() == IntImage::INT_IMG_8);
    if (!enabled || img->getPixelFormat() != IntImage::INT_IMG_RGBA || !hasPixels(img))
        return;
    const std::vector<ColorRGBAd>& colors = myParameters[COLOR].getColorList().colors;
    const int r = myParameters[RADIUS].getInt();
    if (colors.empty() || r < 1)
        return;
    const ColorRGBAd c = colors[0];
    const int levels = levelCount(r, myParameters[DIVISIONS].getDouble());
    const float opacity = float(myParameters[OPACITY].getDouble());
    const float falloff = float(myParameters[FALLOFF].getDouble());
    const bool inside = myParameters[STYLE].getChoice() == GLOW_STYLE_INWARD;

    // Outward, only transparent pixels within the radius of the content change, and their
    // nearest content pixel lies in the content's bounds; inward, only content pixels change,
    // and their nearest transparent pixel lies in the bounds or on the ring just around them. So
    // the pass runs on that part of the picture: its distances are those of the whole picture
    // wherever they are within the radius (a part smaller than the picture is longer than the
    // radius on some side, so the transform's stand-in for "nothing there" stays beyond it).
    const IntRect work = effectWorkRect(*img, inside ? 1 : int64_t(r));
    if (work.width < 1)
        return;  // no content: nothing to glow around or inside
    if (coversPicture(work, img->getWidth(), img->getHeight())) {
        glowPass(img, c, r, levels, opacity, falloff, inside);
        return;
    }
    IntImage part(work.width, work.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    if (!part.hasData())
        return;
    img->copyRegion(part, work.x, work.y);
    glowPass(&part, c, r, levels, opacity, falloff, inside);
    img->paste(part, work.x, work.y);
}

// ---- Shadow ----

ImageEffectShadow::ImageEffectShadow(bool enabled) : ImageEffect(enabled)
{
    colorIndex = int32_t(myParameters.size());
    myParameters.push_back(colorParameter(ColorRGBAd{0.0, 0.0, 0.0, 1.0}));

    directionIndex = int32_t(myParameters.size());
    TWParameter direction("direction");
    direction.label = "Direction";
    direction.initPoint2D(Point2f{0.70710677f, -0.70710677f});
    direction.uiHint = PARAM_HINT_UNIT_DIRECTION;
    myParameters.push_back(direction);

    distanceIndex = int32_t(myParameters.size());
    TWParameter distance("distance");
    distance.label = "Distance";
    distance.initDouble(2.0, false, 0.0);
    myParameters.push_back(distance);

    radiusIndex = int32_t(myParameters.size());
    TWParameter radius("radius");
    radius.label = "Soft Radius";
    radius.initInt(1, true, false, 0, 0);
    myParameters.push_back(radius);

    divisionsIndex = int32_t(myParameters.size());
    myParameters.push_back(sliderParameter("divisions", "Divisions", 1.0, 1.0));

    opacityIndex = int32_t(myParameters.size());
    myParameters.push_back(sliderParameter("opacity", "Opacity", 0.5, 1.0));

    shadowOnlyIndex = int32_t(myParameters.size());
    TWParameter shadowOnly("shadowonly");
    shadowOnly.label = "Shadow Only";
    shadowOnly.initBool();
    myParameters.push_back(shadowOnly);

    setVersion(2);
}

const char* ImageEffectShadow::displayName() const
{
    return "Shadow";
}

int ImageEffectShadow::typeId() const
{
    return EFFECT_TYPE_SHADOW;
}

ImageEffect* ImageEffectShadow::clone() const
{
    auto* copy = new ImageEffectShadow(enabled);
    copyBaseTo(*copy);
    copy->colorIndex = colorIndex;
    copy->opacityIndex = opacityIndex;
    copy->radiusIndex = radiusIndex;
    copy->divisionsIndex = divisionsIndex;
    copy->shadowOnlyIndex = shadowOnlyIndex;
    copy->directionIndex = directionIndex;
    copy->distanceIndex = distanceIndex;
    return copy;
}

void ImageEffectShadow::upgradeFromVersion()
{
    if (version() != 1)
        return;
    TWParameter& direction = myParameters[size_t(directionIndex)];
    Point2f p = direction.getPoint2D();
    p.y = -p.y;
    direction.setPoint2D(p);
    setVersion(2);
}

namespace {

// The shadow's settings for one pass, as the pass reads them.
struct ShadowRamp {
    int ox = 0, oy = 0;
    int64_t h = 0, k = 0, b = 1;
    int levels = 1;
    double opacity = 0.0;
    bool shadowOnly = false;
    ColorRGBAd colour;
};

// The shadow pass over the pixels of `visit` in img. The distances come from `source`, the part
// `from` of img (img itself when that is the whole picture); shadows cast from outside it are
// empty.
void shadowPass(IntImage* img, IntImage& source, const IntRect& from, const IntRect& visit, const ShadowRamp& s)
{
    // Without any fully opaque pixel there is no shape to cast; without any other pixel the
    // whole image is deep inside the shape (the border does not count as outside).
    const bool hasShape = anyAlpha(&source, 255, true);
    const bool hasOutside = anyAlpha(&source, 255, false);
    std::vector<float> din, dout;
    const std::atomic<bool>* stop = renderCancelFlag();
    parallelFor(0, 2, [&](int which) {
        if (which == 0)
            source.distanceTransform(din, true, 255, stop);
        else
            source.distanceTransform(dout, false, 255, stop);
    });
    if (stop && stop->load(std::memory_order_relaxed))
        return;

    const float E = float(1.0 / double(s.b));
    const float hf = float(s.h);
    const float h2 = float(s.h * s.h);
    const float k2 = float(s.k * s.k);
    const float levelsF = float(s.levels);
    const bool quantise = s.levels < s.b;
    const float inf = std::numeric_limits<float>::infinity();
    const ColorRGBAd c = s.colour;

    const int w = img->getWidth();
    const int fw = from.width;
    uint8_t* data = img->data8();
    parallelFor(visit.y, visit.y + visit.height, [&](int i) {
        uint8_t* p = data + (size_t(i) * size_t(w) + size_t(visit.x)) * 4;
        const int64_t si = int64_t(i) - s.oy;
        for (int j = visit.x; j < visit.x + visit.width; ++j, p += 4) {
            if (s.shadowOnly)
                p[3] = 0;
            const int64_t sj = int64_t(j) - s.ox;
            if (si < from.y || si >= int64_t(from.y) + from.height || sj < from.x || sj >= int64_t(from.x) + fw)
                continue;
            const size_t at = size_t(si - from.y) * size_t(fw) + size_t(sj - from.x);
            const float D = hasShape ? dout[at] : inf;
            float F;
            if (D > 0.0f && D <= h2) {
                F = (hf - std::sqrt(D) + 1.0f) * E;
            } else {
                const float Di = hasOutside ? din[at] : inf;
                if (Di <= 0.0f)
                    F = 0.0f;
                else if (Di > k2)
                    F = 1.0f;
                else
                    F = (hf + std::sqrt(Di)) * E;
            }
            if (quantise && F > 0.0f && F < 1.0f)
                F = std::ceil(levelsF * F) / (levelsF + 1.0f);
            if (F > 0.0f) {
                const double a = paintAlpha(double(F) * s.opacity);
                if (a > 0.0)
                    blendBehind8(p, ColorRGBAd{c.r, c.g, c.b, a});
            }
        }
    });
}

// Half away from zero, in single precision, then saturated into an int.
int roundAway(float v)
{
    return truncToInt(v >= 0.0f ? std::trunc(v + 0.5f) : std::trunc(v - 0.5f));
}

}  // namespace

void ImageEffectShadow::apply(IntImage* img, const FrameContext*)
{
    TW_CHECK(img->getBitDepth() == IntImage::INT_IMG_8);
    if (!enabled || img->getPixelFormat() != IntImage::INT_IMG_RGBA || !hasPixels(img))
        return;
    const std::vector<ColorRGBAd>& colors = myParameters[size_t(colorIndex)].getColorList().colors;
    if (colors.empty())
        return;
    const ColorRGBAd c = colors[0];
    // A negative radius (only from a damaged file) would make the ramp width 0.
    const int64_t r = std::max(0, myParameters[size_t(radiusIndex)].getInt());
    const int64_t b = r + 1;
    const int64_t h = b / 2;
    const int64_t k = r - h;
    const double opacity = myParameters[size_t(opacityIndex)].getDouble();
    const int levels = levelCount(b, myParameters[size_t(divisionsIndex)].getDouble());
    const bool shadowOnly = myParameters[size_t(shadowOnlyIndex)].getBool();
    const Point2f direction = myParameters[size_t(directionIndex)].getPoint2D();
    const float s = float(myParameters[size_t(distanceIndex)].getDouble());

    // A direction of length zero (or not finite) has no offset: the shadow lies under the shape.
    int ox = 0;
    int oy = 0;
    const float n = 1.0f / std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (std::isfinite(n)) {
        ox = roundAway(direction.x * n * s);
        oy = roundAway(-(direction.y * n * s));
    }

    ShadowRamp ramp;
    ramp.ox = ox;
    ramp.oy = oy;
    ramp.h = h;
    ramp.k = k;
    ramp.b = b;
    ramp.levels = levels;
    ramp.opacity = opacity;
    ramp.shadowOnly = shadowOnly;
    ramp.colour = c;

    // A pixel's shadow comes from the pixel (ox, oy) before it, and only pixels within h of a
    // fully opaque pixel cast any; their distances reach no further than the content's bounds
    // and the ring around them. So the distances are taken on that part of the picture (grown
    // by h + 1), and only the pixels it casts onto, and with shadow only that part too (it
    // holds every pixel with alpha), are visited.
    const int W = img->getWidth(), H = img->getHeight();
    const IntRect work = effectWorkRect(*img, h + 1);
    if (work.width < 1)
        return;  // nothing casts a shadow, and shadow only finds every pixel clear already
    if (coversPicture(work, W, H)) {
        shadowPass(img, *img, work, work, ramp);
        return;
    }
    IntImage part(work.width, work.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    if (!part.hasData())
        return;
    img->copyRegion(part, work.x, work.y);
    const int64_t x0 = std::max<int64_t>(0, int64_t(work.x) + ox);
    const int64_t y0 = std::max<int64_t>(0, int64_t(work.y) + oy);
    const int64_t x1 = std::min<int64_t>(W, int64_t(work.x) + work.width + ox);
    const int64_t y1 = std::min<int64_t>(H, int64_t(work.y) + work.height + oy);
    IntRect visit =
        x1 > x0 && y1 > y0 ? IntRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)} : IntRect{};
    if (shadowOnly)
        visit = unite(visit, work);
    shadowPass(img, part, work, visit, ramp);
}
