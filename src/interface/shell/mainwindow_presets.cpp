// Layer-effect presets: the current layer's effect stack written to and read from ".tgfx" files.
// The reader and writer work in a temporary folder of their own; the dialogs remember the last
// folder of each direction at once, so a crash later still keeps it.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include <string>

#include "document/document.h"
#include "document/layereffectsfile.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/services/exportplan.h"
#include "interface/widgets/messagebox.h"
#include "interface/services/tempfolders.h"
#include "media/readproblem.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

// Asks for a .tgfx file and applies it to the current layer through a temporary folder of its own.
// Failures are collected into one message, and the side windows are refreshed whatever the outcome
// once a file is chosen.
void qtMainAppWindow::importLayerEffects()
{
    Document* doc = currentDocument();
    if (!doc)
        return;
    const TWString folder = d->preferences.getString("LastLayerEffectsLoadDirectory", "");
    TWArray<TWString> extensions;
    extensions.append("tgfx");
    const TWString chosen = openFileDialog(this, "Import layer effects", folder, extensions);
    // A null or empty choice counts as cancelling: nothing is stored and nothing is shown.
    const std::string path = chosen.c_str() ? chosen.c_str() : "";
    if (path.empty())
        return;
    // The folder is stored at once, before reading, so even a failed import remembers it.
    d->preferences.setString("LastLayerEffectsLoadDirectory", exportplan::folderOf(path).c_str(), true);

    std::string cause;
    // A missing layer is checked first; with no layer, an unreadable file is never tested and the
    // message names the missing layer.
    if (!doc->currentLayer())
        cause = "there is no layer selected to take them";
    else if (const std::string unreadable = fileReadProblem(path); !unreadable.empty())
        cause = "it " + unreadable;
    bool read = false;
    // Kept apart from cause so that a failure to make the temporary folder gets its own message
    // listing where folders are tried.
    bool noFolder = false;
    if (cause.empty()) {
        const TWString temp = d->tempFolders.makeTempDirectory();
        const std::string tempFolder = temp.c_str() ? temp.c_str() : "";
        if (tempFolder.empty()) {
            noFolder = true;
        } else {
            read = readLayerEffectsFile(*doc, tempFolder, path);
            // The temporary folder is removed right after the read, whether or not it succeeded.
            d->tempFolders.removeDirectoryRecursively(temp);
            if (!read)
                cause = "it is damaged, or holds no layer effects";
        }
    }
    refreshSideWindows();
    if (noFolder) {
        d->messageBoxes.showStd(this,
                          "No layer effects could be imported from " + exportplan::quotedFileName(path) +
                              ": no temporary folder could be made in<br>" + htmlEscape(tempFolderPlaces()),
                          {});
    } else if (!read) {
        d->messageBoxes.showStd(this,
                          "No layer effects could be imported from " + exportplan::quotedFileName(path) + ": " +
                              htmlEscape(cause) + ".",
                          {});
    }
}

// Writes the effect stack of the current layer to a chosen file through a temporary folder. Unlike
// import, there is no layer check here before writing.
void qtMainAppWindow::exportLayerEffects()
{
    Document* doc = currentDocument();
    if (!doc)
        return;
    const TWString folder = d->preferences.getString("LastLayerEffectsSaveDirectory", "");
    const TWString chosen = askSaveFileName(this, "Export layer effects", folder, "tgfx");
    const std::string path = chosen.c_str() ? chosen.c_str() : "";
    if (path.empty())
        return;
    const TWString temp = d->tempFolders.makeTempDirectory();
    // The folder is stored only after the temporary folder was attempted, and stored even when no
    // temporary folder could be made.
    d->preferences.setString("LastLayerEffectsSaveDirectory", exportplan::folderOf(path).c_str(), true);
    const std::string tempFolder = temp.c_str() ? temp.c_str() : "";
    bool written = false;
    if (!tempFolder.empty()) {
        written = writeLayerEffectsFile(*doc, tempFolder, path);
        d->tempFolders.removeDirectoryRecursively(temp);
    }
    // Only one of the two messages appears: a missing temporary folder means nothing was
    // attempted, so it is not reported as a failed write.
    if (tempFolder.empty()) {
        d->messageBoxes.showStd(this,
                          "The layer effects could not be written to " + exportplan::quotedFileName(path) +
                              ": no temporary folder could be made in<br>" + htmlEscape(tempFolderPlaces()),
                          {});
    } else if (!written) {
        d->messageBoxes.showStd(this,
                          "The layer effects could not be written to " + exportplan::quotedFileName(path) +
                              ". Any file already there was left as it was.",
                          {});
    }
}
