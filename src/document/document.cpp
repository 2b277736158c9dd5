/*
 * Keeps a document's frames, layer tree, render cache and change reporting, with DocumentList
 * owning a set of documents. Each reported change draws a fresh revision from one shared counter;
 * picture changes also move contentRevision. Changes made between nested beginEdit/endEdit calls
 * are merged and sent to the listener once, when the outermost edit ends. Outside an edit, a
 * change first stops the document's readers. Frame and layer setters clamp their input, keep the
 * layers at the shown frame and drop the single cached render.
 */
#include "document/document.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <unordered_set>

#include "document/documentedit.h"
#include "document/documentreaders.h"
#include "document/framerecord.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "document/renderscratch.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Revisions are drawn from one counter, so no two document states share one.
std::atomic<uint64_t> revisionCounter{0};

uint64_t nextRevision()
{
    // fetch_add returns the count before the increment, so the first revision is 1 and each call
    // gets a distinct value.
    return revisionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Truncation toward zero that stays defined for NaN, infinities and huge values.
int truncSide(float v)
{
    // The negated comparison also catches NaN, so NaN, zero and negatives give 0.
    if (!(v > 0.0f))
        return 0;
    if (v >= float(INT_MAX))
        return INT_MAX;
    return int(v);
}

}  // namespace

Document::Document(int w, int h) : width(w), height(h)
{
    revision = nextRevision();
    contentRevision = revision;
    // The longer side gets 32 and the other keeps the ratio: 200 x 100 gives 32 x 16, and 50 x 100
    // gives 16 x 32.
    if (h < w) {
        pixWidth = 32;
        pixHeight = truncSide(32.0f / float(w) * float(h));
    } else {
        pixHeight = 32;
        pixWidth = truncSide(32.0f / float(h) * float(w));
    }
}

Document::Document(const IntImage& image, const TWString& layerName)
    : width(std::max(1, image.getWidth())), height(std::max(1, image.getHeight()))
{
    revision = nextRevision();
    contentRevision = revision;
    pixWidth = width;
    pixHeight = height;
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(image), layerName);
    insertLayer(layer, TWString(""));
}

Document::~Document()
{
    // Readers are stopped and the listener told before any layer, palette or undo state is
    // deleted.
    stopDocumentReaders(*this);
    if (editListener)
        editListener->documentDestroyed(*this);
    editListener = nullptr;
    palette.clear();
    undoStack.clear();
    delete pendingCommand;
    pendingCommand = nullptr;
    master.deleteChildren();
    currentLayer_ = nullptr;
    dropRenderCache();
}

// ---- frames ----

void Document::setFramesPerSecond(float fps)
{
    // For example 0 or -5 becomes 0.01.
    framesPerSecond = (fps >= 0.01f) ? fps : 0.01f;  // NaN fails the comparison
}

void Document::setCurrentFrame(int frame)
{
    const TWArray<DocumentLayer*> layers = allLayers(true);
    const int before = currentFrame;
    // Layers drawn at a frame of their own (after an undo step) are brought back too: a change
    // of what they show, looked for before they are moved.
    std::vector<int> layerFrames(size_t(layers.count()), -1);
    for (int i = 0; i < layers.count(); ++i)
        if (*layers.at(i))
            layerFrames[size_t(i)] = (*layers.at(i))->currentFrame;
    setCurrentFrameForAll(frameCount, &currentFrame, frame, layers);
    bool changed = currentFrame != before;
    for (int i = 0; i < layers.count() && !changed; ++i)
        changed = *layers.at(i) && (*layers.at(i))->currentFrame != layerFrames[size_t(i)];
    // The cache is dropped even when nothing changed, but only a real change is reported.
    dropRenderCache();
    if (changed)
        noteChange(DocumentChange::state(CHANGE_CURRENT_FRAME));
}

void Document::setCurrentFrameForAll(int frameCount, int* currentFrame, int frame,
                                     const TWArray<DocumentLayer*>& layers)
{
    // With no frames, neither the document's frame nor the layers are touched. Otherwise, with 5
    // frames, 9 becomes 4 and -3 becomes 0.
    if (frameCount <= 0)
        return;
    if (frame > frameCount - 1)
        frame = frameCount - 1;
    if (frame < 0)
        frame = 0;
    *currentFrame = frame;
    for (int i = 0; i < layers.count(); ++i)
        if (DocumentLayer* layer = *layers.at(i))
            layer->setCurrentFrame(frame);
}

void Document::insertFrameForAll(int* frameCount, int index, const TWArray<DocumentLayer*>& layers)
{
    *frameCount = std::max(*frameCount, index) + 1;
    for (int i = 0; i < layers.count(); ++i)
        if (DocumentLayer* layer = *layers.at(i))
            layer->insertFrame(index);
}

void Document::equalizeFrameCounts(int* frameCount, const TWArray<DocumentLayer*>& layers)
{
    // When the list holds no layer, the count becomes -1.
    int longest = -1;
    for (int i = 0; i < layers.count(); ++i)
        if (const DocumentLayer* layer = *layers.at(i))
            longest = std::max(longest, layer->frames.count());
    *frameCount = longest;
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        if (!layer)
            continue;
        const int before = layer->frames.count();
        if (before < longest)
            layer->insertFrame(longest - 1);  // pads with reset records up to the count
    }
}

std::vector<int> Document::animationFrameOrder() const
{
    std::vector<int> order;
    const int last = frameCount - 1;
    // A custom bound out of range falls back to the first or last frame. If both bounds are above
    // 0 and the end is before the start, only the start frame plays: start 6 and end 2 give [6].
    const int start = (customStartFrame >= 0 && customStartFrame <= last) ? customStartFrame : 0;
    int end = (customEndFrame >= 0 && customEndFrame <= last) ? customEndFrame : last;
    if (customStartFrame > 0 && customEndFrame > 0 && customEndFrame < customStartFrame)
        end = customStartFrame;
    switch (animationStyle) {
    case 0:
        for (int f = start; f <= end; ++f)
            order.push_back(f);
        break;
    case 2:
        for (int f = end; f >= start; --f)
            order.push_back(f);
        break;
    // Ping-pong without repeating the ends: frames 3 to 7 give 3,4,5,6,7,6,5,4. An unknown style
    // gives an empty order.
    case 1:
        for (int f = start; f <= end; ++f)
            order.push_back(f);
        for (int f = end - 1; f > start; --f)
            order.push_back(f);
        break;
    default: break;
    }
    return order;
}

// ---- layers ----

DocumentLayer* Document::currentLayer() const
{
    if (!currentLayer_)
        return nullptr;
    // The stored pointer is returned only while it is still the master or inside its tree, so a
    // removed layer reads as none.
    if (currentLayer_ == &master || master.containsDescendant(currentLayer_))
        return currentLayer_;
    return nullptr;
}

void Document::setCurrentLayer(DocumentLayer* layer)
{
    dropRenderCache();
    // A null layer, or one outside the tree, selects the master.
    if (layer != &master && (!layer || !master.containsDescendant(layer)))
        layer = &master;
    const bool changed = currentLayer_ != layer;
    currentLayer_ = layer;
    if (changed)
        noteChange(DocumentChange::state(CHANGE_CURRENT_LAYER));
    // Every layer except the new current one has its images compacted.
    TWArray<DocumentLayer*> layers = allLayers(true);
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* other = *layers.at(i);
        if (other && other != layer)
            other->compactImages();
    }
}

TWArray<DocumentLayer*> Document::allLayers(bool includeMaster)
{
    if (includeMaster)
        return DocumentLayer::selfAndDescendants(&master);
    return descendantLayers(master.children);
}

TWString Document::pathString(const DocumentLayer* layer) const
{
    return layerPathString(&master, layer);
}

DocumentLayer* Document::layerAtPath(const TWArray<int>& path)
{
    return ::layerAtPath(&master, path);
}

DocumentLayer* Document::layerByPathString(const TWString& path)
{
    return ::layerByPathString(&master, path);
}

void Document::insertLayerAtPath(DocumentLayer* layer, const TWString& path)
{
    dropRenderCache();
    // A failed insert changes nothing but the dropped cache; the current layer stays as it was.
    if (!::insertLayerAtPath(&master, layer, path))
        return;
    currentLayer_ = layer;
    noteChange(DocumentChange::all(CHANGE_STRUCTURE));
    noteChange(DocumentChange::state(CHANGE_CURRENT_LAYER));
}

void Document::insertLayer(DocumentLayer* layer, const TWString& path)
{
    DocumentEdit edit(this);
    insertLayerAtPath(layer, path);
    // The containment check skips frame fitting when the insert failed.
    if (layer && master.containsDescendant(layer)) {
        fitLayerFrames(layer, frameCount);
        // It joins at the frame shown: a layer left at another one would be drawn and painted
        // there, and a preview of it would not be shown.
        const TWArray<DocumentLayer*> joined = DocumentLayer::selfAndDescendants(layer);
        for (int i = 0; i < joined.count(); ++i)
            if (DocumentLayer* l = *joined.at(i))
                l->setCurrentFrame(currentFrame);
    }
}

// ---- sizes ----

void Document::setPixelizationScale(float s)
{
    // Width 100 with s = 0.25 gives 25; a scale of 0 or NaN still gives 1.
    pixWidth = std::max(1, truncSide(float(width) * s));
    pixHeight = std::max(1, truncSide(float(height) * s));
}

void Document::invalidateRenderCache()
{
    dropRenderCache();
    noteChange(DocumentChange::all(CHANGE_PICTURE_KINDS));
}

void Document::dropRenderCache()
{
    delete renderCache;
    renderCache = nullptr;
    renderCacheKey = -1;
    renderCacheFrame = -1;
}

void Document::noteChange(const DocumentChange& change)
{
    // An empty change neither stops readers nor moves the revision.
    if (change.empty())
        return;
    // A change made outside an edit: readers elsewhere stop late, and what they made of it is
    // dropped.
    if (editDepth == 0)
        stopDocumentReaders(*this);
    // The revision moves even inside an edit, so each held change is still visible through
    // revision.
    revision = nextRevision();
    if (change.kinds & CHANGE_PICTURE_KINDS)
        contentRevision = revision;
    if (editDepth > 0) {
        heldChange.merge(change);
        return;
    }
    if (editListener)
        editListener->documentChanged(*this, change);
}

void Document::beginEdit()
{
    if (editDepth == 0)
        stopDocumentReaders(*this);
    if (editDepth++ == 0 && editListener)
        editListener->editBegins(*this);
}

void Document::endEdit()
{
    // An unmatched endEdit is ignored, and only the outermost one reports.
    if (editDepth <= 0 || --editDepth > 0)
        return;
    DocumentChange held;
    // heldChange is emptied before the listener runs, so an edit the listener starts begins with
    // nothing held.
    std::swap(held, heldChange);
    if (!held.empty() && editListener)
        editListener->documentChanged(*this, held);
}

// ---- DocumentList ----

DocumentList::~DocumentList()
{
    clear();
}

int DocumentList::addDocument(int width, int height)
{
    // The new document becomes current, and its index is returned.
    documents.append(new Document(width, height));
    currentIndex = documents.count() - 1;
    return currentIndex;
}

void DocumentList::clear()
{
    // Out of the list before any is deleted: whoever hears a document close and asks the list
    // finds no deleted document in it. An index into an empty list would name a deleted one.
    const TWArray<Document*> gone = documents;
    documents = TWArray<Document*>();
    currentIndex = -1;
    for (int i = 0; i < gone.count(); ++i)
        delete *gone.at(i);
}

Document* DocumentList::current() const
{
    // An index out of range, including -1 after clear, gives no document.
    if (currentIndex < 0 || currentIndex >= documents.count())
        return nullptr;
    return *documents.at(currentIndex);
}

void DocumentList::setBackgroundColor(const float rgba[4])
{
    for (int i = 0; i < 4; ++i)
        backgroundColor[i] = rgba[i];
}
