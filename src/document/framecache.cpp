/*
 * Builds the keys under which composed frames are cached, and keeps those pictures in a
 * least-recently-used store bounded by a byte budget. frameKeyOf adds the current frame to
 * contentKeyOf's key only when compositionReadsCurrentFrame finds a layer whose later transform
 * keys or read geometry differ from the first frame's. That answer is memoised in statics for the
 * last content revision seen. The store pairs a list ordered most recent first with a hash index
 * of iterators into it. find, take, insert, eviction and dropDocument each update bytes_, the list
 * and the index together.
 */
#include "document/framecache.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"

namespace {

// Whether the content's geometry read by a composition is the same: its centre places the layer;
// effects also read its origin, size and drawn bounds.
bool sameGeometry(const FrameImageData* a, const FrameImageData* b, bool withEffects)
{
    // Identical pointers match, including two nulls; one null against content never does.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // The centre places the layer, so it must match with or without effects.
    if (a->centre() != b->centre())
        return false;
    return !withEffects || (a->origin() == b->origin() && a->size() == b->size() &&
                            a->contentStart() == b->contentStart() && a->contentEnd() == b->contentEnd());
}

bool layerReadsCurrentFrame(const DocumentLayer& layer)
{
    const int count = layer.frames.count();
    // With zero or one frame there is no other frame whose geometry could differ.
    if (count < 2)
        return false;
    // With no transform key past the first frame, every frame has the first frame's transform.
    for (int i = 1; i < count; ++i)
        if (layer.frames.at(i)->keyTransform)
            return true;
    // Only an effect slot that holds an enabled effect makes origin, size and content bounds
    // matter; empty slots are skipped.
    bool withEffects = false;
    for (int i = 0; i < layer.effects.count() && !withEffects; ++i)
        withEffects = *layer.effects.at(i) && (*layer.effects.at(i))->enabled;
    // Every frame is compared with the first, so one differing frame is enough to make the answer
    // true.
    const FrameImageData* first = layer.imageAt(0);
    for (int i = 1; i < count; ++i)
        if (!sameGeometry(first, layer.imageAt(i), withEffects))
            return true;
    return false;
}

}  // namespace

bool compositionReadsCurrentFrame(const Document& document)
{
    // Content revisions are never shared between documents or states: the last answer holds
    // while the revision stays.
    static std::mutex mutex;
    static uint64_t lastRevision = 0;
    static bool lastAnswer = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (lastRevision != 0 && lastRevision == document.contentRevision)
            return lastAnswer;
    }
    // selfAndDescendants takes a non-const pointer; the layers are only read below.
    DocumentLayer& master = const_cast<DocumentLayer&>(static_cast<const DocumentLayer&>(document.master));
    const TWArray<DocumentLayer*> layers = DocumentLayer::selfAndDescendants(&master);
    bool reads = false;
    for (int i = 0; i < layers.count() && !reads; ++i)
        reads = layerReadsCurrentFrame(**layers.at(i));
    std::lock_guard<std::mutex> lock(mutex);
    lastRevision = document.contentRevision;
    lastAnswer = reads;
    return reads;
}

FrameKey contentKeyOf(const Document& document, int frame, bool pixelPreview)
{
    FrameKey key;
    key.document = &document;
    key.revision = document.contentRevision;
    key.frame = frame;
    key.mode = pixelPreview ? 1 : 0;
    // A zero or negative document size still gives a key dimension of 1.
    key.width = std::max(1, pixelPreview ? document.pixWidth : document.width);
    key.height = std::max(1, pixelPreview ? document.pixHeight : document.height);
    return key;
}

FrameKey frameKeyOf(const Document& document, int frame, bool pixelPreview)
{
    FrameKey key = contentKeyOf(document, frame, pixelPreview);
    // Otherwise currentFrame stays -1, so pictures composed under different current frames share
    // one key.
    if (compositionReadsCurrentFrame(document))
        key.currentFrame = document.currentFrame;
    return key;
}

size_t FrameKeyHash::operator()(const FrameKey& k) const
{
    size_t h = std::hash<const void*>()(k.document);
    // Folds each field into h with the golden-ratio constant and shifts of h, so the same values
    // in another field order hash differently.
    auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(k.revision);
    // The cast through uint32_t keeps -1 as 0xFFFFFFFF rather than sign-extending it.
    mix(uint64_t(uint32_t(k.frame)));
    mix(uint64_t(uint32_t(k.mode)));
    // Width takes the high 32 bits and height the low, so both go in one mix.
    mix(uint64_t(uint32_t(k.width)) << 32 | uint32_t(k.height));
    mix(uint64_t(uint32_t(k.currentFrame)));
    return h;
}

size_t FrameCache::pictureBytes(const IntImage& picture)
{
    // Samples of 16-bit images count two bytes; a 2048 x 2048 RGBA 8-bit picture gives
    // 2048*2048*4*1 = 16 MiB.
    const size_t sample = picture.getBitDepth() == IntImage::INT_IMG_16 ? 2 : 1;
    return size_t(std::max(picture.getWidth(), 0)) * size_t(std::max(picture.getHeight(), 0)) *
           size_t(std::max(picture.getBytesPerPixel(), 0)) * sample;
}

std::shared_ptr<const IntImage> FrameCache::find(const FrameKey& key)
{
    auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    // splice moves the node to the front without invalidating the iterator that the index holds.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->picture;
}

std::shared_ptr<const IntImage> FrameCache::take(const FrameKey& key)
{
    auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    // The picture is moved out before its node is erased.
    std::shared_ptr<const IntImage> picture = std::move(it->second->picture);
    bytes_ -= it->second->bytes;
    order_.erase(it->second);
    index_.erase(it);
    return picture;
}

void FrameCache::insert(const FrameKey& key, std::shared_ptr<const IntImage> picture)
{
    auto it = index_.find(key);
    // Any old entry under the key is removed first, so its bytes are not counted twice; a null
    // picture therefore only removes.
    if (it != index_.end()) {
        bytes_ -= it->second->bytes;
        order_.erase(it->second);
        index_.erase(it);
    }
    if (!picture)
        return;
    const size_t size = pictureBytes(*picture);
    // A picture over the whole budget is dropped, and the old entry is already gone.
    if (size > budget_)
        return;
    // Evicts down to budget minus size, so the total stays within budget after adding: a 16 MiB
    // picture under 256 MiB evicts until at most 240 MiB is held.
    evictUntil(budget_ - size);
    order_.push_front(Entry{key, std::move(picture), size});
    index_.emplace(key, order_.begin());
    bytes_ += size;
}

void FrameCache::evictUntil(size_t limit)
{
    // The back of the list is the least recently used.
    while (bytes_ > limit && !order_.empty()) {
        const Entry& last = order_.back();
        bytes_ -= last.bytes;
        // The index entry is erased by key before pop_back, while last still refers to the node.
        index_.erase(last.key);
        order_.pop_back();
    }
}

void FrameCache::dropDocument(const Document* document)
{
    // A linear pass over every entry, erasing in place via the iterator erase returns.
    for (auto it = order_.begin(); it != order_.end();) {
        if (it->key.document == document) {
            bytes_ -= it->bytes;
            index_.erase(it->key);
            it = order_.erase(it);
        } else {
            ++it;
        }
    }
}

void FrameCache::clear()
{
    order_.clear();
    index_.clear();
    bytes_ = 0;
}

void FrameCache::setBudget(size_t budgetBytes)
{
    budget_ = budgetBytes;
    // Shrinking the budget evicts at once; growing it evicts nothing.
    evictUntil(budget_);
}
