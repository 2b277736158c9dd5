// The canvas keeps the reference layers' picture apart from the composed frame. Every change
// that names a reference layer (its eye, the View menu's toggle, its opacity, its pixels, its
// transform, undo of them) and every frame step that changes what it shows must leave that
// picture what a canvas drawing it afresh shows, and repainted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/layeroperations.h"
#include "interface/canvas/paint_recorder.h"

namespace canvasreference_test {

using canvastest::PaintRecorder;

namespace {

IntImage solid(int w, int h, double r, double g, double b)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{r, g, b, 1.0}, false);
    return img;
}

// A 16 x 12 document of two frames, HD preview: a green picture layer under a reference layer
// that shows red at frame 0 and an image of its own, blue, at frame 1. The canvas follows the
// controller; `fresh` shares it but follows nothing and draws its reference picture anew.
struct ReferenceScene {
    DocumentList list;
    Document* doc = nullptr;
    DocumentLayer* ref = nullptr;
    std::unique_ptr<qtCanvasWindow> canvas;
    std::unique_ptr<qtCanvasWindow> fresh;

    ReferenceScene()
    {
        list.addDocument(16, 12);
        doc = list.current();
        doc->pixelize = false;
        doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(solid(16, 12, 0, 1, 0)), TWString("green")),
                         TWString(""));
        ref = new DocumentLayer(new FrameImageDataBitmap(solid(16, 12, 1, 0, 0)), TWString("ref"));
        ref->reference = true;
        doc->insertLayer(ref, TWString(""));
        doc->insertFrame(-1);
        ref->setKey(KEY_IMAGE, true, 1, true);
        auto* second = static_cast<FrameImageDataBitmap*>(ref->frames.at(1)->image);
        EXPECT_TRUE(second->expand());
        second->image->fill(ColorRGBAd{0.0, 0.0, 1.0, 1.0}, false);
        second->updateBounds();
        doc->setCurrentFrame(0);
        doc->setCurrentLayer(ref);
        doc->undoStack.clear();

        canvas = std::make_unique<qtCanvasWindow>(nullptr, &list);
        canvas->resize(180, 140);
        canvas->show();
        fresh = std::make_unique<qtCanvasWindow>(nullptr, canvas->controller);
        QObject::disconnect(canvas->controller, nullptr, fresh.get(), nullptr);
        QApplication::processEvents();
        canvas->view.canvas = CanvasRect{0.0f, 0.0f, 16.0f, 12.0f};
        canvas->view.fitInViewport(canvas->view.viewport);
        canvas->view.fitted = true;
        canvas->toolManager->document = doc;
        canvas->renderDocument(true);
        canvas->installEventFilter(&recorder);
        QApplication::processEvents();
        recorder.painted = QRegion();
    }
    ~ReferenceScene() { canvas->removeEventFilter(&recorder); }
    PaintRecorder recorder;

    // Whether the whole picture's place on the widget was repainted since the last call.
    bool repaintedUnderThePicture()
    {
        QApplication::processEvents();
        const CanvasRect r = canvas->view.displayedCanvasRect();
        const QRect drawn = QRectF(r.x, r.y, r.w, r.w * 12.0f / 16.0f).toAlignedRect() & canvas->rect();
        const bool all = (QRegion(drawn) - recorder.painted).isEmpty();
        recorder.painted = QRegion();
        return all;
    }

    // The reference picture at the centre of document pixel (x, y).
    QRgb shownAt(int x, int y) const
    {
        const QImage& img = *canvas->referenceImage;
        return img.pixel(int((x + 0.5) * img.width() / 16.0), int((y + 0.5) * img.height() / 12.0));
    }

    ::testing::AssertionResult asDrawnAfresh() const
    {
        fresh->referenceCache.clear();
        fresh->renderDocument(false);
        if ((canvas->referenceImage == nullptr) != (fresh->referenceImage == nullptr))
            return ::testing::AssertionFailure()
                   << (canvas->referenceImage ? "a reference picture is shown where none belongs"
                                              : "no reference picture is shown where one belongs");
        if (canvas->referenceImage && !(*canvas->referenceImage == *fresh->referenceImage))
            return ::testing::AssertionFailure() << "the reference picture differs from one drawn afresh";
        return ::testing::AssertionSuccess();
    }

    QPointF widgetOf(float x, float y) const
    {
        const MatrixOld& m = canvas->view.matrix;
        return QPointF(m.m0 * x + m.m4 * y + m.m12, m.m1 * x + m.m5 * y + m.m13);
    }
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(type, p, canvas->mapToGlobal(p.toPoint()),
                       type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &ev);
    }
    // The eraser dabbed at the centre of document pixel (x, y), as the user drags it there.
    void erase(int x, int y)
    {
        canvas->selectTool(CANVAS_TOOL_ERASE, 0);
        auto* eraser = static_cast<qtPaintTool*>(canvas->toolManager->currentTool);
        eraser->setBrushSize(1.5f * std::hypot(canvas->view.matrix.m0, canvas->view.matrix.m1));
        const QPointF p = widgetOf(float(x) + 0.5f, float(y) + 0.5f);
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
        mouse(QEvent::MouseMove, p + QPointF(0.5, 0.0), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p + QPointF(0.5, 0.0), Qt::NoButton);
    }
};

constexpr QRgb kRed = 0xffff0000u, kBlue = 0xff0000ffu;

struct Step {
    const char* what;
    std::function<void(ReferenceScene&)> act;
    // What the reference picture shows afterwards: none at all, or this at pixel (x, y).
    bool shown;
    int x, y;
    std::function<bool(QRgb)> expected;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

void eye(ReferenceScene& s, bool visible)
{
    // As the layers panel's eye button.
    DocumentEdit edit(s.doc);
    s.doc->setLayerVisibilityUndoable(s.ref);
    s.ref->visibilityKeyFrame(-1)->visible = visible;
    edit.note(DocumentChange::wholeLayer(s.ref, CHANGE_LAYER));
}

void opacity(ReferenceScene& s, float value)
{
    // As the layer-effects window's opacity slider: its snapshot, then the change.
    s.doc->pushEffectsUndo();
    DocumentEdit edit(s.doc);
    s.ref->setOpacity(value);
    edit.note(DocumentChange::wholeLayer(s.ref, CHANGE_LAYER));
}

void referenceSwitch(ReferenceScene& s, bool on)
{
    // As the layer-effects window's reference switch (not recorded in the history).
    DocumentEdit edit(s.doc);
    s.ref->reference = on;
    edit.note(DocumentChange::wholeLayer(s.ref, CHANGE_LAYER | CHANGE_EFFECTS | CHANGE_PIXELS));
}

std::function<bool(QRgb)> is(QRgb want)
{
    return [want](QRgb got) { return got == want; };
}

TEST(CanvasReference, ThePictureFollowsEveryChangeThatNamesAReferenceLayer)
{
    QRgb erased = 0;
    const Case cases[] = {
        {"View > Toggle reference images",
         {{"hidden", [](ReferenceScene& s) { layerops::toggleReferenceLayers(s.doc); }, false, 0, 0, nullptr},
          {"shown again", [](ReferenceScene& s) { layerops::toggleReferenceLayers(s.doc); }, true, 3, 3, is(kRed)}}},
        {"the layer's eye",
         {{"hidden", [](ReferenceScene& s) { eye(s, false); }, false, 0, 0, nullptr},
          {"undone", [](ReferenceScene& s) { s.canvas->controller->undo(); }, true, 3, 3, is(kRed)}}},
        {"the opacity slider",
         {{"at half", [](ReferenceScene& s) { opacity(s, 0.5f); }, true, 3, 3,
           [](QRgb p) { return qAlpha(p) >= 126 && qAlpha(p) <= 128 && qRed(p) == 255; }},
          {"undone", [](ReferenceScene& s) { s.canvas->controller->undo(); }, true, 3, 3, is(kRed)}}},
        {"a step to a frame with an image of its own",
         {{"to frame 1", [](ReferenceScene& s) { s.canvas->controller->setCurrentFrame(1); }, true, 3, 3, is(kBlue)},
          {"back to frame 0", [](ReferenceScene& s) { s.canvas->controller->setCurrentFrame(0); }, true, 3, 3,
           is(kRed)}}},
        // A reference layer takes no strokes: the patch is erased while it is a normal layer.
        {"an erased patch, a flip and their undo",
         {{"made a normal layer", [](ReferenceScene& s) { referenceSwitch(s, false); }, false, 0, 0, nullptr},
          {"erased at 4,6", [](ReferenceScene& s) { s.erase(4, 6); }, false, 0, 0, nullptr},
          {"made a reference layer", [](ReferenceScene& s) { referenceSwitch(s, true); }, true, 4, 6,
           [&erased](QRgb p) {
               erased = p;
               return qAlpha(p) < 128;
           }},
          // Mirrored about the layer's centre, x = 8: pixel 4 goes to pixel 11.
          {"flipped", [](ReferenceScene& s) { layerops::flipCurrentLayer(s.doc, true); }, true, 11, 6,
           [&erased](QRgb p) { return p == erased; }},
          {"the flip undone", [](ReferenceScene& s) { s.canvas->controller->undo(); }, true, 4, 6,
           [&erased](QRgb p) { return p == erased; }},
          {"the erase undone", [](ReferenceScene& s) { s.canvas->controller->undo(); }, true, 4, 6, is(kRed)}}},
    };
    for (const Case& c : cases) {
        ReferenceScene s;
        ASSERT_NE(s.canvas->referenceImage, nullptr) << c.name;
        ASSERT_EQ(s.shownAt(3, 3), kRed) << c.name;
        for (const Step& step : c.steps) {
            const std::string where = std::string(c.name) + ", " + step.what;
            const QImage before = s.canvas->referenceImage ? s.canvas->referenceImage->copy() : QImage();
            s.repaintedUnderThePicture();
            step.act(s);
            const QImage after = s.canvas->referenceImage ? s.canvas->referenceImage->copy() : QImage();
            if (after != before) {
                EXPECT_TRUE(s.repaintedUnderThePicture()) << where << ": the changed picture was not repainted";
            }
            EXPECT_TRUE(s.asDrawnAfresh()) << where;
            if (!step.shown) {
                EXPECT_EQ(s.canvas->referenceImage, nullptr) << where;
                continue;
            }
            ASSERT_NE(s.canvas->referenceImage, nullptr) << where;
            const QRgb p = s.shownAt(step.x, step.y);
            EXPECT_TRUE(step.expected(p))
                << where << ": pixel " << step.x << "," << step.y << " shows " << std::hex << p;
        }
    }
}

}  // namespace

}  // namespace canvasreference_test
