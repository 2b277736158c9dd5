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
        return {l->collapsed,    l->reference,      l->tweening,   l->blendMode,
                l->currentFrame, l->hasCustomPivot, l->customPivot};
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

}  // namespace

EditOperations::EditOperations(Context context) : c_(std::move(context)) {}

EditOperations::~EditOperations()
{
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
    doc->addVectorLayer(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void EditOperations::copyToClipboard()
{
    Document* doc = c_.controller->document();
    if (!doc)
        return;
    DocumentLayer* layer = doc->currentLayer();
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
    delete clipboardLayer_;
    clipboardLayer_ = copy;

    bool areaSelect = false;
    const mainwindow::SelectionRect selection = currentSelectionRect(c_.canvas, &areaSelect);
    IntImage picture;
    mainwindow::renderCopyImage(*doc, layer, mask, areaSelect, selection, picture);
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
        layer = new DocumentLayer(new FrameImageDataBitmap(picture), TWString("Pasted image"));
        const float f = mainwindow::pasteScale(*doc, picture.getWidth(), picture.getHeight());
        layer->scaleAboutPoint(Vec3{f, f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});
        bool areaSelect = false;
        const mainwindow::SelectionRect s = currentSelectionRect(c_.canvas, &areaSelect);
        if (areaSelect && s.w != 0.0f && s.h != 0.0f) {
            LayerTransform t;
            layer->transformAtFrame(&t, -1);
            layer->setPositionKey(Vec3{t.x + s.x, t.y + s.y, t.z});
        }
    } else if (clipboardLayer_) {
        layer = clipboardLayer_->duplicate();
        if (!layer) {
            c_.messageBoxes->showStd(c_.dialogParent,
                                     "There is not enough memory to paste the copied layer. Nothing was pasted.", {});
            return;
        }
    }
    if (!layer)
        return;
    doc->insertLayerUndoable(layer, doc->pathString(doc->currentLayer()));
}

void EditOperations::pasteLayerTransform()
{
    Document* doc = c_.controller->document();
    DocumentLayer* layer = c_.controller->currentLayer();
    if (!clipboardLayer_ || !layer)
        return;
    DocumentEdit edit(doc);
    doc->transformLayerUndoable();
    LayerTransform t;
    clipboardLayer_->transformAtFrame(&t, -1);
    const int frame = layer->currentFrame;
    layer->setKey(KEY_TRANSFORM, true, frame, true);
    if (frame >= 0 && frame < layer->frames.count())
        layer->frames.at(frame)->transform = t;
    edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER | CHANGE_STRUCTURE));
}

void EditOperations::pasteLayerEffects(bool replace)
{
    Document* doc = c_.controller->document();
    DocumentLayer* layer = c_.controller->currentLayer();
    if (!clipboardLayer_ || !layer)
        return;
    // One step restores everything the paste writes: the effects snapshot holds the effect list,
    // opacity and the two flags; the frames snapshot the per-frame images; the rest is swapped.
    {
        DocumentEdit edit(doc, true);
        doc->pushEffectsUndo();
        UndoCommandAnimationChange* frames = nullptr;
        if (layer->perFrameImages != clipboardLayer_->perFrameImages)
            frames = new UndoCommandAnimationChange(doc);
        const LayerLooks before = LayerLooks::of(layer);
        if (replace)
            layer->clearEffects();
        layer->appendEffectClones(clipboardLayer_);
        mainwindow::copyLayerProperties(layer, clipboardLayer_);
        if (frames)
            edit.push(frames);
        edit.push(layerLooksCommand(doc, layer, before));
        edit.note(DocumentChange::wholeLayer(layer, CHANGE_EFFECTS | CHANGE_LAYER | CHANGE_STRUCTURE));
    }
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
