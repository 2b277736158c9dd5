// Documents and presets carrying effects: the effect classes live in this library, so these
// round trips are tested here.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/effectregistry.h"
#include "core/imageeffectdither.h"
#include "document/documentfile.h"
#include "document/compressed_raw_support.h"
#include "document/documentfile_fixture.h"
#include "document/effectxml.h"
#include "document/layereffectsfile.h"
#include "support/diagnostics.h"
#include "support/tempdir.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twxml.h"

using namespace docfile;

namespace {

// The effect's stored form, for comparing two effects value by value.
std::string storedForm(const ImageEffect& effect, const std::string& folder)
{
    XmlElement parent;
    int counter = 0;
    writeEffectElement(effect, parent, &counter, folder, "cmp_", "");
    std::string text;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    parent.child(0)->write(f, 0);
    std::fclose(f);
    text.assign(buffer, size);
    std::free(buffer);
    return text;
}

ImageEffectDither* customDither(uint8_t seed)
{
    auto* d = new ImageEffectDither(true);
    d->setStyle(DITHER_STYLE_CUSTOM);
    d->setCustomImage(pixels(4, 4, seed));
    return d;
}

void expectSameEffects(const DocumentLayer& a, const DocumentLayer& b, const std::string& folder)
{
    ASSERT_EQ(a.effects.count(), b.effects.count()) << a.name.c_str();
    for (int i = 0; i < a.effects.count(); ++i) {
        const ImageEffect& x = **a.effects.at(i);
        const ImageEffect& y = **b.effects.at(i);
        EXPECT_EQ(x.typeId(), y.typeId());
        EXPECT_EQ(x.enabled, y.enabled) << x.displayName();
        EXPECT_EQ(storedForm(x, folder), storedForm(y, folder)) << x.displayName();
    }
}

class EffectFiles : public ::testing::Test {
protected:
    void SetUp() override { buildEffectPrototypes(); }
};

}  // namespace

TEST_F(EffectFiles, DocumentWithEveryEffectRoundTrips)
{
    Scratch s;
    Document doc(12, 10);
    buildRichDocument(doc);
    // Every effect class, spread over the layers and the master, every other one disabled.
    TWArray<DocumentLayer*> layers = doc.allLayers(true);
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        ImageEffect* e = (*effectPrototypes.at(i))->clone();
        e->enabled = i % 2 == 0;
        (*layers.at(i % layers.count()))->effects.append(e);
    }
    (*layers.at(1))->effects.append(customDither(3));
    doc.master.effects.append(customDither(5));

    const std::string path = s.root() + "fx.tgf";
    const std::string saved = s.folder("save");
    ASSERT_TRUE(writeDocumentFile(doc, saved, path, false));
    Document back(1000, 1000);
    ASSERT_EQ(loadDocument(back, s.folder("load"), path), DOCUMENT_LOAD_OK);
    expectSameModel(doc, back);
    TWArray<DocumentLayer*> backLayers = back.allLayers(true);
    for (int i = 0; i < layers.count(); ++i)
        expectSameEffects(**layers.at(i), **backLayers.at(i), s.folder("cmp"));
    expectSameFrames(doc, back);

    // Effect images come first within their layer: the master's pattern is the last file.
    const auto* pattern = static_cast<ImageEffectDither*>(*back.master.effects.at(back.master.effects.count() - 1));
    EXPECT_TRUE(sameImages(
        pattern->customPattern,
        static_cast<ImageEffectDither*>(*doc.master.effects.at(doc.master.effects.count() - 1))->customPattern));
}

TEST_F(EffectFiles, PresetImportAppendsAsOneUndoStep)
{
    Scratch s;
    Document source(8, 8);
    DocumentLayer* from = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 1)), "From");
    source.insertLayer(from, "");
    const int kinds[3] = {0, 4, 9};
    for (int i = 0; i < 3; ++i) {
        ImageEffect* e = (*effectPrototypes.at(kinds[i]))->clone();
        e->enabled = i != 1;  // the middle one disabled
        from->effects.append(e);
    }
    source.setCurrentLayer(from);
    const std::string preset = s.root() + "three.tgfx";
    ASSERT_TRUE(writeLayerEffectsFile(source, s.folder("w"), preset));

    Document target(8, 8);
    DocumentLayer* to = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 2)), "To");
    target.insertLayer(to, "");
    to->effects.append((*effectPrototypes.at(2))->clone());
    to->effects.append((*effectPrototypes.at(3))->clone());
    const std::string before0 = storedForm(**to->effects.at(0), s.folder("c0"));
    target.setCurrentLayer(to);
    const int historyBefore = target.undoStack.undoList.count();

    ASSERT_TRUE(readLayerEffectsFile(target, s.folder("r"), preset));
    ASSERT_EQ(to->effects.count(), 5);
    EXPECT_EQ(target.undoStack.undoList.count(), historyBefore + 1);
    for (int i = 0; i < 3; ++i) {
        const ImageEffect& got = **to->effects.at(2 + i);
        const ImageEffect& want = **from->effects.at(i);
        EXPECT_EQ(got.typeId(), want.typeId());
        EXPECT_EQ(got.enabled, want.enabled);
        EXPECT_EQ(storedForm(got, s.folder("c1")), storedForm(want, s.folder("c2")));
    }
    target.undoStack.undo();
    ASSERT_EQ(to->effects.count(), 2);
    EXPECT_EQ(storedForm(**to->effects.at(0), s.folder("c3")), before0);
    target.undoStack.redo();
    EXPECT_EQ(to->effects.count(), 5);
}

TEST_F(EffectFiles, PresetWithoutEffectsOrLayerChangesNothing)
{
    Scratch s;
    Document doc(8, 8);
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 1)), "L");
    doc.insertLayer(layer, "");
    doc.setCurrentLayer(layer);
    const std::string empty = s.root() + "empty.tgfx";
    ASSERT_TRUE(writeLayerEffectsFile(doc, s.folder("w"), empty));
    EXPECT_NE(readFileBytes(s.root() + "w/Document.xml").find("<layereffects></layereffects>"), std::string::npos);
    EXPECT_FALSE(readLayerEffectsFile(doc, s.folder("r"), empty));
    EXPECT_EQ(doc.undoStack.undoList.count(), 0);

    // A preset of effects with no current layer to take them.
    layer->effects.append(customDither(2));
    const std::string one = s.root() + "one.tgfx";
    ASSERT_TRUE(writeLayerEffectsFile(doc, s.folder("w2"), one));
    doc.currentLayer_ = nullptr;
    EXPECT_FALSE(readLayerEffectsFile(doc, s.folder("r2"), one));
    EXPECT_FALSE(writeLayerEffectsFile(doc, s.folder("w3"), s.root() + "none.tgfx"));
    EXPECT_EQ(doc.master.effects.count(), 0);
    EXPECT_EQ(layer->effects.count(), 1);
    EXPECT_EQ(doc.undoStack.undoList.count(), 0);

    // Unknown effect types and other tags are passed over; nothing is left, so nothing changes.
    const std::string folder = s.folder("odd");
    XmlDocument xml;
    XmlElement* list = xml.addChild("document", "")->addChild("layereffects", "");
    list->addChild("effect", "")->setAttribute("type", "999");
    list->addChild("notaneffect", "");
    ASSERT_TRUE(xml.save(folder + "Document.xml"));
    ASSERT_TRUE(packFolderArchiveReplacing(folder, s.root() + "odd.tgfx"));
    doc.setCurrentLayer(layer);
    EXPECT_FALSE(readLayerEffectsFile(doc, s.folder("r3"), s.root() + "odd.tgfx"));
    EXPECT_FALSE(readLayerEffectsFile(doc, s.folder("r4"), s.root() + "missing.tgfx"));
    EXPECT_EQ(layer->effects.count(), 1);
}

TEST_F(EffectFiles, PresetCarriesCustomPatternsInOrder)
{
    Scratch s;
    Document doc(8, 8);
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 1)), "L");
    doc.insertLayer(layer, "");
    layer->effects.append(customDither(1));
    layer->effects.append((*effectPrototypes.at(0))->clone());
    layer->effects.append(customDither(2));
    doc.setCurrentLayer(layer);
    const std::string preset = s.root() + "patterns.tgfx";
    const std::string written = s.folder("w");
    ASSERT_TRUE(writeLayerEffectsFile(doc, written, preset));
    std::ifstream image0(written + "image_0.cbiz"), image1(written + "image_1.cbiz"), image2(written + "image_2.cbiz");
    EXPECT_TRUE(image0.good());
    EXPECT_TRUE(image1.good());
    EXPECT_FALSE(image2.good());

    Document other(8, 8);
    DocumentLayer* to = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 1)), "T");
    other.insertLayer(to, "");
    other.setCurrentLayer(to);
    ASSERT_TRUE(readLayerEffectsFile(other, s.folder("r"), preset));
    ASSERT_EQ(to->effects.count(), 3);
    for (int i : {0, 2}) {
        const auto* got = static_cast<ImageEffectDither*>(*to->effects.at(i));
        const auto* want = static_cast<ImageEffectDither*>(*layer->effects.at(i));
        EXPECT_EQ(got->style, DITHER_STYLE_CUSTOM);
        EXPECT_TRUE(sameImages(got->customPattern, want->customPattern)) << i;
    }
}

TEST_F(EffectFiles, PresetWriteFailureKeepsTheOldFile)
{
    Scratch s;
    Document doc(8, 8);
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 1)), "L");
    doc.insertLayer(layer, "");
    layer->effects.append(customDither(1));
    doc.setCurrentLayer(layer);
    const std::string preset = s.root() + "p.tgfx";
    {
        std::ofstream old(preset);
        old << "old preset";
    }
    ASSERT_TRUE(makeDirectories(preset + ".saving"));
    EXPECT_FALSE(writeLayerEffectsFile(doc, s.folder("w"), preset));
    EXPECT_EQ(readFileBytes(preset), "old preset");
    EXPECT_FALSE(writeLayerEffectsFile(doc, s.root() + "no/such/folder/", preset));
    EXPECT_EQ(readFileBytes(preset), "old preset");
    // The pattern image cannot be written: a folder holds its name.
    removePath(preset + ".saving");
    const std::string blocked = s.folder("blocked");
    ASSERT_TRUE(makeDirectories(blocked + "image_0.cbiz"));
    EXPECT_FALSE(writeLayerEffectsFile(doc, blocked, preset));
    EXPECT_EQ(readFileBytes(preset), "old preset");
    EXPECT_TRUE(writeLayerEffectsFile(doc, s.folder("fine"), preset));
}

TEST_F(EffectFiles, DocumentSaveFailsWhenAnEffectImageCannotBeWritten)
{
    Scratch s;
    Document doc(8, 8);
    doc.master.effects.append(customDither(1));
    const std::string path = s.root() + "d.tgf";
    const std::string blocked = s.folder("blocked");
    ASSERT_TRUE(makeDirectories(blocked + "image_0.cbiz"));
    EXPECT_FALSE(writeDocumentFile(doc, blocked, path, false));
    EXPECT_EQ(readFileBytes(path), "");
    EXPECT_TRUE(writeDocumentFile(doc, s.folder("fine"), path, false));
}

// The patterns of stacked dither effects share their file's image budget, every use counted: with
// room for sixteen patterns, sixteen effects naming one pattern file load and seventeen do not. A
// preset then imports nothing and a document of one such effect per layer fails to load, each
// with the reader's error once.
TEST_F(EffectFiles, StackedPatternsShareTheFileBudget)
{
    Scratch s;
    const std::string pattern = rawsupport::compressedDots(128, 128, rawsupport::Dots{{{5, 5}}});
    const std::string effect =
        "<effect type=\"11\" enabled=\"1\" customimage=\"image_0.cbiz\"><float name=\"style\" value=\"6\"/></effect>";
    const long long one = 128 * 128 * 4;
    setDocumentImageBudget(16 * one, 1LL << 30);
    auto pack = [&](const std::string& name, const std::string& xml) {
        const std::string folder = s.folder("src_" + name);
        std::ofstream(folder + "Document.xml", std::ios::binary) << xml;
        std::ofstream(folder + "image_0.cbiz", std::ios::binary) << pattern;
        const std::string path = s.root() + name;
        EXPECT_TRUE(packFolderArchive(folder, path));
        return path;
    };
    for (int count : {16, 17}) {
        std::string stacked, layers;
        for (int i = 0; i < count; ++i) {
            stacked += effect;
            layers += "<layer name=\"V\" path=\"" + std::to_string(i) + "\" type=\"vector\">" + effect +
                      "<keyframes><frame index=\"0\"/></keyframes></layer>";
        }
        const std::string preset = pack(std::to_string(count) + ".tgfx", "<document version=\"5\"><layereffects>" +
                                                                             stacked + "</layereffects></document>");
        const std::string document =
            pack(std::to_string(count) + ".tgf", "<document version=\"5\"><dimensions width=\"8\" height=\"8\" "
                                                 "pixwidth=\"4\" pixheight=\"4\"/>" +
                                                     layers + "</document>");
        const bool fits = count == 16;
        Document target(8, 8);
        DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 1)), "T");
        target.insertLayer(layer, "");
        target.setCurrentLayer(layer);
        CollectDiagnostics said;
        EXPECT_EQ(readLayerEffectsFile(target, s.folder("r" + std::to_string(count)), preset), fits);
        EXPECT_EQ(layer->effects.count(), fits ? count : 0);
        Document loaded(1000, 1000);
        EXPECT_EQ(loadDocument(loaded, s.folder("l" + std::to_string(count)), document),
                  fits ? DOCUMENT_LOAD_OK : DOCUMENT_LOAD_FAILED);
        EXPECT_EQ(countOf(said.text(), "Error: The document's images need more memory"), fits ? 0 : 2) << said.text();
        for (int i = 0; fits && i < count; ++i)
            EXPECT_EQ(static_cast<ImageEffectDither*>(*layer->effects.at(i))->customPattern.getWidth(), 128);
    }
    setDocumentImageBudget(-1, -1);
}
