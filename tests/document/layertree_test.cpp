#include "document/layertree.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "layer_test_support.h"

using namespace layertest;

namespace {

// master -> L1 (-> L3), L2. The master is a member and deletes every layer below it.
class LayerTree : public testing::Test {
protected:
    LayerTree()
    {
        l1 = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 1), "L1");
        l2 = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 2), "L2");
        l3 = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 3), "L3");
        master.insertChild(l1, -1);
        master.insertChild(l2, -1);
        l1->insertChild(l3, -1);
    }
    ~LayerTree() override
    {
        for (DocumentLayer* loose : outside)
            delete loose;
    }

    DocumentLayerMaster master;
    DocumentLayer* l1;
    DocumentLayer* l2;
    DocumentLayer* l3;
    std::vector<DocumentLayer*> outside;  // roots of subtrees a test takes out of the tree
};

std::vector<DocumentLayer*> toVector(const TWArray<DocumentLayer*>& list)
{
    return list.toStdVector();
}

std::vector<int> ints(const TWArray<int>& list)
{
    return list.toStdVector();
}

}  // namespace

TEST_F(LayerTree, WalksInPreOrder)
{
    using V = std::vector<DocumentLayer*>;
    EXPECT_EQ(toVector(DocumentLayer::selfAndDescendants(&master)), (V{&master, l1, l3, l2}));
    EXPECT_EQ(toVector(descendantLayers(master.children)), (V{l1, l3, l2}));
    EXPECT_EQ(toVector(DocumentLayer::selfAndDescendants(l3)), (V{l3}));
    EXPECT_TRUE(DocumentLayer::selfAndDescendants(nullptr).count() == 0);

    l3->reference = true;
    l2->reference = true;
    EXPECT_EQ(toVector(referenceLayers(master.children)), (V{l3, l2}));
}

TEST_F(LayerTree, Searches)
{
    DocumentLayer stranger("S");
    using V = std::vector<DocumentLayer*>;
    struct Case {
        DocumentLayer* from;
        const DocumentLayer* target;
        bool contains;
        std::vector<int> path;
        V chain;
        DocumentLayer* parent;
    };
    // clang-format off
    const Case cases[] = {
        {&master, l3, true, {0, 0}, V{&master, l1}, l1},
        {&master, l2, true, {1}, V{&master}, &master},
        {&master, l1, true, {0}, V{&master}, &master},
        {&master, &master, false, {}, V{}, nullptr},  // not below itself
        {l1, l3, true, {0}, V{l1}, l1},
        {l1, l2, false, {}, V{}, nullptr},
        {&master, &stranger, false, {}, V{}, nullptr},
        {&master, nullptr, false, {}, V{}, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from->name.c_str() << " -> "
                                        << (c.target ? c.target->name.c_str() : "null"));
        EXPECT_EQ(c.from->containsDescendant(c.target), c.contains);
        EXPECT_EQ(ints(c.from->indexPathTo(c.target)), c.path);
        EXPECT_EQ(toVector(c.from->ancestorChain(c.target)), c.chain);
        EXPECT_EQ(c.from->findParent(c.target), c.parent);
    }

    // The chain up from a layer: the layer first, its root last.
    using C = std::vector<const DocumentLayer*>;
    EXPECT_EQ(layerChain(&master, l3), (C{l3, l1, &master}));
    EXPECT_EQ(layerChain(&master, l2), (C{l2, &master}));
    EXPECT_EQ(layerChain(&master, &master), (C{&master}));
    EXPECT_EQ(layerChain(l1, l3), (C{l3, l1}));
    EXPECT_EQ(layerChain(l1, l2), C{});
    EXPECT_EQ(layerChain(&master, &stranger), C{});
    EXPECT_EQ(layerChain(&master, nullptr), C{});
}

TEST_F(LayerTree, PathStrings)
{
    struct Case {
        const DocumentLayer* layer;
        const char* path;
    };
    DocumentLayer stranger("S");
    const Case cases[] = {
        {&master, MASTER_LAYER_NAME}, {l1, "0"}, {l3, "0 0"}, {l2, "1"}, {&stranger, ""}, {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(layerPathString(&master, c.layer).c_str(), c.path);
        if (c.layer && c.layer != &stranger) {
            EXPECT_EQ(layerByPathString(&master, TWString(c.path)), c.layer) << c.path;
        }
    }
}

TEST(LayerPath, ParsePathString)
{
    struct Case {
        const char* text;
        std::vector<int> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"0 0", {0, 0, 0}},
        {"", {0}},
        {"Master", {0}},
        {"1", {0, 1}},
        {"2.0", {0, 2}},
        {"3 12 0", {0, 3, 12, 0}},
        {"1\t2\n3", {0, 1, 2, 3}},
        {"  1", {0, 1}},          // leading separators are skipped
        {"1 ", {0, 1}},           // one trailing separator ends the token
        {"1  ", {}},              // a rest of separators is an empty token
        {" ", {}},
        {"1 x", {}},
        {"1.5", {}},
        {"x", {}},
        {"1,5", {}},
        {"0x10", {}},             // decimal only
        {"inf", {}},
        {"nan", {}},
        {"99999999999999999999", {}},  // beyond an int
        {"2147483648", {}},
        {"2147483647", {0, INT_MAX}},
        {"\"1\"", {}},
        {"\"1 2\"", {}},
        {"-1", {0, -1}},          // a whole number; no layer has that index
        {"1e1", {0, 10}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(ints(parsePathString(TWString(c.text))), c.expected) << "\"" << c.text << "\"";
}

TEST_F(LayerTree, LayerAtPath)
{
    struct Case {
        std::vector<int> path;
        DocumentLayer* expected;
    };
    // clang-format off
    const Case cases[] = {
        {{0}, &master},       {{0, 0}, l1},    {{0, 1}, l2},          {{0, 0, 0}, l3},   {{}, nullptr},
        {{1}, nullptr},       {{0, 2}, nullptr}, {{0, -1}, nullptr},  {{0, INT_MAX}, nullptr},
        {{0, 0, 1}, nullptr}, {{0, 1, 0}, nullptr},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(layerAtPath(&master, TWArray<int>(c.path)), c.expected);
    EXPECT_EQ(layerByPathString(&master, TWString("5")), nullptr);
    EXPECT_EQ(layerByPathString(&master, TWString(MASTER_LAYER_NAME)), &master);
    EXPECT_EQ(layerByPathString(&master, TWString("1.5")), nullptr);
    EXPECT_EQ(layerAtPath(nullptr, TWArray<int>(std::vector<int>{0})), nullptr);
}

TEST_F(LayerTree, InsertLayerAtPath)
{
    using V = std::vector<DocumentLayer*>;
    // Between L1 and L2.
    DocumentLayer* a = new DocumentLayer(bitmapWithPixel(2, 2, 0, 0, 9), "A");
    EXPECT_TRUE(insertLayerAtPath(&master, a, TWString("1")));
    EXPECT_EQ(toVector(master.children), (V{l1, a, l2}));
    // No child 9: first under the master.
    DocumentLayer* b = new DocumentLayer(bitmapWithPixel(2, 2, 0, 0, 9), "B");
    EXPECT_TRUE(insertLayerAtPath(&master, b, TWString("9 0")));
    EXPECT_EQ(toVector(master.children), (V{b, l1, a, l2}));
    // Under L1 (now child 1) past its end: appended there.
    DocumentLayer* c = new DocumentLayer(bitmapWithPixel(2, 2, 0, 0, 9), "C");
    EXPECT_TRUE(insertLayerAtPath(&master, c, TWString("1 7")));
    EXPECT_EQ(toVector(l1->children), (V{l3, c}));
    // The master's path, an invalid path and the empty path: first under the master.
    for (const char* path : {MASTER_LAYER_NAME, "1.5", ""}) {
        DocumentLayer* d = new DocumentLayer(bitmapWithPixel(2, 2, 0, 0, 9), path);
        EXPECT_TRUE(insertLayerAtPath(&master, d, TWString(path)));
        EXPECT_EQ(*master.children.at(0), d) << path;
    }
    EXPECT_STREQ(layerPathString(&master, c).c_str(), "4 1");

    // A layer never goes under itself or its own descendant: refused, the tree unchanged.
    const std::vector<DocumentLayer*> before = toVector(DocumentLayer::selfAndDescendants(&master));
    EXPECT_FALSE(insertLayerAtPath(&master, l1, TWString("4 0 0")));  // under L3, inside L1
    EXPECT_FALSE(insertLayerAtPath(&master, l1, TWString("4 0")));    // under L1 itself
    EXPECT_FALSE(insertLayerAtPath(&master, &master, TWString("0")));
    EXPECT_FALSE(insertLayerAtPath(&master, nullptr, TWString("0")));
    EXPECT_EQ(toVector(DocumentLayer::selfAndDescendants(&master)), before);
}

TEST_F(LayerTree, InsertChildIndicesAndCycles)
{
    using V = std::vector<DocumentLayer*>;
    DocumentLayer* x = new DocumentLayer("X");
    DocumentLayer* y = new DocumentLayer("Y");
    DocumentLayer* z = new DocumentLayer("Z");
    EXPECT_TRUE(l2->insertChild(x, 0));
    EXPECT_TRUE(l2->insertChild(y, 1));  // == count: at the end
    EXPECT_TRUE(l2->insertChild(z, 0));
    EXPECT_EQ(toVector(l2->children), (V{z, x, y}));
    DocumentLayer* w = new DocumentLayer("W");
    EXPECT_TRUE(l2->insertChild(w, 99));  // out of range: appended
    DocumentLayer* v = new DocumentLayer("V");
    EXPECT_TRUE(l2->insertChild(v, -5));
    EXPECT_EQ(toVector(l2->children), (V{z, x, y, w, v}));

    EXPECT_FALSE(l1->insertChild(l1, 0));
    EXPECT_FALSE(l3->insertChild(l1, 0));
    EXPECT_FALSE(l3->insertChild(&master, 0));
    EXPECT_FALSE(l3->insertChild(nullptr, 0));
    EXPECT_EQ(l3->children.count(), 0);
    EXPECT_EQ(l1->children.count(), 1);
}

TEST_F(LayerTree, DetachDescendant)
{
    DocumentLayer stranger("S");
    EXPECT_EQ(master.detachDescendant(&stranger), nullptr);
    EXPECT_EQ(master.detachDescendant(nullptr), nullptr);
    EXPECT_EQ(master.detachDescendant(&master), nullptr);
    EXPECT_EQ(descendantLayers(master.children).count(), 3);

    // L1 goes, keeping L3 attached to it.
    EXPECT_EQ(master.detachDescendant(l1), l1);
    outside.push_back(l1);
    EXPECT_EQ(master.children.count(), 1);
    EXPECT_EQ(*master.children.at(0), l2);
    ASSERT_EQ(l1->children.count(), 1);
    EXPECT_EQ(*l1->children.at(0), l3);

    // Every occurrence goes, at any depth.
    DocumentLayer* twice = new DocumentLayer("T");
    DocumentLayer* keep = new DocumentLayer("K");
    l2->children.append(twice);
    l2->children.append(keep);
    l2->children.append(twice);
    master.children.append(twice);
    EXPECT_EQ(master.detachDescendant(twice), twice);
    outside.push_back(twice);
    EXPECT_EQ(master.children.count(), 1);
    ASSERT_EQ(l2->children.count(), 1);
    EXPECT_EQ(*l2->children.at(0), keep);
}

TEST_F(LayerTree, RoundTripOnADeepTree)
{
    // A chain far deeper than any call stack would take by recursion, walked and named by path.
    const int depth = 20000;
    DocumentLayer* parent = l2;
    DocumentLayer* deepest = l2;
    for (int i = 0; i < depth; ++i) {
        parent = deepest;
        deepest = new DocumentLayer("D");
        parent->children.append(deepest);
    }
    const TWString path = layerPathString(&master, deepest);
    EXPECT_EQ(path.textLength(), 1 + 2 * depth);  // "1" then " 0" per level
    EXPECT_EQ(layerByPathString(&master, path), deepest);
    EXPECT_EQ(DocumentLayer::selfAndDescendants(&master).count(), 4 + depth);
    EXPECT_EQ(master.findParent(deepest), parent);
    EXPECT_EQ(master.ancestorChain(deepest).count(), 1 + depth);
    const std::vector<const DocumentLayer*> chain = layerChain(&master, deepest);
    ASSERT_EQ(chain.size(), size_t(2 + depth));
    EXPECT_EQ(chain[1], parent);
    EXPECT_EQ(chain[size_t(depth)], l2);
    EXPECT_TRUE(l2->containsDescendant(deepest));
    DocumentLayer* copy = l2->duplicate();
    EXPECT_EQ(DocumentLayer::selfAndDescendants(copy).count(), 1 + depth);
    delete copy;

    // Every layer of the tree reads back from its own path.
    const TWArray<DocumentLayer*> all = descendantLayers(master.children);
    for (int i = 0; i < all.count(); i += 997)
        EXPECT_EQ(layerByPathString(&master, layerPathString(&master, *all.at(i))), *all.at(i));
}

TEST(LayerFrames, FitLayerFramesPadsAndTrims)
{
    DocumentLayer layer(bitmapWithPixel(4, 4, 1, 1, 5), "L");
    fitLayerFrames(&layer, 6);
    EXPECT_EQ(layer.frames.count(), 6);
    layer.setPerFrameImages(true, true);  // every frame owns a picture
    layer.setCurrentFrame(5);
    fitLayerFrames(&layer, 2);  // the trimmed pictures are freed (ASan checks)
    EXPECT_EQ(layer.frames.count(), 2);
    EXPECT_EQ(layer.currentFrame, 1);
    EXPECT_EQ(redAt(layer.frames.at(1)->image, 1, 1), 5);
    fitLayerFrames(&layer, 0);
    EXPECT_EQ(layer.frames.count(), 1);
    EXPECT_EQ(redAt(layer.frames.at(0)->image, 1, 1), 5);
    layer.setPerFrameImages(false, false);  // new frames stay without content
    fitLayerFrames(&layer, INT_MAX);        // kept within the frame limit
    EXPECT_EQ(layer.frames.count(), LAYER_MAX_FRAMES);
    EXPECT_EQ(layer.frames.at(LAYER_MAX_FRAMES - 1)->image, nullptr);
    fitLayerFrames(&layer, 3);
    EXPECT_EQ(layer.frames.count(), 3);
    fitLayerFrames(nullptr, 3);
}
