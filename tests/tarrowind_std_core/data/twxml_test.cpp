#include "tarrowind_std_core/data/twxml.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <filesystem>

namespace {

std::string writeToString(const XmlElement& e, int depth)
{
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    e.write(f, depth);
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

std::string saveToString(const XmlDocument& doc)
{
    TestTempDir tmp;
    EXPECT_TRUE(doc.save(tmp.file("d.xml")));
    return readFileBytes(tmp.file("d.xml"));
}

XmlDocument loadFromString(const std::string& content)
{
    TestTempDir tmp;
    writeFileBytes(tmp.file("in.xml"), content);
    XmlDocument doc;
    EXPECT_TRUE(doc.load(tmp.file("in.xml")));
    return doc;
}

void expectSameTree(const XmlElement& a, const XmlElement& b)
{
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_EQ(a.text, b.text) << a.tag;
    EXPECT_EQ(a.attributeNames, b.attributeNames) << a.tag;
    EXPECT_EQ(a.attributeValues, b.attributeValues) << a.tag;
    ASSERT_EQ(a.childCount(), b.childCount()) << a.tag;
    for (int i = 0; i < a.childCount(); ++i)
        expectSameTree(*a.child(i), *b.child(i));
}

}  // namespace

TEST(XmlWriter, WritesTheExactTextForm)
{
    XmlElement a;
    a.tag = "a";
    a.text = "t";
    a.setAttribute("x", "1");
    EXPECT_EQ(writeToString(a, 1), "  <a x=\"1\">t</a>\n");

    XmlDocument doc;
    XmlElement* root = doc.addChild("root", "");
    root->setAttribute("version", "5");
    root->addChild("empty", "");
    XmlElement* layer = root->addChild("layer", "");
    layer->setAttribute("name", "Layer 1");
    layer->setAttribute("opacity", "0.500000");
    layer->addChild("frame", "3");
    doc.addChild("second", "T2");
    EXPECT_EQ(saveToString(doc), "<root version=\"5\">\n"
                                 "  <empty></empty>\n"
                                 "  <layer name=\"Layer 1\" opacity=\"0.500000\">\n"
                                 "    <frame>3</frame>\n"
                                 "  </layer>\n"
                                 "</root>\n"
                                 "<second>T2</second>\n");

    // The text of an element with children goes on its own line after them.
    XmlElement parent;
    parent.tag = "p";
    parent.text = "T";
    parent.addChild("c", "x");
    EXPECT_EQ(writeToString(parent, 1), "  <p>\n    <c>x</c>\n  T\n  </p>\n");
}

TEST(XmlWriter, EscapesSpecialCharactersAndReadsThemBack)
{
    XmlDocument doc;
    XmlElement* layer = doc.addChild("layer", "a<b & \"c\" > d");
    layer->setAttribute("name", "a<b & \"c\"");
    layer->setAttribute("path", "x > y &amp; z");
    const std::string text = saveToString(doc);
    EXPECT_EQ(text, "<layer name=\"a&lt;b &amp; &quot;c&quot;\" path=\"x &gt; y &amp;amp; z\">"
                    "a&lt;b &amp; &quot;c&quot; &gt; d</layer>\n");
    const XmlDocument back = loadFromString(text);
    ASSERT_EQ(back.childCount(), 1);
    EXPECT_EQ(back.child(0)->attribute("name", ""), "a<b & \"c\"");
    EXPECT_EQ(back.child(0)->attribute("path", ""), "x > y &amp; z");
    EXPECT_EQ(back.child(0)->text, "a<b & \"c\" > d");
}

TEST(XmlReader, RoundTripsAWrittenTree)
{
    XmlDocument doc;
    XmlElement* root = doc.addChild("document", "");
    root->setAttribute("version", "5");
    root->setAttribute("title", "two words\tand = sign");
    for (int i = 0; i < 3; ++i) {
        XmlElement* l = root->addChild("layer", "");
        l->setAttribute("index", std::to_string(i));
        l->addChild("name", "Layer " + std::to_string(i));
        l->addChild("empty", "");
        l->addChild("utf8", "gr\xc3\xbc\xc3\x9f trailing  ");
    }
    doc.addChild("palette", "1.500000 2.250000");
    const XmlDocument back = loadFromString(saveToString(doc));
    expectSameTree(back, doc);
}

TEST(XmlReader, ParsesLooseInput)
{
    struct Case {
        const char* name;
        const char* input;
        const char* expectedTree;  // tag(attr=value,...)[text]{children}
    } cases[] = {
        {"declaration and comment", "<?xml version=\"1.0\"?>\n<a>1</a><!-- note -- ->x --><b>2</b>", "a[1]{}b[2]{}"},
        {"stray closing tag at top level", "</z><a>1</a>", "a[1]{}"},
        {"missing closing tags stay open", "<a><b>x", "a[]{b[x]{}}"},
        {"closing name is not compared", "<a><b></a><c></c>", "a[]{b[]{}c[]{}}"},
        {"repeated attribute keeps the last value at the end", "<a x=\"1\" y=\"2\" x=\"3\"></a>", "a(y=2,x=3)[]{}"},
        {"quoted value keeps spaces; bare name; one-char value", "<a v=\"p q\" bare w=1></a>", "a(v=p q,bare=,w=)[]{}"},
        {"leading whitespace lost, trailing kept", "<a>\n  hi  </a>", "a[hi  ]{}"},
        {"text of a parent keeps line break and indent", "<p>\n  <c>x</c>\n  T\n</p>\n", "p[T\n]{c[x]{}}"},
        {"'>' dropped except at the end", "<a>1>2></a>", "a[12>]{}"},
        {"text outside elements goes to the root", "loose<a></a>", "a[]{}"},
        {"self-closing tags", "<a><b x=\"1\"/><c/></a>", "a[]{b(x=1)[]{}c[]{}}"},
        {"document type declaration skipped", "<!DOCTYPE x><a>1</a>", "a[1]{}"},
        {"unknown entities kept", "<a>&foo; &amp</a>", "a[&foo; &amp]{}"},
        {"empty file", "", ""},
        {"carriage returns of a file written on Windows", "<a x=\"1\">\r\n  <b>u</b>\r\n</a>\r\n", "a(x=1)[]{b[u]{}}"},
        // Attributes of a closing tag are ignored (applied to the element then current, each such
        // tag rewrote its whole list: quadratic in a small file).
        {"attributes on closing tags", "<a x=\"1\"><b></b y=\"2\"></a z=\"3\"></q w=\"4\">", "a(x=1)[]{b[]{}}"},
    };
    std::function<std::string(const XmlElement&)> dump = [&](const XmlElement& e) {
        std::string s = e.tag;
        if (!e.attributeNames.empty()) {
            s += "(";
            for (size_t i = 0; i < e.attributeNames.size(); ++i)
                s += (i ? "," : "") + e.attributeNames[i] + "=" + e.attributeValues[i];
            s += ")";
        }
        s += "[" + e.text + "]{";
        for (const XmlElement& c : e.children)
            s += dump(c);
        return s + "}";
    };
    for (const Case& c : cases) {
        const XmlDocument doc = loadFromString(c.input);
        std::string tree;
        for (const XmlElement& e : doc.children)
            tree += dump(e);
        EXPECT_EQ(tree, c.expectedTree) << c.name;
    }
    EXPECT_EQ(loadFromString("loose<a></a>").text, "loose");

    // Whether the text ended inside an element: a file cut short.
    // clang-format off
    const std::pair<const char*, bool> ends[] = {
        {"<a><b/></a>", true}, {"", true}, {"<a><b>x</b>", false}, {"<a><b/>", false},
        {"<a></a><!-- cut", true}, {"<a x=\"1\"/>", true},
        // Cut inside the root's end tag: every element is closed, but the file did not end.
        {"<a><b/></a", false}, {"<a><b/></", false}, {"<a x=\"1\"/", false}, {"<a></a>\n<?xml", false}};
    // clang-format on
    for (const auto& e : ends)
        EXPECT_EQ(loadFromString(e.first).closedProperly(), e.second) << e.first;
}

TEST(XmlElementApi, AttributesAndChildren)
{
    XmlElement e;
    EXPECT_EQ(e.setAttribute("a", "1"), 0);
    EXPECT_EQ(e.setAttribute("b", "2"), 1);
    EXPECT_EQ(e.setAttribute("a", "3"), 1);  // moved to the end
    EXPECT_EQ(e.attributeNames, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(e.attribute("a", "d"), "3");
    EXPECT_EQ(e.attribute("zz", "d"), "d");
    EXPECT_TRUE(e.hasAttribute("b"));
    EXPECT_FALSE(e.hasAttribute("B"));
    e.setAttribute(static_cast<const char*>("c"), static_cast<const char*>("4"));
    EXPECT_EQ(e.attribute("c", ""), "4");

    e.addChild("x", "1");
    e.addChild("y", "2");
    e.addChild("x", "3");
    EXPECT_EQ(e.childCount(), 3);
    EXPECT_EQ(e.findChild("x")->text, "1");
    EXPECT_EQ(e.findChild("X"), nullptr);
    XmlElement copy = e;
    copy.child(0)->text = "changed";
    EXPECT_EQ(e.child(0)->text, "1");  // copies are deep
}

TEST(XmlDocumentFiles, LoadAndSaveFailures)
{
    TestTempDir tmp;
    XmlDocument doc;
    EXPECT_FALSE(doc.load(""));
    EXPECT_FALSE(doc.load(tmp.file("missing.xml")));
    doc.addChild("a", "1");
    EXPECT_FALSE(doc.save(tmp.file("no/such/folder/x.xml")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("no")));
#ifdef __linux__
    if (FILE* full = std::fopen("/dev/full", "w")) {
        std::fclose(full);
        EXPECT_FALSE(doc.save("/dev/full"));  // a write that fails is not reported as saved
    }
#endif
}

TEST(XmlReader, RefusesNestingBeyondTheBound)
{
    std::string ok;
    for (int i = 0; i < XmlDocument::kMaxDepth; ++i)
        ok += "<e>";
    XmlDocument a;
    EXPECT_TRUE(a.parse(ok));
    XmlDocument b;
    EXPECT_FALSE(b.parse(ok + "<e>"));
}

TEST(XmlReader, HostileCorpusFailsCleanly)
{
    // Every file of the corpus must load or fail without crashing or hanging.
    const std::filesystem::path dir = std::filesystem::path(TG_TEST_DATA_DIR) / "hostile" / "xml";
    // Files named "fail-*" must be refused; the others only have to be absorbed.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        XmlDocument doc;
        const bool ok = doc.load(entry.path().string());
        if (entry.path().filename().string().rfind("fail-", 0) == 0) {
            EXPECT_FALSE(ok) << entry.path();
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}

// A reading asked to stop stops at its next 64 KiB of text and says it did not finish; one never
// asked reads everything. 20,000 elements (about 400 KiB) give a check per 64 KiB.
TEST(XmlReader, StopsWhenCancelled)
{
    std::string text = "<document>";
    for (int i = 0; i < 20000; ++i)
        text += "<frame index=\"" + std::to_string(i) + "\"/>";
    text += "</document>";
    int checks = -1;
    for (int at = 0; at < 100; ++at) {
        int asked = 0;
        XmlDocument doc;
        const bool ok = doc.parse(text, [&]() { return asked++ >= at; });
        if (asked <= at) {
            EXPECT_TRUE(ok);
            ASSERT_NE(doc.findChild("document"), nullptr);
            EXPECT_EQ(doc.findChild("document")->childCount(), 20000);
            checks = at;
            break;
        }
        EXPECT_FALSE(ok) << at;
        EXPECT_EQ(asked, at + 1) << at;
    }
    EXPECT_EQ(checks, int((text.size() + 65535) / 65536));
}
