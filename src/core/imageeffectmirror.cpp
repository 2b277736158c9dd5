#include "core/imageeffectmirror.h"
#include "core/effecttype.h"

#include <cmath>
#include <cstring>

#include "core/effectcolor.h"
#include "document/documentlayer.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

size_t pixelBytes(const IntImage* img)
{
    return size_t(img->getBytesPerPixel()) * (img->getBitDepth() == IntImage::INT_IMG_16 ? 2 : 1);
}

uint8_t* pixelAt(IntImage* img, int64_t x, int64_t y)
{
    const size_t sampleBytes = img->getBitDepth() == IntImage::INT_IMG_16 ? 2 : 1;
    return img->data8() + img->sampleIndex(int32_t(x), int32_t(y)) * sampleBytes;
}

// A point (x, y, 0) as a row vector through m, in single precision.
void mapPoint(const MatrixOld& m, float x, float y, float& X, float& Y)
{
    X = x * m.m0 + y * m.m4 + 0.0f * m.m8 + m.m12;
    Y = x * m.m1 + y * m.m5 + 0.0f * m.m9 + m.m13;
}

// Truncates v toward zero into a pixel index below limit; false when it falls outside.
bool pixelIndex(float v, int32_t limit, int64_t& out)
{
    const float t = std::trunc(v);
    if (!(t >= 0.0f && t < float(limit)))
        return false;
    out = int64_t(t);
    return out < limit;
}

// ceil(v / 2) for any integer v.
int64_t ceilHalf(int64_t v)
{
    return v >= 0 ? (v + 1) / 2 : -((-v) / 2);
}

// A reflection X(cx) (column x to cx - x), Y(cy) or both: a translation followed by a scaling
// by -1 in each mirrored axis.
MatrixOld reflection(bool mirrorX, double cx, bool mirrorY, double cy)
{
    MatrixOld scale;
    scale.m0 = mirrorX ? -1.0f : 1.0f;
    scale.m5 = mirrorY ? -1.0f : 1.0f;
    MatrixOld m = scale;
    MatrixOld shift;
    shift.m12 = mirrorX ? -float(cx) : 0.0f;
    shift.m13 = mirrorY ? -float(cy) : 0.0f;
    m.multiply(shift);
    return m;
}

// Whether m was inverted: a singular matrix keeps its adjugate, and adjugate x m is det x I = 0.
bool invertible(const MatrixOld& m, const MatrixOld& inverse)
{
    MatrixOld p = m;
    p.multiply(inverse);
    const float d[3] = {p.m0, p.m5, p.m10};
    for (float v : d)
        if (!(std::fabs(v - 1.0f) < 0.5f))
            return false;
    return true;
}

TWParameter axisParameter(const std::vector<std::string>& names)
{
    TWParameter p("axis");
    p.label = "Mirror From";
    p.initChoice(names, 0);
    return p;
}

}  // namespace

std::vector<std::string> mirrorAxisNamesV2()
{
    return {"Document Left", "Document Right", "Document Top", "Document Bottom", "Document Top Left",
            "Content Left",  "Content Right",  "Content Top",  "Content Bottom",  "Content Top Left"};
}

std::vector<std::string> mirrorAxisNamesV1()
{
    return {"Document Left", "Document Right", "Document Top", "Document Bottom", "Document Top Left",
            "Layer Left",    "Layer Right",    "Layer Top",    "Layer Bottom",    "Layer Top Left"};
}

ImageEffectMirror::ImageEffectMirror(bool enabled) : ImageEffect(enabled)
{
    axisIndex = -1;
    opacityIndex = -1;
    offsetIndex = -1;
    mirrorVersion = 2;
    setVersion(2);
}

const char* ImageEffectMirror::displayName() const
{
    return mirrorVersion == 1 ? "Mirror (Legacy)" : "Mirror";
}

int ImageEffectMirror::version() const
{
    return mirrorVersion;
}

void ImageEffectMirror::setVersion(int v)
{
    myParameters.clear();
    mirrorVersion = v;
    axisIndex = 0;
    if (v > 1) {
        myParameters.push_back(axisParameter(mirrorAxisNamesV2()));
        offsetIndex = int32_t(myParameters.size());
        TWParameter offset("offset");
        offset.label = "Offset";
        offset.initInt(0, false, false, 0, 0);
        myParameters.push_back(offset);
        opacityIndex = int32_t(myParameters.size());
        TWParameter opacity("opacity");
        opacity.label = "Opacity";
        opacity.initDouble(1.0, true, 1.0);
        opacity.uiHint = PARAM_HINT_SLIDER;
        myParameters.push_back(opacity);
    } else {
        myParameters.push_back(axisParameter(mirrorAxisNamesV1()));
    }
}

int ImageEffectMirror::typeId() const
{
    return EFFECT_TYPE_MIRROR;
}

ImageEffect* ImageEffectMirror::clone() const
{
    auto* copy = new ImageEffectMirror(enabled);
    copyBaseTo(*copy);
    copy->axisIndex = axisIndex;
    copy->opacityIndex = opacityIndex;
    copy->offsetIndex = offsetIndex;
    copy->mirrorVersion = mirrorVersion;
    return copy;
}

void ImageEffectMirror::apply(IntImage* img, const FrameContext* ctx)
{
    if (!enabled || !img->hasData() || img->getWidth() <= 0 || img->getHeight() <= 0)
        return;
    if (mirrorVersion < 2)
        applyVersion1(img, ctx);
    else
        applyVersion2(img);
}

void ImageEffectMirror::applyVersion2(IntImage* img)
{
    const int32_t a = myParameters[size_t(axisIndex)].getChoice();
    const int64_t o = myParameters[size_t(offsetIndex)].getInt();
    const float h = float(o) * 0.5f;
    const float opacity = float(myParameters[size_t(opacityIndex)].getDouble());
    const IntRect rect = img->opaqueBounds();
    const int64_t W = img->getWidth();
    const int64_t H = img->getHeight();

    // Sizes are clamped below, so the conversions only need to stay in range.
    auto cut = [](double v) { return int64_t(truncToInt(v)); };
    int64_t x0 = 0, y0 = 0, cols = W, rows = H;
    const double halfWUp = std::ceil(double(W) * 0.5);
    const double halfHUp = std::ceil(double(H) * 0.5);
    std::vector<MatrixOld> reflections;
    const int64_t rx = rect.x, ry = rect.y, rw = rect.width, rh = rect.height;
    switch (a) {
    case 0:
        cols = cut(halfWUp + h);
        reflections.push_back(reflection(true, double(W - 1 + o), false, 0));
        break;
    case 1:
        // The block starts at the first column on the kept side of the axis, (W - 1 - o) / 2.
        // Cutting floor(W / 2) - o / 2 toward zero gives the same for even offsets but takes one
        // column from the other side for odd ones on odd widths, which then overwrites the kept
        // side.
        x0 = ceilHalf(W - 1 - o);
        cols = W - x0;
        reflections.push_back(reflection(true, double(W - 1 - o), false, 0));
        break;
    case 2:
        rows = cut(halfHUp + h);
        reflections.push_back(reflection(false, 0, true, double(H - 1 + o)));
        break;
    case 3:
        y0 = ceilHalf(H - 1 - o);
        rows = H - y0;
        reflections.push_back(reflection(false, 0, true, double(H - 1 - o)));
        break;
    case 4:
        cols = cut(halfWUp + h);
        rows = cut(halfHUp + h);
        reflections.push_back(reflection(true, double(W - 1 + o), false, 0));
        reflections.push_back(reflection(false, 0, true, double(H - 1 + o)));
        reflections.push_back(reflection(true, double(W - 1 + o), true, double(H - 1 + o)));
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
        // The block grows or shrinks by half the offset only along the mirrored axes; across
        // them it keeps the content's size, so a negative offset never cuts rows (columns) off
        // the copy.
        const bool alongX = a == 5 || a == 6 || a == 9;
        const bool alongY = a == 7 || a == 8 || a == 9;
        x0 = rx;
        y0 = ry;
        cols = alongX ? cut(double(rw) + h) : rw;
        rows = alongY ? cut(double(rh) + h) : rh;
        // Right and bottom with a negative offset: the axis lies inside the content, so the
        // block is the part of the content on the kept side of it, up to the content's far edge.
        if (o < 0 && a == 6) {
            x0 = std::max(rx, ceilHalf(2 * rx - 1 - o));
            cols = rx + rw - x0;
        } else if (o < 0 && a == 8) {
            y0 = std::max(ry, ceilHalf(2 * ry - 1 - o));
            rows = ry + rh - y0;
        }
        const double right = double(2 * (rx + rw) - 1 + o);
        const double bottom = double(2 * (ry + rh) - 1 + o);
        if (a == 5)
            reflections.push_back(reflection(true, right, false, 0));
        else if (a == 6)
            reflections.push_back(reflection(true, double(2 * rx - 1 - o), false, 0));
        else if (a == 7)
            reflections.push_back(reflection(false, 0, true, bottom));
        else if (a == 8)
            reflections.push_back(reflection(false, 0, true, double(2 * ry - 1 - o)));
        else {
            reflections.push_back(reflection(true, right, false, 0));
            reflections.push_back(reflection(false, 0, true, bottom));
            reflections.push_back(reflection(true, right, true, bottom));
        }
        break;
    }
    default: return;
    }
    x0 = std::min(std::max<int64_t>(x0, 0), W - 1);
    y0 = std::min(std::max<int64_t>(y0, 0), H - 1);
    cols = std::min(std::max<int64_t>(cols, 0), W - x0);
    rows = std::min(std::max<int64_t>(rows, 0), H - y0);

    const size_t bytes = pixelBytes(img);
    const bool hasAlpha = img->getBytesPerPixel() == 4;
    const bool deep = img->getBitDepth() == IntImage::INT_IMG_16;
    for (const MatrixOld& m : reflections) {
        for (int64_t r = 0; r < rows; ++r) {
            for (int64_t c = 0; c < cols; ++c) {
                const int64_t sx = x0 + c, sy = y0 + r;
                float X, Y;
                mapPoint(m, float(sx), float(sy), X, Y);
                int64_t dx, dy;
                if (!pixelIndex(X, int32_t(W), dx) || !pixelIndex(Y, int32_t(H), dy))
                    continue;
                uint8_t* dst = pixelAt(img, dx, dy);
                std::memmove(dst, pixelAt(img, sx, sy), bytes);
                if (!hasAlpha)
                    continue;
                if (deep) {
                    uint16_t alpha;
                    std::memcpy(&alpha, dst + 6, 2);
                    const float v = float(alpha) * opacity;
                    alpha = uint16_t(truncToInt(double(v), 0, 65535));
                    std::memcpy(dst + 6, &alpha, 2);
                } else {
                    dst[3] = truncToByte(double(float(dst[3]) * opacity));
                }
            }
        }
    }
}

void ImageEffectMirror::applyVersion1(IntImage* img, const FrameContext* ctx)
{
    const int32_t a = myParameters[size_t(axisIndex)].getChoice();
    const int32_t W = img->getWidth();
    const int32_t H = img->getHeight();
    const size_t bytes = pixelBytes(img);

    if (a >= 5 && a <= 9) {
        // The layer's own axes need its content box and an invertible layer matrix; a layer
        // squashed flat (scale 0) has no axes to mirror about, so nothing happens.
        if (!ctx || !ctx->layer)
            return;
        const MatrixOld& L = ctx->layerMatrix;
        MatrixOld inverse = L;
        inverse.invert();
        if (!invertible(L, inverse))
            return;
        const Vec3 origin = ctx->layer->currentOrigin();
        const Vec3 size = ctx->layer->currentSize();
        const float x0 = origin.x, y0 = origin.y, x1 = size.x, y1 = size.y;
        const float xm = (x0 + x1) * 0.5f, ym = (y0 + y1) * 0.5f;

        // One pass over the image: a pixel that is a target takes the pixel at its mirrored
        // source point.
        auto pass = [&](bool horizontal) {
            for (int32_t j = 0; j < H; ++j) {
                for (int32_t k = 0; k < W; ++k) {
                    float qx, qy;
                    mapPoint(inverse, float(k) + 0.5f, float(j) + 0.5f, qx, qy);
                    bool target;
                    float px = qx, py = qy;
                    if (horizontal) {
                        if (a == 6)
                            target = x0 <= qx && qx <= xm && y0 <= qy && qy < y1;
                        else
                            target = xm <= qx && qx < x1 && y0 <= qy && qy < y1;
                        px = x0 + x1 - qx;
                    } else {
                        if (a == 8)
                            target = x0 <= qx && qx < x1 && y0 <= qy && qy <= ym;
                        else
                            target = x0 <= qx && qx < x1 && ym <= qy && qy < y1;
                        py = y0 + y1 - qy;
                    }
                    if (!target)
                        continue;
                    float X, Y;
                    mapPoint(L, px, py, X, Y);
                    int64_t sx, sy;
                    if (!pixelIndex(X, W, sx) || !pixelIndex(Y, H, sy))
                        continue;
                    std::memmove(pixelAt(img, k, j), pixelAt(img, sx, sy), bytes);
                }
            }
        };
        if (a == 5 || a == 6 || a == 9)
            pass(true);
        if (a == 7 || a == 8 || a == 9)
            pass(false);
        return;
    }

    // Document axes, in place on whole pixels.
    if (a == 0 || a == 1 || a == 4) {
        for (int32_t j = 0; j < H; ++j) {
            for (int32_t k = W / 2; k < W; ++k) {
                if (a == 1)
                    std::memmove(pixelAt(img, W - 1 - k, j), pixelAt(img, k, j), bytes);
                else
                    std::memmove(pixelAt(img, k, j), pixelAt(img, W - 1 - k, j), bytes);
            }
        }
    }
    const size_t rowBytes = bytes * size_t(W);
    if (a == 2 || a == 4) {
        for (int32_t j = 0; j < H / 2; ++j)
            std::memmove(pixelAt(img, 0, H - 1 - j), pixelAt(img, 0, j), rowBytes);
    } else if (a == 3) {
        for (int32_t j = 0; j < H / 2; ++j)
            std::memmove(pixelAt(img, 0, j), pixelAt(img, 0, H - 1 - j), rowBytes);
    }
}
