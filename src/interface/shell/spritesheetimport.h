#pragma once
// SpriteSheetImport: one image cut into a grid of equal cells, the cells in reading order
// becoming the frames of one new bitmap layer (the inverse of the sprite-sheet export). The
// window owns one; its command calls it.

#include "interface/services/exportplan.h"
#include "tarrowind_std_core/data/twstring.h"

class Document;
class DocumentController;
class IntImage;
class MessageBoxes;
class PreferencesStore;
class QWidget;

class SpriteSheetImport {
public:
    // Every reference must outlive this object. The layer goes in through the controller, which
    // announces it.
    SpriteSheetImport(DocumentController& controller, PreferencesStore& preferences, MessageBoxes& boxes,
                      QWidget* parent);
    SpriteSheetImport(const SpriteSheetImport&) = delete;
    SpriteSheetImport& operator=(const SpriteSheetImport&) = delete;

    // The file dialog, the image read on a worker, the grid dialog, then importSpritesheetImage.
    void importSpritesheet();
    // Slices image by grid into the frames of a new layer named name, in the current document
    // (one undo step) or in a new one. False, with a message shown, for a grid that cannot be
    // made; false without a message for an empty area (as the dialog's cancel).
    bool importSpritesheetImage(const IntImage& image, const SpriteGrid& grid, const TWString& name);

private:
    DocumentController& controller_;
    PreferencesStore& preferences_;
    MessageBoxes& boxes_;
    QWidget* parent_;
};
