#pragma once
// What the background-colour undo step needs of the tools panel, which keeps the canvas
// background colour its swatch button shows. The panel implements it; the document model never
// sees a widget.

#include "tarrowind_std_core/data/twcolor.h"

class BackgroundColorPanel {
public:
    virtual ~BackgroundColorPanel() = default;

    // Channels 0..255.
    virtual TWRGBColor backgroundColor() const = 0;
    virtual void setBackgroundColor(const TWRGBColor& color) = 0;
    // Asks the panel to repaint so that its button shows the colour just set.
    virtual void repaintBackgroundColor() = 0;
};
