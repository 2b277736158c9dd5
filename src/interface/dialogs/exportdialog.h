#pragma once
// The export's questions in their order: the size dialog with the format list below its fields,
// then, for an animated format, the loop count. The caller renders and writes what was chosen.

#include "interface/services/exportplan.h"
#include "tarrowind_std_core/data/twarray.h"

#include <optional>

class QWidget;

struct ExportChoice {
    int width = 0;  // the size fields as whole numbers (0 for a field that holds none)
    int height = 0;
    int row = 0;  // a row of the format table
    float pixelRatio = 1.0f;
    // The loop count of an animated row (1 when its form was cancelled); otherwise the one given.
    int loopCount = 1;
};

class ExportDialog {
public:
    // formats: the rows of the format list (their labels shown, animated rows asking for a loop
    // count); row: the one preselected (row 0 when outside the table).
    ExportDialog(const TWArray<ExportFormat>& formats, int width, int height, float pixelRatio, bool selectionOnly,
                 int row, int loopCount);

    // Runs the questions modal over parent; nothing when the size dialog is cancelled (a cancelled
    // loop count still exports, once through).
    std::optional<ExportChoice> ask(QWidget* parent) const;

private:
    TWArray<ExportFormat> formats_;
    int width_;
    int height_;
    float pixelRatio_;
    bool selectionOnly_;
    int row_;
    int loopCount_;
};
