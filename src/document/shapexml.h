#pragma once
// Vector shapes in "Document.xml": inside a frame's "bezierimage" element one "shape" element
// with "curve" children (one per path), each with "node" children. Points and colours are
// written as texts of "%f" numbers separated by blanks.
//
// Besides the fill and stroke settings a shape carries "opacity", "miterlimit" and "fillrule";
// files without them load with the shape defaults.

#include <string>
#include <vector>

#include "document/vectorshape.h"
#include "tarrowind_std_core/data/twxml.h"

// "r g b a", unscaled.
std::string colorToText(const ColorRGBAd& c);
// From (0, 0, 0, 1), the first up to four numbers of the text become r, g, b, a in turn.
ColorRGBAd colorFromText(const std::string& text);
// "x y".
std::string pointToText(const Point2f& p);
// The first two numbers of the text; missing ones read as 0.
Point2f pointFromText(const std::string& text);

// Appends a "shape" element to parent unless the shape has no paths.
void writeShape(XmlElement& parent, const VectorShape& shape);
// One shape per "shape" child of element, in order.
std::vector<VectorShape> readShapes(const XmlElement& element);
