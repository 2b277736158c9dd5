#pragma once
// Composed frames kept for showing again: by document, content revision, frame, preview mode and
// size, within a memory budget, the least recently used going first. A document's content
// revision changes with every change of what it shows, so a picture kept under an older one is
// never found again and ages out.
//
// Not thread-safe: its owner locks around it.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "tarrowind_std_core/graphics/intimage.h"

class Document;

struct FrameKey {
    const Document* document = nullptr;  // compared only, never read
    uint64_t revision = 0;               // the document's contentRevision
    int frame = 0;
    int mode = 0;  // 1 pixel preview (effects run), 0 HD
    int width = 0;
    int height = 0;
    // The document's current frame when the picture depends on it (see
    // compositionReadsCurrentFrame), else -1.
    int currentFrame = -1;

    bool operator==(const FrameKey& o) const
    {
        return document == o.document && revision == o.revision && frame == o.frame && mode == o.mode &&
               width == o.width && height == o.height && currentFrame == o.currentFrame;
    }
    bool operator!=(const FrameKey& o) const { return !(*this == o); }
};

// The key of the picture a renderer composes of the document's frame, in pixel preview (at the
// pixelization size, effects run) or HD (at the document size). It names the document's content,
// not which layer or frame is current, except where the picture depends on the current frame.
FrameKey frameKeyOf(const Document& document, int frame, bool pixelPreview);
// The same key short of the current frame (currentFrame -1): cheap enough for every composition.
// A picture composed with its frame current completes it later: currentFrame := frame when
// compositionReadsCurrentFrame says so (the content being the same).
FrameKey contentKeyOf(const Document& document, int frame, bool pixelPreview);

// Whether a composition of one frame reads what is at the document's current frame: a transform
// between two keys turns about the pivot of the current frame's content, and effects take the
// layer's transform and content at its current frame. False when no layer's transform or content
// geometry that the composition reads differs between frames.
bool compositionReadsCurrentFrame(const Document& document);

struct FrameKeyHash {
    size_t operator()(const FrameKey& k) const;
};

class FrameCache {
public:
    // 256 MiB: sixteen 2048 x 2048 frames, a loop of 8-bit RGBA pictures of 32 x 32 cells
    // many thousand times over.
    static constexpr size_t DEFAULT_BUDGET = size_t(256) << 20;

    explicit FrameCache(size_t budgetBytes = DEFAULT_BUDGET) : budget_(budgetBytes) {}

    // The picture kept under key (now the most recently used), or null.
    std::shared_ptr<const IntImage> find(const FrameKey& key);
    bool contains(const FrameKey& key) const { return index_.count(key) != 0; }
    // The picture kept under key, no longer kept (its owner may put it back), or null.
    std::shared_ptr<const IntImage> take(const FrameKey& key);
    // Keeps picture under key, replacing what was there; older pictures go until the budget
    // holds. A picture larger than the whole budget is not kept.
    void insert(const FrameKey& key, std::shared_ptr<const IntImage> picture);
    // Forgets every picture of the document.
    void dropDocument(const Document* document);
    void clear();
    void setBudget(size_t budgetBytes);

    size_t budget() const { return budget_; }
    size_t bytes() const { return bytes_; }
    size_t count() const { return index_.size(); }

    // The bytes a picture is counted for.
    static size_t pictureBytes(const IntImage& picture);

private:
    struct Entry {
        FrameKey key;
        std::shared_ptr<const IntImage> picture;
        size_t bytes = 0;
    };
    using Order = std::list<Entry>;  // most recently used first
    void evictUntil(size_t limit);

    size_t budget_;
    size_t bytes_ = 0;
    Order order_;
    std::unordered_map<FrameKey, Order::iterator, FrameKeyHash> index_;
};
