/*
 * Undo commands for a document's colour, sizes, layer transforms, visibility, effects, layer
 * structure, animation frames, pixels and vector shapes. Each command records state when it is
 * built, before the edit. Some also compare that record with the edited document in finalize() and
 * keep only the difference. Each undo() exchanges the recorded state with the document's present
 * state, so a second call puts the edit back. Layers, effects and frame contents that are out of
 * the document while a command holds them belong to that command, and its destructor deletes them.
 */
#include "document/undocommands.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "document/backgroundcolorpanel.h"
#include "document/document.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Limits an opacity to 0..1, with NaN giving 0: 1.5 gives 1 and -0.2 gives 0.
float clampOpacity(float value)
{
    if (std::isnan(value))
        return 0.0f;
    return std::min(1.0f, std::max(0.0f, value));
}

// The bitmap of the image key at or before the frame, or null.
FrameImageDataBitmap* bitmapKeyAt(DocumentLayer* layer, int frame)
{
    // Null for a missing layer or one of another kind; the cast gives null when the image at that
    // frame is not a bitmap.
    if (!layer || layer->layerKind() != LAYER_KIND_BITMAP)
        return nullptr;
    return dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(frame));
}

// The vector counterpart of bitmapKeyAt: null for a missing layer, a non-vector layer or a
// non-vector image.
FrameImageDataVector* vectorKeyAt(DocumentLayer* layer, int frame)
{
    if (!layer || layer->layerKind() != LAYER_KIND_VECTOR)
        return nullptr;
    return dynamic_cast<FrameImageDataVector*>(layer->imageAt(frame));
}

// Records every layer from allLayers(false) with its path string at the same index, so paths[i] is
// where layers[i] goes back when reinserted.
void takeArrangement(Document* document, TWArray<DocumentLayer*>* layers, TWArray<TWString>* paths)
{
    *layers = document->allLayers(false);
    *paths = TWArray<TWString>();
    for (int i = 0; i < layers->count(); ++i)
        paths->append(document->pathString(*layers->at(i)));
}

// Drops the child links without deleting the children, so a layer can be reinserted or deleted
// without touching layers it used to hold.
void emptyChildren(DocumentLayer* layer)
{
    if (layer)
        layer->children = TWArray<DocumentLayer*>();
}

}  // namespace

// ---- background colour ----

UndoCommandBackgroundColor::UndoCommandBackgroundColor(DocumentList* l, BackgroundColorPanel* p) : list(l), panel(p)
{
    // Keeps the four colour channels current at construction; with no list the record is all zeros
    // and undo does nothing.
    for (int i = 0; i < 4; ++i)
        color[i] = l ? l->backgroundColor[i] : 0.0f;
}

bool UndoCommandBackgroundColor::undo()
{
    if (!list)
        return true;
    // After the swap the command holds the colour being replaced, which is what the next call
    // restores.
    for (int i = 0; i < 4; ++i)
        std::swap(color[i], list->backgroundColor[i]);
    // The panel is refreshed from the list's new value, not from the recorded one.
    if (panel) {
        const float* c = list->backgroundColor;
        panel->setBackgroundColor(TWRGBColor(c[0], c[1], c[2], c[3]));
        panel->repaintBackgroundColor();
    }
    return true;
}

// ---- pixelization level ----

UndoCommandDocumentPixelizeLevel::UndoCommandDocumentPixelizeLevel(Document* d)
    : pixWidth(d->pixWidth), pixHeight(d->pixHeight), width(d->width), height(d->height), document(d)
{
}

// The four sizes are exchanged together, and cached renders are dropped because they were made at
// the old sizes.
bool UndoCommandDocumentPixelizeLevel::undo()
{
    std::swap(pixWidth, document->pixWidth);
    std::swap(pixHeight, document->pixHeight);
    std::swap(width, document->width);
    std::swap(height, document->height);
    document->invalidateRenderCache();
    return true;
}

// ---- layer transform ----

UndoCommandDocumentLayerTransform::UndoCommandDocumentLayerTransform(Document* d) : document(d)
{
    // The command follows the layer that is current when it is built; with none it stays inert.
    layer = d->currentLayer();
    if (!layer)
        return;
    frame = layer->currentFrame;
    LayerTransform t;
    layer->transformAtFrame(&t, frame);
    x = t.x;
    y = t.y;
    z = t.z;
    scaleX = t.scaleX;
    scaleY = t.scaleY;
    scaleZ = t.scaleZ;
    rotation = t.rotation;
    hasCustomPivot = layer->hasCustomPivot;
    pivot = layer->pivot();
}

// Returns the layer to the recorded frame, then reads the present transform and pivot so they can
// be stored for the next call.
bool UndoCommandDocumentLayerTransform::undo()
{
    if (!layer)
        return true;
    document->setCurrentLayer(layer);
    document->setCurrentFrame(frame);
    LayerTransform now;
    layer->transformAtFrame(&now, -1);
    const bool nowFlag = layer->hasCustomPivot;
    const Point2f nowPivot = layer->pivot();

    // The pivot first: a frame between keys takes its transform from its neighbours about the
    // pivot. It becomes a key only when the transform to restore differs from that: a drag that
    // moved only the pivot made no key, and its redo must not make one either.
    if (hasCustomPivot) {
        layer->customPivot = pivot;
        layer->hasCustomPivot = true;
    } else {
        layer->hasCustomPivot = false;
    }
    LayerTransform derived;
    layer->transformAtFrame(&derived, -1);
    // Exact comparison: after a pivot-only drag the derived values equal the recorded ones, so no
    // key is made.
    const bool changed = derived.x != x || derived.y != y || derived.z != z || derived.scaleX != scaleX ||
                         derived.scaleY != scaleY || derived.scaleZ != scaleZ || derived.rotation != rotation;
    if (changed) {
        // setKey makes a transform key at the current frame; the bounds check guards the frames
        // array before the recorded values are written into that key.
        layer->setKey(KEY_TRANSFORM, true, -1, true);
        if (layer->currentFrame >= 0 && layer->currentFrame < layer->frames.count()) {
            LayerTransform& key = layer->frames.at(layer->currentFrame)->transform;
            key.x = x;
            key.y = y;
            key.z = z;
            key.scaleX = scaleX;
            key.scaleY = scaleY;
            key.scaleZ = scaleZ;
            key.rotation = rotation;
        }
    }

    // The pre-undo state replaces the record, so a second undo swaps it back.
    x = now.x;
    y = now.y;
    z = now.z;
    scaleX = now.scaleX;
    scaleY = now.scaleY;
    scaleZ = now.scaleZ;
    rotation = now.rotation;
    hasCustomPivot = nowFlag;
    pivot = nowPivot;
    document->invalidateRenderCache();
    return true;
}

// ---- visibility ----

UndoCommandDocumentLayerVisibility::UndoCommandDocumentLayerVisibility(Document* d, const TWString& p, bool v)
    : value(v), path(p), document(d)
{
}

// Looks the layer up by path string, so it must still exist at that path; if it does not, nothing
// changes and value is not flipped.
bool UndoCommandDocumentLayerVisibility::undo()
{
    DocumentLayer* layer = document->layerByPathString(path);
    if (!layer)
        return true;
    // value is written into the visibility key when one is found, then negated, so successive
    // calls alternate between the two states.
    if (FrameRecord* key = layer->visibilityKeyFrame(layer->currentFrame))
        key->visible = value;
    document->noteChange(DocumentChange::wholeLayer(layer, CHANGE_LAYER));
    document->setCurrentLayer(layer);
    value = !value;
    return true;
}

// ---- effects ----

UndoCommandDocumentLayerEffects::UndoCommandDocumentLayerEffects(Document* d, const TWString& p,
                                                                 const TWArray<ImageEffect*>& list, bool masked,
                                                                 bool toChildren, float o)
    : path(p), document(d), effects(list), parentMasked(masked), fxToChildren(toChildren), opacity(o)
{
}

// Deletes whichever effect list the command holds at the time, whether the original or one swapped
// out of the layer.
UndoCommandDocumentLayerEffects::~UndoCommandDocumentLayerEffects()
{
    for (int i = 0; i < effects.count(); ++i)
        delete *effects.at(i);
}

// swapEffects hands back the layer's former list, which the command now owns; the stored opacity
// is clamped when written but kept unclamped when read back.
bool UndoCommandDocumentLayerEffects::undo()
{
    DocumentLayer* layer = document->layerByPathString(path);
    if (!layer)
        return true;
    effects = DocumentLayer::swapEffects(layer, effects);
    const float layerOpacity = layer->opacity;
    layer->opacity = clampOpacity(opacity);
    opacity = layerOpacity;
    std::swap(parentMasked, layer->parentMasked);
    std::swap(fxToChildren, layer->fxToChildren);
    document->noteChange(DocumentChange::wholeLayer(layer, CHANGE_EFFECTS | CHANGE_LAYER));
    document->setCurrentLayer(layer);
    return true;
}

// ---- one layer added or deleted ----

UndoCommandAddDeleteDocumentLayer::UndoCommandAddDeleteDocumentLayer(Document* d) : document(d) {}

UndoCommandAddDeleteDocumentLayer::~UndoCommandAddDeleteDocumentLayer()
{
    // Owns a layer only while it is out of the tree.
    delete heldLayer;
    heldLayer = nullptr;
}

// A new path makes any held layer meaningless, so it is deleted first.
void UndoCommandAddDeleteDocumentLayer::setPath(const TWString& p)
{
    delete heldLayer;
    heldLayer = nullptr;
    path = p;
}

bool UndoCommandAddDeleteDocumentLayer::undo()
{
    // A held layer means the last call removed it, so this call reinserts it at the recorded path;
    // ownership ends only if it ended up in the master's tree.
    if (heldLayer) {
        DocumentLayer* layer = heldLayer;
        document->insertLayer(layer, path);
        if (layer == &document->master || document->master.containsDescendant(layer)) {
            document->setCurrentLayer(layer);
            heldLayer = nullptr;
        }
        // A layer that found no place stays held rather than being lost.
        return true;
    }
    // Otherwise the layer at the path is taken out and held; the master itself is never removed.
    DocumentLayer* layer = document->layerByPathString(path);
    if (!layer || layer == &document->master)
        return true;
    document->invalidateRenderCache();
    heldLayer = document->master.detachDescendant(layer);
    return true;
}

// ---- several layers added and removed ----

UndoCommandAddDeleteMultiLayers::UndoCommandAddDeleteMultiLayers(Document* d) : document(d)
{
    // The arrangement before the edit, compared in finalize() and restored by undo().
    takeArrangement(d, &arrangement, &paths);
}

UndoCommandAddDeleteMultiLayers::~UndoCommandAddDeleteMultiLayers()
{
    // The removed layers are a flat list that holds every removed descendant too, and a removed
    // layer may still link to removed children: the links go first, so each is deleted once.
    std::unordered_set<DocumentLayer*> seen;
    std::vector<DocumentLayer*> owned;
    for (int i = 0; i < removedLayers.count(); ++i)
        if (*removedLayers.at(i) && seen.insert(*removedLayers.at(i)).second)
            owned.push_back(*removedLayers.at(i));
    for (DocumentLayer* layer : owned)
        emptyChildren(layer);
    for (DocumentLayer* layer : owned)
        delete layer;
}

// Set difference between the recorded and present layers: before {A,B} and now {B,C} give added
// {C} and removed {A}.
bool UndoCommandAddDeleteMultiLayers::finalize()
{
    const TWArray<DocumentLayer*> present = document->allLayers(false);
    const std::unordered_set<DocumentLayer*> before(arrangement.data, arrangement.data + arrangement.count());
    const std::unordered_set<DocumentLayer*> now(present.data, present.data + present.count());
    addedLayers = TWArray<DocumentLayer*>();
    removedLayers = TWArray<DocumentLayer*>();
    for (int i = 0; i < present.count(); ++i)
        if (!before.count(*present.at(i)))
            addedLayers.append(*present.at(i));
    for (int i = 0; i < arrangement.count(); ++i)
        if (!now.count(*arrangement.at(i)))
            removedLayers.append(*arrangement.at(i));
    return true;
}

// Detaches every present layer and clears its links, then reinserts the recorded layers one by one
// at their paths.
bool UndoCommandAddDeleteMultiLayers::undo()
{
    TWArray<DocumentLayer*> present;
    TWArray<TWString> presentPaths;
    takeArrangement(document, &present, &presentPaths);
    for (int i = 0; i < present.count(); ++i) {
        document->invalidateRenderCache();
        document->master.detachDescendant(*present.at(i));
        emptyChildren(*present.at(i));
    }
    // With links cleared each layer goes in on its own, and its children come back through their
    // own path entries.
    for (int i = 0; i < arrangement.count(); ++i)
        emptyChildren(*arrangement.at(i));
    // Stops at the shorter of the two arrays if their counts differ.
    for (int i = 0; i < arrangement.count() && i < paths.count(); ++i)
        document->insertLayer(*arrangement.at(i), *paths.at(i));
    // The present arrangement becomes the one to restore next; after the swap, removedLayers names
    // the layers now outside the tree, which the destructor deletes.
    arrangement = present;
    paths = presentPaths;
    std::swap(addedLayers, removedLayers);
    return true;
}

// ---- reorder ----

UndoCommandReorderLayers::UndoCommandReorderLayers(Document* d) : document(d)
{
    takeArrangement(d, &arrangement, &paths);
}

// The same exchange as multi-layer undo but through restoreLayerArrangement, with no layer
// ownership involved.
bool UndoCommandReorderLayers::undo()
{
    TWArray<DocumentLayer*> present;
    TWArray<TWString> presentPaths;
    takeArrangement(document, &present, &presentPaths);
    restoreLayerArrangement(document, arrangement, paths);
    arrangement = present;
    paths = presentPaths;
    return true;
}

void restoreLayerArrangement(Document* document, const TWArray<DocumentLayer*>& layers, const TWArray<TWString>& paths)
{
    // The current layer is noted before any detaching so it can be selected again afterwards.
    DocumentLayer* current = document->currentLayer();
    for (int i = 0; i < layers.count(); ++i) {
        document->invalidateRenderCache();
        document->master.detachDescendant(*layers.at(i));
    }
    for (int i = 0; i < layers.count(); ++i)
        emptyChildren(*layers.at(i));
    for (int i = 0; i < layers.count() && i < paths.count(); ++i)
        document->insertLayerAtPath(*layers.at(i), *paths.at(i));
    // setCurrentLayer falls back to the master for a layer outside the tree and compacts the rest.
    document->setCurrentLayer(current);
}

// ---- animation structure ----

UndoCommandAnimationChange::UndoCommandAnimationChange(Document* d) : currentFrame(d->currentFrame), document(d)
{
    // Copies each layer's frame array and its per-frame-images flag, stored as 0 or 1, at matching
    // indices.
    layers = d->allLayers(true);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        snapshots.append(layer->frames);
        perFrameFlags.append(layer->perFrameImages ? 1 : 0);
    }
}

UndoCommandAnimationChange::~UndoCommandAnimationChange()
{
    std::unordered_set<FrameImageData*> seen;
    // A content listed twice is deleted once.
    for (int i = 0; i < ownedContents.count(); ++i)
        if (*ownedContents.at(i) && seen.insert(*ownedContents.at(i)).second)
            delete *ownedContents.at(i);
}

// Per layer, contents only in the snapshot were removed by the edit and are owned by the command;
// contents only in the present frames are the document's. Held {P,Q} and present {Q,R} give owned
// {P} and other {R}.
bool UndoCommandAnimationChange::finalize()
{
    ownedContents = TWArray<FrameImageData*>();
    otherContents = TWArray<FrameImageData*>();
    for (int i = 0; i < layers.count(); ++i) {
        const TWArray<FrameRecord>& held = *snapshots.at(i);
        const TWArray<FrameRecord>& present = (*layers.at(i))->frames;
        std::unordered_set<FrameImageData*> b, a;
        for (int f = 0; f < held.count(); ++f)
            if (held.at(f)->image)
                b.insert(held.at(f)->image);
        for (int f = 0; f < present.count(); ++f)
            if (present.at(f)->image)
                a.insert(present.at(f)->image);
        // Walk the arrays, not the sets, so the lists come out in frame order and each once.
        std::unordered_set<FrameImageData*> listed;
        for (int f = 0; f < present.count(); ++f) {
            FrameImageData* c = present.at(f)->image;
            if (c && !b.count(c) && listed.insert(c).second)
                otherContents.append(c);
        }
        for (int f = 0; f < held.count(); ++f) {
            FrameImageData* c = held.at(f)->image;
            if (c && !a.count(c) && listed.insert(c).second)
                ownedContents.append(c);
        }
    }
    return true;
}

bool UndoCommandAnimationChange::undo()
{
    const int remembered = document->currentFrame;
    // After the frames are exchanged, the contents that were the document's sit only in the
    // snapshot, so the two lists trade places.
    std::swap(ownedContents, otherContents);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        const TWArray<FrameRecord> kept = layer->frames;
        const bool keptFlag = layer->perFrameImages;
        // Each layer takes its snapshot frames and flag, and its present frames and flag become
        // the snapshot for the next call.
        layer->setFrames(*snapshots.at(i), false, *perFrameFlags.at(i) != 0);
        *snapshots.at(i) = kept;
        *perFrameFlags.at(i) = keptFlag ? 1 : 0;
    }
    // Frame counts are equalised before the recorded current frame is set, and the frame current
    // before the call is kept for the next undo.
    document->equalizeFrameCounts();
    document->setCurrentFrame(currentFrame);
    currentFrame = remembered;
    return true;
}

// Takes a content off the document-side list; if a snapshot frame refers to it, the command takes
// ownership (once) and returns true, otherwise false.
bool UndoCommandAnimationChange::releaseContent(FrameImageData* content)
{
    if (!content)
        return false;
    otherContents.removeAll(content);
    for (int i = 0; i < snapshots.count(); ++i) {
        const TWArray<FrameRecord>& held = *snapshots.at(i);
        for (int f = 0; f < held.count(); ++f) {
            if (held.at(f)->image == content) {
                if (ownedContents.indexOf(content) < 0)
                    ownedContents.append(content);
                return true;
            }
        }
    }
    return false;
}

// ---- pixels ----

UndoCommandDocumentLayerImage::UndoCommandDocumentLayerImage(Document* d, DocumentLayer* l) : layer(l), document(d)
{
    // Keeps a full copy of the bitmap key at the current frame; if the key is missing or cannot be
    // expanded there is no snapshot and the command does nothing.
    if (!layer)
        return;
    frame = layer->currentFrame;
    FrameImageDataBitmap* content = bitmapKeyAt(layer, frame);
    if (!content || !content->expand() || !content->image)
        return;
    snapshot = new IntImage(*content->image);
}

UndoCommandDocumentLayerImage::~UndoCommandDocumentLayerImage()
{
    delete snapshot;
    snapshot = nullptr;
}

// Shrinks the snapshot to the bounding box of changed pixels. Changes at x 10..19 and y 5..9 of a
// 100x100 image leave a 10x5 snapshot at offset (10,5).
bool UndoCommandDocumentLayerImage::finalize()
{
    FrameImageDataBitmap* content = bitmapKeyAt(layer, frame);
    if (!snapshot || !content || !content->expand() || !content->image)
        return true;
    const IntImage& present = *content->image;
    const int w = snapshot->getWidth();
    const int h = snapshot->getHeight();
    // A change of size or format keeps the full snapshot at its existing offset.
    if (present.getWidth() != w || present.getHeight() != h ||
        present.getBytesPerPixel() != snapshot->getBytesPerPixel())
        return true;
    const int channels = snapshot->getBytesPerPixel();
    int minX = w, maxX = -1, minY = h, maxY = -1;
    // Holds up to four 16-bit channels per pixel; only the snapshot's channel count is compared.
    uint16_t a[4], b[4];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            present.getPixel16(x, y, a);
            snapshot->getPixel16(x, y, b);
            bool differs = false;
            for (int c = 0; c < channels && c < 4; ++c)
                differs = differs || a[c] != b[c];
            if (differs) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // No pixel changed: the full snapshot stays, placed at the origin.
    if (maxX < 0) {
        offsetX = 0;
        offsetY = 0;
        return true;
    }
    // Changes touch all four edges, so cropping would save nothing.
    if (minX <= 0 && maxX >= w - 1 && minY <= 0 && maxY >= h - 1)
        return true;
    IntImage* cropped =
        new IntImage(maxX - minX + 1, maxY - minY + 1, snapshot->getPixelFormat(), snapshot->getBitDepth());
    snapshot->copyRegion(*cropped, minX, minY);
    delete snapshot;
    snapshot = cropped;
    offsetX = minX;
    offsetY = minY;
    return true;
}

bool UndoCommandDocumentLayerImage::undo()
{
    FrameImageDataBitmap* content = bitmapKeyAt(layer, frame);
    if (!snapshot || !content || !content->expand() || !content->image)
        return true;
    layer->setCurrentFrame(frame);
    // The pixels under the snapshot's rectangle are copied out before the paste, so the next call
    // can paste them back.
    IntImage* present =
        new IntImage(snapshot->getWidth(), snapshot->getHeight(), snapshot->getPixelFormat(), snapshot->getBitDepth());
    content->image->copyRegion(*present, offsetX, offsetY);
    content->image->paste(*snapshot, offsetX, offsetY);
    delete snapshot;
    snapshot = present;
    content->updateBounds();
    document->noteChange(
        DocumentChange::layerPixels(layer, IntRect{offsetX, offsetY, present->getWidth(), present->getHeight()}));
    document->setCurrentLayer(layer);
    document->setCurrentFrame(frame);
    return true;
}

// ---- vector shape ----

UndoCommandDocumentLayerVector::UndoCommandDocumentLayerVector(Document* d, DocumentLayer* l) : layer(l), document(d)
{
    // frame is set only when a vector key is found; undo checks frame < 0 along with the key.
    if (!layer)
        return;
    FrameImageDataVector* content = vectorKeyAt(layer, layer->currentFrame);
    if (!content)
        return;
    shape.assign(content->shape);
    boundsMin = content->boundsMin;
    boundsMax = content->boundsMax;
    frame = layer->currentFrame;
}

bool UndoCommandDocumentLayerVector::undo()
{
    FrameImageDataVector* content = vectorKeyAt(layer, frame);
    if (frame < 0 || !content)
        return true;
    // Shape and bounds are exchanged together so the bounds always match the shape the content
    // holds.
    std::swap(shape, content->shape);
    std::swap(boundsMin, content->boundsMin);
    std::swap(boundsMax, content->boundsMax);
    document->invalidateRenderCache();
    return true;
}
