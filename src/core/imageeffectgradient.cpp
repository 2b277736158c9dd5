#include "core/imageeffectgradient.h"
#include "core/effecttype.h"

#include <cmath>
#include <vector>

#include "core/effectbounds.h"
#include "core/effectcolor.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

TWParameter slider(const char* key, const char* label, double value, double max)
{
    TWParameter p(key);
    p.label = label;
    p.initDouble(value, true, max);
    p.uiHint = PARAM_HINT_SLIDER;
    return p;
}

// Largest count of intermediate colours per pair; a "steps" far above the slider's range (only
// from a file) cannot make the arithmetic below overflow.
constexpr int32_t MAX_STEP_COUNT = 1 << 24;

}  // namespace

ImageEffectGradient::ImageEffectGradient(bool enabled) : ImageEffect(enabled)
{
    colorsIndex = int32_t(myParameters.size());
    TWParameter colours("colors");
    colours.label = "Colors";
    colours.initColorList({ColorRGBAd{1.0, 0.0, 0.0, 1.0}, ColorRGBAd{0.0, 0.0, 0.0, 1.0}}, true);
    myParameters.push_back(colours);

    angleIndex = int32_t(myParameters.size());
    TWParameter angle("angle");
    angle.label = "Angle";
    angle.initPoint2D(Point2f{0.70710677f, -0.70710677f});
    angle.uiHint = PARAM_HINT_UNIT_DIRECTION;
    myParameters.push_back(angle);

    stepsIndex = int32_t(myParameters.size());
    // Five intermediate colours through the fourth-power mapping.
    myParameters.push_back(slider("steps", "Steps", double(float(std::pow(5.0 / 1000.0, 0.25))), 1.0));
    biasIndex = int32_t(myParameters.size());
    myParameters.push_back(slider("bias", "Bias", 1.0, 2.0));
    blendIndex = int32_t(myParameters.size());
    myParameters.push_back(slider("blend", "Blend Amount", 1.0, 1.0));

    blendModeIndex = int32_t(myParameters.size());
    TWParameter mode("blendmode");
    mode.label = "Blend Mode";
    std::vector<std::string> names;
    for (int i = 0; i < BLEND_MODE_COUNT; ++i)
        names.push_back(blendModeName(i));
    mode.initChoice(names, BLEND_NORMAL);
    myParameters.push_back(mode);

    myVersion = 2;
}

const char* ImageEffectGradient::displayName() const
{
    return "Gradient";
}

int ImageEffectGradient::typeId() const
{
    return EFFECT_TYPE_GRADIENT;
}

ImageEffect* ImageEffectGradient::clone() const
{
    auto* copy = new ImageEffectGradient(enabled);
    copyBaseTo(*copy);
    copy->stepsScale = stepsScale;
    copy->stepsExponent = stepsExponent;
    copy->colorsIndex = colorsIndex;
    copy->angleIndex = angleIndex;
    copy->stepsIndex = stepsIndex;
    copy->biasIndex = biasIndex;
    copy->blendIndex = blendIndex;
    copy->blendModeIndex = blendModeIndex;
    return copy;
}

void ImageEffectGradient::upgradeFromVersion()
{
    if (version() >= 2)
        return;
    TWParameter& steps = myParameters[size_t(stepsIndex)];
    // A negative count has no root; it means no intermediate colours.
    const double old = steps.getDouble();
    const double count = old > 0.0 ? old : 0.0;
    steps.setDouble(std::pow(count / double(stepsScale), 1.0 / double(stepsExponent)));
    setVersion(2);
}

int32_t ImageEffectGradient::stepCount(double steps) const
{
    const float count = std::pow(float(steps), stepsExponent) * stepsScale;
    return truncToInt(count, 0, MAX_STEP_COUNT);
}

TWRGBColor ImageEffectGradient::paletteEntry(const TWRGBColor* colours, int n, int64_t count, int64_t e)
{
    const int64_t pair = e / (count + 1);
    const int64_t k = e % (count + 1);
    if (k == 0 || pair + 1 >= n)
        return colours[pair < n ? pair : n - 1];
    const TWRGBColor& a = colours[pair];
    const TWRGBColor& b = colours[pair + 1];
    const float f = float(k) * (1.0f / float(count + 1));
    return TWRGBColor(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 255.0f);
}

void ImageEffectGradient::apply(IntImage* img, const FrameContext*)
{
    const int64_t count = stepCount(myParameters[size_t(stepsIndex)].getDouble());
    std::vector<TWRGBColor> colours;
    for (const ColorRGBAd& c : myParameters[size_t(colorsIndex)].getColorList().colors)
        colours.push_back(effectColorFromUnit(c));
    const int n = int(colours.size());
    if (!enabled || n == 0 || !img || !img->hasData() || img->getBitDepth() != IntImage::INT_IMG_8 ||
        img->getBytesPerPixel() != 4 || img->getWidth() < 1 || img->getHeight() < 1)
        return;
    // Entries are computed on demand rather than stored: a large count times many colours
    // would otherwise need a palette of millions of entries.
    const int64_t paletteSize = int64_t(n - 1) * (count + 1) + 1;

    const int w = img->getWidth(), h = img->getHeight();
    uint8_t* data = img->data8();
    // Pixels with alpha 0 are never painted and take no position: the map covers the content's
    // bounds, positions stay those of the whole picture.
    const IntRect area = effectWorkRect(*img, 0);
    const int aw = area.width;
    const size_t pixels = size_t(aw) * size_t(area.height);
    auto pixelAt = [&](int x, int y) { return data + (size_t(y) * size_t(w) + size_t(x)) * 4; };
    auto mapIndex = [&](int x, int y) { return size_t(y - area.y) * size_t(aw) + size_t(x - area.x); };

    // Positions are kept in 32 bits (0 transparent, 1.. a position) so that wide layers, whose
    // positions pass 65535, still span the gradient.
    std::vector<int32_t> map(pixels, 0);

    Point2f dir = myParameters[size_t(angleIndex)].getPoint2D();
    const float len2 = dir.x * dir.x + dir.y * dir.y;
    float u = 0.0f, v = 0.0f;
    if (len2 > 0.0f) {
        const float len = std::sqrt(len2);
        u = dir.x / len;
        v = dir.y / len;
    }
    // A non-finite direction from a file is treated like a zero one.
    if (!std::isfinite(u) || !std::isfinite(v))
        u = v = 0.0f;
    float theta = float(std::acos(double(std::fmax(-1.0f, std::fmin(1.0f, u)))) * 57.295779513082195);
    if (v > 0.0f)
        theta = 360.0f - theta;
    Matrix4d rot;
    rot.setRotation(Vec3{0.0f, 0.0f, 1.0f}, theta);

    const int64_t span = int64_t(w) + int64_t(h);
    const float shift = float(span);
    int64_t lo = 2 * span, hi = -2 * span;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + aw; ++x) {
            if (pixelAt(x, y)[3] == 0)
                continue;
            const double px = rot[0] * x + rot[4] * y + rot[12];
            const double pw = rot[3] * x + rot[7] * y + rot[15];
            const int32_t value = truncToInt(float(px / pw) + shift, -(1 << 30), 1 << 30);
            map[mapIndex(x, y)] = value;
            lo = std::min<int64_t>(lo, value);
            hi = std::max<int64_t>(hi, value);
        }
    if (hi < lo)
        return;  // no opaque pixel

    const int64_t range = hi - lo + 1;
    const double bias = myParameters[size_t(biasIndex)].getDouble();
    double blend = myParameters[size_t(blendIndex)].getDouble();
    if (!(blend > 0.0))
        blend = 0.0;  // NaN from a file paints nothing
    const int mode = myParameters[size_t(blendModeIndex)].getChoice();
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + aw; ++x) {
            uint8_t* p = pixelAt(x, y);
            if (p[3] == 0)
                continue;
            const int64_t m = int64_t(map[mapIndex(x, y)]) - lo + 1;
            // Content that projects to a single position has no spread; it takes the near end.
            const float t = range > 1 ? float(m - 1) / float(range - 1) : 0.0f;
            const double curved = falloffCurve(double(t), bias);
            const double slot = double(paletteSize) * curved + 1.0;
            int64_t entry = slot >= double(paletteSize) ? paletteSize : int64_t(slot > 1.0 ? slot : 1.0);
            entry = paletteSize - entry;
            const TWRGBColor c = paletteEntry(colours.data(), n, count, entry);
            blendPixel8(p, ColorRGBAd{c.r * (1.0 / 255.0), c.g * (1.0 / 255.0), c.b * (1.0 / 255.0), blend}, mode);
        }
}
