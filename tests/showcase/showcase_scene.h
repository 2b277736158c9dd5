#pragma once
// Scene building shared by the main-window views: layers painted cell by cell, and a main window
// of the views' size showing a document.

#include <cstdint>
#include <functional>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace showcase {

using CellPainter = std::function<bool(int x, int y, uint8_t rgba[4])>;

// A full-size layer of cellsW x cellsH cells of cell x cell pixels, painted cell by cell (each
// cell one colour, so the pixel preview shows the cells exactly); a cell the painter declines
// stays transparent.
inline DocumentLayer* cellLayer(const char* name, int cellsW, int cellsH, int cell, const CellPainter& paint)
{
    IntImage img(cellsW * cell, cellsH * cell, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    for (int cy = 0; cy < cellsH; ++cy)
        for (int cx = 0; cx < cellsW; ++cx) {
            uint8_t c[4] = {0, 0, 0, 0};
            if (!paint(cx, cy, c))
                continue;
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x)
                    img.setPixel8(cx * cell + x, cy * cell + y, c);
        }
    return new DocumentLayer(new FrameImageDataBitmap(img), TWString(name));
}

inline void setOpaque(uint8_t c[4], int r, int g, int b)
{
    c[0] = uint8_t(r);
    c[1] = uint8_t(g);
    c[2] = uint8_t(b);
    c[3] = 255;
}

// An empty main window at the views' size.
inline qtMainAppWindow* mainWindow()
{
    auto* w = new qtMainAppWindow();
    w->resize(1100, 720);
    return w;
}

// A main window showing doc (which it takes over) as its current document, rendered; a given
// palette goes into the docked chooser.
inline qtMainAppWindow* mainWindow(Document* doc, const TWArray<TWRGBColor>* palette = nullptr)
{
    qtMainAppWindow* w = mainWindow();
    w->controller()->addDocument(doc);
    if (palette)
        w->colorChooser()->setPalette(*palette);
    return w;
}

// A backdrop styled like the main window, whose style sheet reaches its dialogs.
inline QWidget* backdrop(int width, int height)
{
    auto* window = new QWidget;
    window->setObjectName("backdrop");
    window->setStyleSheet(QStringLiteral("QWidget#backdrop{") + STYLE_PANEL_BACKGROUND + "}" + comboBoxStyleSheet() +
                          textButtonStyleSheet());
    window->resize(width, height);
    return window;
}

}  // namespace showcase
