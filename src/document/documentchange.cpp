/*
 * Builds the change descriptions a document announces and implements DocumentEdit, the scoped edit
 * around every change. The factory functions give whole-document, state-only, whole-layer and
 * pixel-rectangle changes; merge widens one change so that it covers another, which is how the
 * changes noted inside an edit become one announcement. layerPixels maps a rectangle of the
 * layer's own pixels through the layer's current transform into document pixels, and finds the run
 * of frames that share the current content. A DocumentEdit opens the document's edit (and
 * optionally an undo group) on construction and closes them on destruction, so changes made while
 * it lives are announced together.
 */
#include "document/documentchange.h"
#include "document/documentedit.h"

#include <algorithm>
#include <cmath>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "document/undostack.h"

namespace {

// Beyond this many frames the frames showing one content are not looked for: every frame is
// named instead.
constexpr int kMaxFrameSearch = 4096;

// Whole-pixel bounds of a mapped float box with a pixel of margin, or false when it is not
// usable (not finite, or beyond the int range).
bool roundOut(float loX, float loY, float hiX, float hiY, IntRect* out)
{
    // The 1e9 limit keeps floor or ceil plus the one-pixel margin inside int range. For example,
    // loX 2.3 and hiX 5.0 give x0 = 1, x1 = 6 and a width of 5.
    const float limit = 1.0e9f;
    if (!std::isfinite(loX) || !std::isfinite(loY) || !std::isfinite(hiX) || !std::isfinite(hiY) ||
        std::fabs(loX) > limit || std::fabs(loY) > limit || std::fabs(hiX) > limit || std::fabs(hiY) > limit)
        return false;
    const int x0 = int(std::floor(loX)) - 1, y0 = int(std::floor(loY)) - 1;
    const int x1 = int(std::ceil(hiX)) + 1, y1 = int(std::ceil(hiY)) + 1;
    *out = IntRect{x0, y0, x1 - x0, y1 - y0};
    return true;
}

}  // namespace

DocumentChange DocumentChange::all(uint32_t kinds)
{
    DocumentChange c;
    c.kinds = kinds;
    c.allLayers = true;
    c.allFrames = true;
    c.wholeRegion = true;
    return c;
}

DocumentChange DocumentChange::state(uint32_t kinds)
{
    DocumentChange c;
    c.kinds = kinds;
    return c;
}

DocumentChange DocumentChange::wholeLayer(const DocumentLayer* layer, uint32_t kinds)
{
    // A null layer leaves allLayers set, so the change names every layer.
    DocumentChange c = all(kinds);
    if (layer) {
        c.allLayers = false;
        c.layers.push_back(layer);
    }
    return c;
}

DocumentChange DocumentChange::layerPixels(const DocumentLayer* layer, const IntRect& rect)
{
    if (!layer)
        return all(CHANGE_PIXELS);
    DocumentChange c;
    c.kinds = CHANGE_PIXELS;
    c.layers.push_back(layer);
    // The layer is still named, but the frame range stays empty (lastFrame -1 < firstFrame 0) and
    // the region stays empty.
    if (rect.width <= 0 || rect.height <= 0)
        return c;  // nothing changed: no frame, no region

    // The frames showing the same content as the current one: a run around it. A tweening
    // layer shows in-betweens that may mix it into any frame.
    const FrameImageData* content = layer->imageAt(-1);
    const FrameImageData* first = layer->frames.count() > 0 ? layer->frames.at(0)->image : nullptr;
    const int count = layer->frames.count();
    // Every frame is named when the current frame has no content, when a tweening layer's first
    // frame is vector or empty, or when the search would pass kMaxFrameSearch.
    if (!content || (layer->tweening && (!first || first->isVector())) || count > kMaxFrameSearch) {
        c.allFrames = true;
    } else {
        // Frames are matched by content pointer. If frames 2 to 5 hold the same content and the
        // current frame is 3, the run found is 2..5. The clamp covers a current frame outside the
        // list.
        const int at = std::clamp(layer->currentFrame, 0, std::max(0, count - 1));
        int lo = at, hi = at;
        while (lo > 0 && layer->imageAt(lo - 1) == content)
            --lo;
        while (hi + 1 < count && layer->imageAt(hi + 1) == content)
            ++hi;
        c.firstFrame = lo;
        c.lastFrame = hi;
    }

    LayerTransform t;
    layer->transformAtFrame(&t, -1);
    const MatrixOld m = layerTransformMatrix(t, layer->currentCentre());
    const float cx[4] = {float(rect.x), float(rect.x + rect.width), float(rect.x), float(rect.x + rect.width)};
    const float cy[4] = {float(rect.y), float(rect.y), float(rect.y + rect.height), float(rect.y + rect.height)};
    float loX = 0, hiX = 0, loY = 0, hiY = 0;
    // Each of the rectangle's four corners goes through the matrix's 2D affine part, and their
    // bounding box is kept; the first corner seeds the box.
    for (int i = 0; i < 4; ++i) {
        const float x = cx[i] * m.m0 + cy[i] * m.m4 + m.m12;
        const float y = cx[i] * m.m1 + cy[i] * m.m5 + m.m13;
        loX = i ? std::min(loX, x) : x;
        hiX = i ? std::max(hiX, x) : x;
        loY = i ? std::min(loY, y) : y;
        hiY = i ? std::max(hiY, y) : y;
    }
    // An unusable box widens the change to the whole region instead of failing.
    if (!roundOut(loX, loY, hiX, hiY, &c.region))
        c.wholeRegion = true;
    return c;
}

void DocumentChange::merge(const DocumentChange& o)
{
    if (o.kinds == 0)
        return;
    const bool hadPicture = (kinds & CHANGE_PICTURE_KINDS) != 0;
    const bool otherPicture = (o.kinds & CHANGE_PICTURE_KINDS) != 0;
    kinds |= o.kinds;
    // A change that alters no picture adds only its kinds; its layers, frames and region are not
    // read.
    if (!otherPicture)
        return;
    // This change's layers, frames and region meant nothing before, so they are taken from the
    // other change whole.
    if (!hadPicture) {
        layers = o.layers;
        allLayers = o.allLayers;
        firstFrame = o.firstFrame;
        lastFrame = o.lastFrame;
        allFrames = o.allFrames;
        region = o.region;
        wholeRegion = o.wholeRegion;
        return;
    }
    allLayers = allLayers || o.allLayers;
    if (allLayers) {
        layers.clear();
    } else {
        for (const DocumentLayer* l : o.layers)
            if (std::find(layers.begin(), layers.end(), l) == layers.end())
                layers.push_back(l);
    }
    allFrames = allFrames || o.allFrames;
    // The other change's range counts only when it is non-empty, and it replaces an empty range
    // here rather than being united with it.
    if (!allFrames && o.lastFrame >= o.firstFrame) {
        if (lastFrame < firstFrame) {
            firstFrame = o.firstFrame;
            lastFrame = o.lastFrame;
        } else {
            firstFrame = std::min(firstFrame, o.firstFrame);
            lastFrame = std::max(lastFrame, o.lastFrame);
        }
    }
    wholeRegion = wholeRegion || o.wholeRegion;
    if (!wholeRegion)
        region = unite(region, o.region);
}

// ---- DocumentEdit ----

DocumentEdit::DocumentEdit(Document* document, bool undoGroup) : document_(document), group_(undoGroup)
{
    if (!document_)
        return;
    document_->beginEdit();
    if (group_)
        document_->undoStack.beginGroup();
}

DocumentEdit::~DocumentEdit()
{
    if (!document_)
        return;
    // The group closes and its history note is made before endEdit, so the outermost edit's single
    // announcement includes it.
    if (group_) {
        document_->undoStack.endGroup();
        document_->noteChange(DocumentChange::state(CHANGE_HISTORY));
    }
    document_->endEdit();
}

void DocumentEdit::note(const DocumentChange& change)
{
    if (document_)
        document_->noteChange(change);
}

void DocumentEdit::push(UndoCommand* command)
{
    // Without a document the command is still owned here, so it is deleted.
    if (!document_) {
        delete command;
        return;
    }
    document_->undoStack.push(command);
    document_->noteChange(DocumentChange::state(CHANGE_HISTORY));
}

void DocumentEdit::pushPending()
{
    if (!document_ || !document_->pendingCommand)
        return;
    UndoCommand* command = document_->pendingCommand;
    // The pending slot is cleared before the push, so the document no longer points at a command
    // that the undo stack now owns.
    document_->pendingCommand = nullptr;
    push(command);
}
