#pragma once
// A shown canvas for the layer pointer and transform tool tests: a 200 x 150 document seen at
// 2 widget pixels per canvas pixel, moved by (100, 50), so every handle position can be worked
// out by hand: widget = 2 * canvas + (100, 50).

#include <cmath>
#include <cstdint>
#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentfile_fixture.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace layertooltest {

class LayerToolCanvas : public ::testing::Test {
protected:
    DocumentList documents;
    std::unique_ptr<qtCanvasWindow> canvas;

    void SetUp() override
    {
        documents.addDocument(200, 150);
        doc()->pixelize = false;
        canvas = std::make_unique<qtCanvasWindow>(nullptr, &documents);
        canvas->resize(600, 420);
        canvas->show();
        QApplication::processEvents();
        canvas->view.canvas = CanvasRect{0.0f, 0.0f, 200.0f, 150.0f};
        canvas->view.fitted = false;
        MatrixOld v;
        v.m0 = 2.0f;
        v.m5 = 2.0f;
        v.m12 = 100.0f;
        v.m13 = 50.0f;
        canvas->view.matrix = v;
        canvas->toolManager->document = doc();
    }

    void TearDown() override { canvas.reset(); }

    Document* doc() { return documents.current(); }

    // A w x h pixel layer, opaque over [px0, px1) x [py0, py1) (the whole image by default),
    // placed at canvas (x, y) with an optional rotation and scale; under parent, else on top.
    DocumentLayer* addBitmap(const char* name, int w, int h, float x, float y, DocumentLayer* parent = nullptr,
                             float rotation = 0.0f, float sx = 1.0f, float sy = 1.0f, int px0 = 0, int py0 = 0,
                             int px1 = -1, int py1 = -1)
    {
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        if (px1 < 0)
            px1 = w;
        if (py1 < 0)
            py1 = h;
        const uint8_t c[4] = {220, 120, 40, 255};
        for (int j = py0; j < py1; ++j)
            for (int i = px0; i < px1; ++i)
                img.setPixel8(i, j, c);
        return addLayer(new DocumentLayer(new FrameImageDataBitmap(img), TWString(name)), x, y, parent, rotation, sx,
                        sy);
    }

    // A layer without content of its own (a group).
    DocumentLayer* addGroup(const char* name, DocumentLayer* parent = nullptr)
    {
        return addLayer(new DocumentLayer(TWString(name)), 0.0f, 0.0f, parent, 0.0f, 1.0f, 1.0f);
    }

    DocumentLayer* addLayer(DocumentLayer* layer, float x, float y, DocumentLayer* parent, float rotation, float sx,
                            float sy)
    {
        doc()->insertLayer(layer, TWString(""));
        if (parent) {
            doc()->master.detachDescendant(layer);
            parent->insertChild(layer, 0);
        }
        layer->setTransformKey(docfile::transform(x, y, rotation, sx, sy), 0);
        return layer;
    }

    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent ev(type, QPointF(pos), QPointF(canvas->mapToGlobal(pos)), button, buttons, modifiers);
        QApplication::sendEvent(canvas.get(), &ev);
    }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, pos, button, button, m);
    }
    void move(QPoint pos, Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        send(QEvent::MouseMove, pos, Qt::NoButton, held, m);
    }
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, m);
    }
    // Press, moves through the points with the button held, release at the last.
    void drag(std::initializer_list<QPoint> points, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        const QPoint* p = points.begin();
        press(*p, button, m);
        for (++p; p != points.end(); ++p)
            move(*p, button, m);
        release(*(points.end() - 1), button, m);
    }

    // Widget point of a canvas point under the current view.
    QPointF widgetOf(float cx, float cy) const
    {
        const MatrixOld& m = canvas->view.matrix;
        return QPointF(m.m0 * cx + m.m4 * cy + m.m12, m.m1 * cx + m.m5 * cy + m.m13);
    }

    // A layer point through the layer's matrix at its current frame (layer -> canvas).
    static QPointF canvasOf(const DocumentLayer* layer, float lx, float ly)
    {
        LayerTransform t;
        layer->transformAtFrame(&t, -1);
        const MatrixOld m = layerTransformMatrix(t, layer->currentCentre());
        return QPointF(m.m0 * lx + m.m4 * ly + m.m12, m.m1 * lx + m.m5 * ly + m.m13);
    }

    static LayerTransform transformOf(const DocumentLayer* layer)
    {
        LayerTransform t;
        layer->transformAtFrame(&t, -1);
        return t;
    }
};

// Hash of a bitmap layer's pixels at its current frame.
inline uint64_t pixelHash(const DocumentLayer* layer)
{
    auto* bmp = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    if (!bmp || !bmp->expand() || !bmp->image)
        return 0;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bmp->image->byteCount(); ++i)
        h = (h ^ bmp->image->data8()[i]) * 1099511628211ull;
    return h;
}

}  // namespace layertooltest
