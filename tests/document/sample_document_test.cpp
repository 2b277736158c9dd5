// The committed sample document (tests/data/sample.tgf) against the model it was written from,
// and the properties the journey "received" relies on when it paints into it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "data/sample_document.h"
#include "document/documentfile.h"

using namespace docfile;

namespace {

// TG_TEST_DATA_DIR comes from the build, so the tests find the committed file from any working
// directory.
const std::string kSamplePath = std::string(TG_TEST_DATA_DIR) + "/sample.tgf";

}  // namespace

// The model is built into a 12x10 document and the file is loaded into a 1000x1000 one, so a match
// with expectSameModel means the load itself set everything compared.
TEST(SampleDocument, CommittedFileLoadsAsItsModel)
{
    Scratch s;
    Document model(12, 10);
    sample::buildSampleDocument(model);
    Document loaded(1000, 1000);
    ASSERT_EQ(loadDocument(loaded, s.folder("load"), kSamplePath), DOCUMENT_LOAD_OK)
        << kSamplePath << " is missing or unreadable: regenerate it (see sample_document.h)";
    expectSameModel(model, loaded);
    expectSameFrames(model, loaded);

    struct stat st {};
    ASSERT_EQ(stat(kSamplePath.c_str(), &st), 0);
    // The file must stay under 65536 bytes.
    EXPECT_LT(st.st_size, 64 * 1024);
}

TEST(SampleDocument, PaintLayerShowsAStrokeInOneFrameOnly)
{
    Scratch s;
    Document doc(1000, 1000);
    ASSERT_EQ(loadDocument(doc, s.folder("load"), kSamplePath), DOCUMENT_LOAD_OK);
    // The edit further down relies on three frames played in plain order, with the paint layer
    // among the four layers.
    ASSERT_EQ(doc.frameCount, 3);
    EXPECT_EQ(doc.animationFrameOrder(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(doc.allLayers(false).count(), 4);

    DocumentLayer* pix = sample::paintLayer(doc);
    ASSERT_EQ(pix->layerKind(), LAYER_KIND_BITMAP);
    EXPECT_FALSE(pix->reference);
    EXPECT_EQ(pix->blendMode, BLEND_NORMAL);
    EXPECT_FLOAT_EQ(pix->opacity, 1.0f);
    for (int f = 0; f < doc.frameCount; ++f) {
        EXPECT_TRUE(pix->frames.at(f)->keyImage) << f;
        EXPECT_TRUE(pix->visibleAt(f)) << f;
        LayerTransform t;
        // Each frame has the identity transform, so a bitmap pixel lands on the composed picture
        // with no shift, turn or scale.
        pix->transformAtFrame(&t, f);
        EXPECT_EQ(t.x, 0.0f);
        EXPECT_EQ(t.y, 0.0f);
        EXPECT_EQ(t.rotation, 0.0f);
        EXPECT_EQ(t.scaleX, 1.0f);
        EXPECT_EQ(t.scaleY, 1.0f);
    }

    // A pencil-like mark on frame 1's cell (2, 2) at the pixelization size: the composed frame 1
    // shows the colour there and the other frames do not change.
    auto compose = [&](int f) {
        IntImage img(doc.pixWidth, doc.pixHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        doc.renderFrame(&img, true, FrameTime{f, float(f) / doc.framesPerSecond}, nullptr);
        return img;
    };
    IntImage before[3] = {compose(0), compose(1), compose(2)};
    doc.setCurrentLayer(pix);
    auto* bitmap = static_cast<FrameImageDataBitmap*>(pix->frames.at(1)->image);
    // The test writes the bitmap's pixels directly, so expand() must succeed before image is
    // touched.
    ASSERT_TRUE(bitmap->expand());
    // A cell is the number of document pixels per composed pixel. For example, a 120-wide document
    // at pixWidth 12 gives cellW 10, so cell column 2 spans x 20 to 29.
    const int cellW = doc.width / doc.pixWidth;
    const int cellH = doc.height / doc.pixHeight;
    for (int y = 2 * cellH; y < 3 * cellH; ++y)
        for (int x = 2 * cellW; x < 3 * cellW; ++x) {
            uint8_t* p = bitmap->image->data8() + bitmap->image->sampleIndex(x, y);
            p[0] = 255, p[1] = 208, p[2] = 0, p[3] = 255;
        }
    // The pixels were changed behind the document's back, so cached renders must be dropped for
    // the next compose to see the edit.
    doc.invalidateRenderCache();
    for (int f = 0; f < 3; ++f) {
        const IntImage after = compose(f);
        if (f != 1) {
            EXPECT_TRUE(sameImages(before[f], after)) << "frame " << f;
            continue;
        }
        EXPECT_FALSE(sameImages(before[f], after));
        // renderFrame composes at pixWidth x pixHeight, so the whole filled cell becomes the
        // single pixel (2, 2).
        const uint8_t* p = after.data8() + after.sampleIndex(2, 2);
        EXPECT_EQ(int(p[0]), 255);
        EXPECT_EQ(int(p[1]), 208);
        EXPECT_EQ(int(p[2]), 0);
        EXPECT_EQ(int(p[3]), 255);
    }
}
