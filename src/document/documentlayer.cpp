/*
 * Implements a layer's frames, key searches, drawing, copying and teardown. Every frame or key
 * edit ends in normalizeFrames, which keeps at least one frame, makes frame 0 a key of every kind,
 * clamps currentFrame and fills empty image keys from earlier content. Queries such as imageAt and
 * visibilityKeyFrame resolve -1 to the current frame, clamp it, then search backwards for the
 * governing key. Drawing goes through contentAtFrame, which picks stored or freshly tweened
 * content and builds the matrix. duplicate copies a subtree one layer at a time through
 * duplicateOwn, and each new layer takes its id from a shared atomic counter.
 */
#include "document/documentlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "document/imageeffect.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Shared by all layers of the process: each constructor takes the next value with fetch_add, so no
// two layers built in one run share a uniqueId, even across threads.
std::atomic<int64_t> nextLayerId{47};

}

// ---- construction ----

DocumentLayer::DocumentLayer(FrameImageData* firstImage, const TWString& layerName)
    : name(layerName), uniqueId(nextLayerId.fetch_add(1))
{
    FrameRecord first;
    first.reset();
    frames.append(first);
    // With one content-less frame this only sets frame 0's key flags and clamps currentFrame. The
    // content is stored afterwards, so normalizing never sees it.
    normalizeFrames(false);
    frames.at(0)->image = firstImage;
}

DocumentLayer::DocumentLayer(const TWString& layerName) : DocumentLayer(nullptr, layerName) {}

DocumentLayer::~DocumentLayer()
{
    // Children go first, then effects, then this layer's own frame contents.
    deleteChildren();
    clearEffects();
    deleteFrameContents();
}

void DocumentLayer::deleteFrameContents()
{
    // Each content once, even if a caller handed in records that share one.
    std::vector<FrameImageData*> contents;
    for (int i = 0; i < frames.count(); ++i) {
        if (frames.at(i)->image)
            contents.push_back(frames.at(i)->image);
        frames.at(i)->image = nullptr;
    }
    // Sorting and removing adjacent duplicates leaves each distinct pointer once, so content
    // shared by two records is deleted a single time.
    std::sort(contents.begin(), contents.end());
    contents.erase(std::unique(contents.begin(), contents.end()), contents.end());
    for (FrameImageData* content : contents)
        delete content;
}

void DocumentLayer::deleteChildren()
{
    // Without recursion, so that a deep tree cannot exhaust the stack: the layers below are
    // collected, their links cut, and each is deleted once (even one a broken tree names twice).
    const TWArray<DocumentLayer*> all = selfAndDescendants(this);
    // The collected list is already taken, so clearing this layer's children loses nothing.
    children = TWArray<DocumentLayer*>();
    std::vector<DocumentLayer*> below;
    below.reserve(size_t(all.count()));
    for (int i = 0; i < all.count(); ++i) {
        if (*all.at(i) != this)
            below.push_back(*all.at(i));
    }
    std::sort(below.begin(), below.end());
    below.erase(std::unique(below.begin(), below.end()), below.end());
    // Emptying every collected layer's children before any delete makes each destructor's own
    // deleteChildren find nothing. This keeps deletion flat and stops a layer being deleted
    // through two parents.
    for (DocumentLayer* layer : below)
        layer->children = TWArray<DocumentLayer*>();
    for (DocumentLayer* layer : below)
        delete layer;
}

// ---- small helpers ----

int DocumentLayer::clampFrame(int frame) const
{
    const int count = frames.count();
    // For example, with 5 frames: 7 gives 4 and -3 gives 0. -1 also gives 0 here, so callers
    // resolve -1 to currentFrame before clamping.
    if (frame < 0 || count == 0)
        return 0;
    return frame >= count ? count - 1 : frame;
}

bool DocumentLayer::isImageKey(int index) const
{
    // Under perFrameImages every frame counts as an image key, whatever its keyImage flag says.
    return perFrameImages || frames.at(index)->keyImage;
}

int DocumentLayer::imageKeyAtOrBefore(int frame) const
{
    // Only keys that hold content count. frame must already be below the frame count, because at()
    // is indexed directly.
    for (int i = frame; i >= 0; --i) {
        if (isImageKey(i) && frames.at(i)->image)
            return i;
    }
    return -1;
}

int DocumentLayer::imageKeyAtOrAfter(int frame) const
{
    for (int i = frame; i < frames.count(); ++i) {
        if (isImageKey(i) && frames.at(i)->image)
            return i;
    }
    return -1;
}

void DocumentLayer::copyPropertiesFrom(const DocumentLayer& other)
{
    // Copies flags, opacity, blend mode and pivot only. The name, uniqueId, effects, children and
    // frames stay the layer's own.
    parentMasked = other.parentMasked;
    opacity = other.opacity;
    fxToChildren = other.fxToChildren;
    collapsed = other.collapsed;
    reference = other.reference;
    tweening = other.tweening;
    blendMode = other.blendMode;
    // Kept within this layer's own frames: the copy may have fewer than the source.
    currentFrame = clampFrame(other.currentFrame);
    perFrameImages = other.perFrameImages;
    hasCustomPivot = other.hasCustomPivot;
    customPivot = other.customPivot;
}

// ---- virtual operations ----

bool DocumentLayer::isGroup() const
{
    // Being a group follows only from having children; there is no separate flag.
    return children.count() > 0;
}

void DocumentLayer::setPerFrameImages(bool value, bool copyContent)
{
    perFrameImages = value;
    // Every frame becomes an image key whether value is true or false. Turning per-frame images
    // off therefore leaves each frame holding its own content.
    for (int i = 0; i < frames.count(); ++i)
        frames.at(i)->keyImage = true;
    normalizeFrames(copyContent);
}

FrameImageData* DocumentLayer::setKey(int kind, bool on, int frame, bool copyContent)
{
    const int f = resolveFrame(frame);
    if (f < 0 || f >= frames.count())
        return nullptr;
    // Frame 0 stays a key of every kind: clearing one of its keys returns null and changes
    // nothing.
    if (f == 0 && !on)
        return nullptr;
    FrameRecord* record = frames.at(f);
    if (kind == KEY_TRANSFORM) {
        if (on) {
            LayerTransform now;
            // The transform in effect at f is computed before the key is set, so turning the key
            // on keeps the frame's current appearance.
            transformAtFrame(&now, f);
            record->transform = now;
        }
        record->keyTransform = on;
    } else if (kind == KEY_VISIBILITY) {
        // Likewise, the new visibility key takes the visibility frame f already had.
        if (on)
            record->visible = visibleAt(f);
        record->keyVisibility = on;
    } else if (kind == KEY_IMAGE && !perFrameImages) {
        record->keyImage = on;
        if (!on) {
            FrameImageData* detached = record->image;
            record->image = nullptr;
            // The record's key flag is already off, so normalizing does not refill it. The
            // detached content goes to the caller, who then owns it.
            normalizeFrames(copyContent);
            return detached;
        }
    }
    normalizeFrames(copyContent);
    return nullptr;
}

void DocumentLayer::insertFrame(int at)
{
    const int count = frames.count();
    // At LAYER_MAX_FRAMES frames nothing is inserted, but the frames are still normalized.
    if (count < LAYER_MAX_FRAMES) {
        FrameRecord blank;
        blank.reset();
        if (at >= 0 && at < count) {
            frames.insertAt(at, blank);
        } else if (at == -1) {
            frames.append(blank);
        } else if (at >= count && at < LAYER_MAX_FRAMES) {
            // Pads with blank records up to index at. For example, with 3 frames and at = 5,
            // frames 3, 4 and 5 are appended; at equal to the count appends exactly one.
            while (frames.count() < at + 1)
                frames.append(blank);
        }
    }
    normalizeFrames(false);
}

FrameRecord DocumentLayer::removeFrame(int at)
{
    FrameRecord result;
    result.reset();
    const int count = frames.count();
    const int index = at == -1 ? count - 1 : at;
    FrameImageData* spare = nullptr;
    // Removing frame 0 may promote a record without content, so a copy of frame 0's content is
    // made first as a stand-by.
    if (index == 0 && count > 0 && frames.at(0)->image)
        spare = frames.at(0)->image->clone(false);
    // A single frame is never removed; the reset result then comes back as it was.
    if (count > 1 && index >= 0 && index < count) {
        // Keeps the same frame selected. For example, with currentFrame 3, removing frame 1 makes
        // it 2. Removing the selected last frame selects the one before it.
        if (index < currentFrame)
            --currentFrame;
        else if (index == currentFrame && index == count - 1)
            currentFrame = index - 1;
        result = *frames.at(index);
        frames.removeAt(index);
    }
    // The stand-by fills the new frame 0 only when that frame lacks content; otherwise it is
    // deleted. In every other case it is null.
    if (frames.count() > 0 && !frames.at(0)->image)
        frames.at(0)->image = spare;
    else
        delete spare;
    normalizeFrames(false);
    return result;
}

int DocumentLayer::setCurrentFrame(int frame)
{
    currentFrame = clampFrame(frame);
    // Returns the frame count after clamping, not the new frame.
    return frames.count();
}

Vec3 DocumentLayer::currentOrigin() const
{
    // The content of the image key governing the current frame, or frame 0's when no key holds
    // content.
    const FrameImageData* content = imageAt(-1);
    return content ? content->origin() : Vec3{};
}

Vec3 DocumentLayer::currentSize() const
{
    const FrameImageData* content = imageAt(-1);
    return content ? content->size() : Vec3{};
}

Vec3 DocumentLayer::currentContentStart() const
{
    const FrameImageData* content = imageAt(-1);
    return content ? content->contentStart() : Vec3{};
}

Vec3 DocumentLayer::currentContentEnd() const
{
    const FrameImageData* content = imageAt(-1);
    return content ? content->contentEnd() : Vec3{};
}

Vec3 DocumentLayer::currentCentre() const
{
    const FrameImageData* content = imageAt(-1);
    return content ? content->centre() : Vec3{};
}

void DocumentLayer::compactImages()
{
    for (int i = 0; i < frames.count(); ++i) {
        if (frames.at(i)->image)
            frames.at(i)->image->compact();
    }
}

int DocumentLayer::layerKind() const
{
    // 0 stands for a layer whose frame 0 holds no content.
    if (frames.count() == 0 || !frames.at(0)->image)
        return 0;
    return frames.at(0)->image->kind();
}

namespace {

// The content drawAtFrame draws for the frame and the matrix it draws through; tweened is set
// (and owned by the caller) when the content was made for the frame.
const FrameImageData* contentAtFrame(const DocumentLayer& layer, int frame, const MatrixOld* parent,
                                     FrameImageData** tweened, MatrixOld* full)
{
    *tweened = nullptr;
    if (layer.frames.count() == 0)
        return nullptr;
    const FrameImageData* first = layer.frames.at(0)->image;
    const FrameImageData* content = nullptr;
    // Tweening applies only when frame 0 is empty or vector content. Other layers always draw
    // their stored key content.
    if (layer.tweening && (!first || first->isVector())) {
        *tweened = layer.tweenedImageAt(frame);
        content = *tweened;
    } else {
        content = layer.imageAt(frame);
    }
    if (content) {
        LayerTransform t;
        layer.transformAtFrame(&t, frame);
        // The matrix turns about the centre of the current frame's content. full is left untouched
        // when there is no content.
        const MatrixOld own = layerTransformMatrix(t, layer.currentCentre());
        *full = own;
        if (parent) {
            *full = *parent;
            full->multiply(own);  // own acts first, then the parent's
        }
    }
    return content;
}

}  // namespace

void DocumentLayer::drawAtFrame(IntImage* target, int frame, const MatrixOld* parent) const
{
    if (!target)
        return;
    FrameImageData* tweened = nullptr;
    MatrixOld full;
    const FrameImageData* content = contentAtFrame(*this, frame, parent, &tweened, &full);
    if (content)
        content->draw(target, &full);
    // Deleting null is harmless, so this covers both the stored and the tweened path.
    delete tweened;
}

bool DocumentLayer::drawnAreaAtFrame(int frame, const MatrixOld* parent, int width, int height, IntRect* out) const
{
    *out = IntRect{};
    FrameImageData* tweened = nullptr;
    MatrixOld full;
    const FrameImageData* content = contentAtFrame(*this, frame, parent, &tweened, &full);
    // No content means the area is known and empty, since the rectangle was reset above.
    const bool known = !content || content->drawnArea(&full, width, height, out);
    delete tweened;
    return known;
}

DocumentLayer* DocumentLayer::clone(bool withProperties) const
{
    FrameImageData* first = nullptr;
    if (frames.count() > 0 && frames.at(0)->image)
        first = frames.at(0)->image->clone(true);
    DocumentLayer* copy = new DocumentLayer(first, name);
    // Without properties the copy has just one frame and default flags.
    if (!withProperties)
        return copy;
    for (int i = 1; i < frames.count(); ++i)
        copy->frames.append(FrameRecord(*frames.at(i), true));
    copy->copyPropertiesFrom(*this);
    // Runs again because copyPropertiesFrom may have switched perFrameImages on after the frames
    // were appended.
    copy->normalizeFrames(false);
    return copy;
}

bool DocumentLayer::setFrames(const TWArray<FrameRecord>& newFrames, bool deleteOldContent, bool perFrame)
{
    // Passing this layer's own frames skips both deletion and assignment; only perFrameImages and
    // normalization apply.
    if (&newFrames != &frames) {
        if (deleteOldContent) {
            // Content the new records carry on stays alive; shared content goes once.
            std::vector<FrameImageData*> kept;
            for (int i = 0; i < newFrames.count(); ++i)
                kept.push_back(newFrames.at(i)->image);
            // Sorted for binary_search below. Null pointers may be included but never match a
            // content pointer.
            std::sort(kept.begin(), kept.end());
            std::vector<FrameImageData*> old;
            for (int i = 0; i < frames.count(); ++i) {
                FrameImageData* content = frames.at(i)->image;
                if (content && !std::binary_search(kept.begin(), kept.end(), content))
                    old.push_back(content);
                // Old records are cleared so that no pointer survives into deletion. Without
                // deleteOldContent the old contents are left alive for the caller.
                frames.at(i)->image = nullptr;
            }
            std::sort(old.begin(), old.end());
            old.erase(std::unique(old.begin(), old.end()), old.end());
            for (FrameImageData* content : old)
                delete content;
        }
        frames = newFrames;
    }
    perFrameImages = perFrame;
    normalizeFrames(false);
    // Always succeeds.
    return true;
}

// ---- frame and key queries ----

void DocumentLayer::normalizeFrames(bool copyContent)
{
    if (frames.count() == 0) {
        // A layer never stays without frames: an empty array gets one blank record.
        FrameRecord blank;
        blank.reset();
        frames.append(blank);
    }
    FrameRecord* first = frames.at(0);
    first->keyTransform = true;
    first->keyVisibility = true;
    first->keyImage = true;
    currentFrame = clampFrame(currentFrame);
    const int count = frames.count();
    if (perFrameImages) {
        for (int i = 0; i < count; ++i)
            frames.at(i)->keyImage = true;
    }
    if (!first->image) {
        for (int i = 1; i < count; ++i) {
            if (frames.at(i)->image) {
                // A frame 0 with no content takes a copy of the first later content, so frame 0
                // always has content when any frame does.
                first->image = frames.at(i)->image->clone(false);
                break;
            }
        }
    }
    // Tweened fills happen only when copyContent is asked for and frame 0 is empty or vector
    // content.
    const bool tween = tweening && copyContent && (!first->image || first->image->isVector());
    int lastWithContent = -1;
    // Each image key without content is filled from the nearest earlier key that has content. For
    // example, with content at 0 and an empty key at 2, frame 2 gets a tween or a copy of frame 0,
    // then counts as having content. Keys before any content stay empty.
    for (int i = 0; i < count; ++i) {
        FrameRecord* record = frames.at(i);
        if (!record->keyImage)
            continue;
        if (record->image) {
            lastWithContent = i;
            continue;
        }
        if (lastWithContent < 0)
            continue;
        FrameImageData* made = tween ? tweenedImageAt(i) : nullptr;
        // Contents that cannot tween with each other start as a copy instead of staying empty.
        if (!made)
            made = frames.at(lastWithContent)->image->clone(copyContent);
        record->image = made;
        lastWithContent = i;
    }
}

bool DocumentLayer::appendImageFrame(FrameImageData* content)
{
    const int before = frames.count();
    insertFrame(-1);
    // The count did not grow, which happens at LAYER_MAX_FRAMES, so the caller keeps the content.
    if (frames.count() != before + 1)
        return false;
    FrameRecord* last = frames.at(frames.count() - 1);
    // normalizeFrames may already have filled the new frame, for example under perFrameImages;
    // then content is refused rather than overwriting that fill.
    if (last->image)
        return false;
    last->keyImage = true;
    last->image = content;
    return true;
}

FrameImageData* DocumentLayer::imageAt(int frame) const
{
    const FrameRecord* record = imageKeyFrame(frame);
    return record ? record->image : nullptr;
}

FrameRecord* DocumentLayer::imageKeyFrame(int frame)
{
    return const_cast<FrameRecord*>(static_cast<const DocumentLayer*>(this)->imageKeyFrame(frame));
}

const FrameRecord* DocumentLayer::imageKeyFrame(int frame) const
{
    if (frames.count() == 0)
        return nullptr;
    // For example, with image keys holding content at 0 and 4, frames 4 to 9 resolve to record 4
    // and frames 0 to 3 to record 0.
    const int found = imageKeyAtOrBefore(clampFrame(resolveFrame(frame)));
    return frames.at(found >= 0 ? found : 0);
}

FrameRecord* DocumentLayer::visibilityKeyFrame(int frame)
{
    return const_cast<FrameRecord*>(static_cast<const DocumentLayer*>(this)->visibilityKeyFrame(frame));
}

const FrameRecord* DocumentLayer::visibilityKeyFrame(int frame) const
{
    if (frames.count() == 0)
        return nullptr;
    // After normalizeFrames frame 0 is always a visibility key, so this loop normally stops there
    // at the latest.
    for (int i = clampFrame(resolveFrame(frame)); i >= 0; --i) {
        if (frames.at(i)->keyVisibility)
            return frames.at(i);
    }
    return frames.at(0);
}

bool DocumentLayer::visibleAt(int frame) const
{
    const FrameRecord* key = visibilityKeyFrame(frame);
    // A layer without frames counts as visible.
    return key ? key->visible : true;
}

bool DocumentLayer::hasContentAtCurrentFrame() const
{
    const FrameImageData* content = imageAt(-1);
    return content && content->hasContent();
}

FrameImageData* DocumentLayer::tweenedImageAt(int frame) const
{
    if (frames.count() == 0)
        return nullptr;
    const int d = resolveFrame(frame);
    const int c = clampFrame(d);
    // The key search uses the clamped frame, and -1 results map to frame 0.
    const int prev = std::max(imageKeyAtOrBefore(c), 0);
    const int next = std::max(imageKeyAtOrAfter(c), 0);
    // The unclamped frame sets the fraction. For example, with keys at 2 and 6, frame 3 gives t =
    // 1 / 4 = 0.25. When frame 3 is itself a key, prev equals next and t is 0.
    const float t = next > prev ? float(int64_t(d) - prev) / float(next - prev) : 0.0f;
    const FrameImageData* from = frames.at(prev)->image;
    if (!from)
        return nullptr;
    return from->interpolate(frames.at(next)->image, t);
}

void DocumentLayer::setOpacity(float value)
{
    // NaN fails every comparison, so it is caught first and becomes 0.
    if (std::isnan(value))
        opacity = 0.0f;
    else
        opacity = std::min(1.0f, std::max(0.0f, value));
}

// ---- effects ----

void DocumentLayer::clearEffects()
{
    for (int i = 0; i < effects.count(); ++i)
        delete *effects.at(i);
    // The array is replaced after the deletes so it holds no freed pointers.
    effects = TWArray<ImageEffect*>();
}

TWArray<ImageEffect*> DocumentLayer::cloneEffects() const
{
    TWArray<ImageEffect*> copies;
    for (int i = 0; i < effects.count(); ++i) {
        // Null entries are skipped, so the copy may be shorter than the original list.
        if (*effects.at(i))
            copies.append((*effects.at(i))->clone());
    }
    return copies;
}

TWArray<ImageEffect*> DocumentLayer::swapEffects(DocumentLayer* layer, TWArray<ImageEffect*> newEffects)
{
    if (!layer)
        return newEffects;
    // Ownership of the returned list passes to the caller; the layer now owns newEffects.
    TWArray<ImageEffect*> old = layer->effects;
    layer->effects = newEffects;
    return old;
}

void DocumentLayer::appendEffectClones(const DocumentLayer* other)
{
    if (!other)
        return;
    // Counted first: other may be this layer.
    const int n = other->effects.count();
    for (int i = 0; i < n; ++i) {
        const ImageEffect* effect = *other->effects.at(i);
        if (effect)
            effects.append(effect->clone());
    }
}

// ---- copying a subtree ----

namespace {

// Whether a copied content holds the picture its source holds: a copy made while memory ran out
// has an empty picture in its place.
bool holdsPictureOf(const FrameImageData* source, const FrameImageData* copy)
{
    // Only bitmap sources are checked; any other kind of content always passes.
    const auto* from = dynamic_cast<const FrameImageDataBitmap*>(source);
    if (!from)
        return true;
    const auto* to = dynamic_cast<const FrameImageDataBitmap*>(copy);
    if (!to)
        return false;
    const auto held = [](const IntImage* image) { return image && image->hasData(); };
    // The presence of both the full and the compact picture must match, so a copy missing either
    // one fails.
    return held(from->image) == held(to->image) && held(from->compactImage) == held(to->compactImage);
}

bool holdsPicturesOf(const DocumentLayer& source, const DocumentLayer& copy)
{
    // When frame counts differ, only frame 0 is compared; clone copies that frame in every case.
    if (source.frames.count() != copy.frames.count())
        return copy.frames.count() > 0 && holdsPictureOf(source.frames.at(0)->image, copy.frames.at(0)->image);
    for (int i = 0; i < source.frames.count(); ++i)
        if (!holdsPictureOf(source.frames.at(i)->image, copy.frames.at(i)->image))
            return false;
    return true;
}

}  // namespace

DocumentLayer* DocumentLayer::duplicate() const
{
    // Walked with an explicit stack so that deep trees cannot exhaust the call stack; children
    // are appended to their parent's copy in index order.
    struct Pending {
        const DocumentLayer* source;
        DocumentLayer* copyParent;
    };
    std::vector<Pending> pending{Pending{this, nullptr}};
    DocumentLayer* root = nullptr;
    while (!pending.empty()) {
        // Last in, first out: children pushed in reverse below come back out in index order.
        const Pending next = pending.back();
        pending.pop_back();
        DocumentLayer* copy = next.source->duplicateOwn();
        if (next.copyParent)
            next.copyParent->children.append(copy);
        else
            root = copy;
        if (!holdsPicturesOf(*next.source, *copy)) {
            // Every copy so far hangs under root, so one delete frees the partial tree.
            delete root;  // with every layer copied so far
            return nullptr;
        }
        const TWArray<DocumentLayer*>& kids = next.source->children;
        // Null children are skipped and left out of the copy.
        for (int i = kids.count() - 1; i >= 0; --i) {
            if (*kids.at(i))
                pending.push_back(Pending{*kids.at(i), copy});
        }
    }
    return root;
}

DocumentLayer* DocumentLayer::duplicateOwn() const
{
    DocumentLayer* result = clone(true);
    result->appendEffectClones(this);
    result->copyPropertiesFrom(*this);
    // When the counts differ, the copy keeps only the transform in effect at the current frame, as
    // a key at its own current frame.
    if (result->frames.count() != frames.count()) {
        LayerTransform now;
        transformAtFrame(&now, currentFrame);
        result->setTransformKey(now, -1);
    } else {
        // With matching counts, each frame's key flags, visibility and transform are copied
        // exactly; normalization follows because these flags can change which image keys need
        // filling.
        for (int i = 0; i < frames.count(); ++i) {
            const FrameRecord* from = frames.at(i);
            FrameRecord* to = result->frames.at(i);
            to->keyTransform = from->keyTransform;
            to->keyVisibility = from->keyVisibility;
            to->keyImage = from->keyImage;
            to->visible = from->visible;
            to->transform = from->transform;
        }
        result->normalizeFrames(false);
    }
    // Clamped into the copy's frames.
    result->setCurrentFrame(currentFrame);
    return result;
}

// ---- master ----

DocumentLayerMaster::DocumentLayerMaster() : DocumentLayer(TWString(MASTER_LAYER_NAME)) {}

bool DocumentLayerMaster::isGroup() const
{
    // The master is never reported as a group, even while it has children.
    return false;
}

int DocumentLayerMaster::layerKind() const
{
    return LAYER_KIND_MASTER;
}

// The master has no picture of its own to draw.
void DocumentLayerMaster::drawAtFrame(IntImage*, int, const MatrixOld*) const {}

bool DocumentLayerMaster::drawnAreaAtFrame(int, const MatrixOld*, int, int, IntRect* out) const
{
    *out = IntRect{};
    // Nothing is drawn, so the area is known and empty.
    return true;
}

DocumentLayer* DocumentLayerMaster::clone(bool) const
{
    // withProperties is ignored: the copy is a fresh master with default flags and one empty
    // frame.
    return new DocumentLayerMaster();
}
