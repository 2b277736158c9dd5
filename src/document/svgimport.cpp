/*
 * Turns an SVG file into VectorShapes. The whole file is read into memory in pieces and parsed by
 * parseSvgText into an SvgImage. Each visible SvgShape then becomes one VectorShape, with one
 * BezierPath per path and gradients reduced to a single colour. A caller's cancel check is asked
 * between file pieces, during parsing and after each stretch of converted points. The output
 * vector and the size pointers are written only after every step has succeeded.
 */
#include "document/svgimport.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <new>

#include "document/svgreader.h"
#include "tarrowind_std_core/data/twfile.h"

namespace {

// A colour paint unpacks its bytes to 0..1, so a low byte of 0x80 gives r = 128/255. For a
// gradient the mean ignores stop alphas and offsets and is opaque. With no stops, r, g and b stay
// as default-constructed.
ColorRGBAd paintColor(const SvgPaint& paint)
{
    ColorRGBAd c;
    if (paint.type == SVG_PAINT_COLOR) {
        c.r = double(paint.color & 0xFFu) / 255.0;
        c.g = double((paint.color >> 8) & 0xFFu) / 255.0;
        c.b = double((paint.color >> 16) & 0xFFu) / 255.0;
        c.a = double((paint.color >> 24) & 0xFFu) / 255.0;
        return c;
    }
    // A gradient stands in by the mean of its stops.
    const std::vector<SvgGradientStop>& stops = paint.gradient.stops;
    for (const SvgGradientStop& s : stops) {
        c.r += double(s.color & 0xFFu) / 255.0;
        c.g += double((s.color >> 8) & 0xFFu) / 255.0;
        c.b += double((s.color >> 16) & 0xFFu) / 255.0;
    }
    if (!stops.empty()) {
        c.r /= double(stops.size());
        c.g /= double(stops.size());
        c.b /= double(stops.size());
    }
    c.a = 1.0;
    return c;
}

// Exact float comparison; a handle equal to its node is treated as having no direction.
bool samePoint(const Point2f& a, const Point2f& b)
{
    return a.x == b.x && a.y == b.y;
}

Point2f unit(float x, float y)
{
    // A zero, NaN or overflowing length gives (0, 0), which cannot pass the smoothness test in
    // bezierFromSvg.
    const float len = std::sqrt(x * x + y * y);
    if (!(len > 0.0f) || !std::isfinite(len))
        return Point2f{0.0f, 0.0f};
    return Point2f{x / len, y / len};
}

BezierPath bezierFromSvg(const SvgPath& svg)
{
    // SVG paths hold a start point, then control 1, control 2 and end per segment. Each segment
    // start becomes a node: its out handle is the segment's first control and its in handle the
    // previous segment's second control. For 7 points, the nodes sit at points 0 and 3, with out
    // handles 1 and 4 and in handles 0 and 2.
    BezierPath path;
    const std::vector<Point2f>& pts = svg.points;
    // Fewer than 4 points hold no complete segment and give an empty path. Points beyond the last
    // full triple are dropped.
    const std::size_t segments = pts.size() >= 4 ? (pts.size() - 1) / 3 : 0;
    for (std::size_t k = 0; k < segments; ++k) {
        BezierNode node;
        node.pos = pts[3 * k];
        node.inHandle = k == 0 ? node.pos : pts[3 * k - 1];
        node.outHandle = pts[3 * k + 1];
        node.continuity = CONTINUITY_CORNER;
        path.nodes.push_back(node);
    }
    if (segments == 0)
        return path;
    // An open path needs its end point as a final node. A closed one leaves it out, because
    // closing returns to the first node.
    if (!svg.closed) {
        BezierNode last;
        last.pos = pts[3 * segments];
        last.inHandle = pts[3 * segments - 1];
        last.outHandle = last.pos;
        last.continuity = CONTINUITY_CORNER;
        path.nodes.push_back(last);
    } else if (path.nodes.size() > 1 && samePoint(path.nodes.back().pos, path.nodes.front().pos)) {
        path.nodes.front().inHandle = path.nodes.back().inHandle;
        path.nodes.pop_back();
    }
    path.closed = svg.closed;
    // A node becomes smooth when its handles point in opposite directions through it. Nodes with
    // coincident points are skipped, since these give no direction. The dot product of the unit
    // vectors must reach 0.999999, a bend of roughly 0.08 degrees.
    for (BezierNode& node : path.nodes) {
        if (samePoint(node.inHandle, node.outHandle) || samePoint(node.inHandle, node.pos) ||
            samePoint(node.outHandle, node.pos))
            continue;
        const Point2f a = unit(node.pos.x - node.outHandle.x, node.pos.y - node.outHandle.y);
        const Point2f b = unit(node.inHandle.x - node.pos.x, node.inHandle.y - node.pos.y);
        if (a.x * b.x + a.y * b.y >= 0.999999f)
            node.setContinuity(CONTINUITY_SMOOTH);
    }
    return path;
}

// Read a piece at a time, so a cancelled read of a large file stops between pieces.
constexpr std::size_t kReadPieceBytes = std::size_t(4) << 20;

// The whole file, or false (also when stopped says so between pieces).
bool readWholeFile(const char* path, std::unique_ptr<char[]>& buffer, std::size_t& size,
                   const std::function<bool()>& stopped)
{
    FILE* file = openFileUtf8(path, "rb");
    if (!file)
        return false;
    // The size is found by seeking to the end. A failed seek or tell, or a file over
    // kSvgMaxFileBytes, fails before any buffer is allocated.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length >= 0 && (long long)length <= kSvgMaxFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        size = std::size_t(length);
        // One extra byte holds the terminating zero. The nothrow allocation turns a lack of memory
        // into a false result instead of an exception.
        buffer.reset(new (std::nothrow) char[size + 1]);
        ok = buffer != nullptr;
        for (std::size_t done = 0; ok && done < size;) {
            const std::size_t piece = std::min(kReadPieceBytes, size - done);
            // The stop check runs before each piece, so a cancel is noticed within one 4 MiB read.
            // A short read fails the whole file.
            ok = !stopped() && std::fread(buffer.get() + done, 1, piece, file) == piece;
            done += piece;
        }
        if (ok)
            buffer[size] = '\0';
    }
    std::fclose(file);
    return ok;
}

}  // namespace

bool importSvgFile(const char* path, std::vector<VectorShape>* shapes, int* width, int* height)
{
    return importSvgFile(path, shapes, width, height, {});
}

bool importSvgFile(const char* path, std::vector<VectorShape>* shapes, int* width, int* height,
                   const std::function<bool()>& cancelled, std::string* cause)
{
    if (!path)
        return false;
    // An empty std::function counts as never cancelled.
    const auto stopped = [&cancelled] { return cancelled && cancelled(); };
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    if (!readWholeFile(path, buffer, size, stopped))
        return false;
    SvgImage image;
    // Physical units at the CSS ratio of 96 pixels per inch, as every SVG renderer reads them: at 1
    // dot per inch an A4 page became 8 pixels wide and every shape landed outside it.
    const bool parsed = parseSvgText(buffer.get(), size, kSvgImportDotsPerInch, image, SvgLimits(), nullptr, cancelled);
    // The raw text is released as soon as parsing ends; only the parsed image is used from here
    // on.
    buffer.reset();
    if (!parsed)
        return false;

    std::vector<VectorShape> converted;
    std::size_t work = 0;  // points converted since the last check
    for (const SvgShape& svgShape : image.shapes) {
        for (const SvgPath& svgPath : svgShape.paths)
            work += svgPath.points.size() + 1;
        if (work >= kSvgCancelCheckEvery) {
            work = 0;
            if (stopped())
                return false;
        }
        // Hidden content (display none, visibility hidden) is not part of the picture.
        if (!svgShape.visible)
            continue;
        // Only visible, converted shapes count. The import fails when kSvgMaxImportShapes are
        // already converted and another visible shape follows.
        if (converted.size() >= std::size_t(kSvgMaxImportShapes)) {
            if (cause)
                *cause = "draws more shapes than a document can hold as layers (at most " +
                         std::to_string(kSvgMaxImportShapes) + ")";
            return false;
        }
        VectorShape shape;
        for (const SvgPath& svgPath : svgShape.paths)
            shape.paths.push_back(bezierFromSvg(svgPath));
        // Colours are set only for paints that are present. An absent paint keeps the VectorShape
        // default colour, and its flag below turns it off.
        if (svgShape.fill.type != SVG_PAINT_NONE)
            shape.fillColor = paintColor(svgShape.fill);
        if (svgShape.stroke.type != SVG_PAINT_NONE)
            shape.strokeColor = paintColor(svgShape.stroke);
        shape.isFilled = svgShape.fill.type != SVG_PAINT_NONE;
        shape.hasStroke = svgShape.stroke.type != SVG_PAINT_NONE;
        shape.strokeWidth = svgShape.strokeWidth;
        shape.opacity = svgShape.opacity;
        shape.miterLimit = svgShape.miterLimit;
        shape.fillRule = svgShape.fillRule;
        converted.push_back(std::move(shape));
    }
    // The open flow divides by the size: a drawing under one pixel wide cannot become a document.
    const int w = int(image.width);
    const int h = int(image.height);
    if (!converted.empty() && (w < 1 || h < 1))
        return false;
    // Nothing is written through the out pointers until every check has passed. The shapes are
    // appended after what the vector already held.
    if (shapes)
        shapes->insert(shapes->end(), std::make_move_iterator(converted.begin()),
                       std::make_move_iterator(converted.end()));
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}
