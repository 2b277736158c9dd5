// The Edit menu's document operations: undo and redo, new layers, copy and paste through the
// system clipboard (whole layers inside the program, images across programs), pasting another
// layer's transform or effects, flips and bakes, and the undo snapshots the tools panel asks for.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <memory>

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
    if (*areaSelect && tools->areaSelectTool) {
        const SelectionArea::Rect r = tools->areaSelectTool->area.boundingRect();
        s = {r.x, r.y, r.w, r.h};
    }
    return s;
}

// The properties a paste of effects writes besides the effect list, opacity and the two flags
// the effects snapshot already holds. Undo and redo swap them with the layer's.
struct LayerLooks {
    bool collapsed = false;
    bool reference = false;
    bool tweening = true;
    int blendMode = 0;
    int currentFrame = 0;
    bool hasCustomPivot = false;
    Point2f customPivot;

    static LayerLooks of(const DocumentLayer* l)
    {
        return {l->collapsed, l->reference, l->tweening, l->blendMode, l->currentFrame, l->hasCustomPivot,
                l->customPivot};
    }
    void applyTo(DocumentLayer* l) const
    {
        l->collapsed = collapsed;
        l->reference = reference;
        l->tweening = tweening;
        l->blendMode = blendMode;
        l->setCurrentFrame(currentFrame);
        l->hasCustomPivot = hasCustomPivot;
        l->customPivot = customPivot;
    }
};

UndoCommand* layerLooksCommand(Document* doc, DocumentLayer* layer, const LayerLooks& before)
{
    auto held = std::make_shared<LayerLooks>(before);
    const TWString path = doc->pathString(layer);
    auto swap = [doc, path, held]() {
        if (DocumentLayer* l = doc->layerByPathString(path)) {
            const LayerLooks now = LayerLooks::of(l);
            held->applyTo(l);
            *held = now;
            doc->noteChange(DocumentChange::wholeLayer(l, CHANGE_LAYER));
        }
        return true;
    };
    return new UndoCommandLambda(swap, swap, [] {});
}

// The ending of most layer edits: the side panels (and, after a bake, the tools panel) follow
// the document; the canvas has followed the edit's announcement.
void showLayerEdit(qtMainAppWindow* w, bool syncTools = false)
{
    w->refreshSideWindows();
    if (syncTools)
        w->syncToolsWindow();
}

// After an undo or redo: the panels follow and the canvas takes the document again (refitting
// only when its size changed or the view is fitted). The background colour is no document's: the
// canvas paints it again.
void showHistoryStep(qtMainAppWindow* w)
{
    w->refreshSideWindows();
    w->syncToolsWindow();
    w->handDocumentToCanvas(false);
    w->canvas()->update();
}

}  // namespace

void qtMainAppWindow::undo()
{
    if (!currentDocument())
        return;
    d->controller->undo();
    showHistoryStep(this);
}

void qtMainAppWindow::redo()
{
    if (!currentDocument())
        return;
    d->controller->redo();
    showHistoryStep(this);
}

void qtMainAppWindow::newPixelLayerHigh()
{
    Document* doc = currentDocument();
    if (doc && doc->addPixelLayer(false))
        showLayerEdit(this);
}

void qtMainAppWindow::newPixelLayerLow()
{
    Document* doc = currentDocument();
    if (doc && doc->addPixelLayer(true))
        showLayerEdit(this);
}

void qtMainAppWindow::newVectorLayer()
{
    Document* doc = currentDocument();
    if (!doc)
        return;
    const TWRGBColor c = d->editorState->paintColor();
    if (doc->addVectorLayer(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0))
        showLayerEdit(this);
}

void qtMainAppWindow::copyToClipboard()
{
    Document* doc = currentDocument();
    if (!doc)
        return;
    DocumentLayer* layer = doc->currentLayer();
    if (!layer) {
        delete d->clipboardLayer;
        d->clipboardLayer = nullptr;
        return;
    }
    IntImage mask;
    d->canvasWindow->selectionMask(mask);
    // A selection copy is a picture, never a layer; so is a copy of the master, which would be a
    // second root inside the tree.
    const bool selected = mask.getWidth() >= 1 && mask.getHeight() >= 1;
    DocumentLayer* copy = nullptr;
    if (!selected && layer != &doc->master) {
        copy = layer->duplicate();
        if (!copy) {
            // The last copy stays: a failed copy changes nothing.
            d->messageBoxes.showStd(this,
                              "There is not enough memory to copy the layer \"" +
                                  htmlEscape(std::string(layer->name.c_str() ? layer->name.c_str() : "")) +
                                  "\". Nothing was copied.",
                              {});
            return;
        }
    }
    delete d->clipboardLayer;
    d->clipboardLayer = copy;

    bool areaSelect = false;
    const mainwindow::SelectionRect selection = currentSelectionRect(d->canvasWindow, &areaSelect);
    IntImage picture;
    mainwindow::renderCopyImage(*doc, layer, mask, areaSelect, selection, picture);
    intImageToQImage(d->clipboardImage, picture);
    QGuiApplication::clipboard()->setMimeData(mainwindow::clipboardMimeData(d->clipboardImage), QClipboard::Clipboard);
}

void qtMainAppWindow::pasteFromClipboard()
{
    Document* doc = currentDocument();
    if (!doc)
        return;
    const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    DocumentLayer* layer = nullptr;
    if (!image.isNull() && (!d->clipboardLayer || !mainwindow::sameClipboardImage(image, d->clipboardImage))) {
        IntImage picture;
        if (!mainwindow::clipboardImageToIntImage(image, picture)) {
            d->messageBoxes.showStd(this,
                              "The image on the clipboard is too large to paste (" + std::to_string(image.width()) +
                                  " x " + std::to_string(image.height()) + " pixels).",
                              {});
            return;
        }
        layer = new DocumentLayer(new FrameImageDataBitmap(picture), TWString("Pasted image"));
        const float f = mainwindow::pasteScale(*doc, picture.getWidth(), picture.getHeight());
        layer->scaleAboutPoint(Vec3{f, f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});
        bool areaSelect = false;
        const mainwindow::SelectionRect s = currentSelectionRect(d->canvasWindow, &areaSelect);
        if (areaSelect && s.w != 0.0f && s.h != 0.0f) {
            LayerTransform t;
            layer->transformAtFrame(&t, -1);
            layer->setPositionKey(Vec3{t.x + s.x, t.y + s.y, t.z});
        }
    } else if (d->clipboardLayer) {
        layer = d->clipboardLayer->duplicate();
        if (!layer) {
            d->messageBoxes.showStd(this, "There is not enough memory to paste the copied layer. Nothing was pasted.", {});
            return;
        }
    }
    if (!layer)
        return;
    doc->insertLayerUndoable(layer, doc->pathString(doc->currentLayer()));
    showLayerEdit(this);
}

void qtMainAppWindow::pasteLayerTransform()
{
    Document* doc = currentDocument();
    DocumentLayer* layer = doc ? doc->currentLayer() : nullptr;
    if (!d->clipboardLayer || !layer)
        return;
    DocumentEdit edit(doc);
    doc->transformLayerUndoable();
    LayerTransform t;
    d->clipboardLayer->transformAtFrame(&t, -1);
    const int frame = layer->currentFrame;
    layer->setKey(KEY_TRANSFORM, true, frame, true);
    if (frame >= 0 && frame < layer->frames.count())
        layer->frames.at(frame)->transform = t;
    edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER | CHANGE_STRUCTURE));
}

void qtMainAppWindow::pasteLayerEffects(bool replace)
{
    Document* doc = currentDocument();
    DocumentLayer* layer = doc ? doc->currentLayer() : nullptr;
    if (!d->clipboardLayer || !layer)
        return;
    // One step restores everything the paste writes: the effects snapshot holds the effect list,
    // opacity and the two flags; the frames snapshot the per-frame images; the rest is swapped.
    {
        DocumentEdit edit(doc, true);
        doc->pushEffectsUndo();
        UndoCommandAnimationChange* frames = nullptr;
        if (layer->perFrameImages != d->clipboardLayer->perFrameImages)
            frames = new UndoCommandAnimationChange(doc);
        const LayerLooks before = LayerLooks::of(layer);
        if (replace)
            layer->clearEffects();
        layer->appendEffectClones(d->clipboardLayer);
        mainwindow::copyLayerProperties(layer, d->clipboardLayer);
        if (frames)
            edit.push(frames);
        edit.push(layerLooksCommand(doc, layer, before));
        edit.note(DocumentChange::wholeLayer(layer, CHANGE_EFFECTS | CHANGE_LAYER | CHANGE_STRUCTURE));
    }
    showLayerEdit(this);
}

namespace {

// The current document's current layer; null without either.
DocumentLayer* editedLayer(const qtMainAppWindow* w)
{
    Document* doc = w->currentDocument();
    return doc ? doc->currentLayer() : nullptr;
}

void flipCurrentLayer(qtMainAppWindow* w, bool horizontal)
{
    if (layerops::flipCurrentLayer(w->currentDocument(), horizontal))
        showLayerEdit(w);
}

void bakeProject(qtMainAppWindow* w, bool effects)
{
    if (Document* doc = w->currentDocument()) {
        doc->bakeDocumentResolution(effects);
        w->documentChanged();
    }
}

void bakeCurrentLayer(qtMainAppWindow* w, bool effects)
{
    if (DocumentLayer* layer = editedLayer(w)) {
        w->currentDocument()->bakeLayer(layer, effects, true);
        showLayerEdit(w, true);
    }
}

}  // namespace

void qtMainAppWindow::flipLayerHorizontal()
{
    flipCurrentLayer(this, true);
}

void qtMainAppWindow::flipLayerVertical()
{
    flipCurrentLayer(this, false);
}

void qtMainAppWindow::bakeProjectResolution()
{
    bakeProject(this, false);
}

void qtMainAppWindow::bakeProjectResolutionAndEffects()
{
    bakeProject(this, true);
}

void qtMainAppWindow::bakeLayerResolution()
{
    bakeCurrentLayer(this, false);
}

void qtMainAppWindow::bakeLayerResolutionAndEffects()
{
    bakeCurrentLayer(this, true);
}

void qtMainAppWindow::bakeLayerTransform()
{
    DocumentLayer* layer = editedLayer(this);
    if (!layer)
        return;
    // Rendered at the full size, so only the transform is baked, not the resolution.
    Document* doc = currentDocument();
    {
        DocumentEdit edit(doc);
        const int pw = doc->pixWidth, ph = doc->pixHeight;
        doc->pixWidth = doc->width;
        doc->pixHeight = doc->height;
        doc->bakeLayer(layer, false, false);
        doc->pixWidth = pw;
        doc->pixHeight = ph;
    }
    showLayerEdit(this, true);
}

void qtMainAppWindow::pushBackgroundColorUndo(int which)
{
    Document* doc = currentDocument();
    if (which != TOOLS_CONTROL_BACKGROUND_COLOR || !doc)
        return;
    auto* command = new UndoCommandBackgroundColor(d->documents, d->toolsWindow);
    const TWRGBColor c = d->toolsWindow->backgroundColor();
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    d->documents->setBackgroundColor(rgba);
    DocumentEdit(doc).push(command);
}

void qtMainAppWindow::pushPixelizeLevelUndo()
{
    if (Document* doc = currentDocument())
        DocumentEdit(doc).push(new UndoCommandDocumentPixelizeLevel(doc));
}
