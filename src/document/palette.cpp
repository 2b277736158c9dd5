#include "document/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "document/xmlvalues.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// The exact float bits of r, g and b: colours are equal only when all three are identical.
struct ColorKey {
    uint32_t r, g, b;
    bool operator==(const ColorKey& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct ColorKeyHash {
    std::size_t operator()(const ColorKey& k) const
    {
        uint64_t h = k.r;
        h = h * 0x9E3779B97F4A7C15ull ^ k.g;
        h = h * 0x9E3779B97F4A7C15ull ^ k.b;
        return std::size_t(h ^ (h >> 29));
    }
};

uint32_t floatBits(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

namespace {

// Distances at or above this never win a step; a step without a winner takes the earliest
// remaining colour.
constexpr float kNoDistance = 16581375.0f;

// The distance a sorting step compares, in single precision exactly as written.
inline float stepDistance(const TWRGBColor& last, const TWRGBColor& c)
{
    const float dr = last.r - c.r;
    const float dg = last.g - c.g;
    const float db = last.b - c.b;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// A k-d tree over the colours with finite components, from which colours are removed as the
// chain takes them. A nearest query returns exactly what a scan of the remaining colours in
// order would: the smallest stepDistance below kNoDistance, ties to the lowest index.
class PaletteTree {
public:
    explicit PaletteTree(const TWArray<TWRGBColor>& colours) : colours(colours)
    {
        const int n = colours.count();
        leafOf.assign(size_t(n), -1);
        for (int i = 0; i < n; ++i) {
            const TWRGBColor& c = *colours.at(i);
            if (std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b))
                order.push_back(i);
        }
        if (!order.empty())
            build(0, int(order.size()), -1);
    }

    void remove(int index)
    {
        for (int node = leafOf[size_t(index)]; node >= 0; node = nodes[size_t(node)].parent)
            --nodes[size_t(node)].alive;
        if (leafOf[size_t(index)] >= 0)
            gone[size_t(index)] = 1;
    }

    // -1 when no remaining colour is nearer than kNoDistance.
    int nearest(const TWRGBColor& last)
    {
        bestDistance = kNoDistance;
        bestIndex = -1;
        // A colour with a non-finite component is at an infinite or undefined distance from
        // every other, and none is nearer to it.
        if (nodes.empty() || !std::isfinite(last.r) || !std::isfinite(last.g) || !std::isfinite(last.b))
            return -1;
        search(0, last);
        return bestIndex;
    }

    void prepare(int n) { gone.assign(size_t(n), 0); }

private:
    struct Node {
        float lo[3], hi[3];
        int begin = 0, end = 0;  // into order, for leaves
        int left = -1, right = -1;
        int parent = -1;
        int alive = 0;
    };
    static constexpr int kLeaf = 8;

    const TWArray<TWRGBColor>& colours;
    std::vector<int> order;
    std::vector<Node> nodes;
    std::vector<int> leafOf;
    std::vector<uint8_t> gone;
    float bestDistance = kNoDistance;
    int bestIndex = -1;

    static float component(const TWRGBColor& c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }

    int build(int begin, int end, int parent)
    {
        const int id = int(nodes.size());
        nodes.push_back(Node{});
        Node node;
        node.parent = parent;
        node.begin = begin;
        node.end = end;
        node.alive = end - begin;
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = node.hi[a] = component(*colours.at(order[size_t(begin)]), a);
            for (int i = begin + 1; i < end; ++i) {
                const float v = component(*colours.at(order[size_t(i)]), a);
                node.lo[a] = std::min(node.lo[a], v);
                node.hi[a] = std::max(node.hi[a], v);
            }
        }
        if (end - begin <= kLeaf) {
            for (int i = begin; i < end; ++i)
                leafOf[size_t(order[size_t(i)])] = id;
            nodes[size_t(id)] = node;
            return id;
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (double(node.hi[a]) - node.lo[a] > double(node.hi[axis]) - node.lo[axis])
                axis = a;
        const int mid = begin + (end - begin) / 2;
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end, [&](int x, int y) {
            return component(*colours.at(x), axis) < component(*colours.at(y), axis);
        });
        nodes[size_t(id)] = node;
        const int left = build(begin, mid, id);
        const int right = build(mid, end, id);
        nodes[size_t(id)].left = left;
        nodes[size_t(id)].right = right;
        return id;
    }

    // A lower bound of stepDistance from p to any colour in the box, with room for the rounding
    // of the single-precision distance (relative, and absolute near underflow).
    static double boxBound(const Node& node, const TWRGBColor& p)
    {
        double sum = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double v = component(p, a);
            const double d = v < node.lo[a] ? node.lo[a] - v : v > node.hi[a] ? v - node.hi[a] : 0.0;
            sum += d * d;
        }
        return std::sqrt(sum) * (1.0 - 1e-5) - 1e-15;
    }

    void search(int id, const TWRGBColor& p)
    {
        const Node& node = nodes[size_t(id)];
        if (node.alive == 0 || boxBound(node, p) > double(bestDistance))
            return;
        if (node.left < 0) {
            for (int i = node.begin; i < node.end; ++i) {
                const int index = order[size_t(i)];
                if (gone[size_t(index)])
                    continue;
                const float d = stepDistance(p, *colours.at(index));
                if (!(d < kNoDistance))
                    continue;
                if (bestIndex < 0 || d < bestDistance || (d == bestDistance && index < bestIndex)) {
                    bestDistance = d;
                    bestIndex = index;
                }
            }
            return;
        }
        const double toLeft = boxBound(nodes[size_t(node.left)], p);
        const double toRight = boxBound(nodes[size_t(node.right)], p);
        if (toLeft <= toRight) {
            search(node.left, p);
            search(node.right, p);
        } else {
            search(node.right, p);
            search(node.left, p);
        }
    }
};

}  // namespace

TWArray<TWRGBColor> sortPaletteColors(const TWArray<TWRGBColor>& palette)
{
    const int n = palette.count();
    if (n <= 1)
        return palette;
    TWArray<TWRGBColor> result;

    float bestValue = 1.0f;
    int best = 0;
    for (int i = 0; i < n; ++i) {
        float h = 0.0f, s = 0.0f, v = 0.0f;
        palette.at(i)->toHsv(h, s, v);
        if (v < bestValue) {
            bestValue = v;
            best = i;
        }
    }

    // Each step takes the nearest remaining colour; without one the earliest remaining. A scan
    // of every remaining colour per step would cost n^2.
    PaletteTree tree(palette);
    tree.prepare(n);
    std::vector<uint8_t> taken(size_t(n), 0);
    int earliest = 0;
    int current = best;
    for (int step = 0; step < n; ++step) {
        result.append(*palette.at(current));
        taken[size_t(current)] = 1;
        tree.remove(current);
        if (step + 1 == n)
            break;
        int next = tree.nearest(*palette.at(current));
        if (next < 0) {
            while (taken[size_t(earliest)])
                ++earliest;
            next = earliest;
        }
        current = next;
    }
    return result;
}

bool collectImageColors(const IntImage& image, TWArray<TWRGBColor>& palette)
{
    const int depth = image.getBitDepth();
    if (depth != IntImage::INT_IMG_8 && depth != IntImage::INT_IMG_16)
        return false;
    const int channels = image.getBytesPerPixel();
    const bool hasAlpha = image.getPixelFormat() == IntImage::INT_IMG_RGBA;
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (!image.data || channels < 3 || width <= 0 || height <= 0)
        return false;

    // A hash set keeps the duplicate test constant-time, so photos with millions of distinct
    // colours are collected in linear time.
    std::unordered_set<ColorKey, ColorKeyHash> seen;
    TWArray<TWRGBColor> colors;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t offset = image.sampleIndex(x, y);
            float r, g, b;
            if (depth == IntImage::INT_IMG_8) {
                const uint8_t* p = image.data + offset;
                if (hasAlpha && p[3] == 0)
                    continue;
                r = float(p[0]);
                g = float(p[1]);
                b = float(p[2]);
            } else {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(image.data) + offset;
                if (hasAlpha && p[3] == 0)
                    continue;
                r = float(p[0]) * 255.0f / 65535.0f;
                g = float(p[1]) * 255.0f / 65535.0f;
                b = float(p[2]) * 255.0f / 65535.0f;
            }
            if (seen.insert(ColorKey{floatBits(r), floatBits(g), floatBits(b)}).second)
                colors.append(TWRGBColor(r, g, b, 255.0f));
        }
    }
    if (colors.count() == 0)
        return false;
    palette = colors;
    return true;
}

bool paletteFromImageFile(const std::string& path, TWArray<TWRGBColor>& palette)
{
    IntImage image;
    if (!loadImageFile(path, image))
        return false;
    return collectImageColors(image, palette);
}

bool loadPaletteFile(const std::string& path, TWArray<TWRGBColor>& palette)
{
    XmlDocument doc;
    if (!doc.load(path))
        return false;
    const XmlElement* document = doc.findChild("document");
    if (!document)
        return false;
    const XmlElement* paletteElement = document->findChild("palette");
    if (!paletteElement)
        return false;
    for (int i = 0; i < paletteElement->childCount(); ++i) {
        const XmlElement* child = paletteElement->child(i);
        if (child->attribute("name", "") == "colors") {
            palette = readColorListElement(*child);
            return true;
        }
    }
    return false;
}

bool writePaletteFile(const std::string& path, const TWArray<TWRGBColor>& palette)
{
    XmlDocument wrapper;
    XmlElement* document = wrapper.addChild("document", "");
    document->setAttribute("version", "1");
    XmlElement* paletteElement = document->addChild("palette", "");
    writeColorListElement(*paletteElement, TWString("colors"), palette);
    // Written beside the old palette and renamed over it, so a failed write never damages it.
    return writeFileReplacingWith(path, [&wrapper](const std::string& temporary) { return wrapper.save(temporary); });
}

TWArray<TWString> paletteImportExtensions()
{
    TWArray<TWString> extensions;
    for (const char* e : {"tgp", "png", "gif", "tif", "tiff"})
        extensions.append(TWString(e));
    return extensions;
}
