/*
 * Tests the rules every DocumentLayer edit must keep: frame 0 carries all three keys, the frame
 * count stays between 1 and LAYER_MAX_FRAMES, currentFrame stays in range, and each content object
 * has one owner. Helpers build a small bitmap layer with a marker pixel at (1, 1), paint image
 * keys, and check those invariants after each edit. Most tests drive public edits (setKey,
 * insertFrame, removeFrame, setPerFrameImages, setFrames) and compare frame records, content
 * pointers and marker pixels. Content an edit hands back is deleted or wrapped by the test. Stack
 * layers added as children are cleared from the array before the parent dies, because a layer
 * deletes its children.
 */
#include "document/documentlayer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "layer_test_support.h"
#include "support/addressspacelimit.h"

using namespace layertest;

namespace {

// A bitmap layer of `count` frames whose frame 0 holds a 6 x 4 picture with red `red` at (1, 1).
std::unique_ptr<DocumentLayer> bitmapLayer(int count, uint8_t red = 100)
{
    // The marker pixel at (1, 1) lets later checks tell copied content from empty content by
    // reading one red value.
    std::unique_ptr<DocumentLayer> layer(new DocumentLayer(bitmapWithPixel(6, 4, 1, 1, red), "L"));
    // insertFrame past the end pads the list to at + 1 frames, so insertFrame(count - 1) on a
    // one-frame layer gives exactly count frames. For example, count 5 calls insertFrame(4) and
    // gives frames 0..4. Count 1 must skip the call, since insertFrame(0) would still add a frame.
    if (count > 1)
        layer->insertFrame(count - 1);
    return layer;
}

// Makes frame f an image key and paints its content's (1, 1) with red.
void paintKey(DocumentLayer& layer, int f, uint8_t red)
{
    // Making the key with copyContent gives frame f a deep copy of the previous key's 6 x 4
    // picture, so there is a bitmap to paint into.
    layer.setKey(KEY_IMAGE, true, f, true);
    // ASSERT_* in a void helper only returns from the helper, so callers still run after a failure
    // here.
    FrameImageDataBitmap* bmp = dynamic_cast<FrameImageDataBitmap*>(layer.frames.at(f)->image);
    ASSERT_NE(bmp, nullptr);
    // The picture may be held only in its compact form (see CurrentContentQueries), so it must be
    // expanded before pixels are written.
    ASSERT_TRUE(bmp->expand());
    put(*bmp->image, 1, 1, red, 0, 0, 255);
    // Recomputes the content's bounds after the pixel write, so size and content queries see the
    // new pixel.
    bmp->updateBounds();
}

// The invariants every edit must leave behind, plus single ownership of every content.
void expectNormalized(const DocumentLayer& layer, int expectedKind, const std::string& where)
{
    SCOPED_TRACE(where);
    const int count = layer.frames.count();
    // Ends the check early on an empty or oversized list, since the loop below indexes frame 0.
    ASSERT_GE(count, 1);
    ASSERT_LE(count, LAYER_MAX_FRAMES);
    const FrameRecord* f0 = layer.frames.at(0);
    EXPECT_TRUE(f0->keyTransform && f0->keyVisibility && f0->keyImage);
    EXPECT_GE(layer.currentFrame, 0);
    EXPECT_LT(layer.currentFrame, count);
    ASSERT_NE(f0->image, nullptr);
    EXPECT_EQ(layer.layerKind(), expectedKind);
    // Collects content pointers so two records holding the same object are reported as shared
    // ownership.
    std::set<const FrameImageData*> seen;
    // Set once a frame earlier than i is an image key with content. From then on, any later image
    // key must also have content, and only frames before the first such key may be empty keys.
    bool earlierContent = false;
    for (int i = 0; i < count; ++i) {
        const FrameRecord* r = layer.frames.at(i);
        if (layer.perFrameImages) {
            EXPECT_TRUE(r->keyImage) << "frame " << i;
        }
        if (r->keyImage && earlierContent) {
            EXPECT_NE(r->image, nullptr) << "frame " << i;
        }
        if (r->keyImage && r->image)
            earlierContent = true;
        if (r->image) {
            EXPECT_TRUE(seen.insert(r->image).second) << "content shared at frame " << i;
            // Every content must match the layer kind, so a vector layer never gains a bitmap
            // frame or the reverse.
            EXPECT_EQ(r->image->kind(), expectedKind);
        }
    }
}

}  // namespace

TEST(DocumentLayer, ConstructionDefaults)
{
    FrameImageDataBitmap* first = bitmapWithPixel(6, 4, 1, 1, 100);
    DocumentLayer a(first, "Layer");
    DocumentLayer b("Empty");
    EXPECT_STREQ(a.name.c_str(), "Layer");
    EXPECT_EQ(a.effects.count(), 0);
    EXPECT_EQ(a.children.count(), 0);
    ASSERT_EQ(a.frames.count(), 1);
    EXPECT_EQ(a.frames.at(0)->image, first);
    EXPECT_TRUE(a.frames.at(0)->keyTransform && a.frames.at(0)->keyVisibility && a.frames.at(0)->keyImage);
    EXPECT_TRUE(a.frames.at(0)->visible);
    EXPECT_EQ(a.currentFrame, 0);
    EXPECT_FALSE(a.perFrameImages || a.collapsed || a.parentMasked || a.reference || a.hasCustomPivot);
    EXPECT_TRUE(a.fxToChildren);
    EXPECT_TRUE(a.tweening);
    EXPECT_EQ(a.opacity, 1.0f);
    EXPECT_EQ(a.blendMode, BLEND_NORMAL);
    EXPECT_EQ(a.layerKind(), LAYER_KIND_BITMAP);
    EXPECT_FALSE(a.isGroup());
    EXPECT_GE(a.uniqueId, 47);
    // Identifiers come from a counter that rises by one per constructed layer, so the next layer
    // gets the next value.
    EXPECT_EQ(b.uniqueId, a.uniqueId + 1);
    EXPECT_EQ(b.frames.at(0)->image, nullptr);
    // A layer with no content at frame 0 reports kind 0.
    EXPECT_EQ(b.layerKind(), 0);

    DocumentLayer vec(vectorAt(3), "V");
    EXPECT_EQ(vec.layerKind(), LAYER_KIND_VECTOR);
    a.children.append(&b);
    EXPECT_TRUE(a.isGroup());
    // Empties the child list so a's destructor does not delete b, which lives on the stack.
    a.children = TWArray<DocumentLayer*>();
}

TEST(DocumentLayer, MasterLayer)
{
    DocumentLayerMaster master;
    DocumentLayer child(bitmapWithPixel(4, 4, 0, 0, 9), "C");
    master.children.append(&child);
    EXPECT_STREQ(master.name.c_str(), MASTER_LAYER_NAME);
    EXPECT_EQ(master.layerKind(), LAYER_KIND_MASTER);
    EXPECT_FALSE(master.isGroup());
    EXPECT_EQ(master.frames.at(0)->image, nullptr);
    // A master layer starts without content, so it reports nothing at its current frame.
    EXPECT_FALSE(master.hasContentAtCurrentFrame());

    // Even content put into it by hand is never drawn.
    master.frames.at(0)->image = bitmapWithPixel(4, 4, 0, 0, 9);
    // The target starts fully transparent, so the alpha at (0, 0) shows whether anything was drawn
    // there.
    IntImage target = rgba(4, 4);
    master.drawAtFrame(&target, 0, nullptr);
    EXPECT_EQ(at(target, 0, 0)[3], 0);
    // The child's pixel at (0, 0) shows that the same target and frame do draw normal content.
    child.drawAtFrame(&target, 0, nullptr);
    EXPECT_EQ(at(target, 0, 0)[3], 255);

    master.opacity = 0.5f;
    // The extra frames and the opacity must not survive cloning: a cloned master is a fresh master
    // with one frame, opacity 1 and no children.
    master.insertFrame(3);
    std::unique_ptr<DocumentLayer> copy(master.clone(true));
    EXPECT_NE(dynamic_cast<DocumentLayerMaster*>(copy.get()), nullptr);
    EXPECT_EQ(copy->frames.count(), 1);
    EXPECT_EQ(copy->opacity, 1.0f);
    EXPECT_EQ(copy->children.count(), 0);
    EXPECT_NE(copy->uniqueId, master.uniqueId);
    // Empties the child list so the master does not delete the stack layer child.
    master.children = TWArray<DocumentLayer*>();
}

TEST(DocumentLayer, ClearingFrameZeroKeysOrBadFramesChangesNothing)
{
    // Frames 1 and 2 are not image keys and have no content, and every case below must leave them
    // that way.
    auto layer = bitmapLayer(3);
    FrameImageData* first = layer->frames.at(0)->image;
    // Each case is a key kind, a set or clear flag, and a target frame.
    struct Case {
        int kind;
        bool on;
        int frame;
    };
    // clang-format off
    const Case cases[] = {
        {KEY_TRANSFORM, false, 0}, {KEY_VISIBILITY, false, 0}, {KEY_IMAGE, false, 0},
        {KEY_IMAGE, false, -1},  // current frame is 0
        {KEY_IMAGE, true, 3},      {KEY_TRANSFORM, true, -2},  {KEY_VISIBILITY, true, INT_MAX},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " on " << c.on << " frame " << c.frame);
        // setKey returns content only when clearing an image key hands it over; every refusal
        // returns null.
        EXPECT_EQ(layer->setKey(c.kind, c.on, c.frame, true), nullptr);
        ASSERT_EQ(layer->frames.count(), 3);
        EXPECT_TRUE(layer->frames.at(0)->keyTransform && layer->frames.at(0)->keyVisibility &&
                    layer->frames.at(0)->keyImage);
        EXPECT_EQ(layer->frames.at(0)->image, first);
        EXPECT_FALSE(layer->frames.at(1)->keyImage || layer->frames.at(2)->keyImage);
        EXPECT_EQ(layer->frames.at(1)->image, nullptr);
    }
}

TEST(DocumentLayer, ImageKeysCopyDetachAndFollowPerFrameMode)
{
    // Five frames with only frame 0 an image key, so frames 1 to 4 show frame 0's picture.
    auto layer = bitmapLayer(5);
    // With copyContent: a deep copy of the previous key's picture.
    EXPECT_EQ(layer->setKey(KEY_IMAGE, true, 3, true), nullptr);
    FrameImageData* three = layer->frames.at(3)->image;
    ASSERT_NE(three, nullptr);
    EXPECT_NE(three, layer->frames.at(0)->image);
    EXPECT_EQ(redAt(three, 1, 1), 100);
    // imageAt finds the image key at or before the frame, so frame 4 shows key 3 and frame 2 still
    // shows key 0.
    EXPECT_EQ(layer->imageAt(4), three);
    EXPECT_EQ(layer->imageAt(2), layer->frames.at(0)->image);
    // A frame past the end is read as the last frame, whose image key is at 3.
    EXPECT_EQ(layer->imageKeyFrame(99), layer->frames.at(3));

    // Without: a transparent picture of the same size.
    EXPECT_EQ(layer->setKey(KEY_IMAGE, true, 1, false), nullptr);
    EXPECT_TRUE(isEmptyBitmap(layer->frames.at(1)->image, 6, 4));

    // Clearing hands the content to the caller and leaves the frame empty.
    std::unique_ptr<FrameImageData> detached(layer->setKey(KEY_IMAGE, false, 3, true));
    EXPECT_EQ(detached.get(), three);
    EXPECT_FALSE(layer->frames.at(3)->keyImage);
    EXPECT_EQ(layer->frames.at(3)->image, nullptr);
    // With key 3 gone, frame 4 falls back to the key at 1.
    EXPECT_EQ(layer->imageAt(4), layer->frames.at(1)->image);

    // Per-frame layers keep every frame an image key: clearing is ignored.
    layer->setPerFrameImages(true, true);
    FrameImageData* two = layer->frames.at(2)->image;
    EXPECT_EQ(layer->setKey(KEY_IMAGE, false, 2, true), nullptr);
    EXPECT_TRUE(layer->frames.at(2)->keyImage);
    EXPECT_EQ(layer->frames.at(2)->image, two);
    expectNormalized(*layer, LAYER_KIND_BITMAP, "per frame");
}

TEST(DocumentLayer, TransformAndVisibilityKeysKeepTheLayerStill)
{
    // Eight frames with only frame 0 a transform key at the identity transform.
    auto layer = bitmapLayer(8);
    LayerTransform far;
    far.x = 100;
    far.y = -40;
    // Frame 4 becomes a transform key at (100, -40); frames 1 to 3 are in between.
    layer->setTransformKey(far, 4);
    // Between the keys: the interpolated transform is stored, so nothing jumps.
    EXPECT_EQ(layer->setKey(KEY_TRANSFORM, true, 1, true), nullptr);
    EXPECT_TRUE(layer->frames.at(1)->keyTransform);
    EXPECT_FLOAT_EQ(layer->frames.at(1)->transform.x, 25.0f);
    EXPECT_FLOAT_EQ(layer->frames.at(1)->transform.y, -10.0f);
    EXPECT_EQ(layer->setKey(KEY_TRANSFORM, false, 1, true), nullptr);
    EXPECT_FALSE(layer->frames.at(1)->keyTransform);
    // After the last key it holds that key's transform.
    layer->setKey(KEY_TRANSFORM, true, 6, false);
    EXPECT_FLOAT_EQ(layer->frames.at(6)->transform.x, 100.0f);

    layer->setKey(KEY_VISIBILITY, true, 2, false);
    // The new visibility key at 2 starts visible; the test hides it by hand so the next key can
    // show it copies the flag.
    layer->frames.at(2)->visible = false;
    layer->setKey(KEY_VISIBILITY, true, 5, false);
    EXPECT_TRUE(layer->frames.at(5)->keyVisibility);
    EXPECT_FALSE(layer->frames.at(5)->visible);     // taken from the key at 2
    layer->setKey(KEY_VISIBILITY, true, 2, false);  // already a key: keeps its own flag
    EXPECT_FALSE(layer->frames.at(2)->visible);
    layer->setKey(KEY_VISIBILITY, false, 5, false);
    EXPECT_FALSE(layer->frames.at(5)->keyVisibility);

    // Any other kind only normalises.
    EXPECT_EQ(layer->setKey(7, true, 3, true), nullptr);
    expectNormalized(*layer, LAYER_KIND_BITMAP, "after keys");
}

TEST(DocumentLayer, VisibleAtFollowsTheLastVisibilityKey)
{
    auto layer = bitmapLayer(7);
    // Frames 0 to 3 follow key 0 (visible), and frames 4 to 6 follow the hidden key at 4.
    layer->setKey(KEY_VISIBILITY, true, 4, false);
    layer->frames.at(4)->visible = false;
    const bool expected[] = {true, true, true, true, false, false, false};
    for (int f = 0; f < 7; ++f)
        EXPECT_EQ(layer->visibleAt(f), expected[f]) << "frame " << f;
    // The test expects 50 to read as the last frame (6, hidden) and -7 as frame 0. After
    // setCurrentFrame(5), -1 reads the current frame.
    EXPECT_FALSE(layer->visibleAt(50));  // beyond the end counts as the last frame
    EXPECT_TRUE(layer->visibleAt(-7));
    layer->setCurrentFrame(5);
    EXPECT_FALSE(layer->visibleAt(-1));

    // The record the eye and the undo of a visibility edit change: the key at or before the frame.
    const int keyOf[] = {0, 0, 0, 0, 4, 4, 4};
    for (int f = 0; f < 7; ++f)
        EXPECT_EQ(layer->visibilityKeyFrame(f), layer->frames.at(keyOf[f])) << "frame " << f;
    EXPECT_EQ(layer->visibilityKeyFrame(40), layer->frames.at(4));
    EXPECT_EQ(layer->visibilityKeyFrame(-3), layer->frames.at(0));
    EXPECT_EQ(layer->visibilityKeyFrame(-1), layer->frames.at(4));  // current frame 5
    DocumentLayer empty("E");
    // Removing the only record by hand breaks the invariants on purpose. The queries must then
    // cope with an empty list: no key record, and visible by default.
    empty.frames.removeAt(0);
    EXPECT_EQ(empty.visibilityKeyFrame(-1), nullptr);
    EXPECT_TRUE(empty.visibleAt(0));
}

TEST(DocumentLayer, InsertFrameCountsAndRefusals)
{
    struct Case {
        int at;
        int expectedCount;
    };
    // Each layer starts with 2 frames. -1 inserts at the current frame. An index past the end pads
    // up to at + 1 frames (5 gives 6). Other negatives, INT_MAX, INT_MIN and LAYER_MAX_FRAMES are
    // refused and leave 2 frames.
    const Case cases[] = {
        {5, 6}, {-3, 2}, {-1, 3}, {0, 3}, {2, 3}, {INT_MAX, 2}, {LAYER_MAX_FRAMES, 2}, {INT_MIN, 2},
    };
    for (const Case& c : cases) {
        auto layer = bitmapLayer(2);
        layer->insertFrame(c.at);
        EXPECT_EQ(layer->frames.count(), c.expectedCount) << "at " << c.at;
        expectNormalized(*layer, LAYER_KIND_BITMAP, "insert");
    }
    // A record inserted at 0 pushes the old frame 0 on; the new frame 0 starts as an empty
    // picture of the same size.
    auto layer = bitmapLayer(2);
    FrameImageData* old = layer->frames.at(0)->image;
    // Frame 0 must stay a key with content, so the new record gets a transparent picture sized
    // like the old one, and the old picture shifts to frame 1.
    layer->insertFrame(0);
    EXPECT_EQ(layer->frames.at(1)->image, old);
    EXPECT_TRUE(isEmptyBitmap(layer->frames.at(0)->image, 6, 4));
}

TEST(DocumentLayer, RemoveFrame)
{
    {
        // Frame 0 of two where frame 1 is no image key: an empty picture of the old size stays.
        auto layer = bitmapLayer(2);
        FrameImageData* old = layer->frames.at(0)->image;
        // removeFrame returns the removed record by value; its image becomes the caller's to
        // delete, and unique_ptr takes it here.
        FrameRecord removed = layer->removeFrame(0);
        std::unique_ptr<FrameImageData> owned(removed.image);
        EXPECT_EQ(removed.image, old);
        EXPECT_EQ(redAt(removed.image, 1, 1), 100);
        ASSERT_EQ(layer->frames.count(), 1);
        EXPECT_TRUE(isEmptyBitmap(layer->frames.at(0)->image, 6, 4));
    }
    {
        // Frame 0 when frame 1 is an image key: frame 1's picture moves to the front.
        auto layer = bitmapLayer(3);
        // Frame 1 becomes an image key with its own picture (red 77). Removing frame 0 then moves
        // that picture to the front rather than creating an empty one.
        paintKey(*layer, 1, 77);
        FrameImageData* next = layer->frames.at(1)->image;
        FrameRecord removed = layer->removeFrame(0);
        delete removed.image;
        EXPECT_EQ(layer->frames.at(0)->image, next);
        EXPECT_EQ(layer->frames.count(), 2);
    }
    struct Case {
        int count, current, at;
        int expectedCount, expectedCurrent;
    };
    // clang-format off
    const Case cases[] = {
        {4, 3, 3, 3, 2},   // the current frame, last: moves back
        {4, 3, -1, 3, 2},  // -1 is the last frame
        {4, 1, 1, 3, 1},   // the current frame, not last: now names the next frame
        {4, 2, 0, 3, 1},   // before the current frame
        {4, 1, 3, 3, 1},   // after it
        {4, 1, 4, 4, 1},   // out of range: nothing
        {4, 1, -2, 4, 1},
        {1, 0, 0, 1, 0},   // a single frame stays
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " current " << c.current << " at " << c.at);
        auto layer = bitmapLayer(c.count);
        FrameImageData* first = layer->frames.at(0)->image;
        layer->setCurrentFrame(c.current);
        FrameRecord removed = layer->removeFrame(c.at);
        // When nothing is removed, the returned record is empty (no image, no key) and frame 0
        // keeps its picture.
        if (c.expectedCount == c.count) {
            EXPECT_EQ(removed.image, nullptr);
            EXPECT_FALSE(removed.keyImage);
            EXPECT_EQ(layer->frames.at(0)->image, first);
        }
        // Deleting null is a no-op, so this frees any returned picture whether or not a frame was
        // removed.
        delete removed.image;
        EXPECT_EQ(layer->frames.count(), c.expectedCount);
        EXPECT_EQ(layer->currentFrame, c.expectedCurrent);
        expectNormalized(*layer, LAYER_KIND_BITMAP, "remove");
    }
}

TEST(DocumentLayer, SetCurrentFrameClamps)
{
    auto layer = bitmapLayer(4);
    // Inputs out of range clamp to 0..3. setCurrentFrame returns the frame count (4) every time.
    const int inputs[] = {2, 9, -1, -5, 3, INT_MAX};
    const int expected[] = {2, 3, 0, 0, 3, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(layer->setCurrentFrame(inputs[i]), 4);
        EXPECT_EQ(layer->currentFrame, expected[i]) << inputs[i];
    }
}

TEST(DocumentLayer, PerFrameImagesFillEveryFrame)
{
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "empty");
        auto layer = bitmapLayer(6);
        // Frame 4 holds its own picture (red 44), so frames 1 to 3 take frame 0's content and
        // frame 5 takes frame 4's.
        paintKey(*layer, 4, 44);
        layer->setPerFrameImages(true, copy);
        for (int f = 0; f < 6; ++f) {
            ASSERT_NE(layer->frames.at(f)->image, nullptr) << f;
            const int source = f < 4 ? 100 : 44;
            // Frames 0 and 4 were already keys and keep their own pictures. The others hold copies
            // or transparent 6 x 4 pictures, depending on the copy flag.
            if (f == 0 || f == 4)
                EXPECT_EQ(redAt(layer->frames.at(f)->image, 1, 1), source);
            else if (copy)
                EXPECT_EQ(redAt(layer->frames.at(f)->image, 1, 1), source) << f;
            else
                EXPECT_TRUE(isEmptyBitmap(layer->frames.at(f)->image, 6, 4)) << f;
        }
        expectNormalized(*layer, LAYER_KIND_BITMAP, "per frame on");
        // Turning it off keeps every frame an image key with its own content.
        layer->setPerFrameImages(false, false);
        for (int f = 0; f < 6; ++f)
            EXPECT_TRUE(layer->frames.at(f)->keyImage);
    }

    // A tweening vector layer gets in-between shapes between keys and a copy after the last.
    std::unique_ptr<DocumentLayer> vec(new DocumentLayer(vectorAt(0), "V"));
    // Six frames, with the second key at 4 holding a shape at x 40.
    vec->insertFrame(5);
    vec->setKey(KEY_IMAGE, true, 4, true);
    // The key's copied content is deleted before its pointer is replaced, so the test leaks
    // nothing.
    delete vec->frames.at(4)->image;
    vec->frames.at(4)->image = vectorAt(40);
    vec->setPerFrameImages(true, true);
    // Keys at 0 (x 0) and 4 (x 40) give x = 40 * f / 4 for frames 1 to 3. Frame 5, after the last
    // key, copies x 40.
    const float xs[] = {0, 10, 20, 30, 40, 40};
    for (int f = 0; f < 6; ++f)
        EXPECT_NEAR(vectorX(vec->frames.at(f)->image), xs[f], 1e-4) << f;
    expectNormalized(*vec, LAYER_KIND_VECTOR, "vector per frame");
}

TEST(DocumentLayer, VectorKeysTweenOnlyWhenAskedTo)
{
    struct Case {
        bool tweening;
        bool copy;
        float expectedX;
        bool expectedPaths;
    };
    // clang-format off
    const Case cases[] = {
        {true, true, 30.0f, true},    // in-between shape at t = 0.5
        {false, true, 0.0f, true},    // copy of the previous key
        {true, false, 0.0f, false},   // empty shape without copyContent
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tweening " << c.tweening << " copy " << c.copy);
        std::unique_ptr<DocumentLayer> vec(new DocumentLayer(vectorAt(0), "V"));
        vec->tweening = c.tweening;
        vec->insertFrame(7);
        vec->setKey(KEY_IMAGE, true, 6, true);
        delete vec->frames.at(6)->image;
        vec->frames.at(6)->image = vectorAt(60);
        vec->setKey(KEY_IMAGE, true, 3, c.copy);
        const FrameImageData* three = vec->frames.at(3)->image;
        ASSERT_NE(three, nullptr);
        EXPECT_EQ(three->hasContent(), c.expectedPaths);
        if (c.expectedPaths) {
            EXPECT_NEAR(vectorX(three), c.expectedX, 1e-4);
        }
    }

    // tweenedImageAt itself: a fresh in-between, or nothing for bitmap content.
    std::unique_ptr<DocumentLayer> vec(new DocumentLayer(vectorAt(0), "V"));
    // Five frames, with keys at 0 (x 0) and 4 (x 8).
    vec->insertFrame(4);
    vec->setKey(KEY_IMAGE, true, 4, true);
    delete vec->frames.at(4)->image;
    vec->frames.at(4)->image = vectorAt(8);
    // tweenedImageAt returns a new object the caller owns: frame 1 is a quarter of the way, so x =
    // 8 / 4 = 2. Frame 9 is past the last key and gives a copy at x 8.
    std::unique_ptr<FrameImageData> mid(vec->tweenedImageAt(1));
    EXPECT_NEAR(vectorX(mid.get()), 2.0f, 1e-5);
    std::unique_ptr<FrameImageData> end(vec->tweenedImageAt(9));
    EXPECT_NEAR(vectorX(end.get()), 8.0f, 1e-5);
    auto bmp = bitmapLayer(3);
    // Bitmap content has no in-between form, so tweenedImageAt returns null.
    EXPECT_EQ(bmp->tweenedImageAt(1), nullptr);
}

// Random frame and key edits; after every step the invariants hold and each content has one
// owner (ASan reports any leak or double free of contents handed back).
TEST(DocumentLayer, RandomEditsKeepFramesNormalized)
{
    for (int kind : {LAYER_KIND_BITMAP, LAYER_KIND_VECTOR}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            // The seed mixes in the layer kind, so the bitmap and vector runs follow different
            // edit sequences.
            std::mt19937 rng(seed * 7919u + unsigned(kind));
            std::unique_ptr<DocumentLayer> layer(kind == LAYER_KIND_BITMAP
                                                     ? new DocumentLayer(bitmapWithPixel(6, 4, 1, 1, 100), "B")
                                                     : new DocumentLayer(vectorAt(1), "V"));
            auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            for (int step = 0; step < 300; ++step) {
                const int count = layer->frames.count();
                std::string what;
                // Of nine outcomes, inserts take two, removes one, key edits three, and per-frame
                // mode, current-frame moves and frame replacement one each.
                switch (pick(0, 8)) {
                case 0:
                case 1: {
                    // About one pick in 21 tries INT_MAX to exercise the refusal path. The others
                    // aim from a little before the start to a little past the end.
                    const int at = pick(0, 20) == 0 ? INT_MAX : pick(-3, count + 3);
                    what = "insert " + std::to_string(at);
                    layer->insertFrame(at);
                    break;
                }
                case 2: {
                    const int at = pick(-2, count);
                    what = "remove " + std::to_string(at);
                    // removeFrame hands back the removed picture, if any; deleting it keeps the
                    // single-owner check meaningful under a leak checker.
                    delete layer->removeFrame(at).image;
                    break;
                }
                case 3:
                case 4:
                case 5: {
                    // Raw kinds 0 to 3 and frames from -2 to count reach both valid edits and
                    // refusals.
                    const int k = pick(0, 3), f = pick(-2, count);
                    const bool on = pick(0, 1) == 1, copy = pick(0, 1) == 1;
                    what = "key " + std::to_string(k) + " " + std::to_string(on) + " " + std::to_string(f);
                    // Clearing an image key returns its detached content; every other call returns
                    // null, which delete ignores.
                    delete layer->setKey(k, on, f, copy);
                    break;
                }
                case 6:
                    what = "per frame";
                    // Per-frame mode is switched on about one time in four and off otherwise.
                    layer->setPerFrameImages(pick(0, 3) == 0, pick(0, 1) == 1);
                    break;
                case 7:
                    what = "current";
                    layer->setCurrentFrame(pick(-2, count + 2));
                    break;
                case 8: {
                    // Swap in a deep copy with a few records dropped, deleting the old content.
                    what = "set frames";
                    TWArray<FrameRecord> copy;
                    for (int i = 0; i < count; ++i) {
                        // Record 0 is always kept so the new list is never empty. FrameRecord(...,
                        // true) deep copies each picture, so old and new lists share no content.
                        if (i == 0 || pick(0, 4) != 0)
                            copy.append(FrameRecord(*layer->frames.at(i), true));
                    }
                    // deleteOldContent frees the replaced pictures, none of which the deep copies
                    // share.
                    layer->setFrames(copy, true, layer->perFrameImages);
                    break;
                }
                }
                expectNormalized(*layer, kind,
                                 "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what);
                // Stops at the first broken step so one fault does not flood the log with failures
                // from every later step.
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST(DocumentLayer, SetFramesDeletesOnlyContentItDrops)
{
    auto layer = bitmapLayer(3);
    paintKey(*layer, 2, 50);
    FrameImageData* kept = layer->frames.at(2)->image;
    TWArray<FrameRecord> next;
    // A plain copy of the record shares its picture pointer. setFrames must see the picture is
    // still in the new list and not delete it.
    next.append(*layer->frames.at(2));  // shares the kept content
    // A deep copy of frame 0 as the second record. The original frame 0 and frame 1 content is
    // then unused and freed.
    next.append(FrameRecord(*layer->frames.at(0), true));
    EXPECT_TRUE(layer->setFrames(next, true, false));
    ASSERT_EQ(layer->frames.count(), 2);
    EXPECT_EQ(layer->frames.at(0)->image, kept);
    EXPECT_EQ(redAt(kept, 1, 1), 50);
    // The new frame 0 is made an image key, as frame 0 always is.
    EXPECT_TRUE(layer->frames.at(0)->keyImage);

    // Its own array: nothing is deleted.
    EXPECT_TRUE(layer->setFrames(layer->frames, true, true));
    EXPECT_EQ(layer->frames.at(0)->image, kept);
    EXPECT_TRUE(layer->perFrameImages);

    // Without deleteOldContent the caller keeps the old content.
    TWArray<FrameRecord> old = layer->frames;
    TWArray<FrameRecord> fresh;
    fresh.append(FrameRecord(*layer->frames.at(0), true));
    layer->setFrames(fresh, false, false);
    for (int i = 0; i < old.count(); ++i)
        delete old.at(i)->image;
    EXPECT_EQ(redAt(layer->frames.at(0)->image, 1, 1), 50);
}

TEST(DocumentLayer, AppendImageFrame)
{
    auto layer = bitmapLayer(2);
    FrameImageDataBitmap* content = bitmapWithPixel(6, 4, 2, 2, 9);
    // On success the layer owns the appended picture, which becomes the new last frame's image
    // key.
    EXPECT_TRUE(layer->appendImageFrame(content));
    ASSERT_EQ(layer->frames.count(), 3);
    EXPECT_TRUE(layer->frames.at(2)->keyImage);
    EXPECT_EQ(layer->frames.at(2)->image, content);

    // A per-frame layer's new frame already has content: the caller keeps its own.
    layer->setPerFrameImages(true, false);
    std::unique_ptr<FrameImageDataBitmap> refused(bitmapWithPixel(6, 4, 2, 2, 9));
    // The frame is still appended (count 4), but the picture is refused and stays with the caller,
    // so unique_ptr frees it.
    EXPECT_FALSE(layer->appendImageFrame(refused.get()));
    EXPECT_EQ(layer->frames.count(), 4);
    EXPECT_NE(layer->frames.at(3)->image, refused.get());
}

TEST(DocumentLayer, OpacityIsClamped)
{
    DocumentLayer layer("L");
    // Values clamp to 0..1. NaN becomes 0 and infinity becomes 1.
    const float inputs[] = {2.0f, -1.0f, 0.25f, std::nanf(""), INFINITY, 1.0f};
    const float expected[] = {1.0f, 0.0f, 0.25f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        layer.setOpacity(inputs[i]);
        EXPECT_EQ(layer.opacity, expected[i]) << i;
    }
}

TEST(DocumentLayer, EffectListOperations)
{
    DocumentLayer a("A");
    a.effects.append(new TestEffect(1));
    a.effects.append(new TestEffect(2));

    TWArray<ImageEffect*> clones = a.cloneEffects();
    ASSERT_EQ(clones.count(), 2);
    // Clones are new objects, while effectTag shows they keep their settings.
    EXPECT_NE(*clones.at(0), *a.effects.at(0));
    EXPECT_EQ(effectTag(*clones.at(1)), 2);

    // swapEffects installs the new list and returns the old one, which the caller must delete.
    TWArray<ImageEffect*> old = DocumentLayer::swapEffects(&a, clones);
    EXPECT_EQ(*a.effects.at(0), *clones.at(0));
    ASSERT_EQ(old.count(), 2);
    for (int i = 0; i < old.count(); ++i)
        delete *old.at(i);

    // With no layer, the list passed in comes straight back, and the caller still owns and deletes
    // it.
    TWArray<ImageEffect*> back = DocumentLayer::swapEffects(nullptr, a.cloneEffects());
    EXPECT_EQ(back.count(), 2);
    for (int i = 0; i < back.count(); ++i)
        delete *back.at(i);

    // Only the two effects present when the call starts are cloned, so the list grows from 2 to 4
    // and not without end.
    a.appendEffectClones(&a);  // its own list: doubles once
    ASSERT_EQ(a.effects.count(), 4);
    EXPECT_EQ(effectTag(*a.effects.at(3)), 2);
    a.clearEffects();
    EXPECT_EQ(a.effects.count(), 0);
    a.effects.append(new TestEffect(5));  // the destructor deletes it
}

TEST(DocumentLayer, CloneCopiesFramesAndPropertiesNotEffectsOrChildren)
{
    auto layer = bitmapLayer(4);
    paintKey(*layer, 2, 60);
    LayerTransform moved;
    moved.x = 7;
    layer->setTransformKey(moved, 0);
    layer->setTransformKey(moved, 3);
    layer->opacity = 0.5f;
    layer->blendMode = BLEND_MULTIPLY;
    layer->reference = true;
    layer->hasCustomPivot = true;
    layer->customPivot = Point2f{3, 4};
    layer->setCurrentFrame(3);
    layer->effects.append(new TestEffect(1));
    DocumentLayer child("child");
    layer->children.append(&child);

    // clone(false) gives a plain layer with one frame holding its own copy of frame 0's picture
    // and default properties.
    std::unique_ptr<DocumentLayer> bare(layer->clone(false));
    EXPECT_EQ(bare->frames.count(), 1);
    EXPECT_EQ(bare->opacity, 1.0f);
    EXPECT_EQ(redAt(bare->frames.at(0)->image, 1, 1), 100);
    EXPECT_NE(bare->frames.at(0)->image, layer->frames.at(0)->image);

    std::unique_ptr<DocumentLayer> full(layer->clone(true));
    // clone(true) copies name, frames, current frame and the visual properties, but gets a new
    // identifier and no effects or children.
    EXPECT_NE(full->uniqueId, layer->uniqueId);
    EXPECT_STREQ(full->name.c_str(), "L");
    ASSERT_EQ(full->frames.count(), 4);
    EXPECT_EQ(full->currentFrame, 3);
    EXPECT_EQ(full->opacity, 0.5f);
    EXPECT_EQ(full->blendMode, BLEND_MULTIPLY);
    EXPECT_TRUE(full->reference && full->hasCustomPivot);
    EXPECT_EQ(full->customPivot.y, 4.0f);
    EXPECT_EQ(full->effects.count(), 0);
    EXPECT_EQ(full->children.count(), 0);
    // Frame 0 is the constructor's record; later records are copied with their own content.
    EXPECT_EQ(full->frames.at(0)->transform.x, 0.0f);
    EXPECT_TRUE(full->frames.at(3)->keyTransform);
    EXPECT_EQ(full->frames.at(3)->transform.x, 7.0f);
    EXPECT_EQ(redAt(full->frames.at(2)->image, 1, 1), 60);
    EXPECT_NE(full->frames.at(2)->image, layer->frames.at(2)->image);
    // Empties the child list so the stack layer child is not deleted by the parent's destructor.
    layer->children = TWArray<DocumentLayer*>();
}

TEST(DocumentLayer, DuplicateCopiesTheWholeSubtree)
{
    DocumentLayer* group = new DocumentLayer(bitmapWithPixel(6, 4, 1, 1, 100), "G");
    group->insertFrame(3);
    DocumentLayer* a = new DocumentLayer(bitmapWithPixel(6, 4, 1, 1, 10), "A");
    a->insertFrame(3);
    DocumentLayer* b = new DocumentLayer(vectorAt(2), "B");
    b->insertFrame(3);
    DocumentLayer* c = new DocumentLayer(bitmapWithPixel(6, 4, 1, 1, 30), "C");
    c->insertFrame(3);
    // Builds G with children A and B, and C under A. Each has four frames, and C has extra
    // transform and visibility keys to compare.
    group->insertChild(a, -1);
    group->insertChild(b, -1);
    a->insertChild(c, -1);
    LayerTransform t;
    t.x = 5;
    t.rotation = 30;
    group->setTransformKey(t, 0);
    c->setTransformKey(t, 2);
    c->setKey(KEY_VISIBILITY, true, 1, false);
    c->frames.at(1)->visible = false;
    a->effects.append(new TestEffect(4));
    group->setCurrentFrame(2);

    DocumentLayer* copy = group->duplicate();
    // Both lists come from the same walk over trees of the same shape, so index i pairs each
    // source layer with its copy.
    const TWArray<DocumentLayer*> src = DocumentLayer::selfAndDescendants(group);
    const TWArray<DocumentLayer*> dup = DocumentLayer::selfAndDescendants(copy);
    ASSERT_EQ(dup.count(), 4);
    for (int i = 0; i < 4; ++i) {
        const DocumentLayer* s = *src.at(i);
        const DocumentLayer* d = *dup.at(i);
        SCOPED_TRACE(s->name.c_str());
        EXPECT_STREQ(d->name.c_str(), s->name.c_str());
        EXPECT_NE(d, s);
        EXPECT_NE(d->uniqueId, s->uniqueId);
        ASSERT_EQ(d->frames.count(), s->frames.count());
        for (int f = 0; f < s->frames.count(); ++f) {
            const FrameRecord* sr = s->frames.at(f);
            const FrameRecord* dr = d->frames.at(f);
            EXPECT_EQ(dr->keyTransform, sr->keyTransform);
            EXPECT_EQ(dr->keyVisibility, sr->keyVisibility);
            EXPECT_EQ(dr->keyImage, sr->keyImage);
            EXPECT_EQ(dr->visible, sr->visible);
            EXPECT_EQ(dr->transform.x, sr->transform.x);
            EXPECT_EQ(dr->transform.rotation, sr->transform.rotation);
            // A copied frame either has no picture or has its own; sharing a picture with the
            // source would free it twice.
            EXPECT_TRUE(dr->image == nullptr || dr->image != sr->image);
        }
    }
    EXPECT_EQ(copy->currentFrame, 2);
    // Index 1 is A's copy, which must carry its own clone of A's effect.
    ASSERT_EQ((*dup.at(1))->effects.count(), 1);
    EXPECT_NE(*(*dup.at(1))->effects.at(0), *a->effects.at(0));
    EXPECT_EQ(effectTag(*(*dup.at(1))->effects.at(0)), 4);
    delete copy;
    delete group;
}

// A layer owns its children: deleting it (a clipboard copy, a layer an undo command holds) frees
// the whole subtree, each layer once, without recursing into a deep chain.
TEST(DocumentLayer, DeletingALayerDeletesItsSubtreeOnce)
{
    // Each layer below carries one TestEffect and TestEffect::live counts living ones, so the
    // count tracks how many layers are alive.
    const int baseline = TestEffect::live;
    struct Case {
        const char* name;
        int depth;   // a chain of this many layers under the first child
        bool twice;  // a broken tree naming one layer under two parents
    };
    for (const Case& c :
         {Case{"nested group", 2, false}, Case{"deep chain", 20000, false}, Case{"one layer named twice", 1, true}}) {
        SCOPED_TRACE(c.name);
        DocumentLayer* root = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 1), "G");
        root->effects.append(new TestEffect(1));
        DocumentLayer* a = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 2), "A");
        DocumentLayer* b = new DocumentLayer(vectorAt(1.0f), "B");
        a->effects.append(new TestEffect(2));
        b->effects.append(new TestEffect(3));
        root->insertChild(a, -1);
        root->insertChild(b, -1);
        DocumentLayer* parent = a;
        for (int i = 0; i < c.depth; ++i) {
            DocumentLayer* next = new DocumentLayer("D");
            next->effects.append(new TestEffect(4));
            // Appending to children directly, not through insertChild, allows the broken tree in
            // the last case.
            parent->children.append(next);
            parent = next;
        }
        if (c.twice)
            b->children.append(parent);
        // Root, A and B plus the chain.
        const int layers = 3 + c.depth;
        ASSERT_EQ(TestEffect::live, baseline + layers);

        // The copy is a tree of its own: deleting it leaves the source whole.
        delete root->duplicate();
        EXPECT_EQ(TestEffect::live, baseline + layers);
        // The layer named twice is reached twice by the walk, hence one extra.
        EXPECT_EQ(DocumentLayer::selfAndDescendants(root).count(), layers + (c.twice ? 1 : 0));

        delete root;
        // Back to the baseline means every layer, and each effect, was freed exactly once.
        EXPECT_EQ(TestEffect::live, baseline);
    }
}

// A copy made while memory runs out would hold an empty picture in place of one it could not
// copy: duplicate gives null instead, and frees every layer it had copied.
TEST(DocumentLayer, DuplicateGivesNullWhenAPictureCannotBeCopied)
{
    DocumentLayer* group = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 1), "G");
    DocumentLayer* small = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 2), "A");
    // 8192 x 8192 RGBA: 256 MiB, made in place rather than copied in.
    auto* content = new FrameImageDataBitmap();
    // The picture is allocated in place rather than copied in, so building the test layer needs no
    // second 256 MiB.
    content->image = new IntImage(8192, 8192, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    ASSERT_TRUE(content->image->hasData());
    content->image->fill(ColorRGBAd{0, 0, 0, 0}, false);
    content->updateBounds();
    DocumentLayer* large = new DocumentLayer(content, "B");
    for (DocumentLayer* l : {group, small, large})
        l->effects.append(new TestEffect(1));
    group->insertChild(small, -1);
    group->insertChild(large, -1);
    // Effects alive before duplicating; a refused copy must leave exactly this many.
    const int live = TestEffect::live;

    memtest::FailingAllocationsReturnNull returnNull;
    // The child process caps its address space at 128 MiB, so copying the large picture fails
    // there. It exits 2 when the cap cannot be set, 0 only when duplicate returned null and freed
    // every partial copy's effects, and 1 otherwise. The stderr line must say the copy was
    // refused.
    EXPECT_EXIT(
        {
            if (!memtest::limitAddressSpace(128 * memtest::MiB))
                std::_Exit(2);
            DocumentLayer* copy = group->duplicate();
            std::fprintf(stderr, "copy %s, live effects %d of %d\n", copy ? "made" : "refused", TestEffect::live, live);
            std::_Exit(copy == nullptr && TestEffect::live == live ? 0 : 1);
        },
        testing::ExitedWithCode(0), "copy refused");
    // The parent process never ran duplicate, so its tree is intact and deleted normally.
    delete group;
}

TEST(DocumentLayer, DuplicateOfMasterKeepsItsCurrentTransform)
{
    DocumentLayerMaster master;
    master.insertFrame(4);
    LayerTransform t;
    t.x = 12;
    // Key at 2 with x 12; frame 3 follows it, so the current transform is x 12.
    master.setTransformKey(t, 2);
    master.setCurrentFrame(3);
    DocumentLayer* kid = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 1), "K");
    master.insertChild(kid, 0);
    DocumentLayer* copy = master.duplicate();
    EXPECT_NE(dynamic_cast<DocumentLayerMaster*>(copy), nullptr);
    // The copy is a new master with one frame, whose frame 0 transform key holds the source's
    // transform at its current frame.
    ASSERT_EQ(copy->frames.count(), 1);  // a new master has one frame
    EXPECT_EQ(copy->currentFrame, 0);
    EXPECT_TRUE(copy->frames.at(0)->keyTransform);
    EXPECT_EQ(copy->frames.at(0)->transform.x, 12.0f);
    ASSERT_EQ(copy->children.count(), 1);
    // Children are copied, not shared.
    EXPECT_NE(*copy->children.at(0), kid);
    delete copy;
}

TEST(DocumentLayer, CurrentContentQueries)
{
    auto layer = bitmapLayer(3);
    // Size is the 6 x 4 picture, so the centre x is 3.
    const Vec3 size = layer->currentSize();
    EXPECT_EQ(size.x, 6.0f);
    EXPECT_EQ(size.y, 4.0f);
    EXPECT_EQ(layer->currentCentre().x, 3.0f);
    // The only opaque pixel is (1, 1), so the content spans from 1 up to 2, one past the pixel.
    EXPECT_EQ(layer->currentContentStart().x, 1.0f);
    EXPECT_EQ(layer->currentContentEnd().y, 2.0f);
    EXPECT_TRUE(layer->hasContentAtCurrentFrame());
    // An empty key at 2 (no copy), so the current frame has a picture but nothing in it.
    layer->setKey(KEY_IMAGE, true, 2, false);
    layer->setCurrentFrame(2);
    EXPECT_FALSE(layer->hasContentAtCurrentFrame());
    // compactImages replaces each picture's full image with its compact form.
    layer->compactImages();
    const FrameImageDataBitmap* first = dynamic_cast<const FrameImageDataBitmap*>(layer->frames.at(0)->image);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->image, nullptr);
    EXPECT_NE(first->compactImage, nullptr);

    DocumentLayer empty("E");
    // A layer with no content reports a zero centre and size.
    const Vec3 none = empty.currentCentre();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(empty.currentSize().y, 0.0f);
}

TEST(DocumentLayer, DrawAtFrameUsesTheFramesTransformThenTheParent)
{
    auto layer = bitmapLayer(3, 200);
    LayerTransform t;
    t.x = 3;
    layer->setTransformKey(t, 2);
    // A parent matrix whose m13 entry is 2; the test expects it to move the drawing down 2 rows.
    MatrixOld down;
    down.m13 = 2;
    struct Case {
        int frame;
        const MatrixOld* parent;
        int x, y;
    };
    // Key 0 draws the pixel at (1, 1). Key 2 shifts it by x 3 to (4, 1), and the parent moves it
    // down to (4, 3). Frame 1 is halfway, an offset of 1.5, and the test expects column 2.
    const Case cases[] = {{0, nullptr, 1, 1}, {2, nullptr, 4, 1}, {2, &down, 4, 3}, {1, nullptr, 2, 1}};
    for (const Case& c : cases) {
        IntImage target = rgba(8, 6);
        layer->drawAtFrame(&target, c.frame, c.parent);
        int opaque = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                opaque += at(target, x, y)[3] != 0;
        // Exactly one opaque pixel shows the layer was drawn once, with no smear or second copy.
        EXPECT_EQ(opaque, 1) << "frame " << c.frame;
        EXPECT_EQ(at(target, c.x, c.y)[0], 200) << "frame " << c.frame;
    }
}
