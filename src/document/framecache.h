#pragma once
// Composed frames kept for showing again: by document, revision, frame, preview mode and size,
// within a memory budget, the least recently used going first. A document's revision changes
// with every change it notes, so a picture kept under an older revision is never found again
// and ages out.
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
    uint64_t revision = 0;
    int frame = 0;
    int mode = 0;  // 1 pixel preview (effects run), 0 HD
    int width = 0;
    int height = 0;

    bool operator==(const FrameKey& o) const
    {
        return document == o.document && revision == o.revision && frame == o.frame && mode == o.mode &&
               width == o.width && height == o.height;
    }
    bool operator!=(const FrameKey& o) const { return !(*this == o); }
};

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
