#include "core/imageeffectautoshade.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/effectcolor.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Band maps hold 0 for a transparent pixel, UNSET for an opaque pixel without a value yet and
// 1 .. UNSET - 1 for a value. They are 32 bits wide so that the directional positions of large
// layers (about 2 x (width + height)) cannot wrap.
constexpr uint32_t UNSET = 0xFFFFFFFFu;

using BandMap = std::vector<uint32_t>;

// Distance rings: every opaque pixel gets its step distance (4-neighbourhood) to the nearest
// transparent pixel, 1 at the edge; pixels no transparent pixel reaches keep UNSET, and pixels
// outside the image are not transparent neighbours. Returns the largest distance (0 when no
// pixel was reached). Ring i is exactly the set of UNSET pixels next to ring i - 1, so one
// breadth-first pass gives what repeated neighbour sweeps would, without a sweep per ring.
int computeRings(BandMap& a, int w, int h)
{
    std::vector<uint32_t> queue;
    queue.reserve(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == 0)
            queue.push_back(uint32_t(i));
    uint32_t last = 0;
    for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t i = queue[head];
        const uint32_t next = a[i] + 1;
        const int x = int(i % uint32_t(w)), y = int(i / uint32_t(w));
        auto visit = [&](uint32_t j) {
            if (a[j] == UNSET) {
                a[j] = next;
                last = next;
                queue.push_back(j);
            }
        };
        if (x > 0)
            visit(i - 1);
        if (x + 1 < w)
            visit(i + 1);
        if (y > 0)
            visit(i - uint32_t(w));
        if (y + 1 < h)
            visit(i + uint32_t(w));
    }
    return int(last);
}

// Moves the higher ring numbers toward the light: for ring j = 2 .. rings + 1, every pixel whose
// ring is at least j (UNSET counts) marks the pixel j x (dx, dy) away with j, when that pixel is
// opaque; a later (higher) j wins, so each target keeps the highest j that lands on it.
void shiftTowardLight(const BandMap& a, BandMap& b, int w, int h, int rings, float vx, float vy)
{
    for (uint32_t& v : b)
        if (v != 0)
            v = 1;
    const float dx = float(vx * 1.4142135623730951);
    const float dy = float(-vy * 1.4142135623730951);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t ring = a[size_t(y) * w + x];
            const int top = ring == UNSET ? rings + 1 : std::min<int>(int(ring), rings + 1);
            for (int j = 2; j <= top; ++j) {
                const float tx = float(x) + float(j) * dx;
                const float ty = float(y) + float(j) * dy;
                // Toward zero, so targets just left of or above the image land on its edge.
                if (!(tx > -1.0f && tx < float(w) && ty > -1.0f && ty < float(h)))
                    continue;
                uint32_t& target = b[size_t(int(ty)) * w + size_t(int(tx))];
                if (target != 0 && target < uint32_t(j))
                    target = uint32_t(j);
            }
        }
}

// Every value 1 .. UNSET - 1 becomes trunc(n x v / divisor + 1), in single precision.
void toBands(BandMap& a, int n, float divisor)
{
    for (uint32_t& v : a)
        if (v >= 1 && v < UNSET)
            v = uint32_t(truncToInt(float(int64_t(n) * v) / divisor + 1.0f, 0, 1 << 30));
}

}  // namespace

ImageEffectAutoshade::ImageEffectAutoshade(bool enabled) : ImageEffect(enabled)
{
    TWParameter style("style");
    style.label = "Style";
    style.initChoice({"Round", "Direction"}, AUTOSHADE_STYLE_ROUND);
    myParameters.push_back(style);

    TWParameter colours("colors");
    colours.label = "Color";
    colours.initColorList({ColorRGBAd{100.0 / 255.0, 100.0 / 255.0, 100.0 / 255.0, 1.0},
                           ColorRGBAd{127.0 / 255.0, 127.0 / 255.0, 127.0 / 255.0, 1.0},
                           ColorRGBAd{200.0 / 255.0, 200.0 / 255.0, 200.0 / 255.0, 1.0}},
                          true);
    myParameters.push_back(colours);

    TWParameter angle("angle");
    angle.label = "Angle";
    angle.initPoint2D(Point2f{-0.3f, 0.3f});
    angle.uiHint = 4;  // a free vector kept inside the unit disc
    myParameters.push_back(angle);
}

const char* ImageEffectAutoshade::displayName() const
{
    return "Auto Shade";
}

int ImageEffectAutoshade::typeId() const
{
    return 13;
}

ImageEffect* ImageEffectAutoshade::clone() const
{
    auto* copy = new ImageEffectAutoshade(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectAutoshade::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    const std::vector<ColorRGBAd>& listed = findParameter("colors")->getColorList().colors;
    const int n = int(listed.size());
    if (!enabled || n == 0 || !img || !img->hasData() || img->getBitDepth() != IntImage::INT_IMG_8 ||
        img->getBytesPerPixel() != 4 || img->getWidth() < 1 || img->getHeight() < 1)
        return;
    const int style = findParameter("style")->getChoice();
    if (style != AUTOSHADE_STYLE_ROUND && style != AUTOSHADE_STYLE_DIRECTIONAL)
        return;
    Point2f v = findParameter("angle")->getPoint2D();
    // A non-finite angle from a file is treated like a zero one.
    if (!std::isfinite(v.x) || !std::isfinite(v.y))
        v = Point2f{};

    const int w = img->getWidth(), h = img->getHeight();
    const size_t pixels = size_t(w) * size_t(h);
    uint8_t* data = img->data8();
    BandMap a(pixels);
    for (size_t i = 0; i < pixels; ++i)
        a[i] = data[i * 4 + 3] != 0 ? UNSET : 0;

    if (style == AUTOSHADE_STYLE_ROUND) {
        const int rings = computeRings(a, w, h);
        BandMap b = a;
        shiftTowardLight(a, b, w, h, rings, v.x, v.y);
        a = b;
        toBands(a, n, float(rings + 1));
    } else {
        const float len2 = v.x * v.x + v.y * v.y;
        float u = 0.0f, s = 0.0f;
        if (len2 > 0.0f) {
            const float len = std::sqrt(len2);
            u = v.x / len;
            s = v.y / len;
        }
        float theta = float(std::acos(double(std::fmax(-1.0f, std::fmin(1.0f, u)))) * 57.295779513082195);
        if (s > 0.0f)
            theta = 360.0f - theta;
        Matrix4d rot;
        rot.setRotation(Vec3{0.0f, 0.0f, 1.0f}, theta);
        const int64_t span = int64_t(w) + int64_t(h);
        const float shift = float(span);
        int64_t lo = 2 * span, hi = -2 * span;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t& cell = a[size_t(y) * w + x];
                if (cell != UNSET)
                    continue;
                const double px = rot[0] * x + rot[4] * y + rot[12];
                const double pw = rot[3] * x + rot[7] * y + rot[15];
                // Positions lie within +-(width + height), so the shifted value is at least 1.
                const int32_t value = truncToInt(float(px / pw) + shift, 1, 1 << 30);
                cell = uint32_t(value);
                lo = std::min<int64_t>(lo, value);
                hi = std::max<int64_t>(hi, value);
            }
        if (hi < lo)
            return;
        for (uint32_t& cell : a)
            if (cell != 0)
                cell = uint32_t(int64_t(cell) - lo + 1);
        toBands(a, n, float(hi - lo + 1));
    }

    std::vector<TWRGBColor> colours;
    for (const ColorRGBAd& c : listed)
        colours.push_back(effectColorFromUnit(c));
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t band = a[i];
        if (band < 1 || band == UNSET)
            continue;
        const TWRGBColor& c = colours[size_t(std::min<uint32_t>(uint32_t(n), band) - 1)];
        uint8_t* p = data + i * 4;
        p[0] = toneBlend(p[0], c.r);
        p[1] = toneBlend(p[1], c.g);
        p[2] = toneBlend(p[2], c.b);
    }
}
