#pragma once
// A minimal XML tree with its own reader and writer: nested elements with ordered attributes and a
// text each. The writer escapes &, <, > and " in texts and values and the reader decodes them, so
// any text survives a save and load; files without those characters look as they always did.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class XmlElement {
public:
    std::vector<XmlElement> children;
    std::string text;
    std::string tag;
    std::vector<std::string> attributeNames;
    std::vector<std::string> attributeValues;

    int childCount() const { return static_cast<int>(children.size()); }
    // No bounds check: index must be in 0..childCount()-1.
    XmlElement* child(int index) { return &children[static_cast<size_t>(index)]; }
    const XmlElement* child(int index) const { return &children[static_cast<size_t>(index)]; }

    XmlElement* findChild(const std::string& childTag);
    const XmlElement* findChild(const std::string& childTag) const;

    bool hasAttribute(const std::string& name) const;
    std::string attribute(const std::string& name, const std::string& defaultValue) const;

    // The returned address stays valid only until the next child is added to this element.
    XmlElement* addChild(const std::string& childTag, const std::string& childText);

    // Replaces an attribute of the same name, moving it to the end; returns its index.
    int setAttribute(const std::string& name, const std::string& value);
    int setAttribute(const char* name, const char* value);

    // Writes this element and its subtree, indented by two spaces per depth level.
    void write(FILE* file, int depth) const;
};

// The invisible root of a file: its children are the file's top-level elements.
class XmlDocument : public XmlElement {
public:
    // Deeper nesting than this makes load fail (it would exhaust the stack on copy and release).
    static constexpr int kMaxDepth = 256;

    // Writes every top-level element; false when the file cannot be created or written.
    bool save(const std::string& path) const;
    // Appends the file's elements; false for an empty path, a file that cannot be opened, or
    // nesting deeper than kMaxDepth. Malformed content is otherwise absorbed; attributes written
    // on a closing tag are ignored.
    // cancelled (when given) is asked between pieces of 64 KiB of text: true stops the reading,
    // which then gives false with the elements read so far.
    bool load(const std::string& path, const std::function<bool()>& cancelled = {});
    // The same reading rules applied to text already in memory.
    bool parse(const std::string& content, const std::function<bool()>& cancelled = {});
    // After load or parse: false when the text ended inside an element or inside a tag (a file
    // cut short).
    bool closedProperly() const { return closed_; }

private:
    bool closed_ = true;
};

// Entity helpers shared by the writer and reader.
std::string xmlEscape(const std::string& text);
std::string xmlUnescape(const std::string& text);
