#pragma once
// Opening an SVG file as vector shapes.

#include <functional>
#include <string>
#include <vector>

#include "document/documentfile.h"
#include "document/vectorshape.h"

// Files larger than this are refused unread.
constexpr long long kSvgMaxFileBytes = 128LL * 1024 * 1024;
// Physical units (in, cm, mm, pt, pc) convert at the CSS ratio; pixel units are pixels.
constexpr float kSvgImportDotsPerInch = 96.0f;

// Each drawn shape becomes a layer of a group, and a document holds at most DOCUMENT_MAX_LAYERS:
// a drawing of more shapes could be opened and saved, but never opened again.
constexpr int kSvgMaxImportShapes = DOCUMENT_MAX_LAYERS - 1;

// Reads the SVG file at path (UTF-8) and appends one shape per drawn SVG shape to shapes, in
// file order; stores the drawing's size in pixels (kSvgImportDotsPerInch, truncated) through width
// and height when they are not null. False, with nothing changed, when the file cannot be read
// whole, is larger than kSvgMaxFileBytes, or cannot be parsed (see parseSvgText), when it has
// shapes but a side below one pixel, and when it draws more than kSvgMaxImportShapes shapes
// (*cause, when given, then says so in words that follow the file's name).
bool importSvgFile(const char* path, std::vector<VectorShape>* shapes, int* width, int* height);
// The same, asking cancelled (may be empty; see SvgCancelled) between pieces of the file, every
// stretch of parsing (kSvgCancelCheckEvery steps) and of shapes converted: once it says so the
// import gives false with nothing changed.
bool importSvgFile(const char* path, std::vector<VectorShape>* shapes, int* width, int* height,
                   const std::function<bool()>& cancelled, std::string* cause = nullptr);
