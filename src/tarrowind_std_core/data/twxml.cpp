/*
 * Holds a tree of XmlElement nodes whose attribute names and values are kept in two parallel
 * vectors matched by index. XmlElement::write turns a subtree into indented text.
 * XmlDocument::save writes only the document's children, and load reads a file whole and hands it
 * to parse. parse walks the text once, keeping a stack of open elements: opening tags push a new
 * child of the current element, closing tags pop, and text runs and attributes go to whichever
 * element is current.
 */
#include "tarrowind_std_core/data/twxml.h"

#include "tarrowind_std_core/data/twfile.h"

#include <unordered_map>
#include <unordered_set>

XmlElement* XmlElement::findChild(const std::string& childTag)
{
    // Returns the first child with that tag; the address points into `children` and lasts only
    // until another child is added.
    for (XmlElement& c : children)
        if (c.tag == childTag)
            return &c;
    return nullptr;
}

const XmlElement* XmlElement::findChild(const std::string& childTag) const
{
    for (const XmlElement& c : children)
        if (c.tag == childTag)
            return &c;
    return nullptr;
}

bool XmlElement::hasAttribute(const std::string& name) const
{
    for (const std::string& n : attributeNames)
        if (n == name)
            return true;
    return false;
}

std::string XmlElement::attribute(const std::string& name, const std::string& defaultValue) const
{
    // Names and values share an index, so the value is found at the position of the first matching
    // name.
    for (size_t i = 0; i < attributeNames.size(); ++i)
        if (attributeNames[i] == name)
            return attributeValues[i];
    return defaultValue;
}

XmlElement* XmlElement::addChild(const std::string& childTag, const std::string& childText)
{
    children.emplace_back();
    XmlElement& c = children.back();
    c.tag = childTag;
    c.text = childText;
    return &c;
}

int XmlElement::setAttribute(const std::string& name, const std::string& value)
{
    for (size_t i = 0; i < attributeNames.size(); ++i) {
        if (attributeNames[i] == name) {
            attributeNames.erase(attributeNames.begin() + static_cast<std::ptrdiff_t>(i));
            attributeValues.erase(attributeValues.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    attributeNames.push_back(name);
    attributeValues.push_back(value);
    // After the push the attribute is always last, so its index is size - 1.
    return static_cast<int>(attributeNames.size()) - 1;
}

int XmlElement::setAttribute(const char* name, const char* value)
{
    // A null name or value is stored as an empty string.
    return setAttribute(std::string(name ? name : ""), std::string(value ? value : ""));
}

// Apostrophes are left alone because write always puts attribute values in double quotes.
std::string xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string xmlUnescape(const std::string& text)
{
    static const struct {
        const char* name;
        char c;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    // Decoding is one pass and its output is not scanned again, so "&amp;lt;" becomes "&lt;".
    // Unknown entities such as "&copy;" are copied unchanged.
    if (text.find('&') == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        if (text[i] == '&') {
            for (const auto& e : entities) {
                if (text.compare(i, std::char_traits<char>::length(e.name), e.name) == 0) {
                    out.push_back(e.c);
                    i += std::char_traits<char>::length(e.name);
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out.push_back(text[i++]);
    }
    return out;
}

void XmlElement::write(FILE* file, int depth) const
{
    std::string out;
    // A negative depth is written with no indent.
    const std::string indent(static_cast<size_t>(depth < 0 ? 0 : depth) * 2, ' ');
    out += indent;
    out += "<";
    out += tag;
    for (size_t i = 0; i < attributeNames.size(); ++i) {
        out += " ";
        out += attributeNames[i];
        out += "=\"";
        // Past the end of attributeValues a name is written with an empty value.
        out += xmlEscape(i < attributeValues.size() ? attributeValues[i] : std::string());
        out += "\"";
    }
    // An element without children goes on one line: <tag a="v">text</tag>.
    if (children.empty()) {
        out += ">";
        out += xmlEscape(text);
        out += "</";
        out += tag;
        out += ">\n";
        std::fwrite(out.data(), 1, out.size(), file);
        return;
    }
    out += ">\n";
    std::fwrite(out.data(), 1, out.size(), file);
    for (const XmlElement& c : children)
        c.write(file, depth + 1);
    out.clear();
    // The text of an element that has children is written after those children, at the element's
    // own indent.
    if (!text.empty()) {
        out += indent;
        out += xmlEscape(text);
        out += "\n";
    }
    out += indent;
    out += "</";
    out += tag;
    out += ">\n";
    std::fwrite(out.data(), 1, out.size(), file);
}

bool XmlDocument::save(const std::string& path) const
{
    // The document's own tag, text and attributes are never written, only its children.
    FILE* f = openFileUtf8(path, "w");
    if (!f)
        return false;
    for (const XmlElement& c : children)
        c.write(f, 0);
    // fclose flushes buffered output, so its result is checked along with any error recorded while
    // writing.
    const bool writeFailed = std::ferror(f) != 0;
    const bool closeFailed = std::fclose(f) != 0;
    return !writeFailed && !closeFailed;
}

bool XmlDocument::load(const std::string& path, const std::function<bool()>& cancelled)
{
    if (path.empty())
        return false;
    FILE* f = openFileUtf8(path, "rb");
    if (!f)
        return false;
    std::string content;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        content.append(buf, n);
    std::fclose(f);
    // parse adds to the children already present, so loading into a document that is not empty
    // appends.
    return parse(content, cancelled);
}

namespace {

bool isTagTokenSeparator(char c)
{
    // As in TWString, '\r' is not a separator and stays inside a token.
    return c == ' ' || c == '\t' || c == '\n';
}

// Splits a tag's text into tokens; a separator inside an odd number of double quotes (counted
// from the token's start) belongs to the token.
std::vector<std::string> tagTokens(const std::string& s)
{
    // Example: `a x="1 2" y` gives `a`, `x="1 2"`, `y`. A token never starts on a separator, so
    // none is empty.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (true) {
        while (i < s.size() && isTagTokenSeparator(s[i]))
            ++i;
        if (i >= s.size())
            break;
        const size_t start = i;
        int quotes = 0;
        while (i < s.size()) {
            if (s[i] == '"')
                ++quotes;
            else if (isTagTokenSeparator(s[i]) && quotes % 2 == 0)
                break;
            ++i;
        }
        tokens.push_back(s.substr(start, i - start));
    }
    return tokens;
}

// Stores attribute pairs as repeated setAttribute calls would (a repeated name keeps its last value
// and moves to the end), in time linear in the number of pairs.
void setAttributes(XmlElement& e, std::vector<std::pair<std::string, std::string>>& pairs)
{
    if (pairs.empty())
        return;
    // Example: existing [a, b] with pairs (b,1), (c,2), (b,3) gives [a, c=2, b=3], the same as
    // three setAttribute calls. Existing names that appear in the pairs are removed first; then
    // only the last pair of each name is appended.
    std::unordered_map<std::string, size_t> last;
    for (size_t i = 0; i < pairs.size(); ++i)
        last[pairs[i].first] = i;
    if (!e.attributeNames.empty()) {
        std::vector<std::string> names;
        std::vector<std::string> values;
        for (size_t i = 0; i < e.attributeNames.size(); ++i) {
            if (last.count(e.attributeNames[i]))
                continue;
            names.push_back(std::move(e.attributeNames[i]));
            values.push_back(std::move(e.attributeValues[i]));
        }
        e.attributeNames = std::move(names);
        e.attributeValues = std::move(values);
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (last[pairs[i].first] != i)
            continue;
        e.attributeNames.push_back(std::move(pairs[i].first));
        e.attributeValues.push_back(std::move(pairs[i].second));
    }
}

}  // namespace

bool XmlDocument::parse(const std::string& content, const std::function<bool()>& cancelled)
{
    const size_t size = content.size();
    size_t pos = 0;
    size_t nextCheck = 0;
    XmlElement* current = this;
    // Only the innermost open element, which is `current`, receives new children. So the parent of
    // each element on the stack adds nothing while it is open, and the stored addresses stay
    // valid.
    std::vector<XmlElement*> stack;
    bool cutInsideTag = false;

    auto closeCurrent = [&]() {
        // With an empty stack, current stays the document, so extra closing tags are absorbed.
        if (!stack.empty())
            stack.pop_back();
        current = stack.empty() ? static_cast<XmlElement*>(this) : stack.back();
    };

    while (pos < size) {
        // Asked at pos 0 and then each time pos has moved 64 KiB or more past the previous check;
        // the check happens only between tags and text runs.
        if (cancelled && pos >= nextCheck) {
            if (cancelled())
                return false;
            nextCheck = pos + 65536;
        }
        const char c0 = content[pos];
        if (c0 == ' ' || c0 == '\r' || c0 == '\n' || c0 == '\t') {
            ++pos;
            continue;
        }
        if (content.compare(pos, 4, "<!--") == 0) {
            pos += 4;
            static const char end[3] = {'-', '-', '>'};
            int matched = 0;
            // If there is no "-->", the comment runs to the end of the content. Text such as
            // "--->" leaves matched at 0 after its '>', and scanning continues.
            while (pos < size && matched < 3) {
                // A character that breaks the sequence is not tried as the start of a new match.
                matched = content[pos] == end[matched] ? matched + 1 : 0;
                ++pos;
            }
            continue;
        }
        const char c = content[pos++];
        if (c == '<') {
            std::string tagText;
            while (pos < size && content[pos] != '>') {
                // A stray '<' inside a tag is dropped instead of starting a new tag.
                if (content[pos] != '<')
                    tagText.push_back(content[pos]);
                ++pos;
            }
            if (pos < size)
                ++pos;  // the '>'
            else
                cutInsideTag = true;  // "</document" with its ">" missing still closes the root
            bool selfClosing = false;
            // "<a/>" and "<a x='1'/>" both end with '/', which is removed before the tag is split
            // into tokens.
            if (!tagText.empty() && tagText.back() == '/') {
                selfClosing = true;
                tagText.pop_back();
            }
            std::vector<std::string> tokens = tagTokens(tagText);
            if (tokens.empty() || tokens[0].empty() || tokens[0][0] == '?') {
                // Declarations such as <?xml ...?> and empty tags are skipped whole.
                continue;
            }
            const std::string& name = tokens[0];
            if (name[0] == '/') {
                // Attributes on a closing tag mean nothing; applying them to the element now
                // current made every such tag rewrite that element's whole attribute list.
                closeCurrent();
                // "</a/>" pops two elements.
                if (selfClosing)
                    closeCurrent();
                continue;
            } else if (name[0] == '!') {
                // Other declarations (document types and the like) are skipped whole.
                continue;
            } else if (name.back() != '/') {
                // Returns with the elements read so far kept in the tree.
                if (static_cast<int>(stack.size()) >= kMaxDepth)
                    return false;
                XmlElement* e = current->addChild(name, std::string());
                stack.push_back(e);
                current = e;
            }
            std::vector<std::pair<std::string, std::string>> pairs;
            for (size_t t = 1; t < tokens.size(); ++t) {
                const std::string& tok = tokens[t];
                const size_t eq = tok.find('=');
                std::string attrName = eq == std::string::npos ? tok : tok.substr(0, eq);
                std::string value = eq == std::string::npos ? std::string() : tok.substr(eq + 1);
                if (attrName.empty())
                    continue;
                // The first and last characters are removed as quotes without being checked: `"5"`
                // gives `5`, and a value of one or two characters becomes empty. A name without
                // '=' gets an empty value.
                if (!value.empty())
                    value = value.size() <= 2 ? std::string() : value.substr(1, value.size() - 2);
                pairs.emplace_back(std::move(attrName), xmlUnescape(value));
            }
            // After an opening tag, current is the new element, so its attributes land on it.
            setAttributes(*current, pairs);
            if (selfClosing)
                closeCurrent();
        } else {
            // Whitespace before the run was skipped at the top of the loop, but trailing
            // whitespace and newlines up to the next '<' are kept.
            std::string run;
            run.push_back(c);
            while (pos < size && content[pos] != '<')
                run.push_back(content[pos++]);
            // Every '>' is dropped except a last character.
            std::string kept;
            kept.reserve(run.size());
            for (size_t i = 0; i < run.size(); ++i)
                if (run[i] != '>' || i + 1 == run.size())
                    kept.push_back(run[i]);
            // The text replaces any earlier run of the same element, so "<a>x<b/>y</a>" leaves a's
            // text as "y".
            current->text = xmlUnescape(kept);
        }
    }
    // Elements still open, or content that ended before a tag's '>', mark the document as cut
    // short; parse itself still returns true.
    closed_ = stack.empty() && !cutInsideTag;
    return true;
}
