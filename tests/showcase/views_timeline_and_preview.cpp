// Views of the animation timeline, its settings popup and the animation preview window.
#include <QScrollBar>
#include <QTimer>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <cmath>
#include <memory>

namespace views_timeline_and_preview {

namespace {

// The canvas size and frame count shared by the bouncing-ball document and every layer drawn for
// it.
constexpr int kW = 32;
constexpr int kH = 24;
constexpr int kFrames = 8;

// Tests every pixel's centre (x + 0.5, y + 0.5) against r squared. For example, with cx = 6 and r
// = 3.6, pixel 2 has dx = -3.5, and 12.25 <= 12.96, so it is filled.
void fillCircle(IntImage& img, float cx, float cy, float r, const uint8_t rgba[4])
{
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r)
                img.setPixel8(x, y, rgba);
        }
}

// A fully transparent 8-bit RGBA image of kW x kH, which every layer starts from.
IntImage blank()
{
    IntImage img(kW, kH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    return img;
}

// Sky, ground and a ball that bounces over eight frames, with its squashed shadow.
DocumentLayer* skyLayer()
{
    IntImage img = blank();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The sky brightens downwards: row 0 gives (92, 140, 214) and row 18 gives (146, 176,
            // 214). From row 19 down, grass alternates between two greens in a checker.
            const uint8_t sky[4] = {uint8_t(92 + y * 3), uint8_t(140 + y * 2), 214, 255};
            const uint8_t grass[4] = {uint8_t(((x + y) & 1) ? 74 : 84), 140, 62, 255};
            img.setPixel8(x, y, y >= 19 ? grass : sky);
        }
    return new DocumentLayer(new FrameImageDataBitmap(img), "Sky");
}

// |cos(f * pi / 8)| * 11: frame 0 gives 11, frame 4 gives 0 (the bounce on the ground) and frame 7
// gives about 10.2.
float ballHeight(int f)
{
    return std::fabs(std::cos(f * 3.14159265f / kFrames)) * 11.0f;
}

// A layer with an image key on every one of the kFrames frames, each drawn by draw(img, frame)
// on a blank image.
template <typename Draw>
DocumentLayer* animatedLayer(const char* name, Draw draw)
{
    // Captures draw by reference, which holds only because the lambda is used inside this call.
    auto frame = [&draw](int f) {
        IntImage img = blank();
        draw(img, f);
        return new FrameImageDataBitmap(img);
    };
    // Frame 0 goes to the constructor. The loop needs each insertFrame(-1) to make frames.at(f)
    // the new frame before it marks that frame as an image key and gives it its own image.
    auto* layer = new DocumentLayer(frame(0), name);
    for (int f = 1; f < kFrames; ++f) {
        layer->insertFrame(-1);
        layer->frames.at(f)->keyImage = true;
        layer->frames.at(f)->image = frame(f);
    }
    layer->normalizeFrames(false);
    return layer;
}

DocumentLayer* ballLayer()
{
    return animatedLayer("Ball", [](IntImage& img, int f) {
        const uint8_t red[4] = {222, 70, 60, 255};
        const uint8_t shine[4] = {255, 214, 200, 255};
        // At frame 4, cy = 15.5, so the ball's lowest pixels reach row 19, the first grass row.
        // The centre moves 2.6 pixels per frame, from x = 6 to 24.2 at frame 7.
        const float cy = 15.5f - ballHeight(f);
        const float cx = 6.0f + f * 2.6f;
        fillCircle(img, cx, cy, 3.6f, red);
        fillCircle(img, cx - 1.2f, cy - 1.3f, 1.0f, shine);
    });
}

DocumentLayer* shadowLayer()
{
    return animatedLayer("Shadow", [](IntImage& img, int f) {
        // Alpha 150 lets the grass show through the shadow.
        const uint8_t dark[4] = {30, 60, 30, 150};
        // The shadow's half width shrinks as the ball rises: 1.95 at frame 0 and 3.6 at frame 4.
        // It is drawn on row 20, just below the top of the grass.
        const float w = 3.6f - ballHeight(f) * 0.15f;
        const float cx = 6.0f + f * 2.6f;
        for (int x = 0; x < kW; ++x)
            if (std::fabs(x + 0.5f - cx) <= w)
                img.setPixel8(x, 20, dark);
    });
}

// The bouncing-ball animation, pixelization size = its size.
Document* animationDocument()
{
    // Built on the first call only. Every view that calls this gets the same document, so a view
    // that changes its fields must set them again itself, as animationPreview does.
    static Document* doc = nullptr;
    if (doc)
        return doc;
    doc = new Document(kW, kH);
    doc->pixWidth = kW;
    doc->pixHeight = kH;
    doc->frameCount = kFrames;
    doc->setFramesPerSecond(8.0f);
    // The master is fitted to kFrames before the layers are inserted.
    fitLayerFrames(&doc->master, kFrames);
    doc->insertLayer(skyLayer(), "");
    doc->insertLayer(shadowLayer(), "");
    doc->insertLayer(ballLayer(), "");
    // Since each insertion goes on top, children.at(0) is the last inserted layer, "Ball".
    doc->setCurrentLayer(*doc->master.children.at(0));
    return doc;
}

// A scene of many layers and frames for the timeline: keys of every kind, a nested group, a
// vector layer with tweening, a layer with every frame an image key and a hidden layer.
Document* timelineDocument()
{
    static Document* doc = nullptr;
    if (doc)
        return doc;
    // 64 x 48 with 30 frames, built once like animationDocument.
    doc = new Document(64, 48);
    const int frames = 30;
    doc->frameCount = frames;
    fitLayerFrames(&doc->master, frames);
    // Every layer here starts as one orange pixel at (3, 3) on a transparent image.
    auto pixel = [&](const char* name) {
        IntImage img(64, 48, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        const uint8_t px[4] = {200, 100, 50, 255};
        img.setPixel8(3, 3, px);
        return new DocumentLayer(new FrameImageDataBitmap(img), TWString(name));
    };
    const char* names[] = {"Rain", "Foreground", "Sparkles", "Shadow", "Hero", "Hills", "Clouds", "Sky"};
    // Each insertion goes on top: insert bottom-up so the list reads top-down.
    for (int i = 7; i >= 0; --i)
        doc->insertLayer(pixel(names[i]), "");
    // Because of the bottom-up insertion, index i holds names[i]: 0 is "Rain", 2 is "Sparkles", 3
    // is "Shadow", 4 is "Hero" and 6 is "Clouds".
    auto layer = [&](int i) { return *doc->master.children.at(i); };
    // "Hero" gets a vector child "Outline" and a pixel grandchild "Arm".
    DocumentLayer* hero = layer(4);
    // Three nodes at (10, 10), (18, 22) and (26, 10), whose handles sit on the nodes themselves,
    // so every segment is straight.
    VectorShape shape;
    BezierPath path;
    for (int i = 0; i < 3; ++i) {
        BezierNode node;
        node.pos = Point2f{float(10 + i * 8), float(10 + (i % 2) * 12)};
        node.inHandle = node.pos;
        node.outHandle = node.pos;
        path.nodes.push_back(node);
    }
    shape.paths.push_back(path);
    auto* outline = new DocumentLayer(new FrameImageDataVector(shape), "Outline");
    // Both children are fitted to the same 30 frames before they are nested.
    fitLayerFrames(outline, frames);
    auto* arm = pixel("Arm");
    fitLayerFrames(arm, frames);
    // The result is the nesting Hero > Outline > Arm, each inserted at child index 0.
    outline->insertChild(arm, 0);
    hero->insertChild(outline, 0);
    // Keys.
    for (int f : {4, 8, 12, 20})
        hero->setKey(KEY_TRANSFORM, true, f, true);
    for (int f : {6, 14})
        outline->setKey(KEY_IMAGE, true, f, true);
    for (int f : {3, 9, 15, 21, 27})
        arm->setKey(KEY_TRANSFORM, true, f, true);
    layer(0)->setPerFrameImages(true, true);  // "Rain": every frame its own image
    layer(2)->setKey(KEY_VISIBILITY, true, 10, true);
    // "Sparkles" gets a visibility key at frame 10 with that frame turned off, and another
    // visibility key at 16.
    layer(2)->frames.at(10)->visible = false;
    layer(2)->setKey(KEY_VISIBILITY, true, 16, true);
    for (int f : {5, 10, 15})
        layer(6)->setKey(KEY_TRANSFORM, true, f, true);
    // "Shadow" is hidden.
    layer(3)->frames.at(0)->visible = false;
    for (int f : {5, 12})
        layer(3)->setKey(KEY_TRANSFORM, true, f, true);
    doc->setCurrentLayer(hero);
    // Frame 6 falls on one of Outline's image keys.
    doc->setCurrentFrame(6);
    return doc;
}

// The editor's canvas showing doc, over a controller of the parent's lifetime that takes doc
// over; the timeline follows the same controller.
DocumentController* canvasShowing(QWidget* parent, Document* doc, const QRect& geometry)
{
    // The controller is parented to parent, so it is deleted with the window. It gets a fresh
    // document list with a grey background.
    auto* controller = new DocumentController(std::make_unique<DocumentList>(), parent);
    const float grey[4] = {58.0f, 58.0f, 58.0f, 255.0f};
    controller->documents()->setBackgroundColor(grey);
    auto* canvas = new qtCanvasWindow(parent, controller);
    canvas->setGeometry(geometry);
    // The document is added after the canvas is built on the controller.
    controller->addDocument(doc);
    return controller;
}

QWidget* editorWindow(QSize size)
{
    auto* window = new QWidget;
    window->setObjectName("window");
    // The #window selector keeps the panel background on the window itself rather than on every
    // child widget.
    window->setStyleSheet(QStringLiteral("QWidget#window{") + STYLE_PANEL_BACKGROUND + "}");
    window->resize(size);
    return window;
}

}  // namespace

TG_SHOWCASE_VIEW(timeline, "timeline")
{
    QWidget* window = editorWindow(QSize(660, 230));
    auto* timeline = new qtAnimationTimeline(window);
    timeline->setGeometry(5, 5, 650, 220);
    // The timeline is given the document directly, with no controller, so syncCurrentFrame is
    // called by hand. The scroll bar is then moved to 40.
    timeline->document = timelineDocument();
    timeline->syncCurrentFrame();
    timeline->horizontalBar->setValue(40);
    return window;
}

TG_SHOWCASE_VIEW(timelineSettings, "timeline-settings")
{
    Document* doc = animationDocument();
    // These writes change the shared animation document. animationPreview sets them back to -1, -1
    // and 0.
    doc->customStartFrame = 1;
    doc->customEndFrame = 6;
    doc->animationStyle = 1;
    doc->setCurrentFrame(3);
    QWidget* window = editorWindow(QSize(660, 520));
    DocumentController* controller = canvasShowing(window, doc, QRect(5, 5, 650, 320));
    auto* timeline = new qtAnimationTimeline(window);
    timeline->setGeometry(5, 330, 650, 185);
    timeline->follow(controller);
    // The popup opens 300 ms after the view is built.
    QTimer::singleShot(300, timeline, [timeline]() { timeline->showSettingsPopup(); });
    return window;
}

TG_SHOWCASE_VIEW(animationPreview, "animation-preview")
{
    // Static, and filled only on the first call, so the list always holds the one shared animation
    // document.
    static DocumentList list;
    if (list.documents.count() == 0) {
        list.documents.append(animationDocument());
        list.currentIndex = 0;
        const float grey[4] = {58.0f, 58.0f, 58.0f, 255.0f};
        list.setBackgroundColor(grey);
    }
    Document* doc = animationDocument();
    // Undoes the frame range and style that timelineSettings may have set on the shared document.
    doc->customStartFrame = -1;
    doc->customEndFrame = -1;
    doc->animationStyle = 0;
    auto* preview = new qtAnimationPreviewWindow(nullptr, &list);
    preview->resize(300, 220);
    preview->fitMode = 2;
    // Requests the next frame, then calls waitForFrame before the window is returned.
    preview->showNextPreviewFrame();
    preview->waitForFrame();
    return preview;
}

}  // namespace views_timeline_and_preview
