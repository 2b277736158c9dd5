// Drives layers with arbitrary frame, key, transform and tree edits and parses arbitrary layer
// paths. After every edit the frame invariants must hold; a tree never gets a cycle; every path
// that names a layer reads back to that layer. Under the sanitizers a leak, double free or
// overflow is a finding as well.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document/documentlayer.h"
#include "document/layertree.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Reads the input in order and returns zero past its end; done() ends the edit loop once the input
// is used up.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    int32_t int32()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(byte()) << (8 * i);
        return int32_t(bits);
    }
    // Mostly near the frame range, sometimes any int.
    int frame(int count) { return byte() < 240 ? int(byte() % (count + 6)) - 3 : int32(); }
    // Reinterprets a raw 32-bit pattern, so NaN and infinities reach the transform code.
    float real()
    {
        const uint32_t bits = uint32_t(int32());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Traps on failure, so a broken invariant ends the run at once.
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The invariants: the count is 1..LAYER_MAX_FRAMES; frame 0 keys transform, visibility and image;
// the current frame is in range; with perFrameImages every frame is an image key; and once a keyed
// frame with an image has appeared, every later image key must hold an image, which is what
// earlier tracks.
void checkFrames(const DocumentLayer& layer)
{
    const int count = layer.frames.count();
    check(count >= 1 && count <= LAYER_MAX_FRAMES);
    const FrameRecord* f0 = layer.frames.at(0);
    check(f0->keyTransform && f0->keyVisibility && f0->keyImage);
    check(layer.currentFrame >= 0 && layer.currentFrame < count);
    bool earlier = false;
    for (int i = 0; i < count; ++i) {
        const FrameRecord* r = layer.frames.at(i);
        check(!layer.perFrameImages || r->keyImage);
        check(!(r->keyImage && earlier) || r->image);
        earlier = earlier || (r->keyImage && r->image);
    }
}

// Half of the calls give a 1..8-sided bitmap cleared to zero with pixel (0, 0) set; the rest give
// one two-node path whose handles lie on its nodes, with coordinates 0..255.
FrameImageData* content(Reader& in)
{
    if (in.byte() & 1) {
        IntImage img(1 + in.byte() % 8, 1 + in.byte() % 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        const uint8_t px[4] = {200, 0, 0, 255};
        img.setPixel8(0, 0, px);
        return new FrameImageDataBitmap(img);
    }
    VectorShape shape;
    BezierPath path;
    for (int i = 0; i < 2; ++i) {
        BezierNode node;
        node.pos = Point2f{float(in.byte()), float(in.byte())};
        node.inHandle = node.pos;
        node.outHandle = node.pos;
        path.nodes.push_back(node);
    }
    shape.paths.push_back(path);
    return new FrameImageDataVector(shape);
}

// Applies one of ten edits to the layer, then checks every frame invariant.
void editFrames(DocumentLayer& layer, Reader& in)
{
    const int count = layer.frames.count();
    switch (in.byte() % 10) {
    case 0: {
        // Indices past the frame limit are refused; legal far ones are held small so that a run
        // stays quick.
        int at = in.frame(count);
        if (at > 256 && at < LAYER_MAX_FRAMES)
            at = 256;
        // Once a layer has more than 256 frames, only the out-of-range index -3 is tried.
        layer.insertFrame(count > 256 ? -3 : at);
        break;
    }
    // The removed record's image is deleted here, so the caller owns what removeFrame returns.
    case 1: delete layer.removeFrame(in.frame(count)).image; break;
    case 2: {
        const int kind = in.byte() % 4;
        const bool on = in.byte() & 1;
        // What setKey returns is owned by the caller and deleted here.
        delete layer.setKey(kind, on, in.frame(count), in.byte() & 1);
        break;
    }
    case 3: layer.setPerFrameImages(in.byte() & 1, in.byte() & 1); break;
    case 4: layer.setCurrentFrame(in.frame(count)); break;
    case 5: {
        LayerTransform t;
        t.x = in.real();
        t.y = in.real();
        t.rotation = in.real();
        t.scaleX = in.real();
        t.scaleY = in.real();
        // The transform values are raw floats, including NaN and infinities.
        layer.setTransformKey(t, in.frame(count));
        break;
    }
    case 6: {
        const Vec3 point{in.real(), in.real(), 0.0f};
        if (in.byte() & 1)
            layer.rotateAboutPoint(in.real(), point);
        else
            layer.scaleAboutPoint(Vec3{in.real(), in.real(), 1.0f}, point);
        break;
    }
    case 7: {
        LayerTransform out;
        // Reads a transform, builds and deletes a tweened image, and draws into a small target,
        // each at an independent frame index that may be out of range.
        layer.transformAtFrame(&out, in.frame(count));
        delete layer.tweenedImageAt(in.frame(count));
        IntImage target(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        target.fill(ColorRGBAd{0, 0, 0, 0}, false);
        layer.drawAtFrame(&target, in.frame(count), nullptr);
        break;
    }
    case 8: {
        FrameImageData* extra = content(in);
        // On refusal the content still belongs here and must be deleted; on success the layer
        // keeps it.
        if (!layer.appendImageFrame(extra))
            delete extra;
        break;
    }
    case 9: {
        TWArray<FrameRecord> copy;
        // Frame 0 is always copied, and every other frame in about three cases of four, so the
        // copy is never empty.
        for (int i = 0; i < count; ++i) {
            if (i == 0 || (in.byte() & 3))
                copy.append(FrameRecord(*layer.frames.at(i), true));
        }
        layer.setFrames(copy, true, in.byte() & 1);
        break;
    }
    }
    checkFrames(layer);
}

// Builds a fixed tree: the master holds layers 0 and 1, layer 0 holds layer 2, and layer 2 holds
// layer 3; the input text is then read as a layer path.
void fuzzPath(const uint8_t* data, size_t size)
{
    DocumentLayerMaster master;
    std::vector<DocumentLayer*> pool;
    for (int i = 0; i < 4; ++i)
        pool.push_back(new DocumentLayer(TWString("L")));
    master.insertChild(pool[0], -1);
    master.insertChild(pool[1], -1);
    pool[0]->insertChild(pool[2], -1);
    pool[2]->insertChild(pool[3], -1);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TWString path(text.c_str());
    const TWArray<int> indices = parsePathString(path);
    DocumentLayer* found = layerByPathString(&master, path);
    // A path that parses to no indices may only name the master or nothing.
    if (indices.count() == 0)
        check(found == nullptr || path == TWString(MASTER_LAYER_NAME));
    if (found) {
        // A found layer must round-trip both through its own path string and through the parsed
        // index list.
        check(layerByPathString(&master, layerPathString(&master, found)) == found);
        check(layerAtPath(&master, indices) == found);
    }
    DocumentLayer* extra = new DocumentLayer(TWString("X"));
    // Inserting at an arbitrary path must succeed, and the new layer's path must lead back to it.
    check(insertLayerAtPath(&master, extra, path));
    check(layerByPathString(&master, layerPathString(&master, extra)) == extra);
    // The master deletes the whole tree, extra included.
}

// Five layers with content, plus the master, can be edited; only the five can become children.
void fuzzEdits(Reader& in)
{
    DocumentLayerMaster master;
    std::vector<DocumentLayer*> pool;
    for (int i = 0; i < 5; ++i)
        pool.push_back(new DocumentLayer(content(in), TWString("L")));
    std::vector<DocumentLayer*> all(pool);
    all.push_back(&master);
    // At most 400 steps, so a long input stays quick.
    for (int step = 0; step < 400 && !in.done(); ++step) {
        DocumentLayer* layer = all[in.byte() % all.size()];
        switch (in.byte() % 4) {
        case 0:
        case 1: editFrames(*layer, in); break;
        case 2: {
            DocumentLayer* child = pool[in.byte() % pool.size()];
            // Inserts only under a parent with fewer than three children, at position -1..3.
            if (layer->children.count() < 3)
                layer->insertChild(child, in.byte() % 5 - 1);
            // Whatever insertChild accepted, no layer may become its own descendant.
            check(!child->containsDescendant(child));
            break;
        }
        case 3: master.detachDescendant(pool[in.byte() % pool.size()]); break;
        }
        // Walks terminate (no cycle) and paths name what they came from.
        const TWArray<DocumentLayer*> tree = DocumentLayer::selfAndDescendants(&master);
        // Only the first 64 layers of the walk are checked.
        for (int i = 0; i < tree.count() && i < 64; ++i) {
            DocumentLayer* l = *tree.at(i);
            check(layerByPathString(&master, layerPathString(&master, l)) == l);
        }
    }
    // Duplicates the whole tree and deletes the copy, exercising deep copying and freeing.
    delete master.duplicate();
    // The pool may hang in the tree in any arrangement: cut every link, then each goes once.
    master.children = TWArray<DocumentLayer*>();
    for (DocumentLayer* layer : pool)
        layer->children = TWArray<DocumentLayer*>();
    for (DocumentLayer* layer : pool)
        delete layer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The low bit of the first byte chooses path parsing or tree edits; the rest of the input goes
    // to the chosen routine.
    if (data[0] & 1) {
        fuzzPath(data + 1, size - 1);
    } else {
        Reader in(data + 1, size - 1);
        fuzzEdits(in);
    }
    return 0;
}
