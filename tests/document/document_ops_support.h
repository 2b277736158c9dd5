#pragma once
// Fixtures of the undo-command and document-operation tests: a small document with nested
// layers, several frames, keys, effects, bitmap and vector contents, and a fingerprint of
// everything undo must restore.

#include <cstdint>
#include <sstream>
#include <string>

#include "document/document.h"
#include "document/layer_test_support.h"
#include "document/layertree.h"

namespace opstest {

using namespace layertest;

// Master
//   0 "A"  pixel 16x16, three frames: image keys at 0 and 1, transform key at 2, effect tag 7
//   1 "G"  vector, hidden from frame 2 on
//     1 0 "C" pixel 8x8
//       1 0 0 "D" pixel 8x8, opacity 0.5 (only withD)
// put into doc, taken as 64 x 48, pixelization 32 x 24, three frames; "A" is made current.
struct OpsLayers {
    DocumentLayer* a = nullptr;
    DocumentLayer* g = nullptr;
    DocumentLayer* c = nullptr;
    DocumentLayer* d = nullptr;
};

inline OpsLayers addOpsLayers(Document* doc, bool withD)
{
    OpsLayers l;
    doc->frameCount = 3;
    fitLayerFrames(&doc->master, 3);
    l.a = new DocumentLayer(bitmapWithPixel(16, 16, 3, 4, 200), "A");
    l.a->insertFrame(-1);
    l.a->insertFrame(-1);
    l.a->frames.at(1)->keyImage = true;
    l.a->frames.at(1)->image = bitmapWithPixel(16, 16, 9, 9, 100);
    l.a->frames.at(2)->keyTransform = true;
    l.a->frames.at(2)->transform.x = 5.0f;
    l.a->frames.at(2)->transform.rotation = 30.0f;
    l.a->normalizeFrames(false);
    l.a->effects.append(new TestEffect(7));
    l.g = new DocumentLayer(vectorAt(4.0f), "G");
    fitLayerFrames(l.g, 3);
    l.g->frames.at(2)->keyVisibility = true;
    l.g->frames.at(2)->visible = false;
    l.c = new DocumentLayer(bitmapWithPixel(8, 8, 1, 1, 50), "C");
    if (withD) {
        l.d = new DocumentLayer(bitmapWithPixel(8, 8, 2, 2, 60), "D");
        l.d->opacity = 0.5f;
        doc->insertLayer(l.d, "");
    }
    doc->insertLayer(l.c, "");
    doc->insertLayer(l.g, "");
    doc->insertLayer(l.a, "");
    // Nest D under C and C under G.
    if (withD)
        doc->master.detachDescendant(l.d);
    doc->master.detachDescendant(l.c);
    if (withD)
        l.c->insertChild(l.d, 0);
    l.g->insertChild(l.c, 0);
    doc->setCurrentLayer(l.a);
    return l;
}

// The layers above with "D", in their own 64 x 48 document.
struct OpsDoc {
    Document doc{64, 48};
    DocumentLayer* a = nullptr;
    DocumentLayer* g = nullptr;
    DocumentLayer* c = nullptr;
    DocumentLayer* d = nullptr;

    OpsDoc()
    {
        const OpsLayers l = addOpsLayers(&doc, true);
        a = l.a;
        g = l.g;
        c = l.c;
        d = l.d;
    }
};

inline void contentPrint(std::ostream& os, FrameImageData* content)
{
    os << "{" << static_cast<const void*>(content);
    if (auto* bmp = dynamic_cast<FrameImageDataBitmap*>(content)) {
        bmp->expand();
        os << " bmp " << bmp->minX << "," << bmp->maxX << "," << bmp->minY << "," << bmp->maxY;
        if (bmp->image) {
            const IntImage& img = *bmp->image;
            uint64_t h = 1469598103934665603ull;
            for (size_t i = 0; i < img.byteCount(); ++i)
                h = (h ^ img.data8()[i]) * 1099511628211ull;
            os << " " << img.getWidth() << "x" << img.getHeight() << " " << h;
        }
    } else if (auto* vec = dynamic_cast<FrameImageDataVector*>(content)) {
        const VectorShape& s = vec->shape;
        os << " vec " << s.isFilled << s.hasStroke << " " << s.strokeWidth << " " << s.fillColor.r << " "
           << s.strokeColor.g << " b " << vec->boundsMin.x << "," << vec->boundsMin.y << "," << vec->boundsMax.x << ","
           << vec->boundsMax.y;
        for (const BezierPath& p : s.paths)
            for (const BezierNode& n : p.nodes)
                os << " (" << n.pos.x << "," << n.pos.y << ")";
    }
    os << "}";
}

// Everything undo restores, identities of layers, effects and contents included; the current
// layer and the render cache are left out.
inline std::string fingerprint(Document& doc)
{
    std::ostringstream os;
    os << doc.width << "x" << doc.height << " pix " << doc.pixWidth << "x" << doc.pixHeight << " frames "
       << doc.frameCount << " at " << doc.currentFrame << "\n";
    const TWArray<DocumentLayer*> all = doc.allLayers(true);
    for (int i = 0; i < all.count(); ++i) {
        DocumentLayer* l = *all.at(i);
        os << static_cast<const void*>(l) << " [" << doc.pathString(l).c_str() << "] " << l->name.c_str() << " m"
           << l->parentMasked << " fx" << l->fxToChildren << " o" << l->opacity << " pf" << l->perFrameImages << " cf"
           << l->currentFrame << " kids" << l->children.count() << " bm" << l->blendMode << " ref" << l->reference
           << " vis" << l->visibleAt(-1);
        if (l->hasCustomPivot)
            os << " pivot " << l->customPivot.x << "," << l->customPivot.y;
        for (int e = 0; e < l->effects.count(); ++e)
            os << " fx:" << effectTag(*l->effects.at(e));  // snapshots hold clones
        os << "\n";
        for (int f = 0; f < l->frames.count(); ++f) {
            const FrameRecord& r = *l->frames.at(f);
            const LayerTransform& t = r.transform;
            os << "  " << f << ": " << r.keyTransform << r.keyVisibility << r.keyImage << r.visible << " t " << t.x
               << "," << t.y << "," << t.z << "," << t.rotation << "," << t.scaleX << "," << t.scaleY << "," << t.scaleZ
               << " ";
            contentPrint(os, r.image);
            os << "\n";
        }
    }
    return os.str();
}

// The fingerprint with every object address written as "@": what two separately made
// documents (one saved, one opened again) must share.
inline std::string content(Document& doc)
{
    const std::string print = fingerprint(doc);
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    std::string out;
    for (size_t i = 0; i < print.size();) {
        if (print.compare(i, 2, "0x") == 0 && i + 2 < print.size() && hex(print[i + 2])) {
            i += 2;
            while (i < print.size() && hex(print[i]))
                ++i;
            out += '@';
        } else {
            out += print[i++];
        }
    }
    return out;
}

}  // namespace opstest
