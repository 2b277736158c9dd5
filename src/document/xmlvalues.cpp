/*
 * Converts numbers to and from the text used in attributes, and writes and reads small typed value
 * elements. Each writer adds a child through appendNamed, which stores the "name" attribute, and
 * then puts the value in further attributes. Each reader first checks the tag and returns a
 * neutral value for any other tag. The layer-transform pair writes a layer's transform at a frame
 * together with the visibility held by the nearest visibility key. On reading, it stores the
 * transform as a key at the layer's current frame.
 */
#include "document/xmlvalues.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "document/documentlayer.h"

std::string xmlRealText(double value)
{
    char buffer[64];
    // A count from 0 to 63 means the whole text fit in the buffer. A larger count is taken as the
    // length needed, and the value is formatted again into n + 1 bytes.
    const int n = tw::formatNumber(buffer, sizeof buffer, "%f", value);
    if (n >= 0 && size_t(n) < sizeof buffer)
        return std::string(buffer, size_t(n));
    // Huge doubles need more than the small buffer.
    std::vector<char> big(size_t(n) + 1);
    tw::formatNumber(big.data(), big.size(), "%f", value);
    return std::string(big.data(), size_t(n));
}

std::string xmlIntText(long long value)
{
    char buffer[32];
    // A long long written in decimal takes at most 20 characters, so with the terminator it always
    // fits in 32 bytes.
    tw::formatNumber(buffer, sizeof buffer, "%lld", value);
    return buffer;
}

double xmlParseReal(const std::string& text)
{
    return tw::parseNumber(text.c_str());
}

int xmlParseInt(const std::string& text)
{
    // strtoll stops at the first character that is not a digit, so "1.5" gives 1 and "" gives 0.
    // The result is then clamped, so "3000000000" comes back as INT_MAX.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

namespace {

XmlElement* appendNamed(XmlElement& parent, const char* tag, const TWString& name)
{
    XmlElement* e = parent.addChild(tag, "");
    // A string with a null c_str is written as an empty name rather than passed on as null.
    e->setAttribute("name", name.c_str() ? name.c_str() : "");
    return e;
}

float realAttribute(const XmlElement& e, const char* name)
{
    return float(xmlParseReal(e.attribute(name, "")));
}

// Nearest frame at or before the clamped frame (-1: the current one) whose visibility is a key;
// frame 0 when none is (and -1 without frames).
int visibilityFrame(const DocumentLayer& layer, int frame = -1)
{
    // Worked case: with 5 frames, current frame 7 and visibility keys on frames 1 and 3, c is
    // clamped to 4 and the loop returns 3.
    const int count = layer.frames.count();
    if (count == 0)
        return -1;
    int c = frame < 0 ? layer.currentFrame : frame;
    if (c < 0)
        c = 0;
    if (c > count - 1)
        c = count - 1;
    for (int i = c; i >= 0; --i) {
        if (layer.frames.at(i)->keyVisibility)
            return i;
    }
    return 0;
}

}  // namespace

XmlElement* writeColorListElement(XmlElement& parent, const TWString& name, const TWArray<TWRGBColor>& colors)
{
    XmlElement* list = appendNamed(parent, "colorlist", name);
    for (int i = 0; i < colors.count(); ++i) {
        const TWRGBColor& c = *colors.at(i);
        XmlElement* e = list->addChild("color", "");
        e->setAttribute("R", xmlRealText(c.r));
        e->setAttribute("G", xmlRealText(c.g));
        e->setAttribute("B", xmlRealText(c.b));
        e->setAttribute("A", xmlRealText(c.a));
    }
    return list;
}

TWArray<TWRGBColor> readColorListElement(const XmlElement& element)
{
    TWArray<TWRGBColor> out;
    // Any other tag gives an empty list, and children that are not "color" are skipped, so
    // unrelated elements do not stop the read.
    if (element.tag != "colorlist")
        return out;
    for (const XmlElement& c : element.children) {
        if (c.tag != "color")
            continue;
        out.append(
            TWRGBColor(realAttribute(c, "R"), realAttribute(c, "G"), realAttribute(c, "B"), realAttribute(c, "A")));
    }
    return out;
}

XmlElement* writeBoolElement(XmlElement& parent, const TWString& name, bool value)
{
    XmlElement* e = appendNamed(parent, "boolean", name);
    e->setAttribute("value", value ? "1" : "0");
    return e;
}

bool readBoolElement(const XmlElement& element)
{
    if (element.tag != "boolean")
        return false;
    return xmlParseInt(element.attribute("value", "")) != 0;
}

XmlElement* writeFloatElement(XmlElement& parent, const TWString& name, float value)
{
    XmlElement* e = appendNamed(parent, "float", name);
    e->setAttribute("value", xmlRealText(value));
    return e;
}

float readFloatElement(const XmlElement& element)
{
    if (element.tag != "float")
        return 0.0f;
    return realAttribute(element, "value");
}

XmlElement* writeRealElement(XmlElement& parent, const TWString& name, double value)
{
    // This uses the same "float" tag as writeFloatElement, so readFloatElement also reads it,
    // narrowed to float.
    XmlElement* e = appendNamed(parent, "float", name);
    e->setAttribute("value", xmlRealText(value));
    return e;
}

double readRealElement(const XmlElement& element)
{
    if (element.tag != "float")
        return 0.0;
    return xmlParseReal(element.attribute("value", ""));
}

XmlElement* writePoint2dElement(XmlElement& parent, const TWString& name, float x, float y)
{
    XmlElement* e = appendNamed(parent, "point2d", name);
    e->setAttribute("x", xmlRealText(x));
    e->setAttribute("y", xmlRealText(y));
    return e;
}

Point2f readPoint2dElement(const XmlElement& element)
{
    Point2f p;
    if (element.tag != "point2d")
        return p;
    p.x = realAttribute(element, "x");
    p.y = realAttribute(element, "y");
    return p;
}

XmlElement* writeStringElement(XmlElement& parent, const TWString& name, const TWString& text)
{
    XmlElement* e = appendNamed(parent, "string", name);
    e->setAttribute("value", text.c_str() ? text.c_str() : "");
    return e;
}

TWString readStringElement(const XmlElement& element)
{
    if (element.tag != "string")
        return TWString();
    return TWString(element.attribute("value", "").c_str());
}

void writeTransformAttributes(XmlElement& element, const LayerTransform& t)
{
    element.setAttribute("scalex", xmlRealText(t.scaleX));
    element.setAttribute("scaley", xmlRealText(t.scaleY));
    element.setAttribute("rotation", xmlRealText(t.rotation));
    element.setAttribute("offsetx", xmlRealText(t.x));
    element.setAttribute("offsety", xmlRealText(t.y));
}

void readTransformAttributes(const XmlElement& element, LayerTransform& t)
{
    if (element.hasAttribute("rotation"))
        t.rotation = realAttribute(element, "rotation");
    t.x = element.hasAttribute("offsetx") ? realAttribute(element, "offsetx") : 0.0f;
    t.y = element.hasAttribute("offsety") ? realAttribute(element, "offsety") : 0.0f;
    t.z = 0.0f;
    t.scaleX = element.hasAttribute("scalex") ? realAttribute(element, "scalex") : 1.0f;
    t.scaleY = element.hasAttribute("scaley") ? realAttribute(element, "scaley") : 1.0f;
    t.scaleZ = 1.0f;
}

bool writeLayerTransformAttributes(XmlElement& element, const DocumentLayer& layer, int frame)
{
    LayerTransform t;
    layer.transformAtFrame(&t, frame);
    writeTransformAttributes(element, t);
    const int v = visibilityFrame(layer, frame);
    // v is negative only for a layer without frames, which is written as visible.
    const bool visible = v < 0 ? true : layer.frames.at(v)->visible;
    element.setAttribute("visible", visible ? "1" : "0");
    if (layer.hasCustomPivot) {
        element.setAttribute("pivotx", xmlRealText(layer.customPivot.x));
        element.setAttribute("pivoty", xmlRealText(layer.customPivot.y));
    }
    return true;
}

void readLayerTransformAttributes(const XmlElement& element, DocumentLayer& layer)
{
    LayerTransform t;
    // The current transform is read first so that readTransformAttributes can keep its rotation
    // when the element has no "rotation" attribute.
    layer.transformAtFrame(&t, -1);
    readTransformAttributes(element, t);
    // Only a current frame inside the frames can hold the key.
    layer.setTransformKey(t, -1);

    if (element.hasAttribute("visible")) {
        const bool v = xmlParseInt(element.attribute("visible", "")) != 0;
        // The flag lands on the frame holding the visibility key in force, which can be earlier
        // than the current frame.
        const int f = visibilityFrame(layer);
        if (f >= 0)
            layer.frames.at(f)->visible = v;
    }
    // Both attributes are needed. A missing pivot never clears hasCustomPivot here, so an earlier
    // pivot stays.
    if (element.hasAttribute("pivotx") && element.hasAttribute("pivoty")) {
        layer.customPivot.x = realAttribute(element, "pivotx");
        layer.customPivot.y = realAttribute(element, "pivoty");
        layer.hasCustomPivot = true;
    }
}
