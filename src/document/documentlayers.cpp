// Layer operations of a document (add, duplicate, delete, reorder), the snapshots taken before
// tools and panels change a layer, and baking layers into pixel layers.

#include <algorithm>
#include <vector>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertransform.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "document/undocommands.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

const char* const DEFAULT_LAYER_NAME = "Layer";

bool inTree(Document* document, DocumentLayer* layer)
{
    return layer && (layer == &document->master || document->master.containsDescendant(layer));
}

// The transform that shows a pixelization-sized picture over the whole canvas.
LayerTransform canvasCoverTransform(const Document& d, int pixWidth, int pixHeight)
{
    LayerTransform t;
    t.x = float(d.width - pixWidth) * 0.5f;
    t.y = float(d.height - pixHeight) * 0.5f;
    t.z = 0.0f;
    t.rotation = 0.0f;
    t.scaleX = float(d.width) / float(pixWidth);
    t.scaleY = float(d.height) / float(pixHeight);
    t.scaleZ = 1.0f;
    return t;
}

void setTransformKeyAt(DocumentLayer* layer, int frame, const LayerTransform& t)
{
    layer->setKey(KEY_TRANSFORM, true, frame, true);
    const int f = frame == -1 ? layer->currentFrame : frame;
    if (f >= 0 && f < layer->frames.count())
        layer->frames.at(f)->transform = t;
}

// The current pixel layer's image-key bitmap at its current frame while it is visible there.
FrameImageDataBitmap* strokeTarget(Document* document)
{
    DocumentLayer* layer = document->currentLayer();
    if (!layer || layer->layerKind() != LAYER_KIND_BITMAP || !layer->visibleAt(-1))
        return nullptr;
    return dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
}

}  // namespace

void Document::pushEffectsUndo()
{
    const TWString path = pathString(currentLayer());
    DocumentLayer* layer = layerByPathString(path);
    if (!layer)
        return;
    undoStack.push(new UndoCommandDocumentLayerEffects(this, path, layer->cloneEffects(), layer->parentMasked,
                                                       layer->fxToChildren, layer->opacity));
}

bool Document::reorderLayers(DocumentLayer* moved, DocumentLayer* newParent, DocumentLayer* after)
{
    DocumentEdit edit(this);
    // A move that cannot happen is not recorded: it would mark the document changed and leave an
    // undo step that does nothing.
    if (!inTree(this, moved) || !inTree(this, newParent) || moved == &master || newParent == moved ||
        moved->containsDescendant(newParent))
        return false;
    undoStack.push(new UndoCommandReorderLayers(this));
    invalidateRenderCache();
    master.detachDescendant(moved);
    int position = 0;
    if (after && after != newParent) {
        const int index = newParent->children.indexOf(after);
        position = index >= 0 ? index + 1 : 0;
    }
    newParent->insertChild(moved, position);
    return true;
}

void Document::setLayerVisibilityUndoable(DocumentLayer* layer)
{
    const TWString path = pathString(layer);
    if (path.textLength() == 0)
        return;
    undoStack.beginGroup();
    undoStack.push(new UndoCommandDocumentLayerVisibility(this, path, layer->visibleAt(-1)));
    undoStack.endGroup();
}

void Document::transformLayerUndoable()
{
    if (!currentLayer())
        return;
    undoStack.beginGroup();
    undoStack.push(new UndoCommandAnimationChange(this));
    undoStack.push(new UndoCommandDocumentLayerTransform(this));
    undoStack.endGroup();
}

void Document::beginLayerImageUndo()
{
    if (pendingCommand) {
        undoStack.push(pendingCommand);
        pendingCommand = nullptr;
    }
    DocumentLayer* layer = currentLayer();
    if (layer && layer->layerKind() == LAYER_KIND_BITMAP)
        pendingCommand = new UndoCommandDocumentLayerImage(this, layer);
}

void Document::resetFrameDirtyRect()
{
    FrameImageDataBitmap* content = strokeTarget(this);
    if (!content)
        return;
    int w = 0, h = 0;
    if (content->image) {
        w = content->image->getWidth();
        h = content->image->getHeight();
    } else if (content->compactImage) {
        w = content->fullWidth;
        h = content->fullHeight;
    } else {
        return;
    }
    content->minX = 0;
    content->maxX = w - 1;
    content->minY = 0;
    content->maxY = h - 1;
}

void Document::finishLayerImageChange()
{
    FrameImageDataBitmap* content = strokeTarget(this);
    if (!content)
        return;
    DocumentLayer* layer = currentLayer();
    const Point2f before = layer->pivot();
    content->updateBounds();
    // The bounds place the pivot. A tool announces its changes while they are still those its
    // press reset them to, so a pivot the final bounds move moves the layer at the frames that
    // turn about it, and changes what effects reading it make.
    if (layer->pivot() == before)
        return;
    bool readsPivot = false;
    for (int i = 0; i < layer->effects.count() && !readsPivot; ++i)
        readsPivot = *layer->effects.at(i) && (*layer->effects.at(i))->enabled;
    if (readsPivot || anyFrameTurnsAboutContentPivot(*layer))
        noteChange(DocumentChange::wholeLayer(layer, CHANGE_PIXELS));
}

void Document::vectorLayerUndoable()
{
    DocumentLayer* layer = currentLayer();
    if (layer && layer->layerKind() == LAYER_KIND_VECTOR)
        undoStack.push(new UndoCommandDocumentLayerVector(this, layer));
}

bool Document::deleteCurrentLayer()
{
    DocumentEdit edit(this);
    DocumentLayer* layer = currentLayer();
    if (!layer)
        return false;
    const TWString path = pathString(layer);
    setCurrentLayer(master.findParent(layer));
    invalidateRenderCache();
    if (!master.detachDescendant(layer))
        return false;
    undoStack.beginGroup();
    UndoCommandAddDeleteDocumentLayer* command = new UndoCommandAddDeleteDocumentLayer(this);
    command->setPath(path);
    command->heldLayer = layer;
    undoStack.push(command);
    undoStack.endGroup();
    return true;
}

bool Document::insertLayerUndoable(DocumentLayer* layer, const TWString& path)
{
    DocumentEdit edit(this);
    undoStack.beginGroup();
    insertLayer(layer, path);
    UndoCommandAddDeleteDocumentLayer* command = new UndoCommandAddDeleteDocumentLayer(this);
    if (inTree(this, layer)) {
        command->setPath(pathString(layer));
    } else {
        // Refused (it would lie under itself): the command keeps it so that it is not lost.
        command->heldLayer = layer;
    }
    undoStack.push(command);
    undoStack.endGroup();
    return true;
}

bool Document::addVectorLayer(double r, double g, double b, double a)
{
    DocumentEdit edit(this);
    VectorShape shape;
    shape.isFilled = false;
    shape.hasStroke = true;
    shape.fillColor = ColorRGBAd{r, g, b, a};
    shape.strokeColor = ColorRGBAd{r, g, b, a};
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataVector(shape), TWString(DEFAULT_LAYER_NAME));
    return insertLayerUndoable(layer, pathString(currentLayer()));
}

bool Document::addPixelLayer(bool atPixelSize)
{
    DocumentEdit edit(this);
    undoStack.beginGroup();
    // A document wider than 32 times its height has a pixelization side of 0 until it is set.
    const int w = std::max(1, atPixelSize ? pixWidth : width);
    const int h = std::max(1, atPixelSize ? pixHeight : height);
    IntImage image(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    image.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(image), TWString(DEFAULT_LAYER_NAME));
    if (atPixelSize)
        setTransformKeyAt(layer, -1, canvasCoverTransform(*this, w, h));
    insertLayer(layer, pathString(currentLayer()));
    UndoCommandAddDeleteDocumentLayer* command = new UndoCommandAddDeleteDocumentLayer(this);
    command->setPath(pathString(layer));
    undoStack.push(command);
    undoStack.endGroup();
    return true;
}

bool Document::duplicateCurrentLayer()
{
    DocumentEdit edit(this);
    DocumentLayer* layer = currentLayer();
    if (!layer)
        return false;
    DocumentLayer* copy = layer->duplicate();
    if (!copy)
        return false;  // memory ran out: nothing half-copied is added
    invalidateRenderCache();
    DocumentLayer* parent = master.findParent(layer);
    if (parent) {
        const int index = parent->children.indexOf(layer);
        parent->insertChild(copy, index >= 0 ? index + 1 : 0);
    } else {
        master.insertChild(copy, 0);
    }
    fitLayerFrames(copy, frameCount);
    undoStack.beginGroup();
    UndoCommandAddDeleteDocumentLayer* command = new UndoCommandAddDeleteDocumentLayer(this);
    command->setPath(pathString(copy));
    undoStack.push(command);
    undoStack.endGroup();
    return true;
}

DocumentLayer* Document::bakeLayer(DocumentLayer* layer, bool bakeEffects, bool bakeChildren)
{
    DocumentEdit edit(this);
    if (!layer || layer == &master || !master.containsDescendant(layer))
        return nullptr;
    const int pw = std::max(1, pixWidth);
    const int ph = std::max(1, pixHeight);
    const int frames = layer->frames.count();

    // 1-4, 7. Every frame of the layer alone. The layer is lent to a bare document for the
    // renders: in its own place its ancestors' opacity, effects and instancing would be baked
    // into the pixels and then applied again to the baked layer, which takes the same place.
    // Without baked effects the layer's opacity stays on the new layer, so it is left out of
    // every frame's pixels.
    std::vector<IntImage> pictures;
    pictures.reserve(size_t(frames));
    {
        const float o = layer->opacity;
        if (!bakeEffects)
            layer->opacity = 1.0f;
        DocumentLayer* parent = master.findParent(layer);
        const int index = parent->children.indexOf(layer);
        parent->children.removeAt(index);
        Document alone(width, height);
        alone.pixWidth = pixWidth;
        alone.pixHeight = pixHeight;
        alone.master.children.append(layer);
        const RenderParams params = renderParams();
        for (int i = 0; i < frames; ++i) {
            IntImage s(pw, ph, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            s.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
            FrameTime time;
            time.frame = i;
            time.seconds = i == 0 ? 0.0f : float(i) / framesPerSecond;
            renderLayerTree(&alone, &s, bakeChildren, bakeEffects, &params, time, layer);
            pictures.push_back(std::move(s));
        }
        alone.master.children = TWArray<DocumentLayer*>();
        parent->children.insertAt(index, layer);
        layer->setOpacity(o);
    }

    // 5.
    undoStack.beginGroup();
    UndoCommandAddDeleteMultiLayers* command = new UndoCommandAddDeleteMultiLayers(this);

    // 6, 7.
    DocumentLayer* baked = new DocumentLayer(new FrameImageDataBitmap(pictures[0]), layer->name);
    if (!bakeEffects) {
        baked->effects = layer->cloneEffects();
        baked->setOpacity(layer->opacity);
    }
    baked->parentMasked = layer->parentMasked;
    baked->fxToChildren = layer->fxToChildren;
    for (int i = 1; i < frames; ++i) {
        FrameImageDataBitmap* content = new FrameImageDataBitmap(pictures[size_t(i)]);
        if (!baked->appendImageFrame(content))
            delete content;
    }
    // 8.
    for (int i = 0; i < baked->frames.count() && i < frames; ++i) {
        baked->setKey(KEY_TRANSFORM, i == 0, i, true);
        if (layer->frames.at(i)->keyVisibility) {
            baked->setKey(KEY_VISIBILITY, true, i, true);
            baked->frames.at(i)->visible = layer->visibleAt(i);
        }
    }
    // 9.
    if (frames > 1)
        baked->setPerFrameImages(true, true);

    // 10, 11.
    const TWString path = pathString(layer);
    invalidateRenderCache();
    master.detachDescendant(layer);
    setTransformKeyAt(baked, 0, canvasCoverTransform(*this, pw, ph));
    baked->setCurrentFrame(currentFrame);

    // 12. Baked children leave the tree inside the new pixels; the command owns them from finalize.
    const TWArray<DocumentLayer*> children = layer->children;
    layer->children = TWArray<DocumentLayer*>();
    if (!bakeChildren)
        baked->children = children;

    // 13, 14.
    insertLayer(baked, path);
    undoStack.push(command);
    undoStack.endGroup();
    return baked;
}

void Document::bakeDocumentResolution(bool bakeEffects)
{
    DocumentEdit edit(this);
    undoStack.beginGroup();
    undoStack.push(new UndoCommandDocumentPixelizeLevel(this));
    const TWArray<DocumentLayer*> layers = allLayers(false);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* baked = bakeLayer(*layers.at(i), bakeEffects, false);
        if (baked)
            setTransformKeyAt(baked, 0, LayerTransform());
    }
    width = std::max(1, pixWidth);
    height = std::max(1, pixHeight);
    invalidateRenderCache();
    undoStack.endGroup();
}
