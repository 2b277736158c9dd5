#pragma once
// The grid's appearance: the spacing of its lines in pixelization cells and their opacity in
// percent. Every finished edit is shown at once through the preview the caller hands in.

#include "interface/state/editorstate.h"

#include <functional>
#include <optional>

class QWidget;

class GridAppearanceDialog {
public:
    explicit GridAppearanceDialog(const CanvasGridSettings& current);

    // Runs the form modal over parent, handing preview the settings after each edit; the settings
    // last edited on OK (the ones given when nothing was edited), nothing on Cancel. Putting the
    // given settings back after a cancel is the caller's.
    std::optional<CanvasGridSettings> ask(QWidget* parent,
                                          const std::function<void(const CanvasGridSettings&)>& preview) const;

private:
    CanvasGridSettings current_;
};
