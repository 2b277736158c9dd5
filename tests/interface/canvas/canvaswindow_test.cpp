#include "interface/canvas/canvaswindow.h"

#include <QImage>
#include <QLabel>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentlayer.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "interface/canvas/toolmanager.h"
#include "interface/widgets/clock.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace canvaswindow_test {

namespace {

IntImage solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{r / 255.0, g / 255.0, b / 255.0, a / 255.0}, false);
    return img;
}

void put(IntImage& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t px[4] = {r, g, b, a};
    img.setPixel8(x, y, px);
}

// Appends a bitmap layer (the lowest of the master's children) showing img at every frame.
DocumentLayer* addBitmap(Document& doc, const IntImage& img, const char* name)
{
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString(name));
    doc.master.insertChild(layer, doc.master.children.count());
    fitLayerFrames(layer, doc.frameCount);
    return layer;
}

struct Rgba {
    int r, g, b, a;
};

Rgba pixelOf(const IntImage& img, int x, int y)
{
    uint8_t px[4];
    img.getPixel8(x, y, px);
    return {px[0], px[1], px[2], px[3]};
}

Rgba pixelOf(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
}

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance = 0)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                         << "), want (" << want.r << ", " << want.g << ", " << want.b << ", " << want.a
                                         << ")";
}

// Straight-alpha "over" of a colour with alpha a onto an opaque colour, as a display blends it.
int over(int src, int alpha, int dst)
{
    return int(std::lround(dst + (src - dst) * alpha / 255.0));
}

// A canvas of 120 x 100 over a 10 x 10 document: the viewport (10, 10, 100, 80) fits the image at
// 8x into (20, 10, 80, 80), so image pixel (i, j) covers widget pixels 20 + 8i .. 27 + 8i.
struct CanvasFixture {
    DocumentList list;
    Document* doc = nullptr;
    std::unique_ptr<qtCanvasWindow> canvas;

    explicit CanvasFixture(const IntImage& picture, bool makeCanvas = true)
    {
        list.documents.append(new Document(picture, TWString("picture")));
        list.currentIndex = 0;
        doc = list.current();
        if (makeCanvas)
            createCanvas();
    }
    void createCanvas()
    {
        canvas = std::make_unique<qtCanvasWindow>(nullptr, &list);
        canvas->view.canvas = CanvasRect{0, 0, float(doc->width), float(doc->height)};
        canvas->resize(120, 100);
        canvas->view.fitInViewport(canvas->view.viewport);
    }
    QImage grab()
    {
        canvas->renderDocument(false);
        return canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

class CanvasWindow : public ::testing::Test {
protected:
    static void setSpacing(CanvasFixture& f, int n)
    {
        CanvasGridSettings g = f.canvas->editorState()->gridSettings();
        g.gridLineSpacing = n;
        f.canvas->editorState()->setGridSettings(g);
    }
    static void setAlpha(CanvasFixture& f, float a)
    {
        CanvasGridSettings g = f.canvas->editorState()->gridSettings();
        g.gridLineAlpha = a;
        f.canvas->editorState()->setGridSettings(g);
    }
    static void setTiling(CanvasFixture& f, int mode) { f.canvas->editorState()->setTiling(mode & 1, mode & 2); }
};

// Records, during each pass, the blend mode and visibility its layer had at that moment.
class SpyEffect : public ImageEffect {
public:
    struct Log {
        int calls = 0;
        int blendMode = -1;
        bool visible = false;
    };
    explicit SpyEffect(Log* log) : ImageEffect(true), log_(log) {}
    const char* displayName() const override { return "spy"; }
    ImageEffect* clone() const override { return new SpyEffect(log_); }
    void apply(IntImage*, const FrameContext* ctx) override
    {
        ++log_->calls;
        log_->blendMode = ctx->layer->blendMode;
        log_->visible = ctx->layer->visibleAt(-1);
    }

private:
    Log* log_;
};

}  // namespace

TEST_F(CanvasWindow, ConstructionDefaults)
{
    DocumentList list;
    qtCanvasWindow canvas(nullptr, &list);
    EXPECT_EQ(canvas.viewInset, 10);
    EXPECT_EQ(canvas.referenceImageMaxSide, 2048);
    EXPECT_EQ(canvas.toolManager->parentWidget(), &canvas);
    EXPECT_TRUE(canvas.coordinates->text().isEmpty());
    EXPECT_EQ(canvas.focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(canvas.hasMouseTracking());
    EXPECT_TRUE(canvas.view.fitted);
    EXPECT_EQ(canvas.colorManager.profileType, COLOR_PROFILE_SRGB);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(canvas.view.matrix[i]));
    EXPECT_FALSE(canvas.onionSkinEnabled());
    EXPECT_EQ(canvas.onionFramesBefore(), 1);
    EXPECT_EQ(canvas.onionFramesAfter(), 1);

    // Without a document the canvas renders nothing and paints only its background.
    canvas.renderDocument(false);
    EXPECT_EQ(canvas.renderImage, nullptr);
    EXPECT_EQ(canvas.displayImage, nullptr);
    canvas.resize(50, 40);
    const QImage shot = canvas.grab().toImage();
    EXPECT_TRUE(near(pixelOf(shot, 25, 20), {0, 0, 0, 255}));

    // A document switch to none drops the images of the last one.
    list.addDocument(40, 20);
    canvas.renderDocument(false);
    ASSERT_NE(canvas.renderImage, nullptr);
    EXPECT_EQ(canvas.renderImage->getWidth(), 32);  // pixel preview at the pixelization size
    EXPECT_EQ(canvas.renderImage->getHeight(), 16);
    list.currentIndex = 5;
    canvas.renderDocument(false);
    EXPECT_EQ(canvas.renderImage, nullptr);
    EXPECT_EQ(canvas.displayImage, nullptr);
}

TEST_F(CanvasWindow, RenderSizes)
{
    DocumentList list;
    qtCanvasWindow canvas(nullptr, &list);
    list.addDocument(33, 1);  // the short side pixelizes to 0 cells
    Document* doc = list.current();
    ASSERT_EQ(doc->pixHeight, 0);
    canvas.resize(200, 100);
    canvas.view.canvas = CanvasRect{0, 0, 33, 1};
    canvas.view.fitInViewport(canvas.view.viewport);
    canvas.renderDocument(false);
    ASSERT_NE(canvas.renderImage, nullptr);
    EXPECT_EQ(canvas.renderImage->getWidth(), 32);
    EXPECT_EQ(canvas.renderImage->getHeight(), 1);
    canvas.grab();  // paints (grid included) without dividing by zero

    doc->pixelize = false;
    canvas.renderDocument(false);
    EXPECT_EQ(canvas.renderImage->getWidth(), 33);
    EXPECT_EQ(canvas.displayImage->width(), 33);
}

TEST_F(CanvasWindow, OnionSkin)
{
    // Five frames; frame k shows one opaque pixel at (k, 0) in its own colour.
    IntImage blank = solid(8, 2, 0, 0, 0, 0);
    DocumentList list;
    list.documents.append(new Document(8, 2));
    list.currentIndex = 0;
    Document* doc = list.current();
    doc->pixelize = false;
    auto frameImage = [&](int k) {
        IntImage img = blank;
        put(img, k, 0, uint8_t(40 + 40 * k), 100, 200, 255);
        return img;
    };
    DocumentLayer* layer = addBitmap(*doc, frameImage(0), "frames");
    for (int k = 1; k < 5; ++k)
        ASSERT_TRUE(layer->appendImageFrame(new FrameImageDataBitmap(frameImage(k))));
    doc->frameCount = 5;
    doc->setCurrentFrame(0);

    qtCanvasWindow canvas(nullptr, &list);
    // No monitor profile offscreen: the display is sRGB, like the canvas's working space, so
    // colours pass as they are.
    ASSERT_TRUE(canvas.colorManager.valid && canvas.colorManager.sameProfiles);
    canvas.onionSkinEnabled_ = true;
    canvas.setOnionFramesBefore(5);
    canvas.setOnionFramesAfter(-1);
    EXPECT_EQ(canvas.onionFramesBefore(), 2);  // clamped to 0..2
    EXPECT_EQ(canvas.onionFramesAfter(), 0);
    canvas.setOnionFramesAfter(2);

    const int ghostAlpha = int(255 * 0.2f);  // 51
    struct Case {
        int current;
        bool recolor;
        Rgba expected[5];
    };
    // clang-format off
    const Case cases[] = {
        // At frame 0 only frames 1 and 2 are ghosts: no wrap to 3 and 4.
        {0, false, {{40, 100, 200, 255}, {80, 100, 200, ghostAlpha}, {120, 100, 200, ghostAlpha}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {0, true, {{40, 100, 200, 255}, {255, 0, 0, ghostAlpha}, {255, 0, 0, ghostAlpha}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {4, true, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 255, 0, ghostAlpha}, {0, 255, 0, ghostAlpha}, {200, 100, 200, 255}}},
        {2, false, {{40, 100, 200, ghostAlpha}, {80, 100, 200, ghostAlpha}, {120, 100, 200, 255}, {160, 100, 200, ghostAlpha}, {200, 100, 200, ghostAlpha}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.current) + (c.recolor ? " recoloured" : ""));
        doc->setCurrentFrame(c.current);
        canvas.setRecolorOnionSkin(c.recolor);
        ASSERT_NE(canvas.renderImage, nullptr);
        for (int x = 0; x < 5; ++x) {
            const Rgba got = pixelOf(*canvas.renderImage, x, 0);
            if (c.expected[x].a == 0)
                EXPECT_EQ(got.a, 0) << "x " << x;
            else
                EXPECT_TRUE(near(got, c.expected[x], 1)) << "x " << x;
        }
        EXPECT_EQ(pixelOf(*canvas.renderImage, 0, 1).a, 0);  // the composition's own transparent pixels
    }

    // The current frame lies on top of a ghost at the same place.
    auto* second = static_cast<FrameImageDataBitmap*>(layer->frames.at(1)->image);
    ASSERT_TRUE(second->expand());
    put(*second->image, 0, 0, 255, 255, 255, 255);
    doc->setCurrentFrame(0);
    canvas.setRecolorOnionSkin(false);
    EXPECT_TRUE(near(pixelOf(*canvas.renderImage, 0, 0), {40, 100, 200, 255}, 1));
}

TEST_F(CanvasWindow, OnionSkinOfOneFrameEqualsPlainRender)
{
    IntImage picture = solid(6, 4, 10, 20, 30, 255);
    put(picture, 2, 1, 250, 0, 0, 128);
    CanvasFixture f(picture, false);
    f.doc->pixelize = false;
    f.createCanvas();
    f.canvas->renderDocument(false);
    const IntImage plain = *f.canvas->renderImage;
    f.canvas->onionSkinEnabled_ = true;
    f.canvas->setRecolorOnionSkin(true);
    ASSERT_EQ(f.canvas->renderImage->byteCount(), plain.byteCount());
    EXPECT_EQ(std::memcmp(f.canvas->renderImage->data8(), plain.data8(), plain.byteCount()), 0);
}

// The layer is shown in normal blending (erasing would leave nothing) even where it is hidden,
// and the document is never changed for it: the worker composes while the window reads it.
TEST_F(CanvasWindow, SoloRenderShowsHiddenLayerInNormalBlendWithoutChangingIt)
{
    CanvasFixture f(solid(10, 10, 90, 90, 90, 255), false);
    Document* doc = f.doc;
    ASSERT_TRUE(doc->pixelize);
    IntImage mark = solid(10, 10, 0, 0, 0, 0);
    put(mark, 3, 3, 0, 200, 0, 255);
    DocumentLayer* solo = new DocumentLayer(new FrameImageDataBitmap(mark), TWString("solo"));
    doc->master.insertChild(solo, 0);  // above the picture
    solo->blendMode = BLEND_ERASE;
    solo->frames.at(0)->visible = false;
    SpyEffect::Log log;
    solo->effects.append(new SpyEffect(&log));
    f.createCanvas();

    f.canvas->renderDocument(false);  // the whole tree: the hidden layer takes no part
    EXPECT_EQ(log.calls, 0);
    EXPECT_TRUE(near(pixelOf(*f.canvas->renderImage, 3, 3), {90, 90, 90, 255}));

    f.canvas->renderDocument(false, solo);
    EXPECT_GE(log.calls, 1);
    EXPECT_EQ(log.blendMode, BLEND_ERASE);
    EXPECT_FALSE(log.visible);
    EXPECT_TRUE(near(pixelOf(*f.canvas->renderImage, 3, 3), {0, 200, 0, 255}));
    EXPECT_EQ(pixelOf(*f.canvas->renderImage, 5, 5).a, 0);  // only the solo layer's subtree

    EXPECT_EQ(solo->blendMode, BLEND_ERASE);
    EXPECT_FALSE(solo->visibleAt(0));

    // The same through the onion-skin path, at a later frame governed by frame 0's key.
    doc->setFrameCount(3, false);
    doc->setCurrentFrame(2);
    f.canvas->onionSkinEnabled_ = true;
    f.canvas->renderDocument(false, solo);
    EXPECT_TRUE(near(pixelOf(*f.canvas->renderImage, 3, 3), {0, 200, 0, 255}));
    EXPECT_EQ(solo->blendMode, BLEND_ERASE);
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(solo->visibleAt(k)) << k;
}

TEST_F(CanvasWindow, ReferenceImageSizeAndCache)
{
    struct SizeCase {
        int w, h, refW, refH;
    } sizes[] = {{300, 100, 2048, 682}, {100, 300, 682, 2048}, {64, 64, 2048, 2048}, {5000, 1, 2048, 1}};
    for (const SizeCase& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        CanvasFixture f(solid(s.w, s.h, 0, 0, 0, 0));
        DocumentLayer* ref = addBitmap(*f.doc, solid(s.w, s.h, 200, 10, 10, 255), "ref");
        ref->reference = true;
        f.canvas->renderDocument(false);
        ASSERT_NE(f.canvas->referenceImage, nullptr);
        EXPECT_EQ(f.canvas->referenceImage->width(), s.refW);
        EXPECT_EQ(f.canvas->referenceImage->height(), s.refH);
        EXPECT_EQ(f.canvas->referenceCache.size(), 1u);
    }

    CanvasFixture f(solid(300, 100, 0, 0, 0, 0));
    DocumentLayer* ref = addBitmap(*f.doc, solid(300, 100, 200, 10, 10, 255), "ref");
    ref->reference = true;
    f.canvas->renderDocument(false);
    ASSERT_NE(f.canvas->referenceImage, nullptr);
    auto refPixel = [&] { return pixelOf(*f.canvas->referenceImage, 1000, 300); };
    EXPECT_TRUE(near(refPixel(), {200, 10, 10, 255}));

    // A pixel change keeps the cached image until an announcement names the layer.
    auto* bitmap = static_cast<FrameImageDataBitmap*>(ref->frames.at(0)->image);
    ASSERT_TRUE(bitmap->expand());
    bitmap->image->fill(ColorRGBAd{0.0, 0.0, 1.0, 1.0}, false);
    f.canvas->renderDocument(false);
    EXPECT_TRUE(near(refPixel(), {200, 10, 10, 255}));
    f.doc->noteChange(DocumentChange::wholeLayer(ref, CHANGE_PIXELS));
    EXPECT_TRUE(near(refPixel(), {0, 0, 255, 255}));

    // A key change rebuilds it: opacity, then a transform.
    ref->setOpacity(0.5f);
    f.canvas->renderDocument(false);
    EXPECT_TRUE(near(refPixel(), {0, 0, 255, 127}));
    LayerTransform t;
    t.x = 200.0f;  // moves the layer right off the sampled pixel
    ref->setTransformKey(t, 0);
    f.canvas->renderDocument(false);
    EXPECT_EQ(refPixel().a, 0);

    // Layers drawn last to first: the first visible reference layer ends on top.
    DocumentLayer* top = new DocumentLayer(new FrameImageDataBitmap(solid(300, 100, 0, 250, 0, 255)), TWString("top"));
    top->reference = true;
    f.doc->master.insertChild(top, 0);
    ref->setTransformKey(LayerTransform(), 0);
    ref->setOpacity(1.0f);
    f.canvas->renderDocument(false);
    EXPECT_EQ(f.canvas->referenceCache.size(), 2u);
    EXPECT_TRUE(near(refPixel(), {0, 250, 0, 255}));
    top->frames.at(0)->visible = false;  // hidden reference layers are left out
    f.canvas->renderDocument(false);
    EXPECT_EQ(f.canvas->referenceCache.size(), 1u);
    EXPECT_TRUE(near(refPixel(), {0, 0, 255, 255}));

    // No visible reference layer: no image.
    ref->reference = false;
    f.canvas->renderDocument(false);
    EXPECT_EQ(f.canvas->referenceImage, nullptr);
}

TEST_F(CanvasWindow, ContrastColour)
{
    struct Case {
        float r, g, b;
        int expected;  // grey value of the contrast colour
    } cases[] = {
        {230, 230, 230, 179},  // value 0.9 -> 0.7
        {77, 77, 77, 128},     // value 0.3 -> 0.5
    };
    for (const Case& c : cases) {
        DocumentList list;
        const float bg[4] = {c.r, c.g, c.b, 255.0f};
        list.setBackgroundColor(bg);
        qtCanvasWindow canvas(nullptr, &list);
        const TWRGBColor contrast = canvas.contrastColor();
        EXPECT_EQ(int(contrast.r), c.expected) << c.r;
        EXPECT_EQ(int(contrast.g), c.expected) << c.r;
        canvas.resize(60, 40);
        canvas.grab();
        EXPECT_EQ(canvas.coordinates->palette().color(QPalette::WindowText),
                  QColor(c.expected, c.expected, c.expected));
    }
    // A saturated colour keeps its hue and saturation: (200, 100, 0) has value 0.784 -> 0.584.
    DocumentList list;
    const float orange[4] = {200, 100, 0, 255};
    list.setBackgroundColor(orange);
    qtCanvasWindow canvas(nullptr, &list);
    const TWRGBColor c = canvas.contrastColor();
    EXPECT_NEAR(c.r, 149.0f, 0.01f);
    EXPECT_NEAR(c.g, 74.5f, 0.01f);
    EXPECT_NEAR(c.b, 0.0f, 0.01f);
}

// Border and grid against the formulas, worked by hand for the 10 x 10 image at (20, 10, 80, 80).
// A host's unscoped sheet ("background-color" on every descendant) must not paint a box under the
// label: the canvas background shows through it, and the text keeps the contrast colour.
TEST_F(CanvasWindow, CoordinateLabelStaysTransparentUnderAHostSheet)
{
    DocumentList list;
    const float bg[4] = {200.0f, 100.0f, 0.0f, 255.0f};
    list.setBackgroundColor(bg);
    QWidget host;
    host.setStyleSheet("background-color: #2b2b2b;");
    auto* canvas = new qtCanvasWindow(&host, &list);
    host.resize(160, 100);
    canvas->resize(160, 100);

    const auto shot = [&]() { return canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage empty = shot();
    const Rgba background = pixelOf(empty, 155, 95);
    EXPECT_NE(background.r, 0x2b);
    const QRect label = canvas->coordinates->geometry();
    ASSERT_FALSE(label.isEmpty());
    for (const QPoint& p : {label.topLeft(), label.center(), label.bottomRight()})
        EXPECT_TRUE(near(pixelOf(empty, p.x(), p.y()), background)) << p.x() << ", " << p.y();

    canvas->coordinates->setText("888, 888");
    canvas->coordinates->adjustSize();
    const QImage text = shot();
    const QColor contrast = canvas->coordinates->palette().color(QPalette::WindowText);
    int inked = 0, boxed = 0;
    const QRect textRect = canvas->coordinates->geometry();
    for (int y = textRect.top(); y <= textRect.bottom(); ++y)
        for (int x = textRect.left(); x <= textRect.right(); ++x) {
            const QRgb p = text.pixel(x, y);
            inked += std::abs(qRed(p) - contrast.red()) <= 8 && std::abs(qGreen(p) - contrast.green()) <= 8;
            boxed += qRed(p) == 0x2b && qGreen(p) == 0x2b && qBlue(p) == 0x2b;
        }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(boxed, 0);
}

TEST_F(CanvasWindow, BorderAndGridPixels)
{
    CanvasFixture f(solid(10, 10, 200, 40, 40, 255));
    const float bg[4] = {77, 77, 77, 255};  // contrast colour 128 grey
    f.list.setBackgroundColor(bg);
    setSpacing(f, 0);
    setAlpha(f, 0.5f);  // pen alpha 127
    const QImage shot = f.grab();
    EXPECT_EQ(f.canvas->editorState()->gridSettings().gridLineSpacing, 1);  // the stored setting is corrected

    const Rgba background{77, 77, 77, 255};
    const Rgba image{200, 40, 40, 255};
    const Rgba borderOnBg{over(128, 127, 77), over(128, 127, 77), over(128, 127, 77), 255};
    const Rgba gridOnImage{over(128, 127, 200), over(128, 127, 40), over(128, 127, 40), 255};
    // Cell 5's line and the centre line fall on the same column (and row): drawn twice.
    const Rgba twiceOnImage{over(128, 127, gridOnImage.r), over(128, 127, gridOnImage.g), over(128, 127, gridOnImage.b),
                            255};
    EXPECT_TRUE(near(pixelOf(shot, 5, 5), background));
    EXPECT_TRUE(near(pixelOf(shot, 21, 45), image));
    // Border rectangle (19, 9, 81, 81): one pixel outside the image on every side.
    EXPECT_TRUE(near(pixelOf(shot, 19, 45), borderOnBg, 1));
    EXPECT_TRUE(near(pixelOf(shot, 100, 45), borderOnBg, 1));
    EXPECT_TRUE(near(pixelOf(shot, 47, 9), borderOnBg, 1));
    EXPECT_TRUE(near(pixelOf(shot, 47, 90), borderOnBg, 1));
    EXPECT_TRUE(near(pixelOf(shot, 18, 45), background));
    EXPECT_TRUE(near(pixelOf(shot, 101, 45), background));

    // Spacing 1 over 10 cells: vertical lines at int(c / 10 * 80 + 20.5) = 28, 36, ..., 92, and the
    // centre line int((100 + 20 + 1) * 0.5) = 60; horizontal ones at 18, 26, ..., 82 and 50.
    std::vector<int> gridColumn(120, 0), gridRow(100, 0);
    for (int x : {28, 36, 44, 52, 60, 68, 76, 84, 92, 60})
        ++gridColumn[x];
    for (int y : {18, 26, 34, 42, 50, 58, 66, 74, 82, 50})
        ++gridRow[y];
    const Rgba layers[] = {image, gridOnImage, twiceOnImage};
    const int sampleRow = 13, sampleColumn = 23;  // inside the image, off every grid line
    for (int x = 20; x < 100; ++x)
        EXPECT_TRUE(near(pixelOf(shot, x, sampleRow), layers[gridColumn[x]], 1)) << "x " << x;
    for (int y = 10; y < 90; ++y)
        EXPECT_TRUE(near(pixelOf(shot, sampleColumn, y), layers[gridRow[y]], 1)) << "y " << y;
    // The vertical lines run from the bottom border row up to the image's top row.
    EXPECT_TRUE(near(pixelOf(shot, 28, 90),
                     {over(128, 127, borderOnBg.r), over(128, 127, borderOnBg.g), over(128, 127, borderOnBg.b), 255},
                     1));
    EXPECT_TRUE(near(pixelOf(shot, 28, 9), borderOnBg, 1));

    // Spacing 3: lines at cells 3, 6, 9 (44, 68, 92), plus the centre (60).
    setSpacing(f, 3);
    const QImage spaced = f.grab();
    for (int x = 20; x < 100; ++x) {
        const bool line = x == 44 || x == 68 || x == 92 || x == 60;
        EXPECT_TRUE(near(pixelOf(spaced, x, sampleRow), line ? gridOnImage : image, 1)) << "x " << x;
    }

    // The label sits under the image's left edge.
    EXPECT_EQ(f.canvas->coordinates->x(), 21);
    EXPECT_EQ(f.canvas->coordinates->y(), std::min(95, 100 - f.canvas->coordinates->height() - 5));

    // Without the grid only the border remains.
    f.canvas->setDrawPixelGrid(false);
    const QImage noGrid = f.grab();
    EXPECT_TRUE(near(pixelOf(noGrid, 28, sampleRow), image));
    EXPECT_TRUE(near(pixelOf(noGrid, 19, 45), borderOnBg, 1));
}

// A family of grid lines is drawn only when its lines stand at least four screen pixels apart
// (the 10 x 10 picture fills 80 x 80 widget pixels); the centre lines are always drawn.
TEST_F(CanvasWindow, GridOnlyWhereCellsAreWideOnScreen)
{
    CanvasFixture f(solid(10, 10, 200, 40, 40, 255));
    const float bg[4] = {77, 77, 77, 255};
    f.list.setBackgroundColor(bg);
    f.doc->pixelize = false;  // the grid follows the pixelization cells in HD preview too
    setAlpha(f, 0.5f);
    const Rgba image{200, 40, 40, 255};
    struct Case {
        int cellsX, cellsY, spacing;
        int columns, rows;  // distinct grid columns and rows seen, the centre lines included
    } cases[] = {
        {20, 20, 1, 19, 19},  // 4 px per cell: every line (cell 10's line is the centre line)
        {21, 21, 1, 1, 1},    // 3.8 px: only the centre lines
        {80, 80, 1, 1, 1},    // one screen pixel per cell: no wash
        {21, 20, 1, 1, 19},   // each axis on its own
        {40, 40, 2, 19, 19},  // 2 px cells, a line every second cell: 4 px apart
        {60, 60, 3, 19, 19}, {60, 60, 2, 1, 1},
    };
    for (const Case& c : cases) {
        f.doc->pixWidth = c.cellsX;
        f.doc->pixHeight = c.cellsY;
        setSpacing(f, c.spacing);
        const QImage shot = f.grab();
        int columns = 0, rows = 0;
        for (int x = 20; x < 100; ++x)
            columns += !near(pixelOf(shot, x, 13), image, 1);  // row 13 and column 23 lie off every line
        for (int y = 10; y < 90; ++y)
            rows += !near(pixelOf(shot, 23, y), image, 1);
        EXPECT_EQ(columns, c.columns) << c.cellsX << " x " << c.cellsY << " / " << c.spacing;
        EXPECT_EQ(rows, c.rows) << c.cellsX << " x " << c.cellsY << " / " << c.spacing;
    }
}

// The grid is drawn once per view into an overlay; a repaint of part of the widget copies that
// part of it, the same pixels a full repaint shows there.
TEST_F(CanvasWindow, GridOverlayKeptPerViewAndClippedToRepaint)
{
    CanvasFixture f(solid(10, 10, 200, 40, 40, 255));
    const float bg[4] = {77, 77, 77, 255};
    f.list.setBackgroundColor(bg);
    const QImage full = f.grab();
    const int builds = f.canvas->gridOverlayBuilds;
    EXPECT_GE(builds, 1);
    f.canvas->grab();
    f.canvas->update();
    f.canvas->grab();
    EXPECT_EQ(f.canvas->gridOverlayBuilds, builds);  // same view: nothing drawn anew

    const QRect part(30, 20, 41, 33);
    QImage partial(f.canvas->size(), QImage::Format_ARGB32);
    partial.fill(Qt::black);
    f.canvas->render(&partial, part.topLeft(), QRegion(part));  // the region lands at the offset
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            ASSERT_EQ(partial.pixel(x, y), full.pixel(x, y)) << x << ", " << y;

    f.canvas->view.zoom(2.0f, 60.0f, 50.0f, false);  // a new view: the grid moves with it
    f.canvas->grab();
    EXPECT_EQ(f.canvas->gridOverlayBuilds, builds + 1);
}

TEST_F(CanvasWindow, TilingRepeatsOnBothAxesWithoutReferenceImage)
{
    IntImage picture = solid(10, 10, 200, 40, 40, 255);
    put(picture, 0, 0, 20, 20, 220, 255);  // a blue corner marks each copy's origin
    CanvasFixture f(picture);
    const float bg[4] = {77, 77, 77, 255};
    f.list.setBackgroundColor(bg);
    DocumentLayer* ref = addBitmap(*f.doc, solid(10, 10, 0, 250, 0, 255), "ref");
    ref->reference = true;
    f.doc->referencePosition = 1;  // above the picture, were it drawn
    f.canvas->setDrawPixelGrid(false);
    setTiling(f, 3);
    const QImage shot = f.grab();
    ASSERT_NE(f.canvas->referenceImage, nullptr);

    const Rgba red{200, 40, 40, 255}, blue{20, 20, 220, 255};
    // Copies start at x = 20 + 80i and y = 10 + 80r; the widget holds parts of i, r in -1..1.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 120; ++x) {
            // The border around the central copy is the only other colour.
            const bool border =
                ((x == 19 || x == 100) && y >= 9 && y <= 90) || ((y == 9 || y == 90) && x >= 19 && x <= 100);
            if (border)
                continue;
            const int cellX = ((x - 20) % 80 + 80) % 80 / 8, cellY = ((y - 10) % 80 + 80) % 80 / 8;
            const Rgba want = (cellX == 0 && cellY == 0) ? blue : red;
            ASSERT_TRUE(near(pixelOf(shot, x, y), want)) << x << ", " << y;
        }
    }

    // Horizontal only: rows above and below the image keep the background.
    setTiling(f, 1);
    const QImage across = f.grab();
    EXPECT_TRUE(near(pixelOf(across, 105, 12), blue));
    EXPECT_TRUE(near(pixelOf(across, 5, 50), red));
    EXPECT_TRUE(near(pixelOf(across, 50, 95), {77, 77, 77, 255}));
    setTiling(f, 2);
    const QImage down = f.grab();
    EXPECT_TRUE(near(pixelOf(down, 22, 92), blue));
    EXPECT_TRUE(near(pixelOf(down, 5, 50), {77, 77, 77, 255}));

    // Without tiling the reference layer shows above the picture, and below it when asked.
    setTiling(f, 0);
    EXPECT_TRUE(near(pixelOf(f.grab(), 50, 50), {0, 250, 0, 255}));
    f.doc->referencePosition = -1;
    EXPECT_TRUE(near(pixelOf(f.grab(), 50, 50), red));
}

// The background and the picture pass through the display profile; a plain render skips it and
// draws no border or grid.
TEST_F(CanvasWindow, ColourManagementAndPlainRender)
{
    uitest::DisplayProfilePin pin(adobeRgbProfileBytes());  // the monitor, before the canvas reads it
    CanvasFixture f(solid(10, 10, 200, 60, 30, 255));
    ASSERT_TRUE(f.canvas->colorManager.valid);
    const float bg[4] = {40, 160, 90, 255};
    f.list.setBackgroundColor(bg);

    // The expected bytes from a transform of our own between the same two profiles.
    const std::vector<uint8_t> srgb = srgbProfileBytes(), adobe = adobeRgbProfileBytes();
    cmsHPROFILE in = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    auto managed = [&](uint8_t r, uint8_t g, uint8_t b) {
        uint8_t px[3] = {r, g, b};
        cmsDoTransform(t, px, px, 1);
        return Rgba{px[0], px[1], px[2], 255};
    };
    const Rgba bgManaged = managed(40, 160, 90), imageManaged = managed(200, 60, 30);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    ASSERT_FALSE(near(bgManaged, {40, 160, 90, 255}, 2));  // the profiles really differ

    const QImage shot = f.grab();
    EXPECT_TRUE(near(pixelOf(shot, 5, 5), bgManaged));
    EXPECT_TRUE(near(pixelOf(shot, 21, 13), imageManaged));
    EXPECT_FALSE(near(pixelOf(shot, 19, 50), bgManaged));     // border
    EXPECT_FALSE(near(pixelOf(shot, 28, 13), imageManaged));  // grid

    f.canvas->plainRender = true;
    const QImage plain = f.grab();
    EXPECT_TRUE(near(pixelOf(plain, 5, 5), {40, 160, 90, 255}));
    EXPECT_TRUE(near(pixelOf(plain, 21, 13), {200, 60, 30, 255}));
    EXPECT_TRUE(near(pixelOf(plain, 19, 50), {40, 160, 90, 255}));
    EXPECT_TRUE(near(pixelOf(plain, 28, 13), {200, 60, 30, 255}));
}

}  // namespace canvaswindow_test
