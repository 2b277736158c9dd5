/*
 * Builds a timeline widget inside a host window bound to a document and records its changedFrame
 * and playPauseClicked signals. It also offers helpers that find cells after a fresh layout,
 * compare pixels without alpha, and add a pixel layer.
 */
#pragma once
// Shared set-up of the timeline tests: a timeline in a host window showing a document.

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/layertree.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "interface/panels/animationtimeline.h"
#include "support/ui_harness.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace timelinetest {

struct Host {
    std::unique_ptr<QWidget> window{new QWidget};
    qtAnimationTimeline* timeline = nullptr;
    uitest::SignalRecorder log;

    explicit Host(Document* doc, QSize size = QSize(600, 200))
    {
        // The window is 250 px taller than the timeline, which is placed below that band, so
        // widgets opening upward from the timeline still fit inside the window.
        window->resize(size.width(), size.height() + 250);
        timeline = new qtAnimationTimeline(window.get());
        timeline->setGeometry(0, 250, size.width(), size.height());
        timeline->document = doc;
        // Sync runs before the signals are watched, so anything it emits is not recorded and the
        // log starts empty.
        timeline->syncCurrentFrame();
        log.watch(timeline, &qtAnimationTimeline::changedFrame, "changedFrame");
        log.watch(timeline, &qtAnimationTimeline::playPauseClicked, "playPauseClicked");
    }

    QImage grab() { return timeline->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    const qtAnimationTimeline::KeyCell* cell(int frame, const DocumentLayer* layer)
    {
        // Layout is recomputed first so that keyCells match the current document and scroll rather
        // than the last paint. A cell out of view yields null.
        timeline->computeLayout();
        for (const auto& c : timeline->keyCells)
            if (c.frame == frame && c.layer == layer)
                return &c;
        return nullptr;
    }
    QPoint cellCentre(int frame, const DocumentLayer* layer)
    {
        const auto* c = cell(frame, layer);
        // Adding 13 reaches the middle of a 27 px cell. (-1, -1) stands for no cell.
        return c ? c->rect.topLeft() + QPoint(13, 13) : QPoint(-1, -1);
    }
    QPoint headerCentre(int frame)
    {
        timeline->computeLayout();
        // at() throws when the frame has no header cell.
        return timeline->headerCells.at(size_t(frame)).rect.topLeft() + QPoint(13, 13);
    }
};

inline QRgb rgbAt(const QImage& img, int x, int y)
{
    // Masking off alpha lets results compare directly with rgb().
    return img.pixel(x, y) & 0xFFFFFFu;
}

inline QRgb rgb(int r, int g, int b)
{
    return QRgb((r << 16) | (g << 8) | b);
}

// A pixel layer of the document's size with one pixel set, at the top of the tree.
inline DocumentLayer* addPixelLayer(Document& doc, const char* name)
{
    IntImage img(doc.width, doc.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    const uint8_t px[4] = {200, 0, 0, 255};
    img.setPixel8(1, 1, px);
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString(name));
    doc.insertLayer(layer, "");
    return layer;
}

}  // namespace timelinetest
