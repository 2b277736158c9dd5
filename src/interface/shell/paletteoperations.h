#pragma once
// The palette commands: stepping through the palette, adding and removing colours, gradients,
// clearing and sorting, the document's colours, and palette files and PNG strips. The docked
// palette is the editor state's: every change ends in its paletteChanged, whose receiver copies
// the palette into the document; none takes an undo snapshot.

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/data/twcolor.h"

class DocumentController;
class EditorState;
class MessageBoxes;
class PreferencesStore;
class QWidget;
class qtColorChooser;
class qtColorDropper;

class PaletteOperations {
public:
    struct Context {
        DocumentController* controller = nullptr;
        EditorState* editorState = nullptr;
        PreferencesStore* preferences = nullptr;  // the last folders of the palette files
        MessageBoxes* messageBoxes = nullptr;
        QWidget* dialogParent = nullptr;  // also what the dropper's picture was grabbed from
        qtColorChooser* dockedChooser = nullptr;
        qtColorDropper* dropper = nullptr;  // while it shows, adding takes the colour under the cursor
    };

    explicit PaletteOperations(Context context) : c_(context) {}

    void nextPaletteColor();
    void previousPaletteColor();
    void removeCurrentColorFromPalette();
    void makePaletteGradient();
    void addCurrentColorToPalette();
    void clearPalette();
    void addAllDocumentColorsToPalette();
    void importPalette();
    void exportPalette();
    void autoSortPalette();
    // The docked palette := colours, or (append) the old palette without any of them followed by
    // them; cut to 128 entries, selection cleared. alsoHeld: colours of the same source beyond
    // those taken (a picture's, of which only the first are collected) that the old palette
    // loses too.
    void applyPaletteColors(const TWArray<TWRGBColor>& colours, bool append,
                            const TWArray<TWRGBColor>& alsoHeld = TWArray<TWRGBColor>());

private:
    // The chooser the stepping and adding commands work on: the floating one while it is open
    // (the editor state's active chooser).
    qtColorChooser* activePaletteChooser() const;
    // Replace (0), append (1) or cancel (2) for the given question; 0 when the palette is empty.
    int askReplaceOrAppend(const TWString& question);
    // Clears the docked chooser's palette selection (a palette command replaced the palette).
    void clearDockedSelection();
    void stepPaletteColor(int delta);
    // The most colours the docked palette keeps.
    int paletteRoom() const;

    Context c_;
};
