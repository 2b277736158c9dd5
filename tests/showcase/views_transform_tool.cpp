// The layer transform tool's handle frame and the pointer tool's flashed outline, on a small
// scene: a sky with hills, a kite turned and stretched on its own, and its tail as a child layer.
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include "document/document.h"
#include "document/documentfile_fixture.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/layerpointertool.h"
#include "interface/canvas/toolmanager.h"
#include "showcase/showcase.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// The document list, plus pointers to the kite and tail layers inside its document, for the views
// to reach.
struct KiteScene {
    DocumentList documents;
    DocumentLayer* kite = nullptr;
    DocumentLayer* tail = nullptr;
};

void put(IntImage& img, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t px[4] = {r, g, b, 255};
    img.setPixel8(x, y, px);
}

// Sets the layer's transform key on frame 0.
void place(DocumentLayer* layer, float x, float y, float rotation, float sx, float sy)
{
    layer->setTransformKey(docfile::transform(x, y, rotation, sx, sy), 0);
}

// 256 x 192: sky and hills; a 40 x 56 diamond kite at (120, 30) turned 20 degrees and stretched
// (1.3, 0.9); its tail, a string of bows, under it as a child layer.
KiteScene* kiteScene()
{
    // Built on the first call only. Both views share this scene.
    static KiteScene scene;
    if (scene.documents.documents.count() > 0)
        return &scene;
    scene.documents.addDocument(256, 192);
    Document* doc = scene.documents.current();
    doc->pixelize = false;
    const float bg[4] = {48.0f, 48.0f, 48.0f, 255.0f};
    scene.documents.setBackgroundColor(bg);

    IntImage sky(256, 192, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 256; ++x) {
            // t goes from 0 at the top row to 1 at row 191, so the sky runs from (96, 150, 220) to
            // (206, 210, 200). h1 is the back hill line (140 +- 16), and h2 is the front one (160
            // +- 10).
            const float t = float(y) / 191.0f;
            const float h1 = 140.0f + 16.0f * std::sin(float(x) * 0.035f);
            const float h2 = 160.0f + 10.0f * std::sin(float(x) * 0.06f + 1.5f);
            if (float(y) > h2)
                put(sky, x, y, 52, 104, 58);
            else if (float(y) > h1)
                put(sky, x, y, 84, 140, 76);
            else
                put(sky, x, y, uint8_t(96 + 110 * t), uint8_t(150 + 60 * t), uint8_t(220 - 20 * t));
        }
    }
    doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(sky), TWString("Sky")), TWString(""));

    IntImage tailImg(24, 40, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    tailImg.fill(ColorRGBAd{0, 0, 0, 0}, false);
    for (int y = 0; y < 40; ++y) {
        // The string wanders +-5 columns around column 12. For example, at y = 6, sin(1.5) is
        // about 0.997, so x = 17. Bows sit at rows 6, 18 and 30. Their pixels meet |dx| >= 2|dy|,
        // which makes a bow-tie, and columns outside 0..23 are skipped.
        const int x = 12 + int(std::lround(5.0 * std::sin(y * 0.25)));
        put(tailImg, x, y, 60, 60, 70);
        if (y % 12 == 6)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    if (std::abs(dx) >= std::abs(dy) * 2 && x + dx >= 0 && x + dx < 24)
                        put(tailImg, x + dx, y + dy, 240, 200, 60);
    }
    scene.tail = new DocumentLayer(new FrameImageDataBitmap(tailImg), TWString("Tail"));
    doc->insertLayer(scene.tail, TWString(""));

    IntImage kiteImg(40, 56, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    kiteImg.fill(ColorRGBAd{0, 0, 0, 0}, false);
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 40; ++x) {
            // u + v <= 1 keeps a diamond whose widest row is 18, where v = 0. v reaches 1 at row 0
            // and at row 56, so the upper point is short and the lower one long.
            const float u = std::fabs(float(x) - 19.5f) / 20.0f;
            const float v = y < 18 ? (18.0f - float(y)) / 18.0f : (float(y) - 18.0f) / 38.0f;
            if (u + v > 1.0f)
                continue;
            const bool left = x < 20, top = y < 18;
            // Columns 19 and 20 and row 18 are the brown spars. The top-left and bottom-right
            // quarters are red, and the other two are orange.
            if (x == 19 || x == 20 || y == 18)
                put(kiteImg, x, y, 90, 60, 40);
            else if (left == top)
                put(kiteImg, x, y, 220, 60, 70);
            else
                put(kiteImg, x, y, 250, 150, 60);
        }
    }
    scene.kite = new DocumentLayer(new FrameImageDataBitmap(kiteImg), TWString("Kite"));
    doc->insertLayer(scene.kite, TWString(""));
    // The tail is inserted into the document first, then detached and made the kite's child at
    // index 0.
    doc->master.detachDescendant(scene.tail);
    scene.kite->insertChild(scene.tail, 0);

    place(scene.kite, 120.0f, 30.0f, 20.0f, 1.3f, 0.9f);
    place(scene.tail, 122.0f, 80.0f, 20.0f, 1.0f, 1.0f);
    doc->setCurrentLayer(scene.kite);
    return &scene;
}

qtCanvasWindow* sceneCanvas(int tool)
{
    KiteScene* scene = kiteScene();
    auto* canvas = new qtCanvasWindow(nullptr, &scene->documents);
    canvas->resize(720, 560);
    // The view's canvas rectangle covers the whole 256 x 192 document.
    canvas->view.canvas = CanvasRect{0.0f, 0.0f, 256.0f, 192.0f};
    canvas->view.fitted = true;
    // The tool manager gets the document before the tool is selected.
    canvas->toolManager->document = scene->documents.current();
    canvas->selectTool(tool, 0);
    canvas->renderDocument(true);
    return canvas;
}

}  // namespace

TG_SHOWCASE_VIEW(transformHandles, "transform-handles")
{
    return sceneCanvas(CANVAS_TOOL_TRANSFORM);
}

TG_SHOWCASE_VIEW(pointerOutline, "pointer-outline")
{
    qtCanvasWindow* canvas = sceneCanvas(CANVAS_TOOL_POINTER);
    KiteScene* scene = kiteScene();
    // With more than one top-level layer, child 1 becomes current. Otherwise the kite does.
    scene->documents.current()->setCurrentLayer(scene->documents.current()->master.children.count() > 1
                                                    ? *scene->documents.current()->master.children.at(1)
                                                    : scene->kite);
    // A real click on the kite once the window is up; the outline stays for the picture.
    canvas->toolManager->pointerTool->outlineTimeMs = 60000;
    // Clicks 400 ms after the view is built. The point (12, 20) in the kite's own pixels is mapped
    // through the kite's transform matrix (m0, m4, m12 and m1, m5, m13) into document space, and
    // then through the view matrix into widget coordinates.
    QTimer::singleShot(400, canvas, [canvas, scene] {
        LayerTransform t;
        scene->kite->transformAtFrame(&t, -1);
        const MatrixOld k = layerTransformMatrix(t, scene->kite->currentCentre());
        const float lx = 12.0f, ly = 20.0f;  // on the kite's left wing
        const float cx = k.m0 * lx + k.m4 * ly + k.m12, cy = k.m1 * lx + k.m5 * ly + k.m13;
        const MatrixOld& v = canvas->view.matrix;
        const QPointF at(v.m0 * cx + v.m4 * cy + v.m12, v.m1 * cx + v.m5 * cy + v.m13);
        // A press with the left button held, then a release with no buttons held, both at the same
        // point, as a real click delivers them.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent ev(type, at, canvas->mapToGlobal(at.toPoint()), Qt::LeftButton,
                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &ev);
        }
    });
    return canvas;
}
