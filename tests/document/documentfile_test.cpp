#include "document/documentfile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "document/compressedimage.h"
#include "document/document.h"
#include "document/documentfile_fixture.h"
#include "support/diagnostics.h"
#include "support/filesizelimit.h"
#include "support/random_seeds.h"
#include "document/shapexml.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/data/twxml.h"

#include <zstd.h>

namespace documentfile_test {

using namespace docfile;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::set<std::string> listFolder(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A document file holding the given "Document.xml" text and any images saved beside it.
std::string packDocument(Scratch& s, const std::string& name, const std::string& xml,
                         const std::vector<std::pair<std::string, IntImage>>& images = {})
{
    const std::string folder = s.folder("src_" + name);
    writeFile(folder + "Document.xml", xml);
    for (const auto& image : images) {
        const std::string base = image.first.substr(0, image.first.size() - 5);
        EXPECT_EQ(saveImageCbiz(folder, base, image.second), image.first);
    }
    const std::string path = s.root() + name + ".tgf";
    EXPECT_TRUE(packFolderArchive(folder, path));
    return path;
}

struct Loaded {
    Document doc{1000, 1000};
    int result = -1;
};

void load(Scratch& s, const std::string& path, Loaded& out)
{
    static int n = 0;
    out.result = loadDocument(out.doc, s.folder("load" + std::to_string(n++)), path);
}

const char* const kDims = "<dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\"/>";

}  // namespace

TEST(DocumentFile, RoundTripKeepsModelAndComposedFrames)
{
    Scratch s;
    Document doc(12, 10);
    buildRichDocument(doc);
    doc.setCurrentLayer(doc.master.children.count() ? *doc.master.children.at(0) : &doc.master);
    (*doc.master.children.at(0))->setCurrentFrame(2);

    const std::string path = s.root() + "rich.tgf";
    ASSERT_TRUE(writeDocumentFile(doc, s.folder("save"), path, false));
    // The writer gives every layer its current frame back.
    EXPECT_EQ((*doc.master.children.at(0))->currentFrame, 2);

    Loaded back;
    load(s, path, back);
    ASSERT_EQ(back.result, DOCUMENT_LOAD_OK);
    expectSameModel(doc, back.doc);
    expectSameFrames(doc, back.doc);
    EXPECT_EQ(back.doc.currentLayer(), &back.doc.master);

    // A second generation writes the same tree.
    const std::string again = s.root() + "again.tgf";
    const std::string f1 = s.folder("save2");
    ASSERT_TRUE(writeDocumentFile(back.doc, f1, again, false));
    EXPECT_EQ(readFile(s.root() + "save/Document.xml"), readFile(f1 + "Document.xml"));
}

TEST(DocumentFile, EveryBlendModeComposesTheSameAfterLoading)
{
    Scratch s;
    Document doc(6, 5);
    doc.pixWidth = 3;
    doc.pixHeight = 3;
    for (int mode = 0; mode < BLEND_MODE_COUNT; ++mode) {
        DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(pixels(6, 5, uint8_t(mode))), "L");
        layer->blendMode = mode;
        layer->opacity = 0.5f + 0.04f * float(mode);
        doc.insertLayer(layer, std::to_string(mode).c_str());
    }
    const std::string path = s.root() + "blend.tgf";
    ASSERT_TRUE(writeDocumentFile(doc, s.folder("save"), path, false));
    Loaded back;
    load(s, path, back);
    ASSERT_EQ(back.result, DOCUMENT_LOAD_OK);
    expectSameModel(doc, back.doc);
    expectSameFrames(doc, back.doc);
}

TEST(DocumentFile, GoldenDocumentXmlAndImageNumbering)
{
    Scratch s;
    Document doc(4, 3);
    doc.pixWidth = 2;
    doc.pixHeight = 2;
    doc.framesPerSecond = 4.0f;
    doc.palette = {TWRGBColor{10, 20, 30, 255}};
    doc.customStartFrame = 0;  // written; the end of -1 is not
    DocumentLayer* a = new DocumentLayer(new FrameImageDataBitmap(pixels(4, 3, 1)), "A");
    doc.insertLayer(a, "");
    DocumentLayer* a1 = new DocumentLayer(new FrameImageDataVector(), "A1");
    doc.insertLayer(a1, "0 0");
    DocumentLayer* b = new DocumentLayer(new FrameImageDataBitmap(pixels(4, 3, 2)), "B");
    doc.insertLayer(b, "1");
    doc.frameCount = 3;
    TWArray<DocumentLayer*> all = doc.allLayers(true);
    for (int i = 0; i < all.count(); ++i)
        fitLayerFrames(*all.at(i), 3);
    a->setKey(KEY_IMAGE, true, 1, true);
    a->setKey(KEY_IMAGE, true, 2, true);
    a->tweening = true;  // a pixel layer still writes 0
    b->setPerFrameImages(true, true);
    b->setTransformKey(makeLayerTransform(1.5f, -2.0f, 90.0f, 2.0f, 0.5f), 1);
    b->setKey(KEY_VISIBILITY, true, 2, false);
    b->frames.at(2)->visible = false;
    b->frames.at(1)->keyImage = false;  // per-frame images: stored without "keyimage"

    const std::string folder = s.folder("save");
    ASSERT_TRUE(writeDocumentFile(doc, folder, s.root() + "g.tgf", false));
    const std::string golden = readFile(std::string(TG_TEST_DATA_DIR) + "/documentfile/golden_Document.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(folder + "Document.xml"), golden);

    // Image numbering: A's frames 0..2 are 0..2, B's frames 3..5; every one decodes to its frame.
    const std::set<std::string> files = listFolder(folder);
    for (int n = 0; n < 6; ++n)
        EXPECT_TRUE(files.count("image_" + std::to_string(n) + ".cbiz")) << n;
    EXPECT_FALSE(files.count("image_6.cbiz"));
    IntImage img;
    ASSERT_TRUE(loadImageCbiz(folder, "image_0.cbiz", img));
    EXPECT_TRUE(sameImages(img, pixels(4, 3, 1)));
}

TEST(DocumentFile, BlankImagesAreTransparentWhiteOfTheLayerSize)
{
    Scratch s;
    Document doc(5, 4);
    DocumentLayer* a = new DocumentLayer(new FrameImageDataBitmap(pixels(5, 4, 1)), "A");
    doc.insertLayer(a, "");
    a->compactImages();
    const auto* bitmap = static_cast<FrameImageDataBitmap*>(a->frames.at(0)->image);
    const IntImage* fullBefore = bitmap->image;
    const IntImage* compactBefore = bitmap->compactImage;
    const std::string folder = s.folder("save");
    ASSERT_TRUE(writeDocumentFile(doc, folder, s.root() + "t.tgf", true));
    IntImage img;
    ASSERT_TRUE(loadImageCbiz(folder, "image_0.cbiz", img));
    ASSERT_EQ(img.getWidth(), 5);
    ASSERT_EQ(img.getHeight(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = img.data8() + img.sampleIndex(x, y);
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], 255);
            EXPECT_EQ(p[2], 255);
            EXPECT_EQ(p[3], 0);
        }
    // The document keeps its pixels and its form.
    EXPECT_EQ(bitmap->image, fullBefore);
    EXPECT_EQ(bitmap->compactImage, compactBefore);
    EXPECT_TRUE(sameImages(fullPicture(*bitmap), pixels(5, 4, 1)));
}

TEST(DocumentFile, FailedSaveKeepsTheOldFileAndSaysSo)
{
    Scratch s;
    Document doc(4, 4);
    doc.insertLayer(new DocumentLayer(new FrameImageDataBitmap(pixels(4, 4, 3)), "A"), "");
    const std::string path = s.root() + "keep.tgf";
    writeFile(path, "previous contents");
    // The new file is written beside the old one first; a folder in that place stops it.
    ASSERT_TRUE(makeDirectories(path + ".saving"));
    EXPECT_FALSE(writeDocumentFile(doc, s.folder("save"), path, false));
    EXPECT_EQ(readFile(path), "previous contents");

    // A temporary folder that cannot take the images fails before the archive is touched.
    removePath(path + ".saving");
    EXPECT_FALSE(writeDocumentFile(doc, s.root() + "missing/folder/", path, false));
    EXPECT_EQ(readFile(path), "previous contents");

    // Once nothing is in the way the file is replaced.
    EXPECT_TRUE(writeDocumentFile(doc, s.folder("save2"), path, false));
    Loaded back;
    load(s, path, back);
    EXPECT_EQ(back.result, DOCUMENT_LOAD_OK);
    EXPECT_EQ(back.doc.master.children.count(), 1);
    EXPECT_FALSE(listFolder(s.root()).count("keep.tgf.saving"));

    // A save killed midway left a large temporary: the next save removes it first, and when the
    // disk fills up during that save the old file stays and nothing is left beside it.
    const std::string saved = readFile(path);
    for (size_t limit : {saved.size() / 2, saved.size() - 10}) {  // while writing the XML, the archive
        writeFile(path + ".saving", std::string(200000, 'z'));
        {
            FileSizeLimit full(limit);
            EXPECT_FALSE(writeDocumentFile(doc, s.folder("save3"), path, false)) << limit;
        }
        EXPECT_EQ(readFile(path), saved);
        EXPECT_FALSE(listFolder(s.root()).count("keep.tgf.saving")) << limit;
        removePath(s.root() + "save3");
    }
    EXPECT_FALSE(listFolder(s.root()).count("keep.tgf.saving"));
}

// The decoded images of one document stay within a budget: five layers naming one stored image
// hold five decoded copies and are saved as five images, so each counts five times, by what it
// holds (memory) and by what it declares (work), each checked at its edge.
TEST(DocumentFile, DecodedImagesStayWithinTheBudget)
{
    Scratch s;
    const IntImage image = pixels(8, 8, 2);
    std::string layers;
    for (int i = 0; i < 5; ++i)
        layers += "<layer name=\"L\" path=\"" + std::to_string(i) + "\" type=\"bitmap\" file=\"image_0.cbiz\"/>";
    const std::string xml = std::string("<document version=\"5\">") + kDims + layers + "</document>";
    const std::string path = packDocument(s, "shared", xml, {{"image_0.cbiz", image}});
    const long long held = 8 * 8 * 4;                             // the crop: the whole image here
    const long long work = 20 + held + DOCUMENT_IMAGE_FILE_WORK;  // the raw image the frame holds, as a file
    const long long plenty = 1LL << 30;
    const struct {
        long long memory, work;
        int result;
    } cases[] = {
        {5 * held, plenty, DOCUMENT_LOAD_OK},
        {5 * held - 1, plenty, DOCUMENT_LOAD_FAILED},
        {plenty, 5 * work, DOCUMENT_LOAD_OK},
        {plenty, 5 * work - 1, DOCUMENT_LOAD_FAILED},
    };
    for (const auto& c : cases) {
        setDocumentImageBudget(c.memory, c.work);
        Loaded l;
        CollectDiagnostics said;
        load(s, path, l);
        EXPECT_EQ(l.result, c.result) << c.memory << " " << c.work;
        // Refused with one message that says why.
        EXPECT_EQ(countOf(said.text(), "Error: The document's images"), c.result == DOCUMENT_LOAD_OK ? 0 : 1)
            << said.text();
    }
    setDocumentImageBudget(-1, -1);
}

TEST(DocumentFile, DocumentXmlCutShortFailsTheLoad)
{
    // Three layers, the text cut before the third: not two layers and success, but a failure.
    Scratch s;
    const std::string whole = std::string("<document version=\"5\">") + kDims +
                              "<layer name=\"A\" type=\"vector\"/><layer name=\"B\" type=\"vector\"/>"
                              "<layer name=\"C\" type=\"vector\"/></document>";
    Loaded ok;
    load(s, packDocument(s, "whole", whole), ok);
    EXPECT_EQ(ok.result, DOCUMENT_LOAD_OK);
    EXPECT_EQ(ok.doc.master.children.count(), 3);
    // Cut before the third layer, and inside the root's end tag (every element closed, but the
    // file did not end).
    const size_t end = whole.size();
    const size_t cuts[] = {whole.find("<layer name=\"C\""), end - 1, end - 4, end - 10};
    for (size_t at : cuts) {
        const std::string cut = whole.substr(0, at);
        Loaded l;
        load(s, packDocument(s, "cut" + std::to_string(at), cut), l);
        EXPECT_EQ(l.result, DOCUMENT_LOAD_FAILED) << cut.substr(cut.size() - 12);
    }
}

TEST(DocumentFile, HeaderValuesAndVersions)
{
    struct Case {
        const char* document;
        const char* info;
        const char* dimensions;
        int result;
        int referencePosition;
        float fps;
        int width;
    };
    // clang-format off
    const Case cases[] = {
        {"version=\"5\"", "", kDims, 1, -1, 4.0f, 8},
        {"version=\"6\"", "", kDims, 2, -1, 4.0f, 8},
        {"version=\"5.5\"", "", kDims, 2, -1, 4.0f, 8},
        {"", "<info referenceposition=\"0\"/>", kDims, 1, 1, 4.0f, 8},
        {"", "<info referenceposition=\"-3\"/>", kDims, 1, -1, 4.0f, 8},
        {"", "<info referenceposition=\"-0.5\"/>", kDims, 1, 1, 4.0f, 8},
        {"", "", "<dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\" framespersecond=\"0\"/>", 1, -1,
         0.01f, 8},
        {"", "", "<dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\" frameduration=\"0.25\"/>", 1, -1,
         4.0f, 8},
        // A duration of 0 would be an infinite rate.
        {"", "", "<dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\" frameduration=\"0\"/>", 1, -1,
         DOCUMENT_MAX_FPS, 8},
        {"", "", "<dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\" framespersecond=\"nan\"/>", 1,
         -1, 0.01f, 8},
        {"version=\"6\"", "", "<dimensions width=\"0\" height=\"8\" pixwidth=\"4\" pixheight=\"4\"/>", 2, -1, 4.0f, 0},
    };
    // clang-format on
    Scratch s;
    int n = 0;
    for (const Case& c : cases) {
        const std::string xml = std::string("<document ") + c.document + ">" + c.info + c.dimensions +
                                "<layer name=\"L\" path=\"0\" type=\"vector\"/><layer name=\"Master\" "
                                "path=\"Master\" type=\"master\"/></document>";
        Loaded l;
        load(s, packDocument(s, "h" + std::to_string(n++), xml), l);
        SCOPED_TRACE(xml);
        EXPECT_EQ(l.result, c.result);
        EXPECT_EQ(l.doc.referencePosition, c.referencePosition);
        EXPECT_FLOAT_EQ(l.doc.framesPerSecond, c.fps);
        EXPECT_EQ(l.doc.width, c.width);
        // Without a usable size nothing past the header is read.
        EXPECT_EQ(l.doc.master.children.count(), c.width > 0 ? 1 : 0);
    }
}

TEST(DocumentFile, OlderFormsAndDefaults)
{
    Scratch s;
    // Only a total duration; the frame count follows from the layers, not "framecount".
    {
        const std::string xml =
            "<document version=\"3\"><dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\" "
            "framecount=\"12\" duration=\"2\"/>"
            "<layer name=\"L\" path=\"0\" type=\"vector\"><keyframes>"
            "<frame index=\"0\"/><frame index=\"1\"/><frame index=\"2\"/><frame index=\"3\"/>"
            "<frame index=\"4\"/><frame index=\"5\"/><frame index=\"6\"/><frame index=\"7\"/>"
            "</keyframes></layer></document>";
        Loaded l;
        load(s, packDocument(s, "duration", xml), l);
        EXPECT_EQ(l.result, 1);
        EXPECT_EQ(l.doc.frameCount, 8);
        EXPECT_FLOAT_EQ(l.doc.framesPerSecond, 4.0f);
        const DocumentLayer* layer = *l.doc.master.children.at(0);
        EXPECT_FALSE(layer->tweening);     // absent: off
        EXPECT_TRUE(layer->fxToChildren);  // absent: on
        EXPECT_EQ(layer->blendMode, 0);
        EXPECT_FLOAT_EQ(layer->opacity, 1.0f);
    }
    // A frame count in the header does not add frames.
    {
        const std::string xml =
            "<document><dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\" framecount=\"12\"/>"
            "<layer name=\"L\" type=\"vector\"><keyframes><frame index=\"0\"/><frame index=\"1\"/>"
            "<frame index=\"2\"/></keyframes></layer></document>";
        Loaded l;
        load(s, packDocument(s, "framecount", xml), l);
        EXPECT_EQ(l.result, 1);
        EXPECT_EQ(l.doc.frameCount, 3);
    }
    // A frame holding two shapes becomes an empty frame with one child layer per shape.
    {
        XmlElement bezier;
        bezier.tag = "bezierimage";
        writeShape(bezier, squareShape(0, 0, 2, 2, 0.1));
        writeShape(bezier, squareShape(3, 3, 5, 5, 0.2));
        std::string shapes;
        for (int i = 0; i < bezier.childCount(); ++i) {
            char* buffer = nullptr;
            size_t size = 0;
            FILE* f = open_memstream(&buffer, &size);
            bezier.child(i)->write(f, 0);
            std::fclose(f);
            shapes += std::string(buffer, size);
            std::free(buffer);
        }
        const std::string xml = std::string("<document>") + kDims +
                                "<layer name=\"V\" path=\"0\" fxtochildren=\"0\" type=\"vector\"><keyframes>"
                                "<frame index=\"0\"><bezierimage>" +
                                shapes + "</bezierimage></frame></keyframes></layer></document>";
        Loaded l;
        load(s, packDocument(s, "twoshapes", xml), l);
        EXPECT_EQ(l.result, 1);
        ASSERT_EQ(l.doc.master.children.count(), 1);
        DocumentLayer* v = *l.doc.master.children.at(0);
        EXPECT_TRUE(v->fxToChildren);
        ASSERT_EQ(v->children.count(), 2);
        EXPECT_STREQ((*v->children.at(0))->name.c_str(), "Shape 1");
        EXPECT_STREQ((*v->children.at(1))->name.c_str(), "Shape 0");
        const auto* shape1 = static_cast<FrameImageDataVector*>((*v->children.at(0))->frames.at(0)->image);
        EXPECT_TRUE(shape1->shape.equals(squareShape(3, 3, 5, 5, 0.2)));
        EXPECT_FALSE(v->frames.at(0)->image->hasContent());
    }
    // An empty shape leaves the layer's flags alone.
    {
        const std::string xml = std::string("<document>") + kDims +
                                "<layer name=\"V\" path=\"0\" fxtochildren=\"0\" type=\"vector\"><keyframes>"
                                "<frame index=\"0\"><bezierimage/></frame></keyframes></layer></document>";
        Loaded l;
        load(s, packDocument(s, "emptyshape", xml), l);
        ASSERT_EQ(l.doc.master.children.count(), 1);
        EXPECT_FALSE((*l.doc.master.children.at(0))->fxToChildren);
        EXPECT_EQ((*l.doc.master.children.at(0))->children.count(), 0);
    }
    // Top-level frames with layer states, keyed by the animation style; paths rebuild the tree.
    {
        const std::string xml =
            std::string("<document version=\"2\">") + kDims +
            "<animation animatestyle=\"2\"/>"
            "<layer name=\"First\" path=\"\" type=\"vector\"/>"
            "<layer name=\"Second\" path=\"1\" type=\"vector\"/>"
            "<layer name=\"Master\" path=\"Master\" type=\"master\" opacity=\"0.5\" blendmode=\"4\" "
            "offsetx=\"9\"/>"
            "<frame><layerstate path=\"1\" offsetx=\"3\" visible=\"1\"/></frame>"
            "<frame><layerstate path=\"1\" offsetx=\"5\" visible=\"0\"/><layerstate path=\"7\"/></frame>"
            "</document>";
        Loaded l;
        load(s, packDocument(s, "layerstates", xml), l);
        EXPECT_EQ(l.result, 1);
        ASSERT_EQ(l.doc.master.children.count(), 2);
        EXPECT_STREQ((*l.doc.master.children.at(0))->name.c_str(), "First");
        DocumentLayer* second = *l.doc.master.children.at(1);
        EXPECT_STREQ(second->name.c_str(), "Second");
        EXPECT_EQ(l.doc.frameCount, 2);
        ASSERT_EQ(second->frames.count(), 2);
        EXPECT_TRUE(second->frames.at(1)->keyTransform);
        EXPECT_FLOAT_EQ(second->frames.at(1)->transform.x, 5.0f);
        EXPECT_TRUE(second->frames.at(1)->keyVisibility);
        EXPECT_FALSE(second->frames.at(1)->visible);
        // The master ignores its own values.
        EXPECT_FLOAT_EQ(l.doc.master.opacity, 1.0f);
        EXPECT_EQ(l.doc.master.blendMode, 0);
        LayerTransform t;
        l.doc.master.transformAtFrame(&t, 0);
        EXPECT_FLOAT_EQ(t.x, 0.0f);
    }
}

TEST(DocumentFile, DamagedOrMissingLayerImagesFailTheLoad)
{
    Scratch s;
    const IntImage image = pixels(8, 8, 1);
    const std::string head = std::string("<document>") + kDims;
    struct Case {
        const char* name;
        std::string layers;
    };
    const Case cases[] = {
        {"missing_file", "<layer name=\"A\" type=\"bitmap\" file=\"image_9.cbiz\"/>"},
        {"missing_frame", "<layer name=\"A\" type=\"bitmap\" file=\"image_0.cbiz\"><keyframes><frame index=\"0\"/>"
                          "<frame index=\"1\" keyimage=\"1\" imagefile=\"image_5.cbiz\"/></keyframes></layer>"},
        {"empty_name", "<layer name=\"A\" type=\"bitmap\" file=\"\"/>"},
        {"unknown_type", "<layer name=\"A\" type=\"sound\"/>"},
        {"outside", "<layer name=\"A\" type=\"bitmap\" file=\"../src_outside/image_0.cbiz\"/>"},
    };
    for (const Case& c : cases) {
        const std::string xml =
            head + "<layer name=\"Z\" type=\"vector\"/>" + c.layers + "<layer name=\"B\" type=\"vector\"/></document>";
        Loaded l;
        load(s, packDocument(s, c.name, xml, {{"image_0.cbiz", image}}), l);
        EXPECT_EQ(l.result, DOCUMENT_LOAD_FAILED) << c.name;
    }
    // An unknown layer kind in a newer file is passed over, the rest loads.
    const std::string newer = "<document version=\"9\">" + std::string(kDims) +
                              "<layer name=\"A\" type=\"sound\"/><layer name=\"B\" type=\"bitmap\" "
                              "file=\"image_0.cbiz\"/></document>";
    Loaded l;
    load(s, packDocument(s, "newer", newer, {{"image_0.cbiz", image}}), l);
    EXPECT_EQ(l.result, DOCUMENT_LOAD_NEWER);
    ASSERT_EQ(l.doc.master.children.count(), 1);
    EXPECT_STREQ((*l.doc.master.children.at(0))->name.c_str(), "B");
}

// A document archive whose last record is cut inside its tag is damaged: it does not load, while
// the same bytes without the cut tag do.
TEST(DocumentFile, ArchiveCutInsideARecordTagFailsTheLoad)
{
    Scratch s;
    const std::string cut = readFile(std::string(TG_TEST_DATA_DIR) + "/documentfile/hostile/cut_in_last_tag.tgf");
    ASSERT_EQ(cut.substr(cut.size() - 3), "FIL");
    writeFile(s.root() + "whole.tgf", cut.substr(0, cut.size() - 3));
    writeFile(s.root() + "cut.tgf", cut);
    Loaded whole, damaged;
    load(s, s.root() + "whole.tgf", whole);
    EXPECT_EQ(whole.result, DOCUMENT_LOAD_OK);
    EXPECT_EQ(whole.doc.master.children.count(), 1);
    load(s, s.root() + "cut.tgf", damaged);
    EXPECT_EQ(damaged.result, DOCUMENT_LOAD_FAILED);
}

// Records inserted one after another at positions of the list as it stands end where the inserts
// themselves put them: checked against the inserts on a list, on random cases (clamped positions
// included), and on 100,000 records each put at position 1, in n log n steps where the inserts
// move about 5 billion records (7.5 s for one such layer).
TEST(DocumentFile, FrameRecordsTakeTheOrderTheirInsertsGive)
{
    std::mt19937 random(61);
    for (unsigned seed = 0; seed < randomSeedCount(200); ++seed) {
        const int initial = int(random() % 4);
        const int inserts = int(random() % 40);
        std::vector<int> at;
        std::vector<int> list;  // record numbers, the initial ones first
        for (int i = 0; i < initial; ++i)
            list.push_back(i);
        for (int k = 0; k < inserts; ++k) {
            const int count = initial + k;
            // Mostly inside the list, sometimes past either end (taken as its nearer end).
            const int position = int(random() % unsigned(count + 3)) - 1;
            at.push_back(position);
            list.insert(list.begin() + std::min(std::max(position, 0), count), initial + k);
        }
        const std::vector<int> place = placeInsertedRecords(initial, at);
        ASSERT_EQ(place.size(), list.size());
        for (size_t p = 0; p < list.size(); ++p)
            EXPECT_EQ(place[size_t(list[p])], int(p)) << "seed " << seed << ", record " << list[p];
    }

    constexpr int kRecords = 100000;
    long long steps = 0;
    const std::vector<int> place = placeInsertedRecords(1, std::vector<int>(kRecords, 1), &steps);
    EXPECT_EQ(place[0], 0);
    for (int k : {0, 1, kRecords / 2, kRecords - 1})
        EXPECT_EQ(place[size_t(1 + k)], kRecords - k) << k;  // each insert pushes the earlier ones on
    EXPECT_LT(steps, 2LL * (kRecords + 1) * 18);             // two tree walks of log2(n) steps each
}

// A layer's frame records in the file order and with the "index" values a file may hold (in
// range, past the end, below 1, fractional, not numbers) load in the order the inserts of the
// format give them: each record is told apart by the x of its transform key.
TEST(DocumentFile, FrameIndicesLoadInTheOrderOfTheirInserts)
{
    Scratch s;
    std::mt19937 random(62);
    const char* const odd[] = {"-3", "0", "0.5", "1e9", "nan", "inf", "x", ""};
    for (unsigned seed = 0; seed < randomSeedCount(8); ++seed) {
        const int records = 1 + int(random() % 60);
        std::string frames = "<frame index=\"0\"/>";
        std::vector<int> expected{-1};  // the layer's own first frame
        for (int k = 0; k < records; ++k) {
            const int count = 1 + k;
            std::string index;
            int position = count;
            if (random() % 4 == 0) {
                index = odd[random() % 8];
                const double at = std::strtod(index.c_str(), nullptr);
                position = std::isfinite(at) && at >= 1.0 && at < count ? int(at) : count;
            } else {
                position = 1 + int(random() % unsigned(count));
                index = std::to_string(position) + (random() % 2 ? ".75" : "");
            }
            frames += "<frame index=\"" + index + "\" keytransform=\"1\" offsetx=\"" + std::to_string(k) + "\"/>";
            expected.insert(expected.begin() + position, k);
        }
        const std::string xml = std::string("<document version=\"5\">") + kDims +
                                "<layer name=\"V\" path=\"0\" type=\"vector\"><keyframes>" + frames +
                                "</keyframes></layer></document>";
        Loaded l;
        load(s, packDocument(s, "order" + std::to_string(seed), xml, {}), l);
        ASSERT_EQ(l.result, DOCUMENT_LOAD_OK);
        const DocumentLayer& layer = **l.doc.master.children.at(0);
        ASSERT_EQ(layer.frames.count(), int(expected.size()));
        for (int f = 1; f < layer.frames.count(); ++f) {
            ASSERT_TRUE(layer.frames.at(f)->keyTransform) << f;
            EXPECT_EQ(layer.frames.at(f)->transform.x, float(expected[size_t(f)]))
                << "seed " << seed << ", frame " << f;
        }
    }
}

// Every file of the corpus loads as a failure, and nothing appears outside the unpack folder.
TEST(DocumentFile, HostileCorpusFailsCleanly)
{
    const std::string corpus = std::string(TG_TEST_DATA_DIR) + "/documentfile/hostile/";
    std::set<std::string> names = listFolder(corpus);
    names.erase(".");
    names.erase("..");
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        Scratch s;
        const std::string sandbox = s.folder("sandbox");
        const std::string unpack = s.folder("sandbox/unpack");
        std::ofstream(sandbox + "victim.txt") << "mine";
        Document doc(1000, 1000);
        EXPECT_EQ(loadDocument(doc, unpack, corpus + name), DOCUMENT_LOAD_FAILED) << name;
        EXPECT_EQ(listFolder(sandbox), (std::set<std::string>{".", "..", "unpack", "victim.txt"})) << name;
        std::ifstream victim(sandbox + "victim.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "mine") << name;
        EXPECT_EQ(listFolder(s.root()), (std::set<std::string>{".", "..", "sandbox"})) << name;
        struct stat st;
        EXPECT_NE(stat("/tmp/tg_hostile_escape.txt", &st), 0) << name;
        IntImage out(32, 32, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        doc.renderFrame(&out, false, FrameTime{}, nullptr);  // whatever was read stays sound
    }
}

TEST(DocumentFile, LimitsRefuseOversizedFiles)
{
    Scratch s;
    std::string frames;
    for (int i = 0; i <= DOCUMENT_MAX_LEGACY_FRAMES; ++i)
        frames += "<frame/>";
    std::string shapes;
    for (int i = 0; i <= DOCUMENT_MAX_LAYERS; ++i)
        shapes += "<shape/>";
    const std::string base = std::string("<document>") + kDims + "<layer name=\"L\" type=\"vector\"";
    const std::pair<const char*, std::string> cases[] = {
        {"legacy_frames", base + "/>" + frames + "</document>"},
        {"shape_layers", base + "><keyframes><frame index=\"0\"><bezierimage>" + shapes +
                             "</bezierimage></frame></keyframes></layer></document>"},
    };
    for (const auto& c : cases) {
        Loaded l;
        load(s, packDocument(s, c.first, c.second), l);
        EXPECT_EQ(l.result, DOCUMENT_LOAD_FAILED) << c.first;
    }
    // Just inside the limit, the older frames all arrive.
    std::string fewer;
    for (int i = 0; i < 50; ++i)
        fewer += "<frame/>";
    Loaded l;
    load(s, packDocument(s, "fifty", base + "/>" + fewer + "</document>"), l);
    EXPECT_EQ(l.result, DOCUMENT_LOAD_OK);
    EXPECT_EQ(l.doc.frameCount, 50);
    EXPECT_EQ((*l.doc.master.children.at(0))->frames.count(), 50);

    // One layer's frames pad every other layer (and the master) to its count, and each record is
    // written again on saving: 1,000 layers, one of 1,047 frames, make 1,001 x 1,047 = 1,048,047
    // records and load; one frame more passes 2^20 = 1,048,576 and does not.
    constexpr int kPadded = 1000;
    const int fitting = 1047;
    for (int count : {fitting, fitting + 1}) {
        std::string xml = std::string("<document>") + kDims;
        for (int i = 0; i < kPadded; ++i) {
            xml += "<layer name=\"L\" path=\"" + std::to_string(i) + "\" type=\"vector\"><keyframes>";
            for (int f = 0; f < (i == 0 ? count : 1); ++f)
                xml += "<frame index=\"" + std::to_string(f) + "\"/>";
            xml += "</keyframes></layer>";
        }
        Loaded padded;
        load(s, packDocument(s, ("padded" + std::to_string(count)).c_str(), xml + "</document>"), padded);
        EXPECT_EQ(padded.result, count == fitting ? DOCUMENT_LOAD_OK : DOCUMENT_LOAD_FAILED) << count;
        if (count == fitting) {
            EXPECT_EQ(padded.doc.frameCount, fitting);
            EXPECT_EQ((*padded.doc.master.children.at(kPadded - 1))->frames.count(), fitting);
        }
    }

    // Exactly the limit of layers, beside the master's own element, loads; one more does not.
    for (int count : {DOCUMENT_MAX_LAYERS, DOCUMENT_MAX_LAYERS + 1}) {
        std::string xml = std::string("<document>") + kDims + "<layer name=\"\" type=\"master\"/>";
        for (int i = 0; i < count; ++i)
            xml += "<layer name=\"L\" path=\"" + std::to_string(i) + "\" type=\"vector\"/>";
        xml += "</document>";
        Loaded many;
        load(s, packDocument(s, ("layers" + std::to_string(count)).c_str(), xml), many);
        EXPECT_EQ(many.result, count == DOCUMENT_MAX_LAYERS ? DOCUMENT_LOAD_OK : DOCUMENT_LOAD_FAILED) << count;
        if (count == DOCUMENT_MAX_LAYERS) {
            EXPECT_EQ(many.doc.master.children.count(), DOCUMENT_MAX_LAYERS);
        }
    }
}

TEST(DocumentFile, NamesWithMarkupCharactersSurvive)
{
    Scratch s;
    Document doc(4, 4);
    const char* const names[] = {"a\"b", "<layer>", "x & y", "&amp;", "'single' > \"double\""};
    for (int i = 0; i < 5; ++i)
        doc.insertLayer(new DocumentLayer(new FrameImageDataVector(), names[i]), std::to_string(i).c_str());
    const std::string path = s.root() + "names.tgf";
    ASSERT_TRUE(writeDocumentFile(doc, s.folder("save"), path, false));
    Loaded l;
    load(s, path, l);
    ASSERT_EQ(l.result, 1);
    ASSERT_EQ(l.doc.master.children.count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ((*l.doc.master.children.at(i))->name.c_str(), names[i]);
}

TEST(DocumentFile, OlderFrameStatesCostInProportionToTheirCount)
{
    // 100 layers over 10,000 top-level frames, a state for every layer in every frame but the
    // odd frames of even layers: about 750,000 states. Rescanning a layer's 10,000 frames for
    // each state ran for many minutes (past the test timeout); in frame order each state costs
    // little.
    Scratch s;
    const int layers = 100;
    const int frames = DOCUMENT_MAX_LEGACY_FRAMES;
    std::string xml = std::string("<document version=\"2\">") + kDims + "<animation animatestyle=\"2\"/>";
    for (int l = 0; l < layers; ++l)
        xml += "<layer name=\"L\" path=\"" + std::to_string(l) + "\" type=\"vector\"/>";
    auto stated = [](int l, int f) { return l % 2 == 1 || f % 2 == 0; };
    for (int f = 0; f < frames; ++f) {
        xml += "<frame>";
        for (int l = 0; l < layers; ++l)
            if (stated(l, f))
                xml += "<layerstate path=\"" + std::to_string(l) + "\" offsetx=\"" + std::to_string(f + l) +
                       "\" visible=\"" + std::to_string((f / 3) % 2) + "\"/>";
        xml += "</frame>";
    }
    xml += "</document>";
    Loaded l;
    load(s, packDocument(s, "olderframes", xml), l);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l.doc.frameCount, frames);
    ASSERT_EQ(l.doc.master.children.count(), layers);
    for (int layerIndex : {0, 1, 98, 99}) {
        DocumentLayer* layer = *l.doc.master.children.at(layerIndex);
        ASSERT_EQ(layer->frames.count(), frames);
        for (int f : {0, 1, 2, 3, 4, 5, 5001, 9998, 9999}) {
            const FrameRecord* record = layer->frames.at(f);
            EXPECT_EQ(record->keyTransform, stated(layerIndex, f)) << layerIndex << " " << f;
            EXPECT_EQ(record->keyVisibility, stated(layerIndex, f)) << layerIndex << " " << f;
            LayerTransform t;
            layer->transformAtFrame(&t, f);
            // Between two keys the offset is interpolated, after the last one it holds.
            const float expected = stated(layerIndex, f) ? float(f + layerIndex)
                                   : f == frames - 1     ? float(f - 1 + layerIndex)
                                                         : float(f + layerIndex);
            EXPECT_FLOAT_EQ(t.x, expected) << layerIndex << " " << f;
            if (stated(layerIndex, f)) {
                EXPECT_EQ(record->visible, (f / 3) % 2 == 1) << layerIndex << " " << f;
            }
        }
    }
}

namespace {

// Pixel art of one of five kinds: a block inside a margin, content reaching every edge, nothing,
// one pixel, or only faint (alpha 1) pixels on the edges.
IntImage artImage(int w, int h, int kind, std::mt19937& rng)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    auto put = [&img](int x, int y, uint32_t c, uint8_t a) {
        uint8_t* p = img.data8() + img.sampleIndex(x, y);
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
        p[3] = a;
    };
    const int x0 = int(rng() % unsigned(w)), y0 = int(rng() % unsigned(h));
    switch (kind) {
    case 0:
        for (int y = y0; y < std::min(h, y0 + 1 + int(rng() % 20)); ++y)
            for (int x = x0; x < std::min(w, x0 + 1 + int(rng() % 20)); ++x)
                put(x, y, rng(), uint8_t(1 + rng() % 255));
        break;
    case 1:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                put(x, y, rng(), uint8_t(rng()));
        put(0, 0, rng(), 9);
        put(w - 1, h - 1, rng(), 9);
        break;
    case 3: put(x0, y0, rng(), 255); break;
    case 4:
        put(0, y0, 0, 1);
        put(w - 1, y0, 0, 1);
        put(x0, h - 1, 0, 1);
        break;
    default: break;
    }
    return img;
}

// A loaded frame against the plain path: the original full image bounded and cropped by compact().
void expectSameAsPlainCompact(const FrameImageData* loaded, const IntImage& original, const std::string& where)
{
    FrameImageDataBitmap plain(original);
    plain.compact();
    const auto* got = dynamic_cast<const FrameImageDataBitmap*>(loaded);
    ASSERT_NE(got, nullptr) << where;
    EXPECT_EQ((std::vector<int>{got->minX, got->maxX, got->minY, got->maxY, got->compactX, got->compactY,
                                got->fullWidth, got->fullHeight}),
              (std::vector<int>{plain.minX, plain.maxX, plain.minY, plain.maxY, plain.compactX, plain.compactY,
                                plain.fullWidth, plain.fullHeight}))
        << where;
    const IntImage* a = got->image ? got->image : got->compactImage;
    const IntImage* b = plain.image ? plain.image : plain.compactImage;
    ASSERT_TRUE(a && b) << where;
    EXPECT_EQ(got->image != nullptr, plain.image != nullptr) << where;
    ASSERT_EQ(a->byteCount(), b->byteCount()) << where;
    EXPECT_EQ(std::memcmp(a->data8(), b->data8(), a->byteCount()), 0) << where;
}

struct ThreadCountGuard {
    ~ThreadCountGuard() { setParallelThreadCount(0); }
};

}  // namespace

// Images are compressed and decompressed on the pool: the archive is the same bytes as on one
// thread, every image file is the one-shot level-5 frame of its raw image, and every loaded frame
// is what bounding and cropping the original image gives, on one thread and on all.
TEST(DocumentFile, ImagesCodedOnThePoolAreThoseOfThePlainPath)
{
    ThreadCountGuard guard;
    Scratch s;
    std::mt19937 rng(2024);
    constexpr int kW = 48, kH = 40, kLayers = 8, kFrames = 6;
    Document doc(kW, kH);
    std::vector<std::vector<IntImage>> originals(kLayers);
    for (int l = 0; l < kLayers; ++l) {
        for (int f = 0; f < kFrames; ++f)
            originals[size_t(l)].push_back(artImage(kW, kH, int(rng() % 5), rng));
        DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(originals[size_t(l)][0]), "L");
        doc.insertLayer(layer, std::to_string(l).c_str());
        for (int f = 1; f < kFrames; ++f)
            ASSERT_TRUE(layer->appendImageFrame(new FrameImageDataBitmap(originals[size_t(l)][size_t(f)])));
        if (l % 2)
            layer->compactImages();  // the writer reads both forms
    }
    doc.frameCount = kFrames;

    std::string archives[2];
    for (int threads : {0, 1}) {
        setParallelThreadCount(threads);
        const std::string folder = s.folder("save" + std::to_string(threads));
        const std::string path = s.root() + "doc" + std::to_string(threads) + ".tgf";
        ASSERT_TRUE(writeDocumentFile(doc, folder, path, false));
        archives[threads] = readFile(path);
        int images = 0;
        for (const std::string& name : listFolder(folder)) {
            if (name.find(".cbiz") == std::string::npos)
                continue;
            ++images;
            const std::string packed = readFile(folder + name);
            std::string raw(ZSTD_getFrameContentSize(packed.data(), packed.size()), '\0');
            ASSERT_EQ(ZSTD_decompress(&raw[0], raw.size(), packed.data(), packed.size()), raw.size()) << name;
            std::string again(ZSTD_compressBound(raw.size()), '\0');
            again.resize(ZSTD_compress(&again[0], again.size(), raw.data(), raw.size(), 5));
            EXPECT_EQ(packed, again) << name;
        }
        EXPECT_EQ(images, kLayers * kFrames);
    }
    EXPECT_TRUE(archives[0] == archives[1]);

    for (int threads : {0, 1}) {
        setParallelThreadCount(threads);
        Loaded back;
        load(s, s.root() + "doc0.tgf", back);
        ASSERT_EQ(back.result, DOCUMENT_LOAD_OK);
        for (int l = 0; l < kLayers; ++l) {
            DocumentLayer* layer = back.doc.layerByPathString(std::to_string(l).c_str());
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(layer->frames.count(), kFrames);
            for (int f = 0; f < kFrames; ++f)
                expectSameAsPlainCompact(layer->frames.at(f)->image, originals[size_t(l)][size_t(f)],
                                         "threads " + std::to_string(threads) + " layer " + std::to_string(l) +
                                             " frame " + std::to_string(f));
        }
    }
}

namespace {

// What a write or read reported, from whichever threads did its steps.
class StepRecorder : public DocumentFileProgress {
public:
    void begin(long long steps) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        begins.push_back(steps);
        doneAtBegin.push_back(done);
    }
    void stepDone() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        if (onStep)
            onStep(done);
    }

    std::mutex mutex;
    std::vector<long long> begins;
    std::vector<long long> doneAtBegin;
    long long done = 0;
    std::function<void(long long)> onStep;
};

}  // namespace

// A write counts one step per stored image and one for the archive, which is the last and comes
// once the file is in place. A read begins with the archive alone, the one step it knows before
// unpacking it, and begins again once it has read the tree: the unpacked archive, then every
// stored image twice, its headers read before any image is decoded, then decoded. Reporting
// changes nothing written or read, and a write that fails stops short of the total.
TEST(DocumentFile, ProgressCountsEveryImageAndTheArchive)
{
    Scratch s;
    std::mt19937 rng(7);
    constexpr int kW = 40, kH = 32, kLayers = 5, kFrames = 7;
    Document doc(kW, kH);
    for (int l = 0; l < kLayers; ++l) {
        DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(artImage(kW, kH, l, rng)), "L");
        doc.insertLayer(layer, std::to_string(l).c_str());
        for (int f = 1; f < kFrames; ++f)
            ASSERT_TRUE(layer->appendImageFrame(new FrameImageDataBitmap(artImage(kW, kH, l, rng))));
    }
    doc.frameCount = kFrames;

    const std::string plain = s.root() + "plain.tgf";
    ASSERT_TRUE(writeDocumentFile(doc, s.folder("plain"), plain, false));
    const std::string counted = s.root() + "counted.tgf";
    const std::string folder = s.folder("counted");
    StepRecorder write;
    bool fileThereAtEnd = false;
    write.onStep = [&](long long done) {
        if (done == kLayers * kFrames + 1)
            fileThereAtEnd = !readFile(counted).empty();
    };
    ASSERT_TRUE(writeDocumentFile(doc, folder, counted, false, &write));
    long long images = 0;
    for (const std::string& name : listFolder(folder))
        images += name.find(".cbiz") != std::string::npos;
    ASSERT_EQ(images, kLayers * kFrames);
    EXPECT_EQ(write.begins, std::vector<long long>{images + 1});
    EXPECT_EQ(write.doneAtBegin, std::vector<long long>{0});
    EXPECT_EQ(write.done, images + 1);
    EXPECT_TRUE(fileThereAtEnd);
    EXPECT_TRUE(readFile(counted) == readFile(plain));

    for (int threads : {1, 0}) {
        ThreadCountGuard guard;
        setParallelThreadCount(threads);
        StepRecorder read;
        Loaded counting, quiet;
        long long doneAtFirstImage = -1;
        read.onStep = [&](long long done) {
            if (doneAtFirstImage < 0)
                doneAtFirstImage = done;
        };
        counting.result = loadDocument(counting.doc, s.folder("read" + std::to_string(threads)), counted, &read);
        ASSERT_EQ(counting.result, DOCUMENT_LOAD_OK);
        load(s, counted, quiet);
        ASSERT_EQ(quiet.result, DOCUMENT_LOAD_OK);
        expectSameModel(quiet.doc, counting.doc);
        expectSameFrames(quiet.doc, counting.doc);
        EXPECT_EQ(read.begins, (std::vector<long long>{1, 2 * images + 1})) << threads;
        EXPECT_EQ(read.doneAtBegin, (std::vector<long long>{0, 0})) << threads;
        EXPECT_EQ(read.done, 2 * images + 1) << threads;
        EXPECT_EQ(doneAtFirstImage, 1) << threads;
    }

    // The images are written but the archive cannot be: one step short.
    StepRecorder failing;
    EXPECT_FALSE(writeDocumentFile(doc, s.folder("failing"), s.root() + "no/such/folder/x.tgf", false, &failing));
    EXPECT_EQ(failing.begins, std::vector<long long>{images + 1});
    EXPECT_EQ(failing.done, images);
}

// Images decoded ahead never decide a load: a damaged, missing or over-budget image anywhere
// among many fails it as on one thread, an image named where no image is read is never needed,
// and an image named several times gives each use its own copy.
TEST(DocumentFile, ImagesDecodedAheadFailAndShareAsThePlainReaderDoes)
{
    ThreadCountGuard guard;
    Scratch s;
    constexpr int kImages = 24;
    const long long one = 8 * 8 * 4;
    struct Case {
        const char* name;
        int damaged;        // image cut in half, -1 none
        int missing;        // image not in the archive, -1 none
        long long budget;   // decoded bytes allowed
        std::string extra;  // more layers
        int result;
    };
    const std::string ignored = "<layer name=\"V\" path=\"90\" type=\"vector\"><keyframes><frame index=\"0\"/>"
                                "<frame index=\"1\" imagefile=\"image_bad.cbiz\"/></keyframes></layer>"
                                "<layer name=\"B\" path=\"91\" type=\"bitmap\" file=\"image_1.cbiz\"><keyframes>"
                                "<frame index=\"0\" imagefile=\"image_bad.cbiz\"/></keyframes></layer>";
    std::string shared;
    for (int i = 0; i < 3; ++i)
        shared += "<layer name=\"S\" path=\"" + std::to_string(80 + i) +
                  "\" type=\"bitmap\" file=\"image_5.cbiz\">"
                  "<keyframes><frame index=\"0\"/><frame index=\"1\" imagefile=\"image_5.cbiz\"/></keyframes></layer>";
    // clang-format off
    const Case cases[] = {
        {"all good", -1, -1, DOCUMENT_MAX_IMAGE_BYTES, "", DOCUMENT_LOAD_OK},
        {"first damaged", 0, -1, DOCUMENT_MAX_IMAGE_BYTES, "", DOCUMENT_LOAD_FAILED},
        {"middle damaged", 12, -1, DOCUMENT_MAX_IMAGE_BYTES, "", DOCUMENT_LOAD_FAILED},
        {"last damaged", kImages - 1, -1, DOCUMENT_MAX_IMAGE_BYTES, "", DOCUMENT_LOAD_FAILED},
        {"middle missing", -1, 12, DOCUMENT_MAX_IMAGE_BYTES, "", DOCUMENT_LOAD_FAILED},
        {"budget exact", -1, -1, kImages * one, "", DOCUMENT_LOAD_OK},
        {"budget short", -1, -1, kImages * one - 1, "", DOCUMENT_LOAD_FAILED},
        {"damaged but never read", -1, -1, DOCUMENT_MAX_IMAGE_BYTES, ignored, DOCUMENT_LOAD_OK},
        {"shared", -1, -1, (kImages + 6) * one, shared, DOCUMENT_LOAD_OK},
        {"shared over budget", -1, -1, (kImages + 6) * one - 1, shared, DOCUMENT_LOAD_FAILED},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string folder = s.folder(std::string("src_") + c.name);
        std::string xml = std::string("<document version=\"5\">") + kDims;
        for (int i = 0; i < kImages; ++i) {
            const std::string base = "image_" + std::to_string(i);
            xml += "<layer name=\"L\" path=\"" + std::to_string(i) + "\" type=\"bitmap\" file=\"" + base + ".cbiz\"/>";
            if (i != c.missing) {
                ASSERT_EQ(saveImageCbiz(folder, base, pixels(8, 8, uint8_t(i))), base + ".cbiz");
            }
            if (i == c.damaged) {
                const std::string bytes = readFile(folder + base + ".cbiz");
                writeFile(folder + base + ".cbiz", bytes.substr(0, bytes.size() / 2));
            }
        }
        writeFile(folder + "image_bad.cbiz", "not zstd");
        writeFile(folder + "Document.xml", xml + c.extra + "</document>");
        const std::string path = s.root() + c.name + ".tgf";
        ASSERT_TRUE(packFolderArchive(folder, path));
        for (int threads : {0, 1}) {
            setParallelThreadCount(threads);
            setDocumentImageBudget(c.budget, DOCUMENT_MAX_IMAGE_WORK);
            Loaded l;
            load(s, path, l);
            setDocumentImageBudget(-1, -1);
            EXPECT_EQ(l.result, c.result) << c.name << ", threads " << threads;
            if (l.result != DOCUMENT_LOAD_OK)
                continue;
            for (int i = 0; i < kImages; ++i)
                expectSameAsPlainCompact(l.doc.layerByPathString(std::to_string(i).c_str())->frames.at(0)->image,
                                         pixels(8, 8, uint8_t(i)), c.name);
            if (c.extra != shared)
                continue;
            std::set<const FrameImageData*> uses;
            int sharing = 0;
            for (int k = 0; k < l.doc.master.children.count(); ++k) {
                DocumentLayer* layer = *l.doc.master.children.at(k);
                if (std::string(layer->name.c_str()) != "S")
                    continue;
                ++sharing;
                ASSERT_GE(layer->frames.count(), 2);
                for (int f = 0; f < 2; ++f) {
                    uses.insert(layer->frames.at(f)->image);
                    expectSameAsPlainCompact(layer->frames.at(f)->image, pixels(8, 8, 5), "shared");
                }
            }
            EXPECT_EQ(sharing, 3);
            uses.insert(l.doc.layerByPathString("5")->frames.at(0)->image);
            EXPECT_EQ(uses.size(), 7u);  // every use its own content
        }
    }
}

// A stored image may hold a header and a few pixels while its header declares a large image; the
// reader completes it (the missing pixels opaque white), so it costs what it declares. A file of
// many such images must not make the load hold more than the budget while the plain reader fails
// after the first few: measured in a fresh process, the most memory it ever held.
TEST(DocumentFile, ImagesDeclaringMoreThanTheyHoldStayWithinTheBudget)
{
    ThreadCountGuard guard;
    setParallelThreadCount(4);
    Scratch s;
    constexpr int kImages = 24;
    constexpr long long kDeclared = 1024LL * 1024 * 4;  // 4 MiB each, 96 MiB together
    // A skippable frame pads the file so the frame may honestly promise that much.
    std::string padding = std::string("\x50\x2A\x4D\x18", 4) + std::string("\x00\x01\x00\x00", 4);
    padding += std::string(256, '\0');
    std::string raw = "RGBA8XXXXXXX" + std::string("\x00\x04\x00\x00\x00\x04\x00\x00", 8) + "abcd";
    std::string packed(ZSTD_compressBound(raw.size()), '\0');
    packed.resize(ZSTD_compress(&packed[0], packed.size(), raw.data(), raw.size(), 5));
    const std::string folder = s.folder("src_declaring");
    std::string xml = std::string("<document version=\"5\">") + kDims;
    for (int i = 0; i < kImages; ++i) {
        const std::string name = "image_" + std::to_string(i) + ".cbiz";
        writeFile(folder + name, packed + padding);
        xml += "<layer name=\"L\" path=\"" + std::to_string(i) + "\" type=\"bitmap\" file=\"" + name + "\"/>";
    }
    writeFile(folder + "Document.xml", xml + "</document>");
    const std::string path = s.root() + "declaring.tgf";
    ASSERT_TRUE(packFolderArchive(folder, path));
    {
        // The image is what the plain reader makes of it.
        IntImage one;
        ASSERT_TRUE(loadImageCbiz(folder, "image_0.cbiz", one));
        ASSERT_EQ(static_cast<long long>(one.byteCount()), kDeclared);
    }
    EXPECT_EXIT(
        {
            // Two images fit, the third does not.
            setDocumentImageBudget(kDeclared * 5 / 2, DOCUMENT_MAX_IMAGE_WORK);
            Loaded l;
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            load(s, path, l);
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            const long grewMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
            std::fprintf(stderr, "result %d, peak grew by %ld MiB\n", l.result, grewMiB);
            std::fflush(stderr);
            // The budget and the one image past it, with room for buffers; not all 96 MiB.
            std::_Exit(l.result == DOCUMENT_LOAD_FAILED && grewMiB < 48 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "result 0");
}

// A read asked to stop at any of its checks stops there: the result says it was cancelled (not
// that it failed), nothing is reported, and little is read after the check that said so. Tried at
// every check of a document with a large image (decoded through the window), a frame image,
// 1,500 frame records and older frame states, on the pool and on one thread; a read never
// cancelled loads.
TEST(DocumentFile, ACancelledLoadStopsAtAnyCheckWithoutAWord)
{
    ThreadCountGuard guard;
    Scratch s;
    IntImage large(2048, 2048, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    large.fill(ColorRGBAd{0, 0, 0, 0}, false);
    large.setPixel8(1500, 1900, std::array<uint8_t, 4>{1, 2, 3, 4}.data());
    std::string frames = "<frame index=\"0\"/>";
    for (int f = 1; f <= 1500; ++f)
        frames += "<frame index=\"" + std::to_string(f) + "\"/>";
    const std::string xml =
        std::string("<document version=\"5\">") + kDims +
        "<layer name=\"A\" path=\"0\" type=\"bitmap\" file=\"image_0.cbiz\"><keyframes><frame index=\"0\"/>"
        "<frame index=\"1\" keyimage=\"1\" imagefile=\"image_1.cbiz\"/></keyframes></layer>"
        "<layer name=\"V\" path=\"1\" type=\"vector\"><keyframes>" +
        frames +
        "</keyframes></layer><frame><layerstate path=\"0\" offsetx=\"2\"/></frame><frame><layerstate path=\"1\"/>"
        "</frame></document>";
    const std::string path =
        packDocument(s, "cancel", xml, {{"image_0.cbiz", large}, {"image_1.cbiz", pixels(8, 8, 3)}});
    for (int threads : {0, 1}) {
        setParallelThreadCount(threads);
        int checks = -1;
        for (int at = 0; at < 100000; ++at) {
            std::atomic<int> asked{0}, afterwards{0};
            const DocumentReadCancelled cancelled = [&]() {
                if (asked.fetch_add(1) < at)
                    return false;
                ++afterwards;
                return true;
            };
            CollectDiagnostics said;
            Document doc(1000, 1000);
            const int result = loadDocument(doc, s.folder("c" + std::to_string(threads) + "_" + std::to_string(at)),
                                            path, nullptr, cancelled);
            if (result != DOCUMENT_LOAD_CANCELLED) {
                EXPECT_EQ(result, DOCUMENT_LOAD_OK);
                EXPECT_EQ(doc.master.children.count(), 2);
                checks = at;
                break;
            }
            EXPECT_EQ(said.text(), "") << "cancelled at check " << at;
            EXPECT_LE(afterwards.load(), 24) << "cancelled at check " << at;
        }
        // The large image alone is looked at in 2 x 16 windows.
        EXPECT_GT(checks, 40) << threads;
    }
}

}  // namespace documentfile_test
