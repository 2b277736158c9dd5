// The layer operations shared by the layers panel and the Edit and View menus: pastes of
// pictures, transforms and effects, and the properties a paste of effects takes.
#include "interface/panels/layeroperations.h"

#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/layer_test_support.h"

namespace layeroperations_test {

using namespace layerops;

TEST(LayerOperations, PasteScale)
{
    Document doc(320, 320);
    doc.pixWidth = 32;
    doc.pixHeight = 32;
    EXPECT_FLOAT_EQ(pasteScale(doc, 16, 16), 10.0f);     // one pixel per cell
    EXPECT_FLOAT_EQ(pasteScale(doc, 320, 320), 10.0f);   // fits exactly: still per cell
    EXPECT_FLOAT_EQ(pasteScale(doc, 640, 320), 0.5f);    // wider than the document
    EXPECT_FLOAT_EQ(pasteScale(doc, 100, 1280), 0.25f);  // taller
    doc.pixWidth = 0;
    EXPECT_FLOAT_EQ(pasteScale(doc, 16, 16), 1.0f);
}

TEST(LayerOperations, CopiedPropertiesButNotTheCurrentFrame)
{
    using namespace layertest;
    DocumentLayer source(bitmapWithPixel(4, 4, 0, 0, 10), "S");
    for (int i = 0; i < 7; ++i)
        source.insertFrame(-1);
    source.normalizeFrames(false);
    source.setCurrentFrame(7);
    source.parentMasked = true;
    source.opacity = 0.25f;
    source.fxToChildren = false;
    source.collapsed = true;
    source.reference = true;
    source.tweening = false;
    source.blendMode = 5;
    source.perFrameImages = true;
    source.hasCustomPivot = true;
    source.customPivot = Point2f{3.0f, -2.0f};

    DocumentLayer target(bitmapWithPixel(4, 4, 1, 1, 20), "T");
    target.insertFrame(-1);
    target.insertFrame(-1);
    target.normalizeFrames(false);
    target.setCurrentFrame(1);
    copyLayerProperties(&target, &source);
    EXPECT_TRUE(target.parentMasked);
    EXPECT_FLOAT_EQ(target.opacity, 0.25f);
    EXPECT_FALSE(target.fxToChildren);
    EXPECT_TRUE(target.collapsed);
    EXPECT_TRUE(target.reference);
    EXPECT_FALSE(target.tweening);
    EXPECT_EQ(target.blendMode, 5);
    EXPECT_EQ(target.currentFrame, 1);  // the frame shown, not the copied layer's 7
    EXPECT_TRUE(target.perFrameImages);
    for (int f = 0; f < 3; ++f)
        EXPECT_TRUE(target.frames.at(f)->keyImage) << f;
    EXPECT_TRUE(target.hasCustomPivot);
    EXPECT_FLOAT_EQ(target.customPivot.y, -2.0f);
}

}  // namespace layeroperations_test
