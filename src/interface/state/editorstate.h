#pragma once
// EditorState: the editor-wide values that are not part of a document: the paint colour, the
// palette the docked chooser shows, tiling, the grid's appearance and which colour chooser the
// palette commands work on. Each value lives here only; tools, panels and the canvas are handed
// the object and follow its signals. Every setter announces only a real change, except that a
// chosen paint colour is announced as chosen even when it equals the current one (choosing a
// colour again fills a selection again). GUI thread only.

#include <QObject>

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"

class qtColorChooser;

// The grid's appearance on the canvas.
struct CanvasGridSettings {
    int gridLineSpacing = 1;     // a grid line every n pixelization cells; never below 1
    float gridLineAlpha = 0.5f;  // 0..1
    bool operator==(const CanvasGridSettings& o) const
    {
        return gridLineSpacing == o.gridLineSpacing && gridLineAlpha == o.gridLineAlpha;
    }
    bool operator!=(const CanvasGridSettings& o) const { return !(*this == o); }
};

// 0 none, 1 repeat horizontally, 2 repeat vertically, 3 both.
int tilingModeFor(bool horizontal, bool vertical);

class EditorState : public QObject {
    Q_OBJECT
public:
    explicit EditorState(QObject* parent = nullptr);

    // Channels 0..255; opaque unless a caller stores otherwise.
    const TWRGBColor& paintColor() const { return paintColor_; }
    // How a paint colour arrives: chosen by the user (a chooser edit, a palette step, the
    // dropper), which the current tool applies (the area-select tool fills its selection), or
    // only taken over (a colour picked by a selection), which tools just remember.
    enum class ColorOrigin { Chosen, Taken };
    void setPaintColor(const TWRGBColor& color, ColorOrigin origin);

    const TWArray<TWRGBColor>& palette() const { return palette_; }
    void setPalette(const TWArray<TWRGBColor>& colours);

    bool tileHorizontal() const { return tileHorizontal_; }
    bool tileVertical() const { return tileVertical_; }
    int tilingMode() const { return tilingModeFor(tileHorizontal_, tileVertical_); }
    void setTiling(bool horizontal, bool vertical);

    const CanvasGridSettings& gridSettings() const { return grid_; }
    // The spacing is raised to 1 and the opacity held to 0..1.
    void setGridSettings(CanvasGridSettings settings);

    // The chooser the palette commands and the dropper work on: the floating one while it is
    // open, else the docked one; null until the window sets it.
    qtColorChooser* activeColorChooser() const { return activeChooser_; }
    void setActiveColorChooser(qtColorChooser* chooser);

signals:
    void paintColorChanged(const TWRGBColor& color);
    // After paintColorChanged (when the value changed) for a colour of origin Chosen.
    void paintColorChosen(const TWRGBColor& color);
    void paletteChanged();
    void tilingChanged(int mode);
    void gridSettingsChanged();
    void activeColorChooserChanged(qtColorChooser* chooser);

private:
    TWRGBColor paintColor_;  // opaque black until set
    TWArray<TWRGBColor> palette_;
    bool tileHorizontal_ = false;
    bool tileVertical_ = false;
    CanvasGridSettings grid_;
    qtColorChooser* activeChooser_ = nullptr;
};
