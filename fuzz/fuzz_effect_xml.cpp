// Feeds arbitrary XML to the readers of the document's value elements: effect elements (every
// type, through the prototype list), vector shapes and layer-transform attributes. Every effect
// read is written back, read again and run over a small image, so a damaged value that reaches
// an effect's pass unclamped (a choice index past its options, a negative count) is a finding
// under the sanitizers, as is any read outside a buffer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/effectregistry.h"
#include "document/documentlayer.h"
#include "document/effectxml.h"
#include "document/shapexml.h"
#include "document/xmlvalues.h"
#include "fuzz_support.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

void runEffect(ImageEffect& effect)
{
    // Particles bound their own work far above what a fuzzing run can afford per input.
    if (effect.typeId() == 17)
        return;
    effect.enabled = true;
    IntImage img(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t px[4] = {uint8_t(x * 30), uint8_t(y * 30), 90, uint8_t(x < 4 ? 255 : 0)};
            img.setPixel8(x, y, px);
        }
    FrameContext ctx;
    ctx.width = 8;
    ctx.height = 8;
    ctx.pixWidth = 8;
    ctx.pixHeight = 8;
    ctx.frame = 1;
    ctx.seconds = 0.25f;
    ctx.palette = {TWRGBColor(0, 0, 0, 255), TWRGBColor(255, 255, 255, 255)};
    TWArray<MatrixOld> transforms;
    effect.frameTransforms(&transforms, &ctx);
    effect.apply(&img, &ctx);
}

void visit(const XmlElement& e, int depth)
{
    const std::string& folder = fuzzScratch();
    std::unique_ptr<ImageEffect> effect(readEffectElement(e, folder));
    if (effect) {
        XmlElement parent;
        int counter = 0;
        writeEffectElement(*effect, parent, &counter, folder, "image_", "");
        std::unique_ptr<ImageEffect> again(readEffectElement(*parent.child(0), folder));
        if (!again || again->typeId() != effect->typeId())
            std::abort();
        runEffect(*again);
    }

    const std::vector<VectorShape> shapes = readShapes(e);
    XmlElement image;
    for (const VectorShape& s : shapes)
        writeShape(image, s);

    DocumentLayer layer(TWString("L"));
    layer.insertFrame(3);
    layer.currentFrame = depth;
    readLayerTransformAttributes(e, layer);
    XmlElement out;
    writeLayerTransformAttributes(out, layer);

    readColorListElement(e);
    readPoint2dElement(e);

    if (depth < 3) {
        for (const XmlElement& c : e.children)
            visit(c, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzzScratch();
        buildEffectPrototypes();
        return true;
    }();
    (void)ready;
    if (size > 4096)
        return 0;
    XmlDocument doc;
    if (!doc.parse(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    for (const XmlElement& e : doc.children)
        visit(e, 0);
    return 0;
}
