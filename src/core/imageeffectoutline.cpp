#include "core/imageeffectoutline.h"
#include "core/effecttype.h"

#include <algorithm>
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

// The rings over the whole of img (8-bit RGBA); false when the ring image cannot be made, and
// img is left as it was.
bool outlinePass(IntImage* img, std::vector<TWRGBColor> colours, int style, bool outlineOnly)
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

    for (const TWRGBColor& colour : colours) {
        if (useMask)
            ringMask.assign(pixels, 0);
        OutlineRing ring;
        ring.colour = colour;
        ring.style = style;
        ring.width = w;
        ring.height = h;
        ring.layer = img->data8();
        ring.useMask = useMask;
        ring.accumulated = useMask ? accumulated.data() : nullptr;
        ring.ringMask = useMask ? ringMask.data() : nullptr;
        ring.stride = size_t(w) * 4;
        ring.ring = ringImage.data8();
        // Rows go to the threads in blocks of about ROW_BLOCK_PIXELS pixels, so a small layer
        // runs on the calling thread instead of paying for a fork and join per ring.
        const int rowsPerBlock = std::max(1, ROW_BLOCK_PIXELS / w);
        const int blocks = (h + rowsPerBlock - 1) / rowsPerBlock;
        parallelFor(0, blocks, [&ring, rowsPerBlock, h](int block) {
            const int end = std::min(h, (block + 1) * rowsPerBlock);
            for (int y = block * rowsPerBlock; y < end; ++y)
                ImageEffectOutline::ringRow(ring, y);
        });
        if (useMask) {
            for (size_t i = 0; i < pixels; ++i)
                if (ringMask[i] == 1)
                    accumulated[i] = 1;
        }
        if (outlineOnly)
            *img = ringImage;
        else
            img->drawImage(ringImage, 0, 0, BLEND_NORMAL);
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

void ImageEffectOutline::ringRow(const OutlineRing& r, int y)
{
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

    for (int x = 0; x < w; ++x) {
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
    }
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
    const IntRect work = effectWorkRect(*img, reach);
    if (coversPicture(work, W, H)) {
        outlinePass(img, colours, style, outlineOnly);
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
    if (!outlinePass(&part, colours, style, outlineOnly))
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
