/*
 * Carries out the layer operations declared in the header. Most of them wrap their writes in a
 * DocumentEdit, which records the changed layer through note and takes extra undo commands through
 * push. Duplicate and delete hand the work to the Document itself. Pasting effects combines three
 * kinds of undo data: the document's effects snapshot, an optional animation snapshot, and a local
 * swap command for the properties neither snapshot covers. LayerLooks holds those remaining
 * properties, and layerLooksCommand turns them into a command that finds its layer again by path
 * string each time it runs.
 */
#include "interface/panels/layeroperations.h"

#include <algorithm>
#include <memory>
#include <string>

#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertree.h"
#include "document/undocommands.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace layerops {

namespace {

// The properties a paste of effects writes besides the effect list, opacity and the two flags
// the effects snapshot already holds. Undo and redo swap them with the layer's.
struct LayerLooks {
    bool collapsed = false;
    bool reference = false;
    bool tweening = true;
    int blendMode = 0;
    bool hasCustomPivot = false;
    Point2f customPivot;

    // The brace order must match the member order above. A new field has to be added here, in
    // applyTo, and in copyLayerProperties.
    static LayerLooks of(const DocumentLayer* l)
    {
        return {l->collapsed, l->reference, l->tweening, l->blendMode, l->hasCustomPivot, l->customPivot};
    }
    void applyTo(DocumentLayer* l) const
    {
        l->collapsed = collapsed;
        l->reference = reference;
        l->tweening = tweening;
        l->blendMode = blendMode;
        l->hasCustomPivot = hasCustomPivot;
        l->customPivot = customPivot;
    }
};

// One lambda serves as both undo and redo. It writes the held looks into the layer and keeps the
// layer's previous looks in their place, so calls alternate between the two states. Example:
// blendMode 0 before a paste and 3 after. Undo writes 0 and holds 3; redo writes 3 and holds 0.
// The shared_ptr lets the two copies of the lambda share that one held value.
UndoCommand* layerLooksCommand(Document* doc, DocumentLayer* layer, const LayerLooks& before)
{
    auto held = std::make_shared<LayerLooks>(before);
    const TWString path = doc->pathString(layer);
    auto swap = [doc, path, held]() {
        // The layer is looked up by path on every call rather than kept as a pointer. When nothing
        // is at that path, nothing changes, and the call still returns true.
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

bool duplicateCurrentLayer(Document* document, QWidget* parent, MessageBoxes& boxes)
{
    if (!document)
        return false;
    // Read before the attempt and used only for the failure message. A null current layer means
    // there was nothing to copy, so no box is shown.
    const DocumentLayer* layer = document->currentLayer();
    if (document->duplicateCurrentLayer())
        return true;
    if (layer) {
        // With a layer to copy, only memory running out stops the copy; nothing was added.
        boxes.showStd(parent,
                      "There is not enough memory to duplicate the layer \"" +
                          htmlEscape(std::string(layer->name.c_str() ? layer->name.c_str() : "")) +
                          "\". Nothing was changed.",
                      {});
    }
    return false;
}

bool deleteCurrentLayer(Document* document)
{
    return document && document->deleteCurrentLayer();
}

bool flipCurrentLayer(Document* document, bool horizontal)
{
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return false;
    DocumentEdit edit(document);
    // The undoable transform step comes before any change, so it holds the transform from before
    // the mirror.
    document->transformLayerUndoable();
    const int frame = layer->currentFrame;
    if (frame >= 0 && frame < layer->frames.count()) {
        // Makes sure a transform key exists at the current frame before its scale is negated.
        // Flipping twice along the same axis restores the original sign.
        layer->setKey(KEY_TRANSFORM, true, frame, true);
        LayerTransform& t = layer->frames.at(frame)->transform;
        if (horizontal)
            t.scaleX = -t.scaleX;
        else
            t.scaleY = -t.scaleY;
    }
    // Noted even when the current frame is out of range and nothing was mirrored; the call still
    // returns true.
    edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER | CHANGE_STRUCTURE));
    return true;
}

bool toggleReferenceLayers(Document* document)
{
    if (!document)
        return false;
    const TWArray<DocumentLayer*> refs = referenceLayers(document->master.children);
    if (refs.count() == 0)
        return false;
    DocumentEdit edit(document);
    // The direction comes from the first reference layer alone. If its key at the current frame is
    // hidden, every reference layer is shown; if that key is visible or missing, every one is
    // hidden. Example: first hidden, second visible → both end up visible. A layer without a key
    // is noted but left unchanged.
    const FrameRecord* firstKey = (*refs.at(0))->visibilityKeyFrame(-1);
    const bool show = firstKey && !firstKey->visible;
    for (int i = 0; i < refs.count(); ++i) {
        DocumentLayer* layer = *refs.at(i);
        if (FrameRecord* key = layer->visibilityKeyFrame(-1))
            key->visible = show;
        edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER));
    }
    return true;
}

float pasteScale(const Document& doc, int imageWidth, int imageHeight)
{
    if (imageWidth < 1 || imageHeight < 1)
        return 1.0f;
    // Example: a 1000x800 document and a 2000x1000 picture give min(800/1000, 1000/2000) = 0.5. A
    // 500x400 picture gives min(2, 2) = 2, which is at least 1, so the result becomes width /
    // pixWidth, for instance 1000 / 250 = 4.
    float f = std::min(float(doc.height) / float(imageHeight), float(doc.width) / float(imageWidth));
    if (f >= 1.0f)
        f = doc.pixWidth > 0 ? float(doc.width) / float(doc.pixWidth) : 1.0f;
    return f;
}

DocumentLayer* pictureLayer(const Document& doc, const IntImage& picture, const TWString& name, const Point2f* at)
{
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(picture), name);
    const float f = pasteScale(doc, picture.getWidth(), picture.getHeight());
    // Scales about the origin first. The offset below is then added to the already scaled
    // transform at frame -1.
    layer->scaleAboutPoint(Vec3{f, f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});
    if (at) {
        LayerTransform t;
        layer->transformAtFrame(&t, -1);
        layer->setPositionKey(Vec3{t.x + at->x, t.y + at->y, t.z});
    }
    return layer;
}

bool pasteLayerTransform(Document* document, DocumentLayer* target, const DocumentLayer* copied)
{
    if (!document || !target || !copied)
        return false;
    DocumentEdit edit(document);
    document->transformLayerUndoable();
    LayerTransform t;
    // Frame -1 reads the copied layer at its own current frame, not at the target's.
    copied->transformAtFrame(&t, -1);
    const int frame = target->currentFrame;
    // The key is requested even for an out-of-range frame, but the transform is written only when
    // the frame exists.
    target->setKey(KEY_TRANSFORM, true, frame, true);
    if (frame >= 0 && frame < target->frames.count())
        target->frames.at(frame)->transform = t;
    edit.note(DocumentChange::wholeLayer(target, CHANGE_LAYER | CHANGE_STRUCTURE));
    return true;
}

bool pasteLayerEffects(Document* document, DocumentLayer* target, const DocumentLayer* copied, bool replace)
{
    if (!document || !target || !copied)
        return false;
    // One step restores everything the paste writes: the effects snapshot holds the effect list,
    // opacity and the two flags; the frames snapshot the per-frame images; the rest is swapped.
    DocumentEdit edit(document, true);
    // Every snapshot is taken before the first write. "before" is read before clearEffects,
    // appendEffectClones and copyLayerProperties change the target.
    document->pushEffectsUndo();
    UndoCommandAnimationChange* frames = nullptr;
    // Made only when the per-frame setting differs, and before copyLayerProperties switches it.
    if (target->perFrameImages != copied->perFrameImages)
        frames = new UndoCommandAnimationChange(document);
    const LayerLooks before = LayerLooks::of(target);
    if (replace)
        target->clearEffects();
    target->appendEffectClones(copied);
    copyLayerProperties(target, copied);
    if (frames)
        edit.push(frames);
    // Pushed after the frames command, inside the same edit.
    edit.push(layerLooksCommand(document, target, before));
    edit.note(DocumentChange::wholeLayer(target, CHANGE_EFFECTS | CHANGE_LAYER | CHANGE_STRUCTURE));
    return true;
}

void copyLayerProperties(DocumentLayer* target, const DocumentLayer* source)
{
    if (!target || !source)
        return;
    target->parentMasked = source->parentMasked;
    // Opacity goes through setOpacity, not a plain field assignment like the other properties.
    target->setOpacity(source->opacity);
    target->fxToChildren = source->fxToChildren;
    target->collapsed = source->collapsed;
    target->reference = source->reference;
    target->tweening = source->tweening;
    target->blendMode = source->blendMode;
    // Not the copied layer's current frame: the layer stays at the frame shown, where the edits
    // that follow must land.
    if (target->perFrameImages != source->perFrameImages)
        target->setPerFrameImages(source->perFrameImages, true);
    // The custom pivot is copied even when source has none, so the target's pivot flag follows the
    // source.
    target->hasCustomPivot = source->hasCustomPivot;
    target->customPivot = source->customPivot;
}

}  // namespace layerops
