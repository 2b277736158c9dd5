// Frame and key operations of a document, each recorded as an animation change.

#include <algorithm>
#include <cstdint>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "document/undocommands.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// The animation command pushed last, inside groups too; null when the history has none.
UndoCommandAnimationChange* latestAnimationChange(UndoCommand* command)
{
    if (auto* animation = dynamic_cast<UndoCommandAnimationChange*>(command))
        return animation;
    if (auto* group = dynamic_cast<URcombinedCommands*>(command)) {
        for (int i = group->children.count() - 1; i >= 0; --i)
            if (UndoCommandAnimationChange* found = latestAnimationChange(*group->children.at(i)))
                return found;
    }
    return nullptr;
}

UndoCommandAnimationChange* latestAnimationChange(UndoStack& stack)
{
    if (UndoCommandAnimationChange* found = latestAnimationChange(stack.openGroup))
        return found;
    for (int i = stack.undoList.count() - 1; i >= 0; --i)
        if (UndoCommandAnimationChange* found = latestAnimationChange(*stack.undoList.at(i)))
            return found;
    return nullptr;
}

}  // namespace

void Document::resizeCanvas(int w, int h)
{
    DocumentEdit edit(this);
    if (w < 1 || h < 1)
        return;
    undoStack.beginGroup();
    undoStack.push(new UndoCommandDocumentPixelizeLevel(this));
    // Only transforms change, no content, so the snapshot can be pushed before the change.
    undoStack.push(new UndoCommandAnimationChange(this));
    undoStack.endGroup();

    const int oldWidth = width;
    const int oldHeight = height;
    width = w;
    height = h;
    const float dx = float((double(w) - double(oldWidth)) * 0.5);
    const float dy = float((double(h) - double(oldHeight)) * 0.5);
    const TWArray<DocumentLayer*> layers = allLayers(false);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        for (int j = 0; j < layer->frames.count(); ++j) {
            if (!layer->frames.at(j)->keyTransform)
                continue;
            LayerTransform t;
            layer->transformAtFrame(&t, j);
            layer->setKey(KEY_TRANSFORM, true, j, true);
            t.x += dx;
            t.y += dy;
            layer->frames.at(j)->transform = t;
        }
    }
    invalidateRenderCache();
}

void Document::setFrameCount(int n, bool undoable)
{
    DocumentEdit edit(this);
    // Every layer keeps at least one frame and none grows past the limit, so other counts could
    // never be reached.
    if (n < 1 || n > LAYER_MAX_FRAMES)
        return;
    UndoCommandAnimationChange* command = undoable ? new UndoCommandAnimationChange(this) : nullptr;
    // An unrecorded change ends the redo branch like any other change. The last animation record
    // compares its snapshot with the present frames, so content cut away below is settled with it:
    // what its snapshot still holds becomes its own, the rest is deleted.
    UndoCommandAnimationChange* latest = nullptr;
    if (!undoable) {
        undoStack.clearRedo();
        latest = latestAnimationChange(undoStack);
    }
    frameCount = n;
    const TWArray<DocumentLayer*> layers = allLayers(true);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        if (layer->frames.count() < n)
            layer->insertFrame(n - 1);  // pads with default frames up to the count
        while (layer->frames.count() > n) {
            const FrameRecord removed = layer->removeFrame(-1);
            if (!undoable && removed.image && !(latest && latest->releaseContent(removed.image)))
                delete removed.image;
        }
    }
    if (currentFrame > frameCount - 1)
        setCurrentFrameForAll(frameCount, &currentFrame, frameCount - 1, layers);
    invalidateRenderCache();
    if (command)
        undoStack.push(command);
}

int Document::stepCurrentFrame(int delta)
{
    int64_t target = int64_t(currentFrame) + delta;
    if (target > int64_t(frameCount) - 1)
        target = int64_t(frameCount) - 1;
    if (target < 0)
        target = 0;
    const int before = currentFrame;
    setCurrentFrameForAll(frameCount, &currentFrame, int(target), allLayers(true));
    dropRenderCache();
    if (currentFrame != before)
        noteChange(DocumentChange::state(CHANGE_CURRENT_FRAME));
    return int(target);
}

void Document::equalizeFrameCounts()
{
    DocumentEdit edit(this);
    equalizeFrameCounts(&frameCount, allLayers(true));
    invalidateRenderCache();
}

void Document::setLayerKeyUndoable(DocumentLayer* layer, int kind, bool on, bool copyContent)
{
    DocumentEdit edit(this);
    if (!layer || (layer != &master && !master.containsDescendant(layer)))
        return;
    UndoCommandAnimationChange* command = new UndoCommandAnimationChange(this);
    // A cleared image key hands its content back; only the snapshot refers to it now, so the
    // command owns it.
    layer->setKey(kind, on, -1, copyContent);
    invalidateRenderCache();
    undoStack.push(command);
}

void Document::replaceLayerFrame(DocumentLayer* layer, int index, const FrameRecord& record)
{
    DocumentEdit edit(this);
    if (!layer || (layer != &master && !master.containsDescendant(layer)))
        return;
    if (index < 0 || index >= layer->frames.count())
        return;
    UndoCommandAnimationChange* command = new UndoCommandAnimationChange(this);
    TWArray<FrameRecord> copy = layer->frames;
    FrameRecord* target = copy.at(index);
    target->keyTransform = record.keyTransform;
    target->keyVisibility = record.keyVisibility;
    target->keyImage = record.keyImage;
    target->visible = record.visible;
    target->transform = record.transform;
    if (record.image)
        target->image = record.image->clone(true);
    layer->setFrames(copy, false, layer->perFrameImages);
    invalidateRenderCache();
    undoStack.push(command);
}

void Document::duplicateFrame(int index)
{
    DocumentEdit edit(this);
    if (index < 0 || index >= frameCount)
        return;
    UndoCommandAnimationChange* command = new UndoCommandAnimationChange(this);
    const TWArray<DocumentLayer*> layers = allLayers(true);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        if (layer->frames.count() <= index || layer->frames.count() >= LAYER_MAX_FRAMES)
            continue;
        const FrameRecord copy(*layer->frames.at(index), true);
        layer->frames.insertAt(index + 1, copy);
        layer->normalizeFrames(false);
    }
    equalizeFrameCounts(&frameCount, layers);
    invalidateRenderCache();
    undoStack.push(command);
}

void Document::moveFrame(int from, int to)
{
    DocumentEdit edit(this);
    if (from < 0 || from >= frameCount || to < 0 || to >= frameCount)
        return;
    UndoCommandAnimationChange* command = new UndoCommandAnimationChange(this);
    const TWArray<DocumentLayer*> layers = allLayers(true);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        if (layer->frames.count() <= from || layer->frames.count() <= to)
            continue;
        const FrameRecord moved = *layer->frames.at(from);
        layer->frames.removeAt(from);
        layer->frames.insertAt(to, moved);
        layer->normalizeFrames(false);
    }
    invalidateRenderCache();
    undoStack.push(command);
}

void Document::insertFrame(int at)
{
    DocumentEdit edit(this);
    // Below -1 no layer inserts anything; past the limit no layer can grow that far.
    if (at < -1 || int64_t(std::max(frameCount, at)) + 1 > LAYER_MAX_FRAMES)
        return;
    UndoCommandAnimationChange* command = new UndoCommandAnimationChange(this);
    insertFrameForAll(&frameCount, at, allLayers(true));
    invalidateRenderCache();
    undoStack.push(command);
}

void Document::deleteFrame(int index)
{
    DocumentEdit edit(this);
    UndoCommandAnimationChange* command = new UndoCommandAnimationChange(this);
    const TWArray<DocumentLayer*> layers = allLayers(true);
    for (int i = 0; i < layers.count(); ++i)
        (*layers.at(i))->removeFrame(index);  // the content is the command's once pushed
    // Below -1 no layer removes anything, so the count stays.
    if (index >= -1 && index < frameCount)
        frameCount -= 1;
    if (frameCount < 1)
        frameCount = 1;
    setCurrentFrameForAll(frameCount, &currentFrame, std::min(currentFrame, frameCount - 1), layers);
    invalidateRenderCache();
    undoStack.push(command);
}

void collectDecodedFrame(TWArray<IntImage*>* list, const uint8_t* rgba, int width, int height)
{
    if (!list || !rgba || width < 1 || height < 1)
        return;
    IntImage* image = new IntImage();
    if (!image->init(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !image->hasData()) {
        delete image;
        return;
    }
    const uint8_t* p = rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4)
            image->setPixel8(x, y, p);
    list->append(image);
}
