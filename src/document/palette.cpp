#include "document/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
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

namespace {

// ---- colours of pictures ----

// An opaque colour of a picture as one integer: its three samples (8 or 16 bits each), red
// highest. Distinct 16-bit samples give distinct channels in the colour record (x 255 / 65535 is
// one-to-one on 0..65535), so equal keys are exactly the colours a palette takes as equal.
using PixelKey = uint64_t;

float channelOfSample(uint32_t sample, bool sixteen)
{
    return sixteen ? float(sample) * 255.0f / 65535.0f : float(sample);
}

TWRGBColor colourOfKey(PixelKey key, bool sixteen)
{
    const int bits = sixteen ? 16 : 8;
    const uint32_t mask = sixteen ? 0xFFFFu : 0xFFu;
    return TWRGBColor(channelOfSample(uint32_t(key >> 2 * bits) & mask, sixteen),
                      channelOfSample(uint32_t(key >> bits) & mask, sixteen),
                      channelOfSample(uint32_t(key) & mask, sixteen), 255.0f);
}

// The key of the picture colour equal to c in all four channels, when a picture of this depth can
// hold one.
bool keyOfColour(const TWRGBColor& c, bool sixteen, PixelKey& key)
{
    if (!(c.a == 255.0f))
        return false;
    const int bits = sixteen ? 16 : 8;
    const long most = sixteen ? 65535 : 255;
    key = 0;
    for (const float v : {c.r, c.g, c.b}) {
        const double scaled = sixteen ? double(v) * 65535.0 / 255.0 : double(v);
        if (!(scaled > -1.0 && scaled < double(most) + 1.0))
            return false;
        const long nearest = std::lround(scaled);
        long found = -1;
        for (long sample = std::max(0L, nearest - 1); sample <= std::min(most, nearest + 1) && found < 0; ++sample)
            if (channelOfSample(uint32_t(sample), sixteen) == v)
                found = sample;
        if (found < 0)
            return false;
        key = key << bits | PixelKey(found);
    }
    return true;
}

bool readableColours(const IntImage& image)
{
    const int depth = image.getBitDepth();
    return (depth == IntImage::INT_IMG_8 || depth == IntImage::INT_IMG_16) && image.data &&
           image.getBytesPerPixel() >= 3 && image.getWidth() > 0 && image.getHeight() > 0;
}

// Calls visit(key) for the visible pixels in row order, skipping a pixel of the same colour as the
// one visited before it (every visitor ignores a colour met again); visit returns false to end the
// reading. `stopped` is asked between stretches of pixels: false when it said stop.
template <typename Visit>
bool forEachVisibleColour(const IntImage& image, const std::function<bool()>& stopped, int64_t& pixelsRead, Visit visit)
{
    constexpr int kStretch = 1 << 16;
    constexpr PixelKey kNone = ~PixelKey(0);  // keys have 48 bits at most
    const bool sixteen = image.getBitDepth() == IntImage::INT_IMG_16;
    const int channels = image.getBytesPerPixel();
    const bool hasAlpha = image.getPixelFormat() == IntImage::INT_IMG_RGBA;
    const int width = image.getWidth();
    PixelKey last = kNone;
    for (int y = 0; y < image.getHeight(); ++y) {
        for (int x0 = 0; x0 < width; x0 += std::min(kStretch, width - x0)) {
            if (stopped && stopped())
                return false;
            const int x1 = x0 + std::min(kStretch, width - x0);
            const size_t first = image.sampleIndex(x0, y);
            for (int x = x0; x < x1; ++x) {
                const size_t at = first + size_t(x - x0) * size_t(channels);
                PixelKey key;
                if (sixteen) {
                    const uint16_t* p = image.data16() + at;
                    if (hasAlpha && p[3] == 0)
                        continue;
                    key = PixelKey(p[0]) << 32 | PixelKey(p[1]) << 16 | p[2];
                } else {
                    const uint8_t* p = image.data8() + at;
                    if (hasAlpha && p[3] == 0)
                        continue;
                    key = PixelKey(p[0]) << 16 | PixelKey(p[1]) << 8 | p[2];
                }
                if (key == last)
                    continue;
                last = key;
                if (!visit(key)) {
                    pixelsRead += x - x0 + 1;
                    return true;
                }
            }
            pixelsRead += x1 - x0;
        }
    }
    return true;
}

// A set of keys by open addressing: the few colours a collection keeps or looks for.
class KeySet {
public:
    bool contains(PixelKey key) const
    {
        if (slots_.empty())
            return false;
        for (size_t i = slot(key);; i = (i + 1) & mask_) {
            if (slots_[i] == key)
                return true;
            if (slots_[i] == kEmpty)
                return false;
        }
    }
    // True when the key was not there before.
    bool insert(PixelKey key)
    {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        for (size_t i = slot(key);; i = (i + 1) & mask_) {
            if (slots_[i] == key)
                return false;
            if (slots_[i] == kEmpty) {
                slots_[i] = key;
                ++count_;
                return true;
            }
        }
    }
    size_t size() const { return count_; }

private:
    static constexpr PixelKey kEmpty = ~PixelKey(0);  // keys have 48 bits at most
    std::vector<PixelKey> slots_;
    size_t mask_ = 0;
    int shift_ = 64;
    size_t count_ = 0;

    size_t slot(PixelKey key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_; }
    void grow()
    {
        std::vector<PixelKey> old;
        old.swap(slots_);
        const size_t capacity = std::max<size_t>(16, old.size() * 2);
        slots_.assign(capacity, kEmpty);
        mask_ = capacity - 1;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --shift_;
        count_ = 0;
        for (const PixelKey key : old)
            if (key != kEmpty)
                insert(key);
    }
};

// The asked colours that a picture of this depth can hold, and which of them it was seen to hold.
class AskedColours {
public:
    AskedColours(const TWArray<TWRGBColor>& asked, bool sixteen) : asked_(asked), sixteen_(sixteen)
    {
        for (int i = 0; i < asked.count(); ++i) {
            PixelKey key;
            if (keyOfColour(*asked.at(i), sixteen, key))
                keys_.insert(key);
        }
        left_ = keys_.size();
    }
    void see(PixelKey key)
    {
        if (left_ > 0 && keys_.contains(key) && found_.insert(key))
            --left_;
    }
    bool settled() const { return left_ == 0; }
    // The asked colours whose key `holds` says the picture holds, in the asked order.
    template <typename Holds>
    TWArray<TWRGBColor> held(Holds holds) const
    {
        TWArray<TWRGBColor> out;
        for (int i = 0; i < asked_.count(); ++i) {
            PixelKey key;
            if (keyOfColour(*asked_.at(i), sixteen_, key) && holds(key))
                out.append(*asked_.at(i));
        }
        return out;
    }
    TWArray<TWRGBColor> held() const
    {
        return held([this](PixelKey key) { return found_.contains(key); });
    }

private:
    const TWArray<TWRGBColor>& asked_;
    bool sixteen_;
    KeySet keys_, found_;
    size_t left_ = 0;
};

// One bit per 8-bit colour (2 MiB): r << 16 | g << 8 | b.
class ColourBits {
public:
    ColourBits() : words_((size_t(1) << 24) / 64, 0) {}
    // True when the bit was clear.
    bool set(uint32_t index)
    {
        uint64_t& word = words_[index >> 6];
        const uint64_t bit = uint64_t(1) << (index & 63);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }

private:
    std::vector<uint64_t> words_;
};

// The place of colour (r, g, b) on a curve through the colour cube that keeps each 2 x 2 x 2
// block of colours together, and each block of blocks: the bits of r, g and b interleaved, r
// lowest.
struct CubeCurve {
    uint32_t spread[256];
    constexpr CubeCurve() : spread()
    {
        for (uint32_t v = 0; v < 256; ++v)
            for (int i = 0; i < 8; ++i)
                spread[v] |= ((v >> i) & 1u) << (3 * i);
    }
    uint32_t place(uint32_t r, uint32_t g, uint32_t b) const { return spread[r] | spread[g] << 1 | spread[b] << 2; }
};
constexpr CubeCurve kCubeCurve;

// The distinct colours of an 8-bit picture, for the chain of sortPaletteColors without a list of
// them: one bit per colour still left, above it a pyramid of bits for the blocks of 2^l colours a
// side that hold a colour left (the nearest search skips empty and distant blocks whole), and for
// each colour the order in which it first occurred (ties go to the earlier colour). The tables
// have a fixed size: 2.3 MiB of bits, and 64 MiB of order numbers of which only the pages of
// colours met are ever touched.
class ColourCube {
public:
    ColourCube() : order_(static_cast<uint32_t*>(std::calloc(size_t(1) << 24, sizeof(uint32_t))), &std::free)
    {
        if (!order_)
            throw std::bad_alloc();
        for (int level = 0; level < kLevels; ++level)
            bits_[level].assign(size_t(1) << (21 - 3 * level), 0);
    }

    void add(PixelKey key)
    {
        const uint32_t r = uint32_t(key >> 16) & 255, g = uint32_t(key >> 8) & 255, b = uint32_t(key) & 255;
        const uint32_t place = kCubeCurve.place(r, g, b);
        uint8_t& byte = bits_[0][place >> 3];
        const uint8_t bit = uint8_t(1u << (place & 7));
        if (byte & bit)
            return;
        byte |= bit;
        order_.get()[place] = uint32_t(count_++);
        // The darkest: the lowest HSV value, which is the highest channel; the earliest of equals.
        const int value = int(std::max(r, std::max(g, b)));
        if (value < darkestValue_) {
            darkestValue_ = value;
            darkest_ = Colour{int(r), int(g), int(b), place};
        }
    }

    bool holds(PixelKey key) const
    {
        const uint32_t place =
            kCubeCurve.place(uint32_t(key >> 16) & 255, uint32_t(key >> 8) & 255, uint32_t(key) & 255);
        return bits_[0][place >> 3] >> (place & 7) & 1;
    }

    int64_t count() const { return count_; }

    // The first `limit` colours of the chain, into out; false when stopped.
    bool chain(int limit, const std::function<bool()>& stopped, TWArray<TWRGBColor>& out)
    {
        if (limit <= 0 || count_ == 0)
            return true;
        buildPyramid();
        Colour current = darkest_;
        for (int64_t taken = 1;; ++taken) {
            out.append(TWRGBColor(float(current.r), float(current.g), float(current.b), 255.0f));
            remove(current.place);
            if (out.count() >= limit || taken == count_)
                return true;
            if (stopped && stopped())
                return false;
            current = nearest(current);
        }
    }

private:
    static constexpr int kLevels = 8;
    struct Colour {
        int r = 0, g = 0, b = 0;
        uint32_t place = 0;
    };

    // bits_[l]: one bit per block of 2^l colours a side, by place >> 3l; byte j holds the eight
    // blocks that make block j of the level above.
    std::vector<uint8_t> bits_[kLevels];
    std::unique_ptr<uint32_t, void (*)(void*)> order_;
    int64_t count_ = 0;
    int darkestValue_ = 256;
    Colour darkest_;
    // The search under way.
    Colour from_, best_;
    int64_t bestDistance_ = 0;
    uint32_t bestOrder_ = 0;

    void buildPyramid()
    {
        for (int level = 0; level + 1 < kLevels; ++level)
            for (size_t j = 0; j < bits_[level].size(); ++j)
                if (bits_[level][j])
                    bits_[level + 1][j >> 3] |= uint8_t(1u << (j & 7));
    }

    void remove(uint32_t place)
    {
        for (int level = 0; level < kLevels; ++level, place >>= 3) {
            uint8_t& byte = bits_[level][place >> 3];
            byte &= uint8_t(~(1u << (place & 7)));
            if (byte)
                return;
        }
    }

    static int64_t gap(int from, int low, int side)
    {
        const int d = from < low ? low - from : from > low + side - 1 ? from - (low + side - 1) : 0;
        return int64_t(d) * d;
    }

    // The remaining colour nearest to c (squared integer distances order colours exactly as the
    // chain's float distances do: every sum is exact in float and its root strictly increasing),
    // the earliest of equals.
    Colour nearest(const Colour& c)
    {
        from_ = c;
        bestDistance_ = std::numeric_limits<int64_t>::max();
        bestOrder_ = std::numeric_limits<uint32_t>::max();
        search(kLevels, 0, 0, 0, 0);
        return best_;
    }

    // Looks into the eight parts of block `index` of this level (2^level colours a side, lowest
    // corner r, g, b), the nearer first; parts farther than the best so far are skipped, and parts
    // as far are searched, since they may hold an earlier colour at that distance.
    void search(int level, uint32_t index, int r, int g, int b)
    {
        struct Part {
            int64_t bound;
            uint32_t index;
            int r, g, b;
        } parts[8];
        int n = 0;
        const uint8_t present = bits_[level - 1][index];
        const int side = 1 << (level - 1);
        for (int k = 0; k < 8; ++k) {
            if (!(present >> k & 1))
                continue;
            Part part{0, index << 3 | uint32_t(k), r + (k & 1) * side, g + (k >> 1 & 1) * side,
                      b + (k >> 2 & 1) * side};
            part.bound = gap(from_.r, part.r, side) + gap(from_.g, part.g, side) + gap(from_.b, part.b, side);
            if (part.bound > bestDistance_)
                continue;
            int at = n++;
            for (; at > 0 && parts[at - 1].bound > part.bound; --at)
                parts[at] = parts[at - 1];
            parts[at] = part;
        }
        for (int i = 0; i < n; ++i) {
            const Part& part = parts[i];
            if (part.bound > bestDistance_)
                break;
            if (level > 1) {
                search(level - 1, part.index, part.r, part.g, part.b);
                continue;
            }
            const uint32_t order = order_.get()[part.index];
            if (part.bound < bestDistance_ || order < bestOrder_) {
                bestDistance_ = part.bound;
                bestOrder_ = order;
                best_ = Colour{part.r, part.g, part.b, part.index};
            }
        }
    }
};

}  // namespace

bool collectImageColors(const IntImage& image, int limit, PictureColors& out, const TWArray<TWRGBColor>& asked,
                        const std::function<bool()>& stopped)
{
    if (!readableColours(image))
        return false;
    const bool sixteen = image.getBitDepth() == IntImage::INT_IMG_16;
    const int most = std::max(limit, 0);
    PictureColors got;
    AskedColours looked(asked, sixteen);
    // 8-bit colours are told apart by one bit each; 16-bit ones by the set of those kept so far,
    // which stops growing at the limit.
    std::unique_ptr<ColourBits> seen8(sixteen ? nullptr : new ColourBits);
    KeySet seen16;
    bool visible = false;
    const bool read = forEachVisibleColour(image, stopped, got.pixelsRead, [&](PixelKey key) {
        visible = true;
        // Past the limit a 16-bit colour may be one met before: only the asked ones matter then.
        bool fresh = true;
        if (!sixteen)
            fresh = seen8->set(uint32_t(key));
        else if (!got.more)
            fresh = seen16.insert(key);
        if (!fresh)
            return true;
        if (!got.more) {
            if (got.colors.count() < most)
                got.colors.append(colourOfKey(key, sixteen));
            else
                got.more = true;
        }
        looked.see(key);
        return !(got.more && looked.settled());
    });
    if (!read || !visible)
        return false;
    got.colorsTracked = sixteen ? int64_t(seen16.size()) : got.colors.count();
    got.held = looked.held();
    out = got;
    return true;
}

bool collectSortedImageColors(const IntImage& image, int limit, PictureColors& out, const TWArray<TWRGBColor>& asked,
                              const std::function<bool()>& stopped)
{
    if (!readableColours(image) || image.getBitDepth() != IntImage::INT_IMG_8)
        return false;
    PictureColors got;
    ColourCube cube;
    const bool read = forEachVisibleColour(image, stopped, got.pixelsRead, [&cube](PixelKey key) {
        cube.add(key);
        return true;
    });
    if (!read || cube.count() == 0)
        return false;
    got.held = AskedColours(asked, false).held([&cube](PixelKey key) { return cube.holds(key); });
    if (!cube.chain(limit, stopped, got.colors))
        return false;
    got.more = cube.count() > got.colors.count();
    got.colorsTracked = got.colors.count();
    out = got;
    return true;
}

bool paletteFromImageFile(const std::string& path, int limit, PictureColors& out)
{
    IntImage image;
    if (!loadImageFile(path, image))
        return false;
    return collectImageColors(image, limit, out);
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
