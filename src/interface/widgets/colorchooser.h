#pragma once
// The editor's colour picker: a preview circle, a dropper button, an entry-mode button and
// numeric fields; a saturation/value area for the current hue; a hue bar; and the palette as
// rows of swatches led by an add button. Everything it paints goes through its own display
// transform.

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/graphics/colormanager.h"

#include <QBrush>
#include <QMetaObject>
#include <QImage>
#include <QLabel>
#include <QPen>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QPainter;
class QPushButton;
class ClockTimer;
class EditorState;
class qtImageButton;

class qtColorChooser : public QLabel {
    Q_OBJECT
public:
    explicit qtColorChooser(QWidget* parent);
    ~qtColorChooser() override;

    int fieldHeight = 22;
    int margin = 5;
    int gap = 3;
    int hueBarHeight = 18;
    int markerRadius = 7;
    int markerInset = 3;
    int swatchSize = 15;
    int maxPaletteIndex = 127;
    int entryMode = 0;  // 0 RGB, 1 Hex, 2 HSV
    bool floating = false;
    bool draggingWindow = false;
    QPointF pressPosition;
    qtImageButton* dropperButton = nullptr;
    QPushButton* modeButton = nullptr;
    TWArray<QLineEdit*> entryFields;  // red, green, blue, hex, hue, saturation, value
    // The current colour in HSV, each 0..1 (hue 1 is 360 degrees); alpha = color.a / 255.
    float saturation = 0.0f;
    float value = 0.0f;
    float hue = 0.0f;
    float alpha = 1.0f;
    TWRGBColor color{0.0f, 0.0f, 0.0f, 255.0f};  // channels 0..255, stored as given
    TWArray<TWRGBColor> palette;
    TWArray<QRect> swatchRects;  // rebuilt by every paint
    QRect addButtonRect;         // set by every paint
    QLineEdit* redField = nullptr;
    QLineEdit* greenField = nullptr;
    QLineEdit* blueField = nullptr;
    QLineEdit* hueField = nullptr;
    QLineEdit* saturationField = nullptr;
    QLineEdit* valueField = nullptr;
    QLineEdit* hexField = nullptr;
    QRect hueRect;        // set by every paint; empty when the bar has no room
    QRect colorAreaRect;  // set by every paint; empty when the area has no room
    QRect previewRect;
    QPen markerPen;
    QBrush markerBrush;
    int dragTarget = 2;  // 0 hue bar, 1 colour area, 2 nothing
    ClockTimer* scrollTimer = nullptr;
    ClockTimer* scrollFinishTimer = nullptr;
    ClockTimer* blinkTimer = nullptr;
    bool firstScrollStep = true;
    float wheelAccumulatorX = 0.0f;
    float wheelAccumulatorY = 0.0f;
    int pressedSwatch = -1;        // swatch under the last press, -1 for none
    int blinkIndex = -1;           // a swatch with this index is not painted
    TWArray<int> selection;        // selected palette indices in selection order
    QMenu* contextMenu = nullptr;  // the swatch menu
    QAction* deleteAction = nullptr;
    QAction* gradientAction = nullptr;
    ColorManager colorManager;

    // Sets the colour as given (no clamping) and derives hue, saturation, value and alpha.
    // With notify the edit is announced (editingStarted) and reported (colorChanged).
    void setColor(const TWRGBColor& rgba, bool notify);
    void setEntryMode(int mode);
    void refreshEntryFields();

    // Swatch rows at the current width, the add button counting as one cell.
    int paletteRowCount() const;

    // Palette operations (colorchooserpalette.cpp). Every change emits paletteChanged.
    // Replaces the palette (cut to 128 entries) and clears the selection; the colour stays.
    void setPalette(const TWArray<TWRGBColor>& colours);
    // Appends c unless an exactly equal entry exists, and makes it the current colour (silently).
    void addPaletteColor(const TWRGBColor& c);
    // The selected colours in the order they were selected.
    TWArray<TWRGBColor> selectedPaletteColors() const;
    // First entry whose red, green and blue truncate to those of c; -1 when none.
    int paletteIndexOf(const TWRGBColor& c) const;
    // Cuts the palette to maxPaletteIndex + 1 entries and drops selected indices beyond it.
    void clampPaletteSelection();
    // Asks for a number of steps and puts a gradient between the two colours into the palette;
    // true when the palette changed.
    bool showGradationDialog(const TWArray<TWRGBColor>& twoColours);

    // The colour as painted: channels clamped and truncated to bytes, then through the
    // working-to-display transform when the manager converts.
    QColor displayColor(const TWRGBColor& c) const;

    // Emits editingStarted unless the edit under way has already announced itself. Every path
    // that changes the colour calls it right before its first change, so a receiver takes one
    // undo snapshot per edit (one press with its drag, one wheel burst, one typed entry, one
    // notifying setColor).
    void announceEdit();

    // Binds the chooser to the editor's paint colour and palette (the docked chooser): it shows
    // the state's values and writes its own edits there, the colour made opaque; a notifying
    // edit arrives as chosen, a silent one as taken. Null unbinds; the chooser keeps what it shows.
    void setEditorState(EditorState* state);
    EditorState* editorState() const { return state_; }

signals:
    void colorChanged();
    void editingStarted();
    void requestDropperInput();
    void disconnecting();
    void paletteChanged();

public slots:
    void textEdited();
    void scrollTimerFired();
    void scrollFinishTimerFired();
    void paletteBlinkTimerFired();
    void menuTriggered(QAction* mAct);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutAreas(int rows);
    // The press itself: palette hits, then the pick or the start of a chooser drag.
    void handlePress(QMouseEvent* event);
    // Add button and swatches from rowsTop down; fills addButtonRect and swatchRects.
    void paintPalette(QPainter& painter, int rowsTop);
    // Runs the pick of dragTarget at a widget position; false when nothing was picked.
    bool pick(const QPointF& position);
    void applyHsv();
    void showEntryFields();
    void advanceEntryMode();

    // Palette part (colorchooserpalette.cpp).
    void setUpPaletteMenu();
    // Brings the selection in line with the current colour; run by every paint before the
    // swatches are laid out, so hit tests and selection come from the same paint.
    void syncPaletteSelection();
    int swatchIndexAt(const QPoint& position) const;
    // The palette's share of a press: true when the press ends there (add button, or a
    // non-right click on a swatch).
    bool palettePress(QMouseEvent* event);
    // Moves the pressed swatch to the swatch under the pointer.
    void paletteDragMove(const QPoint& position);

    // What the display transform of a kept image depended on: whether it ran, and the profiles
    // it was built from (empty when it did not run).
    struct DisplayState {
        bool converting = false;
        std::vector<uint8_t> workingProfile;
        std::vector<uint8_t> displayProfile;
        static bool converts(const ColorManager& cm);
        // True when cm transforms exactly as the kept image was transformed.
        bool matches(const ColorManager& cm) const;
        void take(const ColorManager& cm);
    };
    // The colour area at the current hue and the hue bar, each through the display transform.
    // Both are kept and rebuilt only when their size, the hue (area) or the transform changed:
    // a drag in the area repaints on every move without changing either.
    const QImage& colorAreaImage();
    const QImage& hueBarImage();

    QImage addButtonImage;
    QImage areaCache;
    float areaCacheHue = 0.0f;
    DisplayState areaCacheDisplay;
    QImage hueBarCache;
    DisplayState hueBarCacheDisplay;
    // True while a press is handled: a colour set by it belongs to the press's own edit.
    bool insidePress = false;
    // The edit under way (a press with its drag, a wheel burst) has emitted editingStarted.
    bool editAnnounced = false;

    void followPaintColor(const TWRGBColor& c);
    void followPalette();
    EditorState* state_ = nullptr;
    QMetaObject::Connection stateLinks_[5];
    // Showing the state's values: nothing goes back to it.
    bool followingState_ = false;
};
