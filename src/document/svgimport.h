#pragma once
// Opening an SVG file as vector shapes.

#include <functional>
#include <string>
#include <vector>

#include "document/vectorshape.h"

// Files larger than this are refused unread.
constexpr long long kSvgMaxFileBytes = 128LL * 1024 * 1024;
// Physical units (in, cm, mm, pt, pc) convert at the CSS ratio; pixel units are pixels.
constexpr float kSvgImportDotsPerInch = 96.0f;

// Reads the SVG file at path (UTF-8) and appends one shape per drawn SVG shape to shapes, in
// file order; stores the drawing's size in pixels (kSvgImportDotsPerInch, truncated) through width
// and height when they are not null. False, with nothing changed, when the file cannot be read
// whole, is larger than kSvgMaxFileBytes, or cannot be parsed (see parseSvgText), and when it
// has shapes but a side below one pixel.
bool importSvgFile(const char* path, std::vector<VectorShape>* shapes, int* width, int* height);
// The same, asking cancelled (may be empty; see SvgCancelled) between pieces of the file, every
// stretch of parsing (kSvgCancelCheckEvery steps) and of shapes converted: once it says so the
// import gives false with nothing changed.
bool importSvgFile(const char* path, std::vector<VectorShape>* shapes, int* width, int* height,
                   const std::function<bool()>& cancelled);
