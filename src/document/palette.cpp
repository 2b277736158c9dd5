#include "document/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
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

// Bits of a finite component with -0 read as +0: colours with equal keys are at the same
// distance from every colour.
uint32_t componentKey(float v)
{
    return v == 0.0f ? 0u : floatBits(v);
}

// A k-d tree over the distinct colours with finite components, from which colours are removed as
// the chain takes them. Equal colours share one entry (a bucket of their indices, lowest first):
// they are at the same distance from any colour, so a step takes the lowest remaining index of a
// bucket, and a palette of repeats costs no more than one of distinct colours. Each node knows the
// lowest remaining index below it, so ties (at distance 0 above all) prune whole subtrees. A
// nearest query returns exactly what a scan of the remaining colours in order would: the smallest
// stepDistance below kNoDistance, ties to the lowest index.
class PaletteTree {
public:
    explicit PaletteTree(const TWArray<TWRGBColor>& colours) : colours(colours)
    {
        const int n = colours.count();
        bucketOf.assign(size_t(n), -1);
        std::unordered_map<ColorKey, int, ColorKeyHash> byColour;
        for (int i = 0; i < n; ++i) {
            const TWRGBColor& c = *colours.at(i);
            if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b))
                continue;
            const ColorKey key{componentKey(c.r), componentKey(c.g), componentKey(c.b)};
            const auto found = byColour.emplace(key, int(buckets.size()));
            if (found.second)
                buckets.push_back(Bucket{i, {}, 0, -1});
            Bucket& b = buckets[size_t(found.first->second)];
            b.indices.push_back(i);
            bucketOf[size_t(i)] = found.first->second;
        }
        order.resize(buckets.size());
        for (size_t k = 0; k < buckets.size(); ++k)
            order[k] = int(k);
        if (!order.empty())
            build(0, int(order.size()), -1);
    }

    // Removes the lowest remaining index of its colour (the only index a step ever takes).
    void remove(int index)
    {
        const int k = bucketOf[size_t(index)];
        if (k < 0)
            return;
        Bucket& b = buckets[size_t(k)];
        if (b.next < b.indices.size() && b.indices[b.next] == index)
            ++b.next;
        int node = b.leaf;
        refreshLeaf(nodes[size_t(node)]);
        for (node = nodes[size_t(node)].parent; node >= 0; node = nodes[size_t(node)].parent) {
            Node& n = nodes[size_t(node)];
            n.lowest = std::min(nodes[size_t(n.left)].lowest, nodes[size_t(n.right)].lowest);
        }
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

    // Distances computed so far (the work of the sort).
    uint64_t distanceCount = 0;

private:
    static constexpr int kNone = std::numeric_limits<int>::max();
    struct Bucket {
        int first;
        std::vector<int> indices;  // ascending
        size_t next;               // indices before it are taken
        int leaf;
        int lowest() const { return next < indices.size() ? indices[next] : kNone; }
    };
    struct Node {
        float lo[3], hi[3];
        int begin = 0, end = 0;  // into order (buckets), for leaves
        int left = -1, right = -1;
        int parent = -1;
        int lowest = kNone;  // lowest remaining index below; kNone when all are taken
    };
    static constexpr int kLeaf = 8;

    const TWArray<TWRGBColor>& colours;
    std::vector<Bucket> buckets;
    std::vector<int> bucketOf;
    std::vector<int> order;
    std::vector<Node> nodes;
    float bestDistance = kNoDistance;
    int bestIndex = -1;

    static float component(const TWRGBColor& c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }
    const TWRGBColor& colourOf(int bucket) const { return *colours.at(buckets[size_t(bucket)].first); }

    void refreshLeaf(Node& leaf)
    {
        leaf.lowest = kNone;
        for (int i = leaf.begin; i < leaf.end; ++i)
            leaf.lowest = std::min(leaf.lowest, buckets[size_t(order[size_t(i)])].lowest());
    }

    int build(int begin, int end, int parent)
    {
        const int id = int(nodes.size());
        nodes.push_back(Node{});
        Node node;
        node.parent = parent;
        node.begin = begin;
        node.end = end;
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = node.hi[a] = component(colourOf(order[size_t(begin)]), a);
            for (int i = begin + 1; i < end; ++i) {
                const float v = component(colourOf(order[size_t(i)]), a);
                node.lo[a] = std::min(node.lo[a], v);
                node.hi[a] = std::max(node.hi[a], v);
            }
        }
        if (end - begin <= kLeaf) {
            for (int i = begin; i < end; ++i)
                buckets[size_t(order[size_t(i)])].leaf = id;
            refreshLeaf(node);
            nodes[size_t(id)] = node;
            return id;
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (double(node.hi[a]) - node.lo[a] > double(node.hi[axis]) - node.lo[axis])
                axis = a;
        const int mid = begin + (end - begin) / 2;
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                         [&](int x, int y) { return component(colourOf(x), axis) < component(colourOf(y), axis); });
        nodes[size_t(id)] = node;
        const int left = build(begin, mid, id);
        const int right = build(mid, end, id);
        nodes[size_t(id)].left = left;
        nodes[size_t(id)].right = right;
        nodes[size_t(id)].lowest = std::min(nodes[size_t(left)].lowest, nodes[size_t(right)].lowest);
        return id;
    }

    // A lower bound of stepDistance from p to any colour in the box, with room for the rounding
    // of the single-precision distance (relative, and absolute near underflow); never below 0,
    // the least any distance is.
    static double boxBound(const Node& node, const TWRGBColor& p)
    {
        double sum = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double v = component(p, a);
            const double d = v < node.lo[a] ? node.lo[a] - v : v > node.hi[a] ? v - node.hi[a] : 0.0;
            sum += d * d;
        }
        return std::max(0.0, std::sqrt(sum) * (1.0 - 1e-5) - 1e-15);
    }

    // Whether a box at this bound may hold a colour that beats the best so far: one nearer, or
    // one as near with a lower index.
    bool mayImprove(const Node& node, double bound) const
    {
        if (node.lowest == kNone || bound > double(bestDistance))
            return false;
        return bestIndex < 0 || bound < double(bestDistance) || node.lowest < bestIndex;
    }

    void search(int id, const TWRGBColor& p)
    {
        const Node& node = nodes[size_t(id)];
        if (node.left < 0) {
            for (int i = node.begin; i < node.end; ++i) {
                const Bucket& b = buckets[size_t(order[size_t(i)])];
                const int index = b.lowest();
                if (index == kNone)
                    continue;
                ++distanceCount;
                const float d = stepDistance(p, *colours.at(b.first));
                if (!(d < kNoDistance))
                    continue;
                if (bestIndex < 0 || d < bestDistance || (d == bestDistance && index < bestIndex)) {
                    bestDistance = d;
                    bestIndex = index;
                }
            }
            return;
        }
        // The nearer box first, and of two boxes as near the one holding the lower index.
        int first = node.left, second = node.right;
        double firstBound = boxBound(nodes[size_t(first)], p);
        double secondBound = boxBound(nodes[size_t(second)], p);
        if (secondBound < firstBound ||
            (secondBound == firstBound && nodes[size_t(second)].lowest < nodes[size_t(first)].lowest)) {
            std::swap(first, second);
            std::swap(firstBound, secondBound);
        }
        if (mayImprove(nodes[size_t(first)], firstBound))
            search(first, p);
        if (mayImprove(nodes[size_t(second)], secondBound))
            search(second, p);
    }
};

}  // namespace

TWArray<TWRGBColor> sortPaletteColors(const TWArray<TWRGBColor>& palette)
{
    uint64_t distances = 0;
    return sortPaletteColorsCounted(palette, distances);
}

TWArray<TWRGBColor> sortPaletteColorsCounted(const TWArray<TWRGBColor>& palette, uint64_t& distances)
{
    distances = 0;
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
    distances = tree.distanceCount;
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

    TWArray<TWRGBColor> colors;
    if (depth == IntImage::INT_IMG_8) {
        // One bit per 8-bit colour (2 MiB): a picture of 16384 x 16384 is collected in a fraction
        // of a second, as a hash set took seconds for.
        std::vector<uint64_t> seen8((size_t(1) << 24) / 64, 0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* p = image.data + image.sampleIndex(0, y);
            for (int x = 0; x < width; ++x, p += channels) {
                if (hasAlpha && p[3] == 0)
                    continue;
                const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                uint64_t& word = seen8[key >> 6];
                const uint64_t bit = uint64_t(1) << (key & 63);
                if (word & bit)
                    continue;
                word |= bit;
                colors.append(TWRGBColor(float(p[0]), float(p[1]), float(p[2]), 255.0f));
            }
        }
    } else {
        // 16-bit: a hash set keeps the duplicate test constant-time, so photos with millions of
        // distinct colours are collected in linear time.
        std::unordered_set<ColorKey, ColorKeyHash> seen;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(image.data) + image.sampleIndex(x, y);
                if (hasAlpha && p[3] == 0)
                    continue;
                const float r = float(p[0]) * 255.0f / 65535.0f;
                const float g = float(p[1]) * 255.0f / 65535.0f;
                const float b = float(p[2]) * 255.0f / 65535.0f;
                if (seen.insert(ColorKey{floatBits(r), floatBits(g), floatBits(b)}).second)
                    colors.append(TWRGBColor(r, g, b, 255.0f));
            }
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
