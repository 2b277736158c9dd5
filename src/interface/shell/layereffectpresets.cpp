// Layer-effect presets: the current layer's effect stack written to and read from ".tgfx" files.
// The reader and writer work in a temporary folder of their own; the dialogs remember the last
// folder of each direction at once, so a crash later still keeps it.
#include "interface/shell/layereffectpresets.h"

#include <string>
#include <utility>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/documentfile.h"
#include "document/layereffectsfile.h"
#include "interface/controller/documentcontroller.h"
#include "interface/services/backgroundwork.h"
#include "interface/services/exportplan.h"
#include "interface/services/largefiles.h"
#include "interface/services/preferencesstore.h"
#include "interface/widgets/messagebox.h"
#include "interface/services/tempfolders.h"
#include "media/readproblem.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

LayerEffectPresets::LayerEffectPresets(DocumentController& controller, PreferencesStore& preferences,
                                       TempFolders& tempFolders, MessageBoxes& boxes, QWidget* parent)
    : controller_(controller), preferences_(preferences), tempFolders_(tempFolders), boxes_(boxes), parent_(parent)
{
}

namespace {

// Moves the effects of from to the end of the document's current layer as one undo step.
void takeEffects(Document& doc, DocumentLayer& from)
{
    DocumentLayer* layer = doc.currentLayer();
    if (!layer)
        return;
    DocumentEdit edit(&doc, true);
    doc.pushEffectsUndo();
    for (int i = 0; i < from.effects.count(); ++i)
        layer->effects.append(*from.effects.at(i));
    from.effects = TWArray<ImageEffect*>();
    doc.invalidateRenderCache();
}

}  // namespace

void LayerEffectPresets::importLayerEffects()
{
    Document* doc = controller_.listCurrent();
    if (!doc)
        return;
    const TWString folder = preferences_.getString("LastLayerEffectsLoadDirectory", "");
    TWArray<TWString> extensions;
    extensions.append("tgfx");
    const TWString chosen = openFileDialog(parent_, "Import layer effects", folder, extensions);
    const std::string path = chosen.c_str() ? chosen.c_str() : "";
    if (path.empty())
        return;
    preferences_.setString("LastLayerEffectsLoadDirectory", exportplan::folderOf(path).c_str(), true);

    std::string cause;
    if (!doc->currentLayer())
        cause = "there is no layer selected to take them";
    else if (const std::string unreadable = fileReadProblem(path); !unreadable.empty())
        cause = "it " + unreadable;
    bool read = false;
    bool noFolder = false;
    if (cause.empty()) {
        const TWString temp = tempFolders_.makeTempDirectory();
        const std::string tempFolder = temp.c_str() ? temp.c_str() : "";
        if (tempFolder.empty()) {
            noFolder = true;
        } else {
            // Read on a worker into a layer of a document of its own, which nothing else sees;
            // the effects move to the current layer here, once the read is whole. Cancelled,
            // they go and nothing is said. The reader's own failure boxes show once it is done.
            Document scratch(1, 1);
            scratch.addPixelLayer(false);
            HeldImageFileErrors readerMessages;
            // A preset refused only for what its images need is put to the user: read again
            // within that when allowed, left as a cancelled read when not.
            DocumentBudgetRead budgetRead;
            LayerEffectsRead result = LayerEffectsRead::Failed;
            bool finished = true;
            while (finished) {
                finished = runBackgroundWork(parent_, openingWork(chosen), [&](WorkProgress& progress) {
                    result = readLayerEffectsFile(scratch, tempFolder, path, progress.cancelCheck(), &budgetRead);
                });
                if (!finished || result != LayerEffectsRead::OverBudget)
                    break;
                finished = allowLargeRead(boxes_, parent_, chosen.fileName().c_str(), budgetRead);
            }
            read = result == LayerEffectsRead::Added;
            tempFolders_.removeDirectoryRecursively(temp);
            if (!finished)
                return;
            readerMessages.replay();
            if (read)
                takeEffects(*doc, *scratch.currentLayer());
            else
                cause = "it is damaged, or holds no layer effects";
        }
    }
    if (noFolder) {
        boxes_.showStd(parent_,
                       "No layer effects could be imported from " + exportplan::quotedFileName(path) +
                           ": no temporary folder could be made in<br>" + htmlEscape(tempFolderPlaces()),
                       {});
    } else if (!read) {
        boxes_.showStd(parent_,
                       "No layer effects could be imported from " + exportplan::quotedFileName(path) + ": " +
                           htmlEscape(cause) + ".",
                       {});
    }
}

void LayerEffectPresets::exportLayerEffects()
{
    Document* doc = controller_.listCurrent();
    if (!doc)
        return;
    const TWString folder = preferences_.getString("LastLayerEffectsSaveDirectory", "");
    const TWString chosen = askSaveFileName(parent_, "Export layer effects", folder, "tgfx");
    const std::string path = chosen.c_str() ? chosen.c_str() : "";
    if (path.empty())
        return;
    const TWString temp = tempFolders_.makeTempDirectory();
    preferences_.setString("LastLayerEffectsSaveDirectory", exportplan::folderOf(path).c_str(), true);
    const std::string tempFolder = temp.c_str() ? temp.c_str() : "";
    bool written = false;
    if (!tempFolder.empty()) {
        written = writeLayerEffectsFile(*doc, tempFolder, path);
        tempFolders_.removeDirectoryRecursively(temp);
    }
    if (tempFolder.empty()) {
        boxes_.showStd(parent_,
                       "The layer effects could not be written to " + exportplan::quotedFileName(path) +
                           ": no temporary folder could be made in<br>" + htmlEscape(tempFolderPlaces()),
                       {});
    } else if (!written) {
        boxes_.showStd(parent_,
                       "The layer effects could not be written to " + exportplan::quotedFileName(path) +
                           ". Any file already there was left as it was.",
                       {});
    }
}
