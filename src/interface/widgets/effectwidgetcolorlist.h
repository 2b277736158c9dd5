#pragma once
// The effect-panel row that edits a list of colours: one swatch per colour in a wrapping flow,
// optionally led by an add button and a menu button; one swatch is active (framed by the
// selector). Clicking the active swatch asks for the floating colour chooser
// (requestColorPicker); the chooser is then connected to the list's ColorRequester side.
// Swatches are reordered by dragging. In pairs mode every entry is a colour and its replacement,
// drawn as one square split along the diagonal.

#include "interface/widgets/colorrequester.h"
#include "interface/widgets/effectwidgets.h"
#include "tarrowind_std_core/data/twarray.h"
#include "interface/widgets/metatypes.h"
#include "tarrowind_std_core/data/twcolor.h"

#include <functional>
#include <vector>

class MessageBoxes;
class QAction;
class QMenu;
class qtImage;
class qtImageButton;

// The current document's palette, asked for each time it is needed (empty without a document):
// nothing that shows a document's palette keeps the document.
using DocumentPaletteSource = std::function<std::vector<TWRGBColor>()>;

class qtEffectWidgetColorList : public qtEffectWidget, public ColorRequester {
    Q_OBJECT
public:
    // Bound to a TYPE_COLOR_LIST parameter: buttons when it is resizable, pairs for display
    // hint 6, the initial colour count (when above 1) as the minimum.
    // documentPalette feeds the menu's "Add Document Palette" (empty: no document).
    qtEffectWidgetColorList(QWidget* parent, TWParameter* colours, DocumentPaletteSource documentPalette = {});
    // Hand-built: the owner writes its own field on colorsChanged. colours may be null.
    qtEffectWidgetColorList(QWidget* parent, const TWArray<TWRGBColor>* colours, DocumentPaletteSource documentPalette,
                            bool buttons);

    // Appends (index outside 0..count-1) or inserts an entry; false when the list is full. No
    // signal, no layout.
    bool addColor(const TWRGBColor& first, int index, const TWRGBColor& second);
    // Copies entry index right after it (opaque black appended when index is not valid);
    // returns the new entry's index, or -1 when the list is full.
    int duplicateColor(int index);
    // Removes a valid entry; no signal.
    void deleteColor(int index);
    // Pairs: first and second colours interleaved; otherwise the colours.
    TWArray<TWRGBColor> colors() const;
    // A bound list's parameter := colors() / 255 (runs its change callback).
    void writeParameter();
    void layoutToWidth(int width) override;

    int spacing = 5;
    int margin = 2;
    qtImageButton* addButton = nullptr;   // null without buttons
    qtImageButton* menuButton = nullptr;  // null without buttons
    QMenu* menu = nullptr;                // null without buttons
    qtImage* selector = nullptr;
    TWArray<qtImageButton*> swatches;
    TWArray<TWRGBColor> firstColors;         // channels 0..255, one per swatch
    TWArray<qtImageButton*> secondSwatches;  // pairs mode only
    TWArray<TWRGBColor> secondColors;        // pairs mode only
    int activeIndex = 0;                     // -1: none
    int previousActiveIndex = -1;
    qtImageButton* lastClickedSwatch = nullptr;
    int minimumCount = 1;
    int maximumCount = -1;  // -1: no limit
    int dragSteps = 0;
    DocumentPaletteSource documentPalette;
    // Where the palette and file entries ask and report; the effect row hands it over. Not owned.
    MessageBoxes* messageBoxes = nullptr;
    bool pairs = false;

    // The menu's actions, in menu order (null without buttons).
    QAction* addAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* clearAction = nullptr;
    QAction* documentPaletteAction = nullptr;
    QAction* importAction = nullptr;

    // An import adds at most this many entries beyond what the list holds, or fills it to
    // maximumCount when that is set: a photo yields thousands of colours, each a widget.
    static constexpr int kImportCeiling = 256;

signals:
    void mayNeedResize();
    void requestColorPicker(QWidget* caller, TWRGBColor startColor);
    void colorsChanged();
    void colorAdded(int index);
    void colorDeleted(int index);
    void aboutToChange();

public:
    // ColorRequester: the floating chooser lent to this list.
    void colorAboutToStartChanging() override;
    void colorChooserDisconnecting() override;
    void colorChosen(qtColorChooser* chooser) override;

public slots:
    void repositionActiveIndicator();
    void menuButtonClicked();
    void addColorButtonClicked();
    void colorPressed();
    void colorClicked();
    void menuActionTriggered(QAction* action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setUp(bool buttons);
    void finishSetUp();
    qtImageButton* makeSwatch();
    // Moves entry from (its swatch, colour and, in pairs mode, second swatch and colour) to to.
    void moveEntry(int from, int to);
    void deleteActiveEntry();
    void clearEntries();
    void importDocumentPalette();
    void importPaletteFile();
    // more: the source holds colours beyond these, left out because the list could not take them.
    void importColors(const TWArray<TWRGBColor>& colours, bool more = false);
};
