#include "document/framecache.h"

#include <algorithm>
#include <functional>

size_t FrameKeyHash::operator()(const FrameKey& k) const
{
    size_t h = std::hash<const void*>()(k.document);
    auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(k.revision);
    mix(uint64_t(uint32_t(k.frame)));
    mix(uint64_t(uint32_t(k.mode)));
    mix(uint64_t(uint32_t(k.width)) << 32 | uint32_t(k.height));
    return h;
}

size_t FrameCache::pictureBytes(const IntImage& picture)
{
    const size_t sample = picture.getBitDepth() == IntImage::INT_IMG_16 ? 2 : 1;
    return size_t(std::max(picture.getWidth(), 0)) * size_t(std::max(picture.getHeight(), 0)) *
           size_t(std::max(picture.getBytesPerPixel(), 0)) * sample;
}

std::shared_ptr<const IntImage> FrameCache::find(const FrameKey& key)
{
    auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->picture;
}

std::shared_ptr<const IntImage> FrameCache::take(const FrameKey& key)
{
    auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    std::shared_ptr<const IntImage> picture = std::move(it->second->picture);
    bytes_ -= it->second->bytes;
    order_.erase(it->second);
    index_.erase(it);
    return picture;
}

void FrameCache::insert(const FrameKey& key, std::shared_ptr<const IntImage> picture)
{
    auto it = index_.find(key);
    if (it != index_.end()) {
        bytes_ -= it->second->bytes;
        order_.erase(it->second);
        index_.erase(it);
    }
    if (!picture)
        return;
    const size_t size = pictureBytes(*picture);
    if (size > budget_)
        return;
    evictUntil(budget_ - size);
    order_.push_front(Entry{key, std::move(picture), size});
    index_.emplace(key, order_.begin());
    bytes_ += size;
}

void FrameCache::evictUntil(size_t limit)
{
    while (bytes_ > limit && !order_.empty()) {
        const Entry& last = order_.back();
        bytes_ -= last.bytes;
        index_.erase(last.key);
        order_.pop_back();
    }
}

void FrameCache::dropDocument(const Document* document)
{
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
    evictUntil(budget_);
}
