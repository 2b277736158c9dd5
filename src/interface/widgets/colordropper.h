#pragma once
// The colour dropper: a magnifier with an RGB readout over a still image of the window, taken
// when the dropper starts. The main window shows it, feeds it pointer positions and reads the
// picked pixel from grabbedImage.
//
// Positions and grabbedImage are in logical (device-independent) pixels of the grabbed widget,
// whatever the screen's device pixel ratio, so a pointer position indexes the image directly.

#include "tarrowind_std_core/graphics/colormanager.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

class QLabel;

class qtColorDropper : public QWidget {
public:
    explicit qtColorDropper(QWidget* parent);

    QLabel* magnifierLabel = nullptr;
    QLabel* readoutLabel = nullptr;
    QImage grabbedImage;
    QImage magnifiedImage;
    // Working-to-display transform applied to the magnifier (not to the readout).
    ColorManager colorManager;

    // Renders source with its background and children into grabbedImage; null empties it.
    void grabWidget(QWidget* source);
    // Draws the magnifier of the pixels around pos (a position in grabbedImage) and the readout
    // of the pixel at pos, and centres the magnifier on pos.
    void updateMagnifier(QPoint pos);

    // The pixel of grabbedImage at pos; black for a position outside it.
    QRgb grabbedPixel(QPoint pos) const;
};
