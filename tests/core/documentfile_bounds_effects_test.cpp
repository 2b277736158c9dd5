// Documents and presets whose effects carry images, read against their bounds: damaged archives,
// patterns shared by many effects, and reads that are cancelled. The effect classes live in this
// library, so these are tested here.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QImage>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>

#include "core/effectregistry.h"
#include "core/imageeffectdither.h"
#include "document/compressed_raw_support.h"
#include "document/document.h"
#include "document/documentfile.h"
#include "document/documentfile_fixture.h"
#include "document/layereffectsfile.h"
#include "support/diagnostics.h"
#include "support/tempdir.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/graphics/imagefile.h"

namespace effectfilebounds_test {

using namespace docfile;

namespace {

// A document holding one layer, made current, to import presets into.
struct Target {
    Document doc{8, 8};
    DocumentLayer* layer = nullptr;
    Target()
    {
        layer = new DocumentLayer(new FrameImageDataBitmap(pixels(8, 8, 1)), "T");
        doc.insertLayer(layer, "");
        doc.setCurrentLayer(layer);
    }
};

const char* const kCustomDither = "<effect type=\"11\" enabled=\"1\" customimage=\"%s\"><float name=\"style\" "
                                  "value=\"6\"/></effect>";

std::string ditherNaming(const std::string& name)
{
    char text[256];
    std::snprintf(text, sizeof text, kCustomDither, name.c_str());
    return text;
}

// A preset of count custom dithers naming one pattern file, and a document of one such layer
// per dither, packed beside the pattern.
struct SharedPattern {
    std::string preset, document;
    SharedPattern(Scratch& s, const std::string& tag, int count, const std::string& patternName,
                  const std::string& patternBytes)
    {
        std::string stacked, layers;
        for (int i = 0; i < count; ++i) {
            stacked += ditherNaming(patternName);
            layers += "<layer name=\"V\" path=\"" + std::to_string(i) + "\" type=\"vector\">" +
                      ditherNaming(patternName) + "<keyframes><frame index=\"0\"/></keyframes></layer>";
        }
        preset =
            pack(s, tag + ".tgfx", "<document version=\"5\"><layereffects>" + stacked + "</layereffects></document>",
                 patternName, patternBytes);
        document = pack(s, tag + ".tgf",
                        "<document version=\"5\"><dimensions width=\"8\" height=\"8\" pixwidth=\"4\" "
                        "pixheight=\"4\"/>" +
                            layers + "</document>",
                        patternName, patternBytes);
    }
    static std::string pack(Scratch& s, const std::string& name, const std::string& xml, const std::string& patternName,
                            const std::string& patternBytes)
    {
        const std::string folder = s.folder("src_" + name);
        writeFileBytes(folder + "Document.xml", xml);
        writeFileBytes(folder + patternName, patternBytes);
        const std::string path = s.root() + name;
        EXPECT_TRUE(packFolderArchive(folder, path));
        return path;
    }
};

class EffectFileBounds : public ::testing::Test {
protected:
    void SetUp() override { buildEffectPrototypes(); }
};

}  // namespace

// A preset archive whose last record is cut inside its tag is damaged: nothing is imported, while
// the same bytes without the cut tag import.
TEST_F(EffectFileBounds, PresetCutInsideARecordTagImportsNothing)
{
    Scratch s;
    Target source;
    auto* dither = new ImageEffectDither(true);
    dither->setStyle(DITHER_STYLE_CUSTOM);
    dither->setCustomImage(pixels(4, 4, 3));
    source.layer->effects.append(dither);
    const std::string whole = s.root() + "whole.tgfx";
    ASSERT_TRUE(writeLayerEffectsFile(source.doc, s.folder("w"), whole));
    const std::string cut = s.root() + "cut.tgfx";
    writeFileBytes(cut, readFileBytes(whole) + "FIL");

    Target good, damaged;
    EXPECT_TRUE(readLayerEffectsFile(good.doc, s.folder("r1"), whole));
    EXPECT_EQ(good.layer->effects.count(), 1);
    EXPECT_FALSE(readLayerEffectsFile(damaged.doc, s.folder("r2"), cut));
    EXPECT_EQ(damaged.layer->effects.count(), 0);
    EXPECT_EQ(damaged.doc.undoStack.undoList.count(), 0);
}

// A pattern named by several dithers is decoded once for the file, whatever its format; each
// dither holds the pattern.
TEST_F(EffectFileBounds, APatternNamedManyTimesIsDecodedOnce)
{
    Scratch s;
    QImage png(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            png.setPixel(x, y, qRgba(0, 0, 0, (x * 40 + y * 9) % 256));
    const std::string pngPath = s.root() + "pattern.png";
    ASSERT_TRUE(png.save(QString::fromStdString(pngPath)));
    const SharedPattern files(s, "png", 3, "pattern.png", readFileBytes(pngPath));
    setImageFileCodec(countingDecode, nullptr);
    Target target;
    countedDecodes = 0;
    const bool imported = readLayerEffectsFile(target.doc, s.folder("r"), files.preset);
    const int presetDecodes = countedDecodes;
    countedDecodes = 0;
    Document doc(1000, 1000);
    const int loaded = loadDocument(doc, s.folder("l"), files.document);
    const int documentDecodes = countedDecodes;
    setImageFileCodec(nullptr, nullptr);
    ASSERT_TRUE(imported);
    ASSERT_EQ(loaded, DOCUMENT_LOAD_OK);
    EXPECT_EQ(presetDecodes, 1);
    EXPECT_EQ(documentDecodes, 1);
    ASSERT_EQ(target.layer->effects.count(), 3);
    ASSERT_EQ(doc.master.children.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto* fromPreset = static_cast<const ImageEffectDither*>(*target.layer->effects.at(i));
        const auto* fromDocument = static_cast<const ImageEffectDither*>(*(*doc.master.children.at(i))->effects.at(0));
        for (const ImageEffectDither* d : {fromPreset, fromDocument}) {
            ASSERT_EQ(d->customPattern.getWidth(), 6) << i;
            uint8_t p[4];
            d->customPattern.getPixel8(5, 3, p);
            EXPECT_EQ(p[3], (5 * 40 + 3 * 9) % 256) << i;
        }
    }
}

// Every use of a pattern is charged before the first is decoded: 33 dithers naming one pattern of
// 2048 x 2048 (16 MiB each as held, 528 MiB together) are refused before one is decoded (32 were
// decoded and held before the 33rd was refused). Measured in a fresh process, the most memory the
// read ever held, for a preset and a document.
TEST_F(EffectFileBounds, EveryUseOfAPatternIsChargedBeforeAnyIsDecoded)
{
    Scratch s;
    const SharedPattern files(s, "big", 33, "image_0.cbiz",
                              rawsupport::compressedDots(2048, 2048, rawsupport::Dots{{{0, 0}}}));
    auto measured = [](const std::string& path, bool preset) {
        Scratch t;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        bool read = false;
        CollectDiagnostics said;
        if (preset) {
            Target target;
            read = readLayerEffectsFile(target.doc, t.folder("r"), path);
        } else {
            Document doc(1000, 1000);
            read = loadDocument(doc, t.folder("l"), path) != DOCUMENT_LOAD_FAILED;
        }
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const long grewMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
        std::fprintf(stderr, "read %d, peak grew by %ld MiB\n", int(read), grewMiB);
        std::fflush(stderr);
        const bool told = countOf(said.text(), "Error: The document's images need more memory") == 1;
        std::_Exit(!read && told && grewMiB < 48 ? 0 : 1);
    };
    EXPECT_EXIT(measured(files.preset, true), testing::ExitedWithCode(0), "read 0");
    EXPECT_EXIT(measured(files.document, false), testing::ExitedWithCode(0), "read 0");
}

// A preset read asked to stop at any of its checks adds nothing, reports nothing and says it was
// cancelled; one never cancelled adds its effects (two custom dithers sharing a pattern and a
// glow).
TEST_F(EffectFileBounds, ACancelledPresetReadAddsNothing)
{
    Scratch s;
    Target source;
    for (int i = 0; i < 2; ++i) {
        auto* dither = new ImageEffectDither(true);
        dither->setStyle(DITHER_STYLE_CUSTOM);
        dither->setCustomImage(pixels(64, 64, 3));
        source.layer->effects.append(dither);
    }
    source.layer->effects.append((*effectPrototypes.at(0))->clone());
    const std::string preset = s.root() + "p.tgfx";
    ASSERT_TRUE(writeLayerEffectsFile(source.doc, s.folder("w"), preset));
    int checks = -1;
    for (int at = 0; at < 1000; ++at) {
        std::atomic<int> asked{0};
        const auto cancelled = [&]() { return asked.fetch_add(1) >= at; };
        CollectDiagnostics said;
        Target target;
        const LayerEffectsRead read =
            readLayerEffectsFile(target.doc, s.folder("r" + std::to_string(at)), preset, cancelled);
        if (read != LayerEffectsRead::Cancelled) {
            EXPECT_EQ(read, LayerEffectsRead::Added);
            EXPECT_EQ(target.layer->effects.count(), 3);
            checks = at;
            break;
        }
        EXPECT_EQ(target.layer->effects.count(), 0) << at;
        EXPECT_EQ(target.doc.undoStack.undoList.count(), 0) << at;
        EXPECT_EQ(said.text(), "") << at;
    }
    EXPECT_GT(checks, 3);
}

}  // namespace effectfilebounds_test
