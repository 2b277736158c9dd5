/*
 * Carries out the Edit menu's commands on the controller's current document. A copy keeps a
 * duplicate of the current layer in clipboardLayer_, which this object owns, and puts a rendered
 * picture on the system clipboard, remembering that picture in clipboardImage_. A paste compares
 * the clipboard's image with the remembered one: a match duplicates the kept layer, a different
 * image becomes a new picture layer. The transform and effects pastes read the kept layer as well.
 * Bakes go to Document, and the undo snapshots are pushed through DocumentEdit.
 */
#include "interface/shell/editoperations.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <memory>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "document/undocommands.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/layeroperations.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/widgets/messagebox.h"
#include "interface/state/editorstate.h"

namespace {

// The area selection's bounding rectangle while the area-select tool is current, else empty.
mainwindow::SelectionRect currentSelectionRect(qtCanvasWindow* canvas, bool* areaSelect)
{
    qtToolManager* tools = canvas->toolManager;
    *areaSelect = tools->currentToolId() == CANVAS_TOOL_AREA_SELECT;
    mainwindow::SelectionRect s;
    // The flag reports only which tool is current; without an area-select tool object the
    // rectangle stays default-constructed.
    if (*areaSelect && tools->areaSelectTool) {
        const SelectionArea::Rect r = tools->areaSelectTool->area.boundingRect();
        s = {r.x, r.y, r.w, r.h};
    }
    return s;
}

}  // namespace

EditOperations::EditOperations(Context context) : c_(std::move(context)) {}

EditOperations::~EditOperations()
{
    // The kept layer belongs to this object, so it is deleted here and whenever a copy replaces
    // it.
    delete clipboardLayer_;
}

void EditOperations::undo()
{
    if (!c_.controller->document())
        return;
    c_.controller->undo();
}

void EditOperations::redo()
{
    if (!c_.controller->document())
        return;
    c_.controller->redo();
}

void EditOperations::newPixelLayerHigh()
{
    Document* doc = c_.controller->document();
    if (doc)
        doc->addPixelLayer(false);
}

void EditOperations::newPixelLayerLow()
{
    Document* doc = c_.controller->document();
    if (doc)
        doc->addPixelLayer(true);
}

void EditOperations::newVectorLayer()
{
    Document* doc = c_.controller->document();
    if (!doc)
        return;
    const TWRGBColor c = c_.editorState->paintColor();
    // The paint colour's 0..255 channels become 0..1 fractions, for example 255 gives 1.0 and 51
    // gives 0.2.
    doc->addVectorLayer(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void EditOperations::copyToClipboard()
{
    Document* doc = c_.controller->document();
    if (!doc)
        return;
    DocumentLayer* layer = doc->currentLayer();
    // Without a current layer the kept layer is dropped and nothing goes on the clipboard, so a
    // later paste can use only the clipboard's image.
    if (!layer) {
        delete clipboardLayer_;
        clipboardLayer_ = nullptr;
        return;
    }
    IntImage mask;
    c_.canvas->selectionMask(mask);
    // A selection copy is a picture, never a layer; so is a copy of the master, which would be a
    // second root inside the tree.
    const bool selected = mask.getWidth() >= 1 && mask.getHeight() >= 1;
    DocumentLayer* copy = nullptr;
    if (!selected && layer != &doc->master) {
        copy = layer->duplicate();
        if (!copy) {
            // The last copy stays: a failed copy changes nothing.
            c_.messageBoxes->showStd(c_.dialogParent,
                                     "There is not enough memory to copy the layer \"" +
                                         htmlEscape(std::string(layer->name.c_str() ? layer->name.c_str() : "")) +
                                         "\". Nothing was copied.",
                                     {});
            return;
        }
    }
    // With a selection or a master copy, copy is null here, so the previous kept layer is released
    // and a later paste takes the picture path.
    delete clipboardLayer_;
    clipboardLayer_ = copy;

    bool areaSelect = false;
    const mainwindow::SelectionRect selection = currentSelectionRect(c_.canvas, &areaSelect);
    IntImage picture;
    mainwindow::renderCopyImage(*doc, layer, mask, areaSelect, selection, picture);
    // The exact picture handed to the clipboard is remembered so a paste can tell this program's
    // copy from another program's.
    intImageToQImage(clipboardImage_, picture);
    QGuiApplication::clipboard()->setMimeData(mainwindow::clipboardMimeData(clipboardImage_), QClipboard::Clipboard);
}

void EditOperations::pasteFromClipboard()
{
    Document* doc = c_.controller->document();
    if (!doc)
        return;
    const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    DocumentLayer* layer = nullptr;
    // A picture layer is made when the clipboard holds an image and either no layer is kept or the
    // image differs from the remembered one. After a whole-layer copy the images match and the
    // kept layer is duplicated instead; after a selection copy no layer is kept, so the picture
    // path is taken.
    if (!image.isNull() && (!clipboardLayer_ || !mainwindow::sameClipboardImage(image, clipboardImage_))) {
        IntImage picture;
        if (!mainwindow::clipboardImageToIntImage(image, picture)) {
            c_.messageBoxes->showStd(c_.dialogParent,
                                     "The image on the clipboard is too large to paste (" +
                                         std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                                         " pixels).",
                                     {});
            return;
        }
        bool areaSelect = false;
        const mainwindow::SelectionRect s = currentSelectionRect(c_.canvas, &areaSelect);
        const Point2f at{s.x, s.y};
        layer = layerops::pictureLayer(*doc, picture, TWString("Pasted image"),
                                       areaSelect && s.w != 0.0f && s.h != 0.0f ? &at : nullptr);
    } else if (clipboardLayer_) {
        // The kept layer is duplicated rather than handed over, so it stays for repeated pastes.
        layer = clipboardLayer_->duplicate();
        if (!layer) {
            c_.messageBoxes->showStd(c_.dialogParent,
                                     "There is not enough memory to paste the copied layer. Nothing was pasted.", {});
            return;
        }
    }
    if (!layer)
        return;
    // The new layer goes in as one undo step at the current layer's path.
    doc->insertLayerUndoable(layer, doc->pathString(doc->currentLayer()));
}

void EditOperations::pasteLayerTransform()
{
    layerops::pasteLayerTransform(c_.controller->document(), c_.controller->currentLayer(), clipboardLayer_);
}

void EditOperations::pasteLayerEffects(bool replace)
{
    layerops::pasteLayerEffects(c_.controller->document(), c_.controller->currentLayer(), clipboardLayer_, replace);
}

void EditOperations::flipCurrentLayer(bool horizontal)
{
    layerops::flipCurrentLayer(c_.controller->document(), horizontal);
}

void EditOperations::bakeProject(bool effects)
{
    if (Document* doc = c_.controller->document())
        doc->bakeDocumentResolution(effects);
}

void EditOperations::bakeCurrentLayer(bool effects)
{
    Document* doc = c_.controller->document();
    if (DocumentLayer* layer = c_.controller->currentLayer())
        doc->bakeLayer(layer, effects, true);
}

void EditOperations::flipLayerHorizontal()
{
    flipCurrentLayer(true);
}

void EditOperations::flipLayerVertical()
{
    flipCurrentLayer(false);
}

void EditOperations::bakeProjectResolution()
{
    bakeProject(false);
}

void EditOperations::bakeProjectResolutionAndEffects()
{
    bakeProject(true);
}

void EditOperations::bakeLayerResolution()
{
    bakeCurrentLayer(false);
}

void EditOperations::bakeLayerResolutionAndEffects()
{
    bakeCurrentLayer(true);
}

void EditOperations::bakeLayerTransform()
{
    Document* doc = c_.controller->document();
    DocumentLayer* layer = c_.controller->currentLayer();
    if (!layer)
        return;
    // Rendered at the full size, so only the transform is baked, not the resolution.
    {
        DocumentEdit edit(doc);
        // For a document 1000 x 800 held at 250 x 200, the bake runs at 1000 x 800, and 250 x 200
        // is restored before the edit's scope closes.
        const int pw = doc->pixWidth, ph = doc->pixHeight;
        doc->pixWidth = doc->width;
        doc->pixHeight = doc->height;
        doc->bakeLayer(layer, false, false);
        doc->pixWidth = pw;
        doc->pixHeight = ph;
    }
}

void EditOperations::pushBackgroundColorUndo(int which)
{
    Document* doc = c_.controller->document();
    if (which != TOOLS_CONTROL_BACKGROUND_COLOR || !doc)
        return;
    // The command is made while the documents still hold the earlier colour; the panel's colour is
    // then set on them, and the command is pushed last.
    auto* command = new UndoCommandBackgroundColor(c_.controller->documents(), c_.tools);
    const TWRGBColor c = c_.tools->backgroundColor();
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    c_.controller->documents()->setBackgroundColor(rgba);
    DocumentEdit(doc).push(command);
}

void EditOperations::pushPixelizeLevelUndo()
{
    if (Document* doc = c_.controller->document())
        DocumentEdit(doc).push(new UndoCommandDocumentPixelizeLevel(doc));
}
