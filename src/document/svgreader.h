#pragma once
// Reading SVG text into the parsed records of document/svgimage.h: the drawing's size in pixels
// and its shapes in document order, each with its paint, style fields and cubic paths in
// pixel coordinates (viewBox, transforms and units already applied).
//
// Read: svg (width, height, viewBox, preserveAspectRatio), g, a, switch, defs, path (every
// command; arcs become cubics), rect, circle, ellipse, line, polyline, polygon, transform lists,
// presentation attributes, the style attribute and simple style sheets (tag, .class, #id and
// tag.class selectors), colours (#rgb, #rrggbb, rgb(), rgba(), keywords, currentColor),
// linearGradient and radialGradient with stops and href inheritance. Anything else is passed
// over; shapes inside defs, clipPath, mask, symbol, marker, pattern and unknown elements are not
// drawn. XML that breaks off inside the svg element fails the parse; elsewhere it ends the
// reading and keeps what was read before.

#include <cstddef>
#include <functional>

#include "document/svgimage.h"

// Limits on outside input: parsing fails beyond them.
constexpr int kSvgMaxDepth = 512;
constexpr std::size_t kSvgMaxPoints = std::size_t(1) << 24;
constexpr std::size_t kSvgMaxShapes = std::size_t(1) << 20;
// Style-sheet work over the whole file: rules an element looks at plus declarations it receives.
// Each is a step of a few table look-ups (declarations are read once, with the sheet), so the
// bound holds the time a file's style sheets cost to well under a second.
constexpr std::size_t kSvgMaxStyleWork = std::size_t(1) << 22;
// Gradient stops the shapes' paints hold together (each paint a copy of its gradient's stops):
// 32 MiB.
constexpr std::size_t kSvgMaxGradientStops = std::size_t(1) << 22;

// Parses length bytes of SVG text (no terminator needed) into image, replacing its content;
// lengths with physical units convert at dpi dots per inch. False, with image cleared, when the
// XML breaks off inside the svg element, the nesting is deeper than kSvgMaxDepth, the paths hold
// more than kSvgMaxPoints points, there are more than kSvgMaxShapes shapes, the style sheets
// ask more than kSvgMaxStyleWork rule looks and declarations, the shapes' gradients hold more
// than kSvgMaxGradientStops stops together, or the
// drawing's size is unusable (not finite, not below 2^31, or not above 0 for a file that has an
// svg element or shapes). Text that is not SVG gives true and an image without shapes.
bool parseSvgText(const char* text, std::size_t length, float dpi, SvgImage& image);

// The same with other limits (tests use small ones).
struct SvgLimits {
    int maxDepth = kSvgMaxDepth;
    std::size_t maxPoints = kSvgMaxPoints;
    std::size_t maxShapes = kSvgMaxShapes;
    std::size_t maxStyleWork = kSvgMaxStyleWork;
    std::size_t maxGradientStops = kSvgMaxGradientStops;
};
// What a parse did, for checking that it stays in proportion to the text.
struct SvgParseStats {
    // Characters of style sheet text the style-sheet reader looked at or copied.
    std::size_t styleSheetCharacters = 0;
    // The parse stopped because its cancellation check said so.
    bool cancelled = false;
};
// Whether to stop a parse now; safe from the parsing thread (an atomic flag's reader).
using SvgCancelled = std::function<bool()>;
// A parse asks its check once every kSvgCancelCheckEvery steps of work: a token, a path command,
// a number of a list, a point moved, a shape's paint, or kSvgCharactersPerStep characters of input.
// A step is at most a few microseconds of work, so a cancelled parse stops within milliseconds.
constexpr std::size_t kSvgCancelCheckEvery = 4096;
constexpr long long kSvgCharactersPerStep = 16;
// cancelled (may be empty): once it says so the parse fails with image cleared and
// stats->cancelled set.
bool parseSvgText(const char* text, std::size_t length, float dpi, SvgImage& image, const SvgLimits& limits,
                  SvgParseStats* stats = nullptr, const SvgCancelled& cancelled = {});
