/*
 * Converts vector shapes to and from XML elements. writeShape emits one "shape" element with the
 * fill and stroke settings as attributes, one "curve" child per path and one "node" child per
 * node. readShapes walks the "shape" children of an element back into VectorShapes. Colours and
 * points pass through small text helpers built on the xmlvalues number formatting and parsing, so
 * both directions use the same number texts. Reading starts each shape and node from fixed
 * defaults, lets each known attribute overwrite them, and skips unknown attributes and child tags.
 */
#include "document/shapexml.h"

#include "document/xmlvalues.h"

namespace {

// Only these four characters separate numbers in colour and point texts; every other byte is part
// of a token.
bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Up to maxCount blank-separated tokens of the text.
std::vector<std::string> tokens(const std::string& text, size_t maxCount)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Stops after maxCount tokens even when more text follows, so extra numbers are ignored: "a  b
    // c" with maxCount 2 gives "a" and "b".
    while (out.size() < maxCount) {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        if (i >= text.size())
            break;
        const size_t start = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Any integer other than 0 counts as set, so "2" reads as true.
bool flagAttribute(const std::string& value)
{
    return xmlParseInt(value) != 0;
}

}  // namespace

std::string colorToText(const ColorRGBAd& c)
{
    return xmlRealText(c.r) + " " + xmlRealText(c.g) + " " + xmlRealText(c.b) + " " + xmlRealText(c.a);
}

ColorRGBAd colorFromText(const std::string& text)
{
    // Starts from opaque black, so a text with fewer than four numbers keeps the remaining
    // defaults: "1 0.5" gives r 1, g 0.5, b 0, a 1.
    ColorRGBAd c{0.0, 0.0, 0.0, 1.0};
    double* channel[4] = {&c.r, &c.g, &c.b, &c.a};
    const std::vector<std::string> t = tokens(text, 4);
    for (size_t i = 0; i < t.size(); ++i)
        *channel[i] = xmlParseReal(t[i]);
    return c;
}

std::string pointToText(const Point2f& p)
{
    return xmlRealText(p.x) + " " + xmlRealText(p.y);
}

Point2f pointFromText(const std::string& text)
{
    Point2f p;
    const std::vector<std::string> t = tokens(text, 2);
    if (t.size() > 0)
        p.x = float(xmlParseReal(t[0]));
    if (t.size() > 1)
        p.y = float(xmlParseReal(t[1]));
    return p;
}

void writeShape(XmlElement& parent, const VectorShape& shape)
{
    // A shape without paths writes nothing, so no empty shape can be read back from this element.
    if (shape.paths.empty())
        return;
    XmlElement* s = parent.addChild("shape", "");
    s->setAttribute("isfilled", shape.isFilled ? "1" : "0");
    s->setAttribute("hasstroke", shape.hasStroke ? "1" : "0");
    s->setAttribute("strokewidth", xmlRealText(shape.strokeWidth));
    s->setAttribute("fillcolor", colorToText(shape.fillColor));
    s->setAttribute("strokecolor", colorToText(shape.strokeColor));
    s->setAttribute("opacity", xmlRealText(shape.opacity));
    s->setAttribute("miterlimit", xmlRealText(shape.miterLimit));
    s->setAttribute("fillrule", xmlIntText(shape.fillRule));
    for (const BezierPath& path : shape.paths) {
        XmlElement* curve = s->addChild("curve", "");
        // A path of fewer than two nodes is written as open, whatever its closed flag says.
        curve->setAttribute("isclosed", path.count() >= 2 && path.closed ? "1" : "0");
        for (const BezierNode& node : path.nodes) {
            XmlElement* n = curve->addChild("node", "");
            n->setAttribute("inhandle", pointToText(node.inHandle));
            n->setAttribute("pos", pointToText(node.pos));
            n->setAttribute("outhandle", pointToText(node.outHandle));
            n->setAttribute("continuity", xmlIntText(node.continuity));
        }
    }
}

std::vector<VectorShape> readShapes(const XmlElement& element)
{
    std::vector<VectorShape> shapes;
    for (const XmlElement& s : element.children) {
        if (s.tag != "shape")
            continue;
        VectorShape shape;
        // Defaults for attributes the element lacks: filled and stroked, with a width-1 red stroke
        // over a white fill. Opacity, miter limit and fill rule keep the VectorShape defaults.
        shape.isFilled = true;
        shape.hasStroke = true;
        shape.strokeWidth = 1.0f;
        shape.strokeColor = ColorRGBAd{1.0, 0.0, 0.0, 1.0};
        shape.fillColor = ColorRGBAd{1.0, 1.0, 1.0, 1.0};
        // Names and values pair up by position, and the loop stops at the shorter list. A repeated
        // attribute is applied in order, so the last one wins.
        for (size_t a = 0; a < s.attributeNames.size() && a < s.attributeValues.size(); ++a) {
            const std::string& name = s.attributeNames[a];
            const std::string& value = s.attributeValues[a];
            if (name == "isfilled")
                shape.isFilled = flagAttribute(value);
            else if (name == "hasstroke")
                shape.hasStroke = flagAttribute(value);
            else if (name == "strokewidth")
                shape.strokeWidth = float(xmlParseReal(value));
            else if (name == "fillcolor")
                shape.fillColor = colorFromText(value);
            else if (name == "strokecolor")
                shape.strokeColor = colorFromText(value);
            else if (name == "opacity")
                shape.opacity = float(xmlParseReal(value));
            else if (name == "miterlimit")
                shape.miterLimit = float(xmlParseReal(value));
            else if (name == "fillrule")
                shape.fillRule = xmlParseInt(value) == 0 ? 0 : 1;
        }
        for (const XmlElement& c : s.children) {
            if (c.tag != "curve")
                continue;
            BezierPath path;
            // A missing "isclosed" reads as "0", an open path.
            path.closed = flagAttribute(c.attribute("isclosed", "0"));
            for (const XmlElement& n : c.children) {
                if (n.tag != "node")
                    continue;
                BezierNode node;
                node.continuity = CONTINUITY_CORNER;
                for (size_t a = 0; a < n.attributeNames.size() && a < n.attributeValues.size(); ++a) {
                    const std::string& name = n.attributeNames[a];
                    const std::string& value = n.attributeValues[a];
                    if (name == "inhandle") {
                        node.inHandle = pointFromText(value);
                        // Each handle attribute resets the mode to corner. A "continuity"
                        // attribute therefore takes effect only when it comes after both handles,
                        // which is the order writeShape writes them in.
                        node.continuity = CONTINUITY_CORNER;
                    } else if (name == "pos") {
                        node.pos = pointFromText(value);
                    } else if (name == "outhandle") {
                        node.outHandle = pointFromText(value);
                        node.continuity = CONTINUITY_CORNER;
                    } else if (name == "continuity") {
                        // Only the two known modes; anything else is a corner.
                        node.setContinuity(xmlParseInt(value) == CONTINUITY_SMOOTH ? CONTINUITY_SMOOTH
                                                                                   : CONTINUITY_CORNER);
                    }
                }
                // Nodes are kept as read, with no count check, so a curve element without nodes
                // still adds an empty path.
                path.nodes.push_back(node);
            }
            shape.paths.push_back(path);
        }
        // A shape element without curves still yields a shape, so the result has one entry per
        // "shape" child.
        shapes.push_back(shape);
    }
    return shapes;
}
