#pragma once
// CanvasView: the pan and zoom of the canvas. Its matrix maps canvas coordinates (document
// full-resolution pixels) to widget pixels; it only ever holds translations and uniform scalings.
// Plain value record: the canvas window holds one, the main window drives fit and zoom entries,
// and every tool receives a copy of the matrix.

#include "tarrowind_std_core/data/matrix.h"

// A rectangle of floats: top-left corner and size.
struct CanvasRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

class CanvasView {
public:
    // Widget pixels of the displayed canvas that must stay inside the viewport after a pan.
    int margin = 20;
    // Smallest displayed width or height (widget pixels) that zooming out may leave.
    int minDisplayedSize = 10;
    // Where the canvas is shown, in widget pixels; set by the canvas window on every resize.
    CanvasRect viewport;
    // The canvas in canvas units: (0, 0, document width, document height).
    CanvasRect canvas;
    // The view follows the viewport: a resize of the canvas window refits it.
    bool fitted = true;
    // Canvas to widget.
    MatrixOld matrix;

    // The matrix followed by a move of (dx, dy) widget pixels.
    void pan(float dx, float dy, bool constrain);
    // Zoom by factor about the widget point (cx, cy); clears fitted. A factor that is not a
    // finite positive number is ignored (it would mirror or collapse the view).
    void zoom(float factor, float cx, float cy, bool constrain);
    // The canvas rectangle mapped to the widget (positive width and height).
    CanvasRect displayedCanvasRect() const;
    // Brings a canvas that left the viewport back by `margin` pixels, then undoes a zoom that
    // made one canvas unit larger than the viewport or the whole canvas smaller than
    // minDisplayedSize.
    void constrain();
    // Centres the canvas in the viewport at the largest scale that shows all of it. fitted is
    // left alone; the viewport is not stored.
    void fitInViewport(const CanvasRect& viewport);
    // Widget pixels per canvas unit.
    float zoomFactor() const;
};
