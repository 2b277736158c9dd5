// Documents and presets whose effects carry images, read against their bounds: damaged archives,
// patterns shared by many effects, and reads that are cancelled. The effect classes live in this
// library, so these are tested here.

#include <gtest/gtest.h>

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
#include "tarrowind_std_core/data/twarchive.h"

namespace effectfilebounds_test {

using namespace docfile;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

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
    writeAll(cut, readAll(whole) + "FIL");

    Target good, damaged;
    EXPECT_TRUE(readLayerEffectsFile(good.doc, s.folder("r1"), whole));
    EXPECT_EQ(good.layer->effects.count(), 1);
    EXPECT_FALSE(readLayerEffectsFile(damaged.doc, s.folder("r2"), cut));
    EXPECT_EQ(damaged.layer->effects.count(), 0);
    EXPECT_EQ(damaged.doc.undoStack.undoList.count(), 0);
}

}  // namespace effectfilebounds_test
