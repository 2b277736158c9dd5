#pragma once
// ExportOperations: the current frame as a still image, the animation as a sprite sheet, an
// animated GIF or a video. The size dialog and the file dialog gather the request; writeExport
// renders and writes. The window owns one; its commands call it.

#include "interface/services/exportplan.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

#include <functional>

class Document;
class DocumentController;
class MessageBoxes;
class PreferencesStore;
class QWidget;
struct DocumentNames;

// The choices of the export dialogs besides the size: the pixel ratio of the size dialog (the
// crop of a selected-layer export) and the loop count of an animated export.
struct ExportChoices {
    float scale = 1.0f;
    int loopCount = 1;
};

class ExportOperations {
public:
    // Every reference must outlive this object; names holds the name export offers (and takes
    // the name of each file written); colorScheme gives the colour-management scheme (0..4).
    ExportOperations(DocumentController& controller, DocumentNames& names, PreferencesStore& preferences,
                     MessageBoxes& boxes, QWidget* parent, std::function<int()> colorScheme);
    ExportOperations(const ExportOperations&) = delete;
    ExportOperations& operator=(const ExportOperations&) = delete;

    // The ten rows of the export table, in the order the preferences store.
    static TWArray<ExportFormat> exportFormats();

    void exportAll();
    void exportSelected();
    // Steps after the dialogs: renders the frames and writes the chosen row to path at
    // width x height (before the crop of an export of the selected layer). Every failure is
    // shown through the message box; an existing file at path survives a failed export. Runs on
    // a worker behind a progress dialog (runBackgroundWork); a cancelled export writes nothing.
    // True when the file was written.
    bool writeExport(int row, int width, int height, bool selectionOnly, const TWString& path,
                     ExportChoices choices = ExportChoices());

private:
    void exportImage(bool selectionOnly);

    DocumentController& controller_;
    DocumentNames& names_;
    PreferencesStore& preferences_;
    MessageBoxes& boxes_;
    QWidget* parent_;
    std::function<int()> colorScheme_;
    // The export dialog's last pixel ratio and loop count, offered again in this run.
    float exportScale_ = 1.0f;
    int loopCount_ = 1;
};
