#include "document/vectorraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "document/svgimage.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Coordinates beyond this are not drawable in single precision and would make the one-pixel
// outline walk billions of pixels.
constexpr float kMaxCoordinate = 16777216.0f;

bool drawablePoint(const Point2f& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < kMaxCoordinate &&
           std::fabs(p.y) < kMaxCoordinate;
}

bool drawablePath(const BezierPath& path)
{
    for (const BezierNode& n : path.nodes) {
        if (!drawablePoint(n.pos) || !drawablePoint(n.inHandle) || !drawablePoint(n.outHandle))
            return false;
    }
    return true;
}

uint8_t unitToByte(double v)
{
    const double s = v * 255.0;
    if (!(s > 0.0))
        return 0;
    return s >= 255.0 ? 255 : uint8_t(s);
}

uint32_t packColor(const ColorRGBAd& c)
{
    return uint32_t(unitToByte(c.r)) | uint32_t(unitToByte(c.g)) << 8 | uint32_t(unitToByte(c.b)) << 16 |
           uint32_t(unitToByte(c.a)) << 24;
}

}  // namespace

SvgPath svgPathFromBezier(const BezierPath& path)
{
    SvgPath out;
    const int n = path.count();
    if (n == 0)
        return out;
    const bool closed = path.isClosed();
    out.points.push_back(path.nodes[0].pos);
    for (int k = 0; k < n; ++k) {
        const BezierNode& node = path.nodes[std::size_t(k)];
        if (k > 0) {
            out.points.push_back(node.inHandle);
            out.points.push_back(node.pos);
        }
        if (closed || k < n - 1)
            out.points.push_back(node.outHandle);
    }
    if (closed) {
        out.points.push_back(path.nodes[0].inHandle);
        for (int i = 0; i < 4; ++i)
            out.points.push_back(path.nodes[0].pos);
    }
    out.closed = closed;
    return out;
}

namespace {

SvgImage svgImageOf(const VectorShape& shape, int width, int height)
{
    SvgImage img;
    img.width = float(width);
    img.height = float(height);
    SvgShape s;
    s.fill.type = shape.isFilled ? SVG_PAINT_COLOR : SVG_PAINT_NONE;
    s.fill.color = packColor(shape.fillColor);
    s.stroke.type = shape.hasStroke ? SVG_PAINT_COLOR : SVG_PAINT_NONE;
    s.stroke.color = packColor(shape.strokeColor);
    s.strokeWidth = shape.strokeWidth;
    s.opacity = shape.opacity;
    s.miterLimit = shape.miterLimit;
    s.fillRule = shape.fillRule;
    s.visible = true;
    for (const BezierPath& path : shape.paths) {
        if (path.count() > 0 && drawablePath(path))
            s.paths.push_back(svgPathFromBezier(path));
    }
    img.shapes.push_back(s);
    return img;
}

void clearImage(IntImage& img)
{
    img.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
}

// Pixels a shape's rasterising may reach beyond the box of its points (antialiasing, rounding).
constexpr int kShapeMargin = 3;

// Grows the box [x0, x1) × [y0, y1) by a pixel area around p.
void addPoint(const Point2f& p, double& x0, double& y0, double& x1, double& y1)
{
    x0 = std::min(x0, std::floor(double(p.x)) - kShapeMargin);
    y0 = std::min(y0, std::floor(double(p.y)) - kShapeMargin);
    x1 = std::max(x1, std::floor(double(p.x)) + 1 + kShapeMargin);
    y1 = std::max(y1, std::floor(double(p.y)) + 1 + kShapeMargin);
}

void clearArea(IntImage& img, const IntRect& r)
{
    for (int y = r.y; y < r.y + r.height; ++y)
        std::memset(img.data8() + img.sampleIndex(r.x, y), 0, std::size_t(r.width) * 4);
}

// Copies the area of img out into an image of its size.
void copyArea(const IntImage& img, const IntRect& r, IntImage& out)
{
    for (int y = 0; y < r.height; ++y)
        std::memcpy(out.data8() + out.sampleIndex(0, y), img.data8() + img.sampleIndex(r.x, r.y + y),
                    std::size_t(r.width) * 4);
}

// Pixels with alpha 0 become (0, 0, 0, 0): the normal mode skips them whatever their colour, so
// this changes nothing drawn, and the raster can stand for what drawing it into a blank picture
// leaves there.
void clearTransparent(IntImage& img)
{
    const int w = img.getWidth();
    parallelFor(
        0, img.getHeight(),
        [&img, w](int y) {
            uint8_t* p = img.data8() + img.sampleIndex(0, y);
            for (int x = 0; x < w; ++x, p += 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v = (v >> 24) != 0 ? v : 0u;
                std::memcpy(p, &v, 4);
            }
        },
        parallelRowGrain(w));
}

// The last path with nodes: a shape too small to cover a pixel centre shows at its last node.
const BezierPath* lastPath(const VectorShape& shape)
{
    const BezierPath* last = nullptr;
    for (const BezierPath& path : shape.paths) {
        if (path.count() > 0)
            last = &path;
    }
    return last;
}

}  // namespace

IntRect vectorShapeArea(const VectorShape& shape, int width, int height)
{
    if (shape.paths.empty() || width <= 0 || height <= 0)
        return IntRect{};
    // The shape reaches no further than its points and handles (a curve stays inside the hull of
    // its control points), plus the one-pixel mark a tiny outlined shape leaves at its last node.
    // Strokes are one-pixel outlines around the fill or one-pixel curves, whatever the stroke
    // width, so the margin covers them, the antialiasing and the rounding.
    double bx0 = double(width), by0 = double(height), bx1 = 0.0, by1 = 0.0;
    for (const BezierPath& path : shape.paths) {
        if (path.count() == 0 || !drawablePath(path))
            continue;
        for (const BezierNode& n : path.nodes) {
            addPoint(n.pos, bx0, by0, bx1, by1);
            addPoint(n.inHandle, bx0, by0, bx1, by1);
            addPoint(n.outHandle, bx0, by0, bx1, by1);
        }
    }
    const BezierPath* last = lastPath(shape);
    if (last && shape.hasStroke) {
        const Point2f& q = last->nodes.back().pos;
        if (q.x > -1.0f && q.y > -1.0f && q.x < float(width) && q.y < float(height))
            addPoint(Point2f{float(std::max(0, int(q.x))), float(std::max(0, int(q.y)))}, bx0, by0, bx1, by1);
    }
    bx0 = std::max(bx0, 0.0);
    by0 = std::max(by0, 0.0);
    bx1 = std::min(bx1, double(width));
    by1 = std::min(by1, double(height));
    if (bx0 >= bx1 || by0 >= by1)
        return IntRect{};
    return IntRect{int(bx0), int(by0), int(bx1 - bx0), int(by1 - by0)};
}

VectorRasterScratch::VectorRasterScratch() = default;

VectorRasterScratch::~VectorRasterScratch()
{
    image.data = nullptr;  // the buffer is ours, not the image's
}

IntImage* VectorRasterScratch::picture(int width, int height)
{
    if (width <= 0 || height <= 0 || !IntImage::sizeAllowed(width, height, IntImage::INT_IMG_RGBA))
        return nullptr;
    const std::size_t need = std::size_t(width) * std::size_t(height) * 4;
    if (need > capacity) {
        image.data = nullptr;
        bytes.reset();
        capacity = 0;
        bytes.reset(new (std::nothrow) uint8_t[need]);
        if (!bytes)
            return nullptr;
        capacity = need;
    }
    image.width = width;
    image.height = height;
    image.bytesPerPixel = 4;
    image.colorChannels = 3;
    image.bitDepth = IntImage::INT_IMG_8;
    image.pixelFormat = IntImage::INT_IMG_RGBA;
    image.data = bytes.get();
    return &image;
}

bool rasterizeVectorShape(const VectorShape& shape, int w, int h, VectorRasterScratch& scratch, ShapeRaster* out)
{
    out->area = shape.paths.empty() ? IntRect{} : vectorShapeArea(shape, w, h);
    const IntRect area = out->area;
    if (area.width <= 0 || area.height <= 0)
        return true;  // nothing of it lands on the picture
    IntImage* drawn = scratch.picture(w, h);
    if (!drawn)
        return false;
    IntImage& work = out->pixels;
    if (!work.reset(area.width, area.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !work.hasData())
        return false;
    if (shape.hasStroke && !shape.isFilled) {
        clearArea(*drawn, area);
        // Drawn on the picture-sized scratch: the outline walk clips against the picture.
        for (const BezierPath& path : shape.paths) {
            if (path.count() > 0 && drawablePath(path))
                IntImage::drawBezierPath(drawn, path, shape.strokeColor, 0);
        }
        copyArea(*drawn, area, work);
        clearTransparent(work);
        return true;
    }
    const BezierPath* last = lastPath(shape);
    SvgImage svg = svgImageOf(shape, w, h);
    svg.shapes[0].stroke.type = SVG_PAINT_NONE;
    svg.shapes[0].opacity = 1.0f;
    // The area is cleared by the rasteriser itself.
    rasterizeSvgImageArea(svg, drawn->data8(), w, h, w * 4, area.x, area.y, area.width, area.height);
    // Hard edges: a pixel is the exact fill colour or untouched.
    const uint8_t r = unitToByte(shape.fillColor.r);
    const uint8_t g = unitToByte(shape.fillColor.g);
    const uint8_t b = unitToByte(shape.fillColor.b);
    const uint8_t a = unitToByte(shape.fillColor.a);
    std::vector<uint8_t> rowHasPixel(std::size_t(area.height), 0);
    const uint8_t* from = drawn->data8();
    parallelFor(
        0, area.height,
        [&](int y) {
            const uint8_t* q = from + drawn->sampleIndex(area.x, area.y + y);
            uint8_t* p = work.data8() + work.sampleIndex(0, y);
            std::memcpy(p, q, std::size_t(area.width) * 4);
            bool any = false;
            for (int x = 0; x < area.width; ++x, p += 4) {
                // Uncovered pixels stay clear even when half the fill alpha rounds to 0.
                if (p[3] == 0 || p[3] < a / 2) {
                    p[3] = 0;
                    continue;
                }
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = a;
                any = any || a > 0;
            }
            rowHasPixel[std::size_t(y)] = any;
        },
        parallelRowGrain(area.width));
    const bool anyPixel = std::find(rowHasPixel.begin(), rowHasPixel.end(), 1) != rowHasPixel.end();

    if (shape.hasStroke) {
        if (anyPixel) {
            // The area keeps a clear margin around the fill, so the outline sees the same
            // neighbours as on the whole picture.
            work.addOutline(shape.strokeColor);
        } else if (last) {
            // A shape too small to cover a pixel centre still shows as one pixel.
            const Point2f& q = last->nodes.back().pos;
            if (q.x > -1.0f && q.y > -1.0f && q.x < float(w) && q.y < float(h)) {
                const int qx = int(q.x);
                const int qy = int(q.y);
                if (qx >= 0 && qy >= 0)
                    work.setPixelColor(qx - area.x, qy - area.y, shape.strokeColor);
            }
        }
    }
    if (shape.opacity != 1.0f)
        work.multiplyAlpha(shape.opacity);
    clearTransparent(work);
    return true;
}

bool rasterizeVectorShapes(IntImage* target, const std::vector<VectorShape>& shapes)
{
    if (shapes.empty())
        return false;
    if (!target)
        return true;

    IntImage converted;
    const bool rgba8 =
        target->getPixelFormat() == IntImage::INT_IMG_RGBA && target->getBitDepth() == IntImage::INT_IMG_8;
    if (!rgba8) {
        // Drawing needs 8-bit RGBA; the target's own pixels come along rather than being lost.
        if (!converted.init(target->getWidth(), target->getHeight(), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8))
            return true;
        clearImage(converted);
        converted.paste(*target, 0, 0);
    }
    IntImage& canvas = rgba8 ? *target : converted;
    const int w = canvas.getWidth();
    const int h = canvas.getHeight();
    VectorRasterScratch scratch;
    ShapeRaster raster;
    for (const VectorShape& shape : shapes) {
        if (!canvas.hasData() || w <= 0 || h <= 0)
            break;
        if (!rasterizeVectorShape(shape, w, h, scratch, &raster))
            break;
        if (raster.area.width > 0 && raster.area.height > 0)
            canvas.drawImage(raster.pixels, raster.area.x, raster.area.y, BLEND_NORMAL);
    }
    if (!rgba8)
        target->assign(converted);
    return true;
}

VectorShape mappedVectorShape(const VectorShape& shape, const MatrixOld* matrix)
{
    VectorShape out = shape;
    if (matrix) {
        const MatrixOld& m = *matrix;
        auto map = [&m](Point2f& p) {
            const float x = p.x * m.m0 + p.y * m.m4 + m.m12;
            const float y = p.x * m.m1 + p.y * m.m5 + m.m13;
            p.x = x;
            p.y = y;
        };
        for (BezierPath& path : out.paths) {
            for (BezierNode& node : path.nodes) {
                map(node.pos);
                map(node.inHandle);
                map(node.outHandle);
            }
        }
    }
    return out;
}

bool interpolateVectorShapes(VectorShape* shape, const VectorShape& other, float t)
{
    if (shape->paths.size() != other.paths.size())
        return false;
    for (std::size_t i = 0; i < shape->paths.size(); ++i) {
        if (shape->paths[i].nodes.size() != other.paths[i].nodes.size())
            return false;
    }
    const float s = 1.0f - t;
    auto mix = [s, t](Point2f& p, const Point2f& q) {
        p.x = s * p.x + t * q.x;
        p.y = s * p.y + t * q.y;
    };
    for (std::size_t i = 0; i < shape->paths.size(); ++i) {
        std::vector<BezierNode>& nodes = shape->paths[i].nodes;
        const std::vector<BezierNode>& to = other.paths[i].nodes;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            mix(nodes[k].pos, to[k].pos);
            mix(nodes[k].inHandle, to[k].inHandle);
            mix(nodes[k].outHandle, to[k].outHandle);
            if (to[k].continuity == CONTINUITY_CORNER)
                nodes[k].continuity = CONTINUITY_CORNER;
        }
    }
    const double td = double(t);
    const double sd = 1.0 - td;
    auto mixColor = [sd, td](ColorRGBAd& c, const ColorRGBAd& d) {
        c.r = sd * c.r + td * d.r;
        c.g = sd * c.g + td * d.g;
        c.b = sd * c.b + td * d.b;
        c.a = sd * c.a + td * d.a;
    };
    mixColor(shape->strokeColor, other.strokeColor);
    mixColor(shape->fillColor, other.fillColor);
    return true;
}
