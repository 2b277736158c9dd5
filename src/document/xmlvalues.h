#pragma once
// The typed value elements shared by the document, preset and palette files ("colorlist" with
// "color" children, "boolean", "float", "point2d", "string"), and the attributes that store a
// layer transform on "layer" and "frame" elements.
//
// Reals are written as "%f", integers and flags in decimal, always in the C numeric convention.
// Readers take the longest numeric prefix of a value; a missing or non-numeric value reads as 0,
// and an element of another tag gives the reader's neutral value.

#include <string>

#include "document/framerecord.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/data/twxml.h"

class DocumentLayer;

// Number texts of the files.
std::string xmlRealText(double value);    // "%f"
std::string xmlIntText(long long value);  // decimal
// Longest numeric prefix after leading white space; 0 when the text does not begin with a number.
double xmlParseReal(const std::string& text);
// Base-10 integer prefix ("1.5" reads as 1), saturated into the int range; 0 when none.
int xmlParseInt(const std::string& text);

// The writers append the element to parent and return it; the address stays valid until the
// next child is added to parent.
XmlElement* writeColorListElement(XmlElement& parent, const TWString& name, const TWArray<TWRGBColor>& colors);
TWArray<TWRGBColor> readColorListElement(const XmlElement& element);

XmlElement* writeBoolElement(XmlElement& parent, const TWString& name, bool value);
bool readBoolElement(const XmlElement& element);

XmlElement* writeFloatElement(XmlElement& parent, const TWString& name, float value);
float readFloatElement(const XmlElement& element);

// A "float" element holding a double as it is (integers stored as reals keep every digit), and
// its value before narrowing (0 for another tag).
XmlElement* writeRealElement(XmlElement& parent, const TWString& name, double value);
double readRealElement(const XmlElement& element);

XmlElement* writePoint2dElement(XmlElement& parent, const TWString& name, float x, float y);
Point2f readPoint2dElement(const XmlElement& element);

XmlElement* writeStringElement(XmlElement& parent, const TWString& name, const TWString& text);
TWString readStringElement(const XmlElement& element);

// "scalex", "scaley", "rotation", "offsetx", "offsety".
void writeTransformAttributes(XmlElement& element, const LayerTransform& t);
// Present attributes only: rotation is kept when absent, position defaults to 0 and scale to 1;
// z is set to 0 and scaleZ to 1.
void readTransformAttributes(const XmlElement& element, LayerTransform& t);

// The transform at frame (-1: the layer's current frame), its "visible" flag and, when set, its
// custom pivot.
bool writeLayerTransformAttributes(XmlElement& element, const DocumentLayer& layer, int frame = -1);
// Makes the current frame a transform key holding the read transform, then applies "visible"
// and a pivot given by both "pivotx" and "pivoty".
void readLayerTransformAttributes(const XmlElement& element, DocumentLayer& layer);
