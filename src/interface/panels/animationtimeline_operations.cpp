// Frame and key-frame operations of the timeline: the frame buttons, the frame menu, the key-frame
// menu and the "IK" toggle. Every structural edit is recorded as an animation change.

#include "interface/panels/animationtimeline.h"

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/undocommands.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/styles.h"

#include <QAction>
#include <QMenu>

// Builds the key-frame and frame menus once; updateKeyframeMenu and showFrameMenu pop them up
// later. Each checkable key action hands its index in kinds (0, 1 or 2) to toggleKeyframe as the
// kind, together with its new checked state.
void qtAnimationTimeline::createMenus()
{
    keyframeMenu = new QMenu(this);
    frameMenu = new QMenu(this);
    keyframeMenu->setStyleSheet(menuStyleSheet());
    frameMenu->setStyleSheet(menuStyleSheet());

    transformKeyAction = keyframeMenu->addAction(tr("Transform key"));
    visibilityKeyAction = keyframeMenu->addAction(tr("Visibility key"));
    imageKeyAction = keyframeMenu->addAction(tr("Image key"));
    keyframeMenu->addSeparator();
    copyKeysAction = keyframeMenu->addAction(tr("Copy keys"));
    pasteKeysAction = keyframeMenu->addAction(tr("Paste keys"));
    QAction* kinds[3] = {transformKeyAction, visibilityKeyAction, imageKeyAction};
    for (int kind = 0; kind < 3; ++kind) {
        kinds[kind]->setCheckable(true);
        connect(kinds[kind], &QAction::triggered, this, [this, kind](bool on) { toggleKeyframe(kind, on); });
    }
    connect(copyKeysAction, &QAction::triggered, this, &qtAnimationTimeline::copyKeys);
    connect(pasteKeysAction, &QAction::triggered, this, &qtAnimationTimeline::pasteKeys);

    connect(frameMenu->addAction(tr("Duplicate frame")), &QAction::triggered, this,
            &qtAnimationTimeline::duplicateCurrentFrame);
    connect(frameMenu->addAction(tr("Clear the frame's keys")), &QAction::triggered, this,
            &qtAnimationTimeline::clearFrameKeyframes);
    connect(frameMenu->addAction(tr("Delete frame")), &QAction::triggered, this,
            &qtAnimationTimeline::deleteCurrentFrame);
}

// Inserts a frame right after the current one and makes it current: with frame 3 current, the new
// frame is 4. The braces end the edit before syncCurrentFrame takes the new frame and lays the
// timeline out again, and only then is changedFrame announced.
void qtAnimationTimeline::addFrame()
{
    if (!document)
        return;
    const int f = document->currentFrame + 1;
    {
        DocumentEdit edit(document);
        document->insertFrame(f);
        document->setCurrentFrame(f);
    }
    syncCurrentFrame();
    emit changedFrame();
}

// Removes the frame the timeline last took as current (cachedFrame), which must lie inside the
// document's frames; update() runs whether or not a frame went.
void qtAnimationTimeline::deleteCurrentFrame()
{
    // The only frame is never deleted: every layer would lose its content.
    if (document && cachedFrame >= 0 && cachedFrame < document->frameCount && document->frameCount > 1) {
        document->deleteFrame(cachedFrame);
        syncCurrentFrame();
        emit changedFrame();
    }
    update();
}

// Copies the current frame into a new one right after it and moves there: duplicating frame 2
// leaves the copy at 3, now current. Nothing happens once the document holds LAYER_MAX_FRAMES
// frames.
void qtAnimationTimeline::duplicateCurrentFrame()
{
    if (!document || document->frameCount >= LAYER_MAX_FRAMES)
        return;
    const int f = document->currentFrame;
    {
        DocumentEdit edit(document);
        document->duplicateFrame(f);
        document->setCurrentFrame(f + 1);
    }
    syncCurrentFrame();
    emit changedFrame();
}

// Takes every key off the shown frame across the layers allLayers returns, as a single undo step.
void qtAnimationTimeline::clearFrameKeyframes()
{
    if (!document)
        return;
    const int frame = cachedFrame;
    DocumentEdit edit(document);
    // Made before any key is cleared, so that its snapshot holds the frame's keys and content as
    // they were.
    auto* command = new UndoCommandAnimationChange(document);
    const TWArray<DocumentLayer*> layers = document->allLayers(false);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        // A layer with fewer frames has no record at this index and is passed over.
        if (frame >= layer->frames.count())
            continue;
        layer->setKey(KEY_TRANSFORM, false, frame, true);
        layer->setKey(KEY_VISIBILITY, false, frame, true);
        // The content taken out stays in the command's snapshot, which owns it once pushed.
        layer->setKey(KEY_IMAGE, false, frame, true);
    }
    edit.note(DocumentChange::all(CHANGE_STRUCTURE));
    edit.push(command);
    emit changedFrame();
    update();
}

// Sets the menu's checks and enabled states from the selected cell's frame record, then pops it up
// 5 pixels right of the cell's top edge; without a selection nothing is shown.
void qtAnimationTimeline::updateKeyframeMenu()
{
    const KeyCell* selected = selectedCell();
    if (!selected)
        return;
    const KeyCell& cell = *selected;
    DocumentLayer* layer = cell.layer;
    const int a = cell.frame;
    // A cell past the end of the layer's frames has no record, so transform and visibility come
    // out unchecked and Copy keys stays disabled unless "IK" is on.
    const bool inRange = a >= 0 && a < layer->frames.count();
    const FrameRecord* r = inRange ? layer->frames.at(a) : nullptr;
    transformKeyAction->setChecked(r && r->keyTransform);
    visibilityKeyAction->setChecked(r && r->keyVisibility);
    imageKeyAction->setChecked((r && r->keyImage) || layer->perFrameImages);
    copyKeysAction->setEnabled((r && (r->keyTransform || r->keyVisibility || r->keyImage)) || layer->perFrameImages);
    // A copy without an image fits any layer; one with an image only a layer of the same kind.
    pasteKeysAction->setEnabled(copiedFrame &&
                                (!copiedFrame->image || copiedFrame->image->kind() == layer->layerKind()));
    keyframeMenu->popup(mapToGlobal(QPoint(cell.rect.x() + cell.rect.width() + 5, cell.rect.y())));
}

// Sets or clears one kind of key on the selected cell's frame through the document's undoable
// call.
void qtAnimationTimeline::toggleKeyframe(int kind, bool on)
{
    const KeyCell* selected = selectedCell();
    if (!document || !selected)
        return;
    // A copy: the question below runs an event loop, which may lay the cells out anew.
    const KeyCell cell = *selected;
    DocumentLayer* layer = cell.layer;
    // Stays true unless the image question answers Blank (answer 0); any other answer copies the
    // previous key image.
    bool copyPrevious = true;
    if (kind == KEY_IMAGE && on) {
        const int answer = handedMessageBoxes(messageBoxes)
                               .questionStd(messageParent(), tr("Add Key Image").toStdString(),
                                            tr("Add a blank key image, or copy the previous key image?").toStdString(),
                                            {tr("Blank").toStdString(), tr("Copy existing").toStdString()}, -1, 1);
        copyPrevious = answer != 0;
    }
    // Under "IK" one frame's image key cannot be taken off alone, so the user is told and the
    // layer is left as it is.
    if (kind == KEY_IMAGE && !on && layer->perFrameImages) {
        handedMessageBoxes(messageBoxes)
            .showStd(messageParent(),
                     tr("A single image key cannot be deleted while the layer's \"IK\" button "
                        "(every frame an image key) is on.")
                         .toStdString(),
                     {});
        // Nothing would change on the layer: record no empty undo step.
        emit changedFrame();
        return;
    }
    // The key belongs to the cell's frame, which the press made current.
    if (document->currentFrame != cell.frame)
        document->setCurrentFrame(cell.frame);
    document->setLayerKeyUndoable(layer, kind, on, copyPrevious);
    emit changedFrame();
    update();
}

// Keeps a copy of the selected frame's record for pasteKeys. The new copy is made before the old
// one and its image are deleted; a cell outside the layer's frames keeps the earlier copy.
void qtAnimationTimeline::copyKeys()
{
    const KeyCell* selected = selectedCell();
    if (!selected)
        return;
    const KeyCell& cell = *selected;
    if (cell.frame < 0 || cell.frame >= cell.layer->frames.count())
        return;
    auto* copy = new FrameRecord(*cell.layer->frames.at(cell.frame), true);
    if (copiedFrame) {
        delete copiedFrame->image;
        delete copiedFrame;
    }
    copiedFrame = copy;
}

// Replaces the selected cell's frame with the copied record; copiedFrame stays, so the same keys
// can be pasted onto further frames.
void qtAnimationTimeline::pasteKeys()
{
    const KeyCell* selected = selectedCell();
    if (!document || !copiedFrame || !selected)
        return;
    const KeyCell cell = *selected;
    if (cell.frame < 0)
        return;
    // Checked again here, since the menu's enabled state was set when it opened.
    if (copiedFrame->image && copiedFrame->image->kind() != cell.layer->layerKind()) {
        handedMessageBoxes(messageBoxes)
            .showStd(messageParent(),
                     tr("Only frames copied from a layer of the same type can be pasted here.").toStdString(), {});
        return;
    }
    document->replaceLayerFrame(cell.layer, cell.frame, *copiedFrame);
    emit changedFrame();
    update();
}

// Flips the layer's "IK" flag as one undoable step. Turning it on asks only when some frame lacks
// an image key: Cancel (0) leaves everything, Blank (1) or Copy existing (2) sets copyPrevious. A
// layer with no frames counts as all keys and is not asked; turning the flag off asks nothing.
void qtAnimationTimeline::togglePerFrameImages(DocumentLayer* layer)
{
    if (!document || !layer)
        return;
    const bool value = !layer->perFrameImages;
    bool copyPrevious = false;
    if (value) {
        bool allKeys = true;
        for (int i = 0; i < layer->frames.count(); ++i)
            allKeys = allKeys && layer->frames.at(i)->keyImage;
        if (!allKeys) {
            const int answer =
                handedMessageBoxes(messageBoxes)
                    .questionStd(
                        messageParent(), tr("Key Image on Every Frame").toStdString(),
                        tr("Every frame of this layer becomes an image key. Add blank key images, or copy the "
                           "previous key image into each new key?")
                            .toStdString(),
                        {tr("Cancel").toStdString(), tr("Blank").toStdString(), tr("Copy existing").toStdString()}, 0,
                        2);
            if (answer == 0)
                return;
            copyPrevious = answer == 2;
        }
    }
    {
        DocumentEdit edit(document);
        // Made before setPerFrameImages so its snapshot holds the layer as it was.
        auto* command = new UndoCommandAnimationChange(document);
        layer->setPerFrameImages(value, copyPrevious);
        edit.note(DocumentChange::wholeLayer(layer, CHANGE_STRUCTURE | CHANGE_PIXELS));
        edit.push(command);
    }
    update();
}
