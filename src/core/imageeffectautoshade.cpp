#include "core/imageeffectautoshade.h"
#include "core/effecttype.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/effectbounds.h"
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

// One axis of the light shift at step j over the positions origin .. origin + n - 1 of a window
// of the image: position p lands on trunc(float(p) + f) with f = float(j) x d, when that lies in
// the window (for a window at 0, strictly above -1; a landing outside the window falls on a
// transparent pixel or outside the image, where nothing is marked). Landings never decrease with
// p. Positions whose sum is at least 0 land on p + floor(f) or one further (the sum rounds up to
// the next whole number from some position on, as the float spacing grows), so their landings skip
// at most one place; positions whose sum lies in (-1, 0) all land on 0.
struct ShiftAxis {
    float f = 0.0f;
    int origin = 0, end = 0;   // the window's positions origin .. end - 1
    int first = 0, last = -1;  // the positions that land inside
    int lo = 0, hi = -1;       // where the first and last of them land
    int skipped = -1;          // the one place inside lo .. hi nothing lands on, or -1

    bool aboveStart(float t) const { return origin > 0 ? t >= float(origin) : t > -1.0f; }
    int land(int p) const
    {
        const float t = float(p) + f;
        return aboveStart(t) && t < float(end) ? int(t) : -1;
    }

    // First position in [from, to] where pred holds, pred false then true along the range;
    // to + 1 when it never holds.
    template <typename Pred>
    static int firstWhere(int from, int to, Pred pred)
    {
        int a = from, b = to + 1;
        while (a < b) {
            const int m = a + (b - a) / 2;
            if (pred(m))
                b = m;
            else
                a = m + 1;
        }
        return a;
    }

    ShiftAxis(float f_, int origin_, int n) : f(f_), origin(origin_), end(origin_ + n)
    {
        first = firstWhere(origin, end - 1, [&](int p) { return aboveStart(float(p) + f); });
        last = firstWhere(origin, end - 1, [&](int p) { return !(float(p) + f < float(end)); }) - 1;
        if (first > last)
            return;
        lo = land(first);
        hi = land(last);
        const int sumFrom = firstWhere(first, last, [&](int p) { return float(p) + f >= 0.0f; });
        if (sumFrom > last)
            return;
        const int base = land(sumFrom) - sumFrom;
        const int up = firstWhere(sumFrom, last, [&](int p) { return land(p) - p > base; });
        if (up > sumFrom && up <= last && land(up) - land(up - 1) == 2)
            skipped = land(up) - 1;
    }

    bool empty() const { return first > last; }
    bool lands(int c) const { return !empty() && c >= lo && c <= hi && c != skipped; }
    // The positions landing on lo .. hi of [c1, c2], as a range (empty when c1 > c2).
    void sources(int c1, int c2, int& p1, int& p2) const
    {
        p1 = firstWhere(first, last, [&](int p) { return land(p) >= c1; });
        p2 = firstWhere(first, last, [&](int p) { return land(p) > c2; }) - 1;
    }
};

}  // namespace

size_t autoshadeShiftTowardLight(const std::vector<uint32_t>& a, std::vector<uint32_t>& b, int w, int h, int rings,
                                 float vx, float vy)
{
    return autoshadeShiftTowardLight(a, b, IntRect{0, 0, w, h}, rings, vx, vy);
}

size_t autoshadeShiftTowardLight(const std::vector<uint32_t>& a, std::vector<uint32_t>& b, const IntRect& window,
                                 int rings, float vx, float vy)
{
    for (uint32_t& v : b)
        if (v != 0)
            v = 1;
    const float dx = float(vx * 1.4142135623730951);
    const float dy = float(-vy * 1.4142135623730951);
    // Without rings nothing moves; with an infinite step nothing lands inside. Beyond 2^22 the
    // float sums no longer keep the landing order the search relies on (whole numbers lose their
    // exact spacing), and every pair is looked at.
    if (rings < 1 || !std::isfinite(dx) || !std::isfinite(dy) || window.width < 1 || window.height < 1)
        return 0;
    const int ox = window.x, oy = window.y, w = window.width, h = window.height;
    const int64_t xEnd = int64_t(ox) + w, yEnd = int64_t(oy) + h;
    size_t pairs = 0;
    auto markAt = [&](int tx, int ty, int j) {
        ++pairs;
        if (tx < 0 || ty < 0)
            return;
        uint32_t& target = b[size_t(ty - oy) * w + size_t(tx - ox)];
        if (target != 0 && target < uint32_t(j))
            target = uint32_t(j);
    };
    auto mark = [&](int x, int y, int j, const ShiftAxis& ax, const ShiftAxis& ay) {
        markAt(ax.land(x), ay.land(y), j);
    };
    auto ringAt = [&](int x, int y) {
        const uint32_t r = a[size_t(y - oy) * w + size_t(x - ox)];
        return r == UNSET ? rings + 1 : std::min<int>(int(r), rings + 1);
    };
    if (xEnd > (1 << 22) || yEnd > (1 << 22)) {
        // Landings outside the window fall on transparent pixels or outside the image.
        auto inWindow = [](float t, int o, int64_t e) { return (o > 0 ? t >= float(o) : t > -1.0f) && t < float(e); };
        for (int y = oy; y < yEnd; ++y)
            for (int x = ox; x < xEnd; ++x)
                for (int j = 2, top = ringAt(x, y); j <= top; ++j) {
                    const float tx = float(x) + float(j) * dx;
                    const float ty = float(y) + float(j) * dy;
                    const bool inside = inWindow(tx, ox, xEnd) && inWindow(ty, oy, yEnd);
                    markAt(inside ? int(tx) : -1, inside ? int(ty) : -1, j);
                }
        return pairs;
    }

    // The steps at which anything lands inside: |f| grows with j, so they run from 1 to jLast.
    int jLast = 1;
    for (int step = 1 << 30; step > 0; step >>= 1) {
        const int64_t j = int64_t(jLast) + step;
        if (j <= rings + 1 && !ShiftAxis(float(j) * dx, ox, w).empty() && !ShiftAxis(float(j) * dy, oy, h).empty())
            jLast = int(j);
    }
    if (jLast < 2)
        return 0;

    // A pair (pixel with ring r, step j) marks its target with j unless a higher step marks it.
    // Every pixel landing on the same target one step later lies within `reach` (4-neighbour
    // steps) of this one (per axis the step's shift rounded up, 2 for the width of a landing and
    // 1 for the rounding of the sums), and rings are distances to the nearest transparent pixel,
    // so they differ by at most 1 per step: a pixel of ring
    // r >= j + reach + 1 lands there at step j + 1 whenever some pixel of the window does: then
    // the pair cannot be the highest. (Such a pixel is opaque, so it lies in the window, which
    // holds every opaque pixel.) So each pixel marks only its top reach + 1 steps, and lower steps
    // only where nothing of the window lands one step later (near the window edge the light comes
    // from, and at the one place an axis skips). That keeps the work linear in the pixels instead
    // of the sum of all ring numbers.
    const double reachD = std::ceil(std::fabs(double(dx))) + std::ceil(std::fabs(double(dy))) + 6.0;
    const int reach = int(std::min<double>(reachD, double(rings) + 2.0));

    std::vector<ShiftAxis> colsAt, rowsAt;  // per step 0 .. jLast + 1
    colsAt.reserve(size_t(jLast) + 2);
    rowsAt.reserve(size_t(jLast) + 2);
    for (int j = 0; j <= jLast + 1; ++j) {
        colsAt.emplace_back(float(j) * dx, ox, w);
        rowsAt.emplace_back(float(j) * dy, oy, h);
    }

    for (int y = oy; y < yEnd; ++y)
        for (int x = ox; x < xEnd; ++x) {
            const int top = std::min(ringAt(x, y), jLast);
            for (int j = top; j >= 2 && j > top - reach - 1; --j)
                mark(x, y, j, colsAt[size_t(j)], rowsAt[size_t(j)]);
        }

    // The lower steps where a target has nothing landing on it one step later, axis by axis.
    auto lowPairs = [&](int j, bool columns) {
        const ShiftAxis& now = columns ? colsAt[size_t(j)] : rowsAt[size_t(j)];
        const ShiftAxis& next = columns ? colsAt[size_t(j) + 1] : rowsAt[size_t(j) + 1];
        const ShiftAxis& across = columns ? rowsAt[size_t(j)] : colsAt[size_t(j)];
        if (now.empty() || across.empty())
            return;
        auto visit = [&](int c1, int c2) {
            c1 = std::max(c1, now.lo);
            c2 = std::min(c2, now.hi);
            if (c1 > c2)
                return;
            int p1 = 0, p2 = -1;
            now.sources(c1, c2, p1, p2);
            for (int p = p1; p <= p2; ++p) {
                if (!next.empty() && next.lands(now.land(p)))
                    continue;  // the place skipped now, inside the range
                for (int q = across.first; q <= across.last; ++q) {
                    const int x = columns ? p : q, y = columns ? q : p;
                    if (ringAt(x, y) >= j + reach + 1)
                        mark(x, y, j, colsAt[size_t(j)], rowsAt[size_t(j)]);
                }
            }
        };
        if (next.empty()) {
            visit(now.lo, now.hi);
            return;
        }
        visit(now.lo, next.lo - 1);
        visit(next.hi + 1, now.hi);
        if (next.skipped >= 0)
            visit(next.skipped, next.skipped);
    };
    for (int j = 2; j <= std::min(jLast, rings - reach); ++j) {
        lowPairs(j, true);
        lowPairs(j, false);
    }
    return pairs;
}

namespace {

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
    return EFFECT_TYPE_AUTOSHADE;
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

    // Transparent pixels never change, and every value depends only on the opaque pixels and
    // the transparent ones next to them (ring distances end at the first transparent pixel), so
    // the maps cover the content's bounds and one pixel around them. Positions stay those of the
    // whole picture: the light shift and the directional values are computed in them.
    const int W = img->getWidth(), H = img->getHeight();
    const IntRect win = effectWorkRect(*img, 1);
    if (win.width < 1 || win.height < 1)
        return;
    const int w = win.width, h = win.height;
    const size_t pixels = size_t(w) * size_t(h);
    uint8_t* data = img->data8();
    auto rowAt = [&](int y) { return data + ((size_t(win.y) + size_t(y)) * size_t(W) + size_t(win.x)) * 4; };
    BandMap a(pixels);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = rowAt(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = row[size_t(x) * 4 + 3] != 0 ? UNSET : 0;
    }

    if (style == AUTOSHADE_STYLE_ROUND) {
        const int rings = computeRings(a, w, h);
        BandMap b = a;
        autoshadeShiftTowardLight(a, b, win, rings, v.x, v.y);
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
        const int64_t span = int64_t(W) + int64_t(H);
        const float shift = float(span);
        int64_t lo = 2 * span, hi = -2 * span;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t& cell = a[size_t(y) * w + x];
                if (cell != UNSET)
                    continue;
                const int px0 = win.x + x, py0 = win.y + y;
                const double px = rot[0] * px0 + rot[4] * py0 + rot[12];
                const double pw = rot[3] * px0 + rot[7] * py0 + rot[15];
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
    for (int y = 0; y < h; ++y) {
        uint8_t* row = rowAt(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t band = a[size_t(y) * w + x];
            if (band < 1 || band == UNSET)
                continue;
            const TWRGBColor& c = colours[size_t(std::min<uint32_t>(uint32_t(n), band) - 1)];
            uint8_t* p = row + size_t(x) * 4;
            p[0] = toneBlend(p[0], c.r);
            p[1] = toneBlend(p[1], c.g);
            p[2] = toneBlend(p[2], c.b);
        }
    }
}
