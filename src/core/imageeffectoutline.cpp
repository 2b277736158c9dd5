#include "core/imageeffectoutline.h"
#include "core/effecttype.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/effectbounds.h"
#include "core/effectcolor.h"
#include "tarrowind_std_core/data/twparallel.h"

namespace {

constexpr int COLORS_PARAM = 0;
constexpr int STYLE_PARAM = 1;
constexpr int OUTLINE_ONLY_PARAM = 2;
constexpr int ROW_BLOCK_PIXELS = 16384;

bool isInner(int style)
{
    return style == OUTLINE_STYLE_INNER_TONE || style == OUTLINE_STYLE_INNER_COLOR;
}

// The rings over the whole of img (8-bit RGBA), whose pixels with alpha lie within content;
// false when the ring image cannot be made, and img is left as it was.
//
// Outer ring k lies next to what the rings before it left opaque, so within the content's bounds
// grown by k + 1, and only that part is looked at and composited. Once a ring draws nothing and
// compositing the rings leaves the layer as it was, every later ring does the same: the rest are
// not run (a list of thousands of colours on a small picture cost thousands of passes over it).
bool outlinePass(IntImage* img, const IntRect& content, std::vector<TWRGBColor> colours, int style, bool outlineOnly)
{
    const int w = img->getWidth(), h = img->getHeight();
    IntImage ringImage(w, h, img->getPixelFormat(), img->getBitDepth());
    if (!ringImage.hasData())
        return false;
    std::memset(ringImage.data8(), 0, ringImage.byteCount());

    // Inner rings are listed from the deepest: the edge ring takes the last colour.
    if (isInner(style))
        std::reverse(colours.begin(), colours.end());

    const bool useMask = isInner(style) && colours.size() >= 2;
    const size_t pixels = size_t(w) * size_t(h);
    std::vector<uint8_t> accumulated, ringMask;
    if (useMask)
        accumulated.assign(pixels, 0);

    const IntRect whole{0, 0, w, h};
    std::vector<uint8_t> before;
    for (size_t k = 0; k < colours.size(); ++k) {
        const IntRect area = isInner(style) || content.width < 1 ? whole : grownWithin(content, int64_t(k) + 1, w, h);
        if (useMask)
            ringMask.assign(pixels, 0);
        OutlineRing ring;
        ring.colour = colours[k];
        ring.style = style;
        ring.width = w;
        ring.height = h;
        ring.x0 = area.x;
        ring.x1 = area.x + area.width;
        ring.layer = img->data8();
        ring.useMask = useMask;
        ring.accumulated = useMask ? accumulated.data() : nullptr;
        ring.ringMask = useMask ? ringMask.data() : nullptr;
        ring.stride = size_t(w) * 4;
        ring.ring = ringImage.data8();
        // Rows go to the threads in blocks of about ROW_BLOCK_PIXELS pixels, so a small layer
        // runs on the calling thread instead of paying for a fork and join per ring.
        const int rowsPerBlock = std::max(1, ROW_BLOCK_PIXELS / std::max(1, area.width));
        const int blocks = (area.height + rowsPerBlock - 1) / rowsPerBlock;
        std::atomic<int64_t> drawn{0};
        parallelFor(0, blocks, [&ring, &drawn, &area, rowsPerBlock](int block) {
            const int end = std::min(area.y + area.height, area.y + (block + 1) * rowsPerBlock);
            int64_t n = 0;
            for (int y = area.y + block * rowsPerBlock; y < end; ++y)
                n += ImageEffectOutline::ringRow(ring, y);
            drawn.fetch_add(n, std::memory_order_relaxed);
        });
        if (useMask) {
            for (size_t i = 0; i < pixels; ++i)
                if (ringMask[i] == 1)
                    accumulated[i] = 1;
        }
        // Nothing new: the layer is compared with what compositing the rings leaves.
        const bool settled = drawn.load() == 0 && k > 0;
        const size_t rowBytes = size_t(area.width) * 4;
        if (settled) {
            before.resize(rowBytes * size_t(area.height));
            for (int y = 0; y < area.height; ++y)
                std::memcpy(before.data() + size_t(y) * rowBytes, img->data8() + img->sampleIndex(area.x, area.y + y),
                            rowBytes);
        }
        // Outside the area the ring image is empty and the layer has no alpha (cleared to the
        // ring image once when the outline replaces it).
        for (int y = area.y; y < area.y + area.height; ++y) {
            uint8_t* to = img->data8() + img->sampleIndex(area.x, y);
            const uint8_t* from = ringImage.data8() + ringImage.sampleIndex(area.x, y);
            if (outlineOnly)
                std::memcpy(to, from, rowBytes);
            else
                drawImageRow8(to, from, area.width, BLEND_NORMAL);
        }
        if (outlineOnly && k == 0 && (area.width != w || area.height != h)) {
            for (int y = 0; y < h; ++y) {
                uint8_t* row = img->data8() + img->sampleIndex(0, y);
                if (y < area.y || y >= area.y + area.height) {
                    std::memset(row, 0, size_t(w) * 4);
                } else {
                    std::memset(row, 0, size_t(area.x) * 4);
                    std::memset(row + size_t(area.x + area.width) * 4, 0, size_t(w - area.x - area.width) * 4);
                }
            }
        }
        if (settled) {
            bool same = true;
            for (int y = 0; y < area.height && same; ++y)
                same = std::memcmp(before.data() + size_t(y) * rowBytes,
                                   img->data8() + img->sampleIndex(area.x, area.y + y), rowBytes) == 0;
            if (same)
                break;
        }
    }
    return true;
}

}  // namespace

ImageEffectOutline::ImageEffectOutline(bool enabled) : ImageEffect(enabled)
{
    TWParameter colours("colors");
    colours.label = "Color";
    colours.initColorList({ColorRGBAd{0.0, 0.0, 0.0, 1.0}}, true);
    myParameters.push_back(colours);

    TWParameter style("style");
    style.label = "Outline Style";
    style.initChoice({"Full", "Smooth", "Inner Tone", "Inner Color"}, OUTLINE_STYLE_SMOOTH);
    myParameters.push_back(style);

    TWParameter only("outlineonly");
    only.label = "Outline Only";
    only.initBool();
    myParameters.push_back(only);
}

const char* ImageEffectOutline::displayName() const
{
    return "Outline";
}

int ImageEffectOutline::typeId() const
{
    return EFFECT_TYPE_OUTLINE;
}

ImageEffect* ImageEffectOutline::clone() const
{
    auto* copy = new ImageEffectOutline(enabled);
    copyBaseTo(*copy);
    return copy;
}

namespace {
std::atomic<int64_t> gRingPixelsLookedAt{0};
}  // namespace

int64_t ImageEffectOutline::ringPixelsLookedAt()
{
    return gRingPixelsLookedAt.load();
}

int ImageEffectOutline::ringRow(const OutlineRing& r, int y)
{
    int drawn = 0;
    const int w = r.width, h = r.height;
    const bool inner = isInner(r.style);
    const uint8_t* row = r.layer + size_t(y) * r.stride;
    const uint8_t* up = y > 0 ? row - r.stride : nullptr;
    const uint8_t* down = y < h - 1 ? row + r.stride : nullptr;
    const size_t rowStart = size_t(y) * size_t(w);
    const uint8_t* mask = r.useMask ? r.accumulated + rowStart : nullptr;
    const uint8_t* maskUp = mask && up ? mask - w : nullptr;
    const uint8_t* maskDown = mask && down ? mask + w : nullptr;
    // A neighbour lies on the other side: shape for outer rings, background (or an earlier
    // ring) for inner ones.
    auto other = [inner](const uint8_t* layer, const uint8_t* m, int x) {
        const uint8_t a = layer[size_t(x) * 4 + 3];
        if (inner)
            return a == 0 || (m && m[x] == 1);
        return a > 0 || (m && m[x] == 1);
    };
    auto opaque = [](const uint8_t* layer, int x) { return layer[size_t(x) * 4 + 3] > 0; };

    const int x0 = std::max(0, r.x0), x1 = r.x1 < 0 ? w : std::min(w, r.x1);
    gRingPixelsLookedAt.fetch_add(std::max(0, x1 - x0), std::memory_order_relaxed);
    for (int x = x0; x < x1; ++x) {
        const uint8_t a = row[size_t(x) * 4 + 3];
        if (inner ? a == 0 : a != 0)
            continue;
        if (mask && mask[x] == 1)
            continue;
        bool hit = (x > 0 && other(row, mask, x - 1)) || (x < w - 1 && other(row, mask, x + 1)) ||
                   (up && other(up, maskUp, x)) || (down && other(down, maskDown, x));
        if (!hit && r.style == OUTLINE_STYLE_FULL) {
            hit = (up && ((x > 0 && opaque(up, x - 1)) || (x < w - 1 && opaque(up, x + 1)))) ||
                  (down && ((x > 0 && opaque(down, x - 1)) || (x < w - 1 && opaque(down, x + 1))));
        }
        if (!hit)
            continue;
        if (r.useMask)
            r.ringMask[rowStart + size_t(x)] = 1;
        uint8_t* out = r.ring + size_t(y) * r.stride + size_t(x) * 4;
        const uint8_t* in = row + size_t(x) * 4;
        const float k[4] = {r.colour.r, r.colour.g, r.colour.b, r.colour.a};
        for (int c = 0; c < 4; ++c)
            out[c] = r.style == OUTLINE_STYLE_INNER_TONE ? toneBlend(in[c], k[c]) : truncToByte(k[c]);
        ++drawn;
    }
    return drawn;
}

void ImageEffectOutline::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    if (!enabled || !img || !img->hasData() || img->getBitDepth() != IntImage::INT_IMG_8 ||
        img->getBytesPerPixel() != 4 || img->getWidth() < 1 || img->getHeight() < 1)
        return;
    const std::vector<ColorRGBAd>& listed = myParameters[COLORS_PARAM].getColorList().colors;
    const int style = myParameters[STYLE_PARAM].getChoice();
    const bool outlineOnly = myParameters[OUTLINE_ONLY_PARAM].getBool();
    // A style value from a damaged file that names no style draws nothing.
    if (listed.empty() || style < OUTLINE_STYLE_FULL || style > OUTLINE_STYLE_INNER_COLOR)
        return;

    std::vector<TWRGBColor> colours;
    for (const ColorRGBAd& c : listed)
        colours.push_back(effectColorFromUnit(c));

    // Outer rings grow one pixel per ring around the content (their neighbours further out are
    // never drawn), inner rings stay inside it and look one pixel beyond it: the rings are found
    // on that part of the picture alone. Where the outline replaces the layer, every other pixel
    // becomes (0, 0, 0, 0).
    const int W = img->getWidth(), H = img->getHeight();
    const int64_t reach = isInner(style) ? 1 : int64_t(colours.size());
    IntRect content;
    const IntRect work = effectWorkRect(*img, reach, &content);
    if (coversPicture(work, W, H)) {
        outlinePass(img, content, colours, style, outlineOnly);
        return;
    }
    if (work.width < 1) {
        if (outlineOnly)
            std::memset(img->data8(), 0, img->byteCount());
        return;
    }
    IntImage part(work.width, work.height, img->getPixelFormat(), img->getBitDepth());
    if (!part.hasData())
        return;
    img->copyRegion(part, work.x, work.y);
    if (!outlinePass(&part, IntRect{content.x - work.x, content.y - work.y, content.width, content.height}, colours,
                     style, outlineOnly))
        return;
    if (outlineOnly)
        std::memset(img->data8(), 0, img->byteCount());
    img->paste(part, work.x, work.y);
}

EffectReach ImageEffectOutline::reach(const FrameContext*) const
{
    const TWParameter& colours = myParameters[COLORS_PARAM];
    if (colours.getType() != TYPE_COLOR_LIST)
        return EffectReach::whole();
    const size_t rings = colours.getColorList().colors.size();
    return rings > 1000000 ? EffectReach::whole() : EffectReach::within(int(rings));
}
