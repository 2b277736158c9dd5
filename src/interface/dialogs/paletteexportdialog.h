#pragma once
// The palette export's question: which kind of file to write, the program's own palette file or
// a strip of swatches as a PNG image at one of three swatch sizes.

#include <optional>

class QWidget;

struct PaletteExportChoice {
    bool image = false;  // a PNG strip; otherwise a palette file (.tgp)
    int swatchSize = 1;  // each colour's square in the strip, in pixels
};

class PaletteExportDialog {
public:
    // Runs the form modal over parent; nothing when it is cancelled.
    static std::optional<PaletteExportChoice> ask(QWidget* parent);
};
