#pragma once
// The sprite-sheet import's question: the grid to cut the image into (columns and rows, the
// padding around each cell) and, among the advanced controls, the area of the image it covers.

#include "interface/services/exportplan.h"

#include <optional>

class QWidget;

class SpriteSheetDialog {
public:
    // The image's size: the area starts as the whole image and stays inside it.
    SpriteSheetDialog(int imageWidth, int imageHeight);

    // Runs the form modal over parent; nothing when it is cancelled.
    std::optional<SpriteGrid> ask(QWidget* parent) const;

private:
    int imageWidth_;
    int imageHeight_;
};
