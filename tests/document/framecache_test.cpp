#include <gtest/gtest.h>

#include <memory>

#include "document/framecache.h"

namespace {

const Document* const docA = reinterpret_cast<const Document*>(0x1000);
const Document* const docB = reinterpret_cast<const Document*>(0x2000);

FrameKey key(const Document* d, uint64_t revision, int frame, int w = 4, int h = 4)
{
    FrameKey k;
    k.document = d;
    k.revision = revision;
    k.frame = frame;
    k.mode = 1;
    k.width = w;
    k.height = h;
    return k;
}

std::shared_ptr<const IntImage> picture(int w, int h, uint8_t red = 0)
{
    auto img = std::make_shared<IntImage>(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img->fill(ColorRGBAd{red / 255.0, 0.0, 0.0, 1.0}, false);
    return img;
}

}  // namespace

// 4 x 4 RGBA pictures are 64 bytes: a budget of 200 holds three.
TEST(FrameCache, BudgetHeldLeastRecentlyUsedGoesFirst)
{
    FrameCache cache(200);
    for (int f = 0; f < 3; ++f)
        cache.insert(key(docA, 1, f), picture(4, 4, uint8_t(f)));
    EXPECT_EQ(cache.bytes(), 192u);
    ASSERT_TRUE(cache.find(key(docA, 1, 0)));  // frame 0 is now the most recently used
    cache.insert(key(docA, 1, 3), picture(4, 4));
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_LE(cache.bytes(), 200u);
    EXPECT_TRUE(cache.contains(key(docA, 1, 0)));
    EXPECT_FALSE(cache.contains(key(docA, 1, 1)));  // the oldest use went
    EXPECT_TRUE(cache.contains(key(docA, 1, 2)));
    EXPECT_TRUE(cache.contains(key(docA, 1, 3)));
    // A larger picture pushes out as many as it needs, oldest first.
    cache.insert(key(docA, 1, 4, 4, 8), picture(4, 8));  // 128 bytes
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_TRUE(cache.contains(key(docA, 1, 3)));
    EXPECT_TRUE(cache.contains(key(docA, 1, 4, 4, 8)));
    // One larger than the whole budget is not kept and takes nothing out.
    cache.insert(key(docA, 1, 5, 16, 16), picture(16, 16));
    EXPECT_FALSE(cache.contains(key(docA, 1, 5, 16, 16)));
    EXPECT_EQ(cache.count(), 2u);
    // A smaller budget evicts at once.
    cache.setBudget(130);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.contains(key(docA, 1, 4, 4, 8)));
    // A picture taken out is no longer kept nor counted; its owner has the only reference.
    std::shared_ptr<const IntImage> taken = cache.take(key(docA, 1, 4, 4, 8));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.use_count(), 1);
    EXPECT_EQ(taken->getHeight(), 8);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_FALSE(cache.take(key(docA, 1, 4, 4, 8)));
}

// Every field of the key tells pictures apart: a new revision, another size or mode, another
// document misses; the same key replaces.
TEST(FrameCache, KeysMissOnAnyChange)
{
    FrameCache cache;
    cache.insert(key(docA, 7, 2), picture(4, 4, 10));
    EXPECT_TRUE(cache.find(key(docA, 7, 2)));
    FrameKey other[] = {key(docA, 8, 2), key(docA, 7, 3), key(docB, 7, 2), key(docA, 7, 2, 4, 5),
                        key(docA, 7, 2, 5, 4), key(docA, 7, 2)};
    other[5].mode = 0;
    for (const FrameKey& k : other)
        EXPECT_FALSE(cache.find(k)) << k.revision << " " << k.frame << " " << k.width << "x" << k.height;
    cache.insert(key(docA, 7, 2), picture(4, 4, 20));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.bytes(), 64u);
    EXPECT_EQ(cache.find(key(docA, 7, 2))->data8()[0], 20);
    cache.insert(key(docB, 1, 0), picture(4, 4));
    cache.dropDocument(docA);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.bytes(), 64u);
    EXPECT_TRUE(cache.contains(key(docB, 1, 0)));
}
