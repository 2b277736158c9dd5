/*
 * Setters for the editor-wide values. Each compares the new value with the stored one and emits
 * its signal only on a change. setPaintColor alone also emits paintColorChosen for every Chosen
 * colour, changed or not, and does so after paintColorChanged.
 */
#include "interface/state/editorstate.h"

#include <algorithm>
#include <cmath>

int tilingModeFor(bool horizontal, bool vertical)
{
    // Bit 0 is horizontal and bit 1 is vertical, so both true gives 1 | 2 = 3.
    return (horizontal ? 1 : 0) | (vertical ? 2 : 0);
}

EditorState::EditorState(QObject* parent) : QObject(parent) {}

void EditorState::setPaintColor(const TWRGBColor& color, ColorOrigin origin)
{
    if (color != paintColor_) {
        paintColor_ = color;
        emit paintColorChanged(paintColor_);
    }
    if (origin == ColorOrigin::Chosen)
        emit paintColorChosen(paintColor_);
}

void EditorState::setPalette(const TWArray<TWRGBColor>& colours)
{
    // Compared element by element through at(), so an equal copy of the palette emits nothing.
    bool same = colours.count() == palette_.count();
    for (int i = 0; same && i < colours.count(); ++i)
        same = *colours.at(i) == *palette_.at(i);
    if (same)
        return;
    palette_ = colours;
    emit paletteChanged();
}

void EditorState::setTiling(bool horizontal, bool vertical)
{
    if (horizontal == tileHorizontal_ && vertical == tileVertical_)
        return;
    tileHorizontal_ = horizontal;
    tileVertical_ = vertical;
    emit tilingChanged(tilingMode());
}

void EditorState::setGridSettings(CanvasGridSettings settings)
{
    // A spacing of 0 or below becomes 1.
    settings.gridLineSpacing = std::max(1, settings.gridLineSpacing);
    // NaN goes to the default rather than through the clamp unchanged.
    settings.gridLineAlpha = std::isnan(settings.gridLineAlpha) ? 0.5f : std::clamp(settings.gridLineAlpha, 0.0f, 1.0f);
    // Compared after clamping, so a value that clamps to the stored one is no change.
    if (settings == grid_)
        return;
    grid_ = settings;
    emit gridSettingsChanged();
}

void EditorState::setActiveColorChooser(qtColorChooser* chooser)
{
    if (chooser == activeChooser_)
        return;
    activeChooser_ = chooser;
    emit activeColorChooserChanged(chooser);
}
