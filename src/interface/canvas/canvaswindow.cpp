#include "interface/canvas/canvaswindow.h"

#include <QBrush>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/incrementalcompositor.h"
#include "document/layertransform.h"
#include "document/layertree.h"
#include "interface/canvas/canvastool.h"
#include "interface/canvas/canvaswindow_job.h"
#include "interface/canvas/canvaswindow_worker.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"

// ---- ReferenceLayerState ----

ReferenceLayerState ReferenceLayerState::of(DocumentLayer* layer)
{
    ReferenceLayerState s;
    s.layer = layer;
    s.opacity = layer->opacity;
    s.visible = layer->visibleAt(-1);
    layer->transformAtFrame(&s.transform, -1);
    s.image = layer->imageAt(-1);
    if (layer->layerKind() == LAYER_KIND_VECTOR) {
        // The shape drawAtFrame draws: the tween between keys when the layer tweens.
        FrameImageData* tweened = layer->tweening ? layer->tweenedImageAt(-1) : nullptr;
        const FrameImageData* content = layer->tweening ? tweened : layer->imageAt(-1);
        if (content && content->isVector())
            s.shape = static_cast<const FrameImageDataVector*>(content)->shape;
        delete tweened;
    }
    return s;
}

bool ReferenceLayerState::sameAs(const ReferenceLayerState& o) const
{
    return layer == o.layer && opacity == o.opacity && visible == o.visible && transform == o.transform &&
           image == o.image && shape.equals(o.shape);
}

namespace {

QColor opaqueColor(const TWRGBColor& c)
{
    return QColor(std::clamp(int(c.r), 0, 255), std::clamp(int(c.g), 0, 255), std::clamp(int(c.b), 0, 255));
}

}  // namespace

// ---- qtCanvasWindow ----

qtCanvasWindow::qtCanvasWindow(QWidget* parent, DocumentList* documentList)
    : qtCanvasWindow(parent, new DocumentController(documentList))
{
    controller->setParent(this);
}

qtCanvasWindow::qtCanvasWindow(QWidget* parent, DocumentController* documentController)
    : QWidget(parent), documents(documentController->documents()), controller(documentController),
      compositor(std::make_unique<IncrementalCompositor>()), frameCache(std::make_unique<FrameCache>())
{
    // Another document is always fitted, and shown at once: a listener that paints the window
    // before this one (a panel's synchronous repaint) must not leave the old view on screen.
    connect(controller, &DocumentController::currentDocumentChanged, this, [this](Document* doc) {
        handOver(doc, true);
        renderDocument(true);
    });
    // An undo or redo may have changed the size (announced already) or what the tools hold; the
    // background colour, which no document keeps, may have changed too.
    connect(controller, &DocumentController::historyStepped, this, [this](Document* doc) {
        handOver(doc, false);
        update();
    });
    connect(controller, &DocumentController::documentClosing, this, [this](Document* doc) {
        toolManager->documentClosing(doc);
        if (pressToTool)
            pressCut = true;
        // The reference image names its document by address: one opened later may take it.
        if (doc == referenceDocument)
            referenceDocument = nullptr;
    });
    connect(controller, &DocumentController::changed, this, &qtCanvasWindow::documentChanged);

    colorManager.setWorkingProfile(COLOR_PROFILE_SRGB);

    toolManager = new qtToolManager(this);
    connect(toolManager, &qtToolManager::changedCurrentLayer, this, &qtCanvasWindow::changedCurrentLayer);
    connect(toolManager, &qtToolManager::startingPaintStroke, this, &qtCanvasWindow::startingPaintStroke);
    connect(toolManager, &qtToolManager::changedTransform, this, &qtCanvasWindow::changedTransform);
    connect(toolManager, &qtToolManager::previewChanged, this, &qtCanvasWindow::toolPreviewChanged);
    ownState_ = new EditorState(this);
    setEditorState(ownState_);

    coordinates = new QLabel(QString(), this);
    coordinates->setObjectName(QStringLiteral("coordinates"));
    // The label sits over the canvas; the pointer events under it belong to the canvas.
    coordinates->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its own sheet wins over any background an ancestor's sheet hands down: the canvas shows through.
    coordinates->setStyleSheet("background-color: transparent;");

    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MouseTracking);

    view.viewport = CanvasRect();
    view.fitInViewport(view.viewport);
    view.fitted = true;
    startWorker();
}

qtCanvasWindow::~qtCanvasWindow()
{
    endWork();
    releaseImages();
}

void qtCanvasWindow::releaseImages()
{
    if (job_)
        stopJob();
    askPicture(PictureWork::None);
    referenceWork_ = primeWork_ = false;
    pendingPreview_ = PendingPreview();
    lookDocument_ = nullptr;
    onionKept = false;
    keptDocument = nullptr;
    shownKeyValid = false;
    frameCache->clear();
    delete displayImage;
    displayImage = nullptr;
    spareDisplay_ = QImage();
    delete renderImage;
    renderImage = nullptr;
    delete referenceImage;
    referenceImage = nullptr;
}

void qtCanvasWindow::toDisplay(IntImage& image) const
{
    if (managesColors())
        image.applyColorTransform(colorManager);
}

void qtCanvasWindow::renderDocument(bool updateAfter, DocumentLayer* solo)
{
    Document* doc = currentDocument();
    stopJob();
    if (!doc) {
        releaseImages();
        referenceCache.clear();
        updateBusyMark();
        if (updateAfter)
            update();
        return;
    }
    askPicture(PictureWork::Full, nullptr, solo != &doc->master ? solo : nullptr);
    if (referenceOutdated(doc))
        referenceWork_ = true;
    schedule();
    if (updateAfter)
        update();
}

void qtCanvasWindow::refreshDisplay()
{
    settle(false);
    // A picture the worker is composing is converted when it is shown.
    const bool lent = job_ && job_->picture != PictureWork::None && !job_->pictureTaken;
    if (renderImage && displayImage && !lent)
        convertForDisplay(IntRect{0, 0, renderImage->getWidth(), renderImage->getHeight()});
    update();
}

void qtCanvasWindow::convertForDisplay(const IntRect& r)
{
    if (!renderImage || !displayImage || displayImage->isNull())
        return;
    // The kept frame stays the composition; a copy takes the colour transform when there is one.
    convertRows(*renderImage, *displayImage, r, managesColors() ? &colorManager : nullptr, displayScratch, nullptr);
}

bool qtCanvasWindow::convertRows(const IntImage& from, QImage& to, const IntRect& r0, const ColorManager* colors,
                                 IntImage& scratch, const std::atomic<bool>* cancel)
{
    const int w = from.getWidth(), h = from.getHeight();
    const int x0 = std::max(0, r0.x), y0 = std::max(0, r0.y);
    const int x1 = std::min(w, r0.x + r0.width), y1 = std::min(h, r0.y + r0.height);
    if (x1 <= x0 || y1 <= y0)
        return true;
    const int rw = x1 - x0;
    // In bands, so that a large picture needs no copy of its size (and a stop is heard).
    const int band = std::max(1, int((size_t(4) << 20) / (size_t(rw) * 4)));
    for (int b0 = y0; b0 < y1; b0 += band) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const int b1 = std::min(y1, b0 + band);
        if (colors) {
            if (!scratch.reset(rw, b1 - b0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !scratch.hasData())
                return false;
            from.copyRegion(scratch, x0, b0);
            scratch.applyColorTransform(*colors);
        }
        for (int y = b0; y < b1; ++y) {
            const uint8_t* p =
                colors ? scratch.data8() + scratch.sampleIndex(0, y - b0) : from.data8() + from.sampleIndex(x0, y);
            QRgb* line = reinterpret_cast<QRgb*>(to.scanLine(y)) + x0;
            for (int x = 0; x < rw; ++x, p += 4)
                line[x] = qPremultiply(qRgba(p[0], p[1], p[2], p[3]));
        }
    }
    return true;
}

FrameTime qtCanvasWindow::frameTime(const Document* doc, int frame)
{
    FrameTime t;
    t.frame = frame;
    t.seconds = float(frame) / doc->framesPerSecond;
    return t;
}

void qtCanvasWindow::pictureSize(const Document* doc, int* width, int* height)
{
    *width = doc->pixelize ? std::max(1, doc->pixWidth) : std::max(1, doc->width);
    *height = doc->pixelize ? std::max(1, doc->pixHeight) : std::max(1, doc->height);
}

bool qtCanvasWindow::keptFrameFollows(const Document* doc) const
{
    if (!doc || doc != keptDocument || soloShown || !renderImage || !renderImage->hasData() || !displayImage)
        return false;
    if (ghostsShown(doc))
        return false;  // the ghosts show other frames, which may share the changed content
    int w = 0, h = 0;
    pictureSize(doc, &w, &h);
    return renderImage->getWidth() == w && renderImage->getHeight() == h;
}

bool qtCanvasWindow::pivotMoveShown(const Document* doc, const DocumentLayer* layer) const
{
    if (!layer)
        return false;
    bool turns = false;
    if (ghostsShown(doc)) {
        for (int frame : onionFrameList(doc))
            turns = turns || turnsAboutContentPivot(*layer, frame);
    } else {
        turns = turnsAboutContentPivot(*layer, layer->currentFrame);
    }
    return turns && !(keptPivot.layer == layer && keptPivot.pivot == layer->pivot());
}

void qtCanvasWindow::keepPivotOf(const DocumentLayer* layer)
{
    keptPivot.layer = layer;
    if (layer)
        keptPivot.pivot = layer->pivot();
}

void qtCanvasWindow::composeRegion(Document* doc, const DocumentLayer* layer, const IntRect& docRegion,
                                   const DocumentChange* change)
{
    settle(false);
    if (workerHolds()) {
        // A document change stopped the worker at the gate; a tool's preview waits for it.
        if (!change) {
            holdPreview(layer, docRegion, false);
            return;
        }
        stopJob();
    }
    // A change that moved the pivot the layer turns about moves it wherever it is drawn.
    if (pivotMoveShown(doc, layer)) {
        renderDocument(true);
        return;
    }
    if (ghostsShown(doc)) {
        if (!composeOnionRegion(doc, layer, docRegion, change))
            renderDocument(true);
        else
            keepPivotOf(layer);
        return;
    }
    if (!keptFrameFollows(doc)) {
        renderDocument(true);
        return;
    }
    // The pictures kept around the layer are built on the worker, with the whole frame (here
    // when the window waits for every composition anyway).
    const FrameTime now = frameTime(doc, doc->currentFrame);
    if (buildsOnWorker() &&
        compositor->needsBuild(*doc, renderImage->getWidth(), renderImage->getHeight(), now, doc->pixelize, layer)) {
        renderDocument(true);
        return;
    }
    IntRect changed;
    const uint64_t builds = compositor->keptBuilds();
    if (!compositor->update(*doc, *renderImage, now, doc->pixelize, activeOverlay(), layer, docRegion, &changed)) {
        renderDocument(true);
        return;
    }
    keptBuildsHere += compositor->keptBuilds() - builds;
    keepPivotOf(layer);
    if (showComposed(doc, changed))
        ++regionCompositions;
}

void qtCanvasWindow::composeLayerLook(Document* doc, const DocumentLayer* layer)
{
    settle(false);
    stopJob();
    // Through the kept pictures while they follow the document (also while the worker is behind
    // with the same layer's look: a drag); anything else composes in full.
    const bool sameLook =
        pictureWork_ == PictureWork::None || (pictureWork_ == PictureWork::Look && lookLayer_ == layer);
    if (layer && sameLook && lookFollows(doc))
        askPicture(PictureWork::Look, layer);
    else
        askPicture(PictureWork::Full);
    schedule();
}

bool qtCanvasWindow::showComposed(const Document* doc, const IntRect& changed)
{
    // The picture is the composition at the content now (or shows a tool's preview).
    shownKeyValid = frameKeepable(doc);
    if (shownKeyValid)
        shownKey = contentKeyOf(*doc, doc->currentFrame, doc->pixelize);
    if (changed.width <= 0 || changed.height <= 0)
        return false;
    convertForDisplay(changed);
    update(widgetRectOf(changed));
    return true;
}

bool qtCanvasWindow::frameKeepable(const Document* doc) const
{
    return doc && !soloShown && !activeOverlay() && !ghostsShown(doc) && renderImage && renderImage->hasData();
}

void qtCanvasWindow::stepFrame(Document* doc)
{
    settle(false);
    stopJob();
    // The frame left may be kept when nothing but the current frame changed since it was
    // composed. (A composition reads the layers' transforms at the current frame, so a picture
    // holds for the frame it was composed as the current one: the key's frame.)
    const bool sameContent = shownKeyValid && shownKey.document == doc && shownKey.revision == doc->contentRevision &&
                             shownKey.frame != doc->currentFrame && renderImage &&
                             renderImage->getWidth() == shownKey.width && renderImage->getHeight() == shownKey.height;
    // Completed only here, once per step: deciding whether the picture depends on the current
    // frame walks every layer's frames.
    FrameKey left = shownKey;
    if (sameContent && compositionReadsCurrentFrame(*doc))
        left.currentFrame = left.frame;
    // A picture larger than the cache's whole budget would be copied only to be dropped.
    const bool keepLeft =
        sameContent && !frameCache->contains(left) && FrameCache::pictureBytes(*renderImage) <= frameCache->budget();
    shownKeyValid = false;
    overlay = RenderOverlay();
    std::shared_ptr<const IntImage> kept;
    if (frameKeepable(doc) && displayImage)
        kept = frameCache->take(frameKeyOf(*doc, doc->currentFrame, doc->pixelize));
    if (!kept || kept->getWidth() != renderImage->getWidth() || kept->getHeight() != renderImage->getHeight() ||
        kept->byteCount() != renderImage->byteCount()) {
        if (keepLeft) {
            auto picture = std::make_shared<IntImage>(*renderImage);
            if (picture->hasData())
                frameCache->insert(left, std::move(picture));
        }
        renderDocument(true);
        return;
    }
    compositor->forget();
    if (kept.use_count() == 1) {
        // The pictures are the canvas's own (made non-const below): the kept one becomes the
        // shown one and the one left takes its place in the cache, without a copy.
        auto held = std::const_pointer_cast<IntImage>(kept);
        std::swap(*renderImage, *held);
        if (keepLeft)
            frameCache->insert(left, std::move(held));
    } else {
        if (keepLeft)
            frameCache->insert(left, std::make_shared<IntImage>(*renderImage));
        std::memcpy(renderImage->data8(), kept->data8(), kept->byteCount());
    }
    keptDocument = doc;
    lookDocument_ = doc;
    soloShown = false;
    askPicture(PictureWork::None);
    ++keptFramesShown;
    keepPivotOf(doc->currentLayer());
    convertForDisplay(IntRect{0, 0, renderImage->getWidth(), renderImage->getHeight()});
    shownKey = contentKeyOf(*doc, doc->currentFrame, doc->pixelize);
    shownKeyValid = true;
    bool removed = false;
    if (referenceOutdated(doc, &removed))
        referenceWork_ = true;
    if (referenceWork_)
        schedule();
    if (!job_)
        wantPrime();
    updateBusyMark();
    update();
}

QRect qtCanvasWindow::widgetRectOf(const IntRect& r) const
{
    if (!displayImage || displayImage->isNull() || state_->tilingMode() != 0)
        return rect();
    const CanvasRect shown = view.displayedCanvasRect();
    const double kx = double(shown.w) / double(displayImage->width());
    const double ky = kx;  // the image keeps its aspect on screen (see paintEvent)
    const double x0 = double(shown.x) + double(r.x) * kx, y0 = double(shown.y) + double(r.y) * ky;
    const double x1 = double(shown.x) + double(r.x + r.width) * kx;
    const double y1 = double(shown.y) + double(r.y + r.height) * ky;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return rect();
    // Two pixels of margin for the scaled drawing's rounding at the rectangle's edges.
    const double cx0 = std::clamp(std::floor(x0) - 2.0, -1.0, double(width()) + 1.0);
    const double cy0 = std::clamp(std::floor(y0) - 2.0, -1.0, double(height()) + 1.0);
    const double cx1 = std::clamp(std::ceil(x1) + 2.0, -1.0, double(width()) + 1.0);
    const double cy1 = std::clamp(std::ceil(y1) + 2.0, -1.0, double(height()) + 1.0);
    return QRect(QPoint(int(cx0), int(cy0)), QPoint(int(cx1), int(cy1))) & rect();
}

std::vector<int> qtCanvasWindow::onionFrameList(const Document* doc) const
{
    // No wrap-around: ghosts exist only inside the frame range.
    const int current = doc->currentFrame;
    std::vector<int> list;
    for (int k = std::max(0, current - onionFramesBefore_); k < current; ++k)
        list.push_back(k);
    for (int k = current + 1; k <= current + onionFramesAfter_ && k < doc->frameCount; ++k)
        list.push_back(k);
    list.push_back(current);
    return list;
}

std::vector<std::pair<int, const IntImage*>> qtCanvasWindow::keptOnionFrames() const
{
    std::vector<std::pair<int, const IntImage*>> list;
    for (const auto& f : onionFrames)
        if (f)
            list.emplace_back(f->frame, &f->picture);
    return list;
}

bool qtCanvasWindow::showOnionChange(const Document* doc, const IntRect& changed)
{
    if (changed.width > 0 && changed.height > 0)
        blendOnion(changed, recolorOnionSkin_);
    return showComposed(doc, changed);
}

void qtCanvasWindow::blendOnion(const IntRect& r, bool recolor)
{
    // The same steps for a region as for the whole frame, pixel by pixel: the ghosts at a fifth
    // of their alpha (tinted green before, red after), then the current frame, over nothing.
    const bool whole =
        r.x == 0 && r.y == 0 && r.width == renderImage->getWidth() && r.height == renderImage->getHeight();
    IntImage* target = renderImage;
    if (!whole) {
        if (!onionBlend.reset(r.width, r.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !onionBlend.hasData())
            return;
        target = &onionBlend;
    }
    target->fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    if (!onionScratch.reset(r.width, r.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !onionScratch.hasData())
        return;
    const int current = onionFrames.empty() ? 0 : onionFrames.back()->frame;
    for (size_t i = 0; i < onionFrames.size(); ++i) {
        const OnionFrame& f = *onionFrames[i];
        f.picture.copyRegion(onionScratch, r.x, r.y);
        if (i + 1 < onionFrames.size()) {
            onionScratch.multiplyAlpha(0.2f);
            if (recolor)
                onionScratch.fill(f.frame < current ? ColorRGBAd{0.0, 1.0, 0.0, 1.0} : ColorRGBAd{1.0, 0.0, 0.0, 1.0},
                                  true);
        }
        target->drawImage(onionScratch, 0, 0, BLEND_NORMAL);
    }
    if (!whole)
        renderImage->paste(onionBlend, r.x, r.y);
}

bool qtCanvasWindow::onionFramesFollow(const Document* doc) const
{
    return doc == keptDocument && onionFramesSet(doc);
}

bool qtCanvasWindow::onionFramesSet(const Document* doc) const
{
    if (!onionKept || !doc || soloShown || !renderImage || !renderImage->hasData() || !displayImage ||
        onionKey.document != doc || onionKey.current != doc->currentFrame || onionKey.before != onionFramesBefore_ ||
        onionKey.after != onionFramesAfter_ || onionKey.recolor != recolorOnionSkin_)
        return false;
    const std::vector<int> list = onionFrameList(doc);
    if (list.size() != onionFrames.size())
        return false;
    const int w = renderImage->getWidth(), h = renderImage->getHeight();
    for (size_t i = 0; i < list.size(); ++i)
        if (onionFrames[i]->frame != list[i] || onionFrames[i]->picture.getWidth() != w ||
            onionFrames[i]->picture.getHeight() != h)
            return false;
    return true;
}

bool qtCanvasWindow::composeOnionRegion(Document* doc, const DocumentLayer* layer, const IntRect& docRegion,
                                        const DocumentChange* change)
{
    if (!layer || !onionFramesFollow(doc))
        return false;
    // Which frames show the changed content: those the change names, those showing the layer's
    // current image, and the one its preview is drawn at. In-betweens and layers drawn otherwise than from their
    // images may mix the content into any frame: those compose in full.
    if (typeid(*layer) != typeid(DocumentLayer) || layer->frames.count() == 0)
        return false;
    const FrameImageData* first = layer->frames.at(0)->image;
    if (layer->tweening && (!first || first->isVector()))
        return false;
    const std::vector<const DocumentLayer*> chain = layerChain(&doc->master, layer);
    if (chain.empty() || chain.size() > size_t(RENDER_MAX_DEPTH))
        return false;
    const FrameImageData* content = layer->imageAt(-1);
    const RenderOverlay* shown = activeOverlay();
    IntRect all;
    for (size_t i = 0; i < onionFrames.size(); ++i) {
        OnionFrame& f = *onionFrames[i];
        const bool currentFrame = i + 1 == onionFrames.size();
        const bool named =
            change && (change->allFrames || (f.frame >= change->firstFrame && f.frame <= change->lastFrame));
        if (!currentFrame && !named && f.frame != layer->currentFrame && layer->imageAt(f.frame) != content)
            continue;  // this ghost shows other pixels of the layer, and no preview
        if (!currentFrame) {
            // The region is where the transforms at the current frame put the change.
            for (const DocumentLayer* l : chain) {
                LayerTransform here, there;
                l->transformAtFrame(&here, -1);
                l->transformAtFrame(&there, f.frame);
                if (here != there)
                    return false;
            }
        }
        IntRect changed;
        const FrameTime t = frameTime(doc, f.frame);
        if (buildsOnWorker() &&
            f.compositor->needsBuild(*doc, f.picture.getWidth(), f.picture.getHeight(), t, doc->pixelize, layer))
            return false;  // built on the worker, with the whole frame
        const uint64_t builds = f.compositor->keptBuilds();
        if (!f.compositor->update(*doc, f.picture, t, doc->pixelize, shown, layer, docRegion, &changed))
            return false;
        keptBuildsHere += f.compositor->keptBuilds() - builds;
        all = unite(all, changed);
    }
    if (showOnionChange(doc, all)) {
        ++regionCompositions;
        ++onionRegionCompositions;
    }
    return true;
}

bool qtCanvasWindow::namesReferenceLayer(const DocumentChange& change) const
{
    // The reference image draws the layers' content through their own transforms alone: their
    // effects, the pixelization and the document's settings play no part.
    if (!(change.kinds & (CHANGE_PIXELS | CHANGE_LAYER | CHANGE_STRUCTURE)))
        return false;
    if (change.allLayers)
        return true;
    for (const DocumentLayer* layer : change.layers) {
        if (!layer)
            continue;
        if (layer->reference)
            return true;
        for (const ReferenceLayerState& drawn : referenceCache)
            if (drawn.layer == layer)
                return true;
    }
    return false;
}

void qtCanvasWindow::referenceSize(const Document* doc, int* width, int* height) const
{
    // The longer document side maps to referenceImageMaxSide; a side truncating to 0 is 1.
    const int maxSide = std::max(1, referenceImageMaxSide);
    const int docW = std::max(1, doc->width), docH = std::max(1, doc->height);
    int refW = maxSide, refH = maxSide;
    if (docW > docH)
        refH = std::max(1, int(float(docH) / float(docW) * float(maxSide)));
    else if (docH > docW)
        refW = std::max(1, int(float(maxSide) * float(docW) / float(docH)));
    *width = refW;
    *height = refH;
}

bool qtCanvasWindow::referenceOutdated(Document* doc, bool* removed)
{
    if (removed)
        *removed = false;
    // Visible reference layers of the whole tree, pre-order.
    referenceLayerList.clear();
    const TWArray<DocumentLayer*> references = referenceLayers(doc->master.children);
    for (int i = 0; i < references.count(); ++i)
        if ((*references.at(i))->visibleAt(-1))
            referenceLayerList.push_back(*references.at(i));
    if (referenceLayerList.empty()) {
        if (removed)
            *removed = referenceImage != nullptr;
        delete referenceImage;
        referenceImage = nullptr;
        referenceCache.clear();
        referenceWork_ = false;
        return false;
    }
    int refW = 0, refH = 0;
    referenceSize(doc, &refW, &refH);
    // Drawn for this document, with no change to a reference layer's content since.
    const bool current = referenceDocument == doc && referenceDrawnRevision >= referenceChangeRevision;
    bool same = current && referenceImage && referenceLayerList.size() == referenceCache.size() &&
                referenceImage->width() == refW && referenceImage->height() == refH &&
                colorState() == referenceColorState;
    for (size_t k = 0; same && k < referenceLayerList.size(); ++k)
        same = ReferenceLayerState::of(referenceLayerList[k]).sameAs(referenceCache[k]);
    return !same;
}

void qtCanvasWindow::endSoloRender()
{
    if (soloShown || soloLayer_)
        renderDocument(true);
}

void qtCanvasWindow::setOnionFramesBefore(int n)
{
    onionFramesBefore_ = std::clamp(n, 0, 2);
    renderDocument(true);
}

void qtCanvasWindow::setOnionFramesAfter(int n)
{
    onionFramesAfter_ = std::clamp(n, 0, 2);
    renderDocument(true);
}

void qtCanvasWindow::setRecolorOnionSkin(bool on)
{
    recolorOnionSkin_ = on;
    renderDocument(true);
}

void qtCanvasWindow::setDrawPixelGrid(bool on)
{
    drawPixelGrid = on;
    update();
}

bool qtCanvasWindow::ghostsShown(const Document* doc) const
{
    return onionSkinEnabled_ && doc && doc->frameCount > 1;
}

void qtCanvasWindow::handOver(Document* doc, bool alwaysFit)
{
    if (doc) {
        const CanvasRect rect{0.0f, 0.0f, float(doc->width), float(doc->height)};
        const bool changed = !showsSize(doc);
        view.canvas = rect;
        if (alwaysFit || changed || view.fitted) {
            view.fitInViewport(view.viewport);
            view.fitted = true;
        }
    }
    // The tools take the view as it is now fitted.
    toolManager->setDocument(doc, view.matrix);
}

bool qtCanvasWindow::showsSize(const Document* doc) const
{
    return view.canvas.x == 0.0f && view.canvas.y == 0.0f && view.canvas.w == float(doc->width) &&
           view.canvas.h == float(doc->height);
}

void qtCanvasWindow::documentChanged(const DocumentChange& change)
{
    Document* doc = currentDocument();
    if (!doc)
        return;
    // The gate stopped the worker before the change: take back what it held.
    settle(false);
    if (change.has(CHANGE_SIZES) && !showsSize(doc)) {
        // A new size: the view refits before anything is drawn, and the whole widget repaints.
        handOver(doc, false);
        update();
    }
    if (change.has(CHANGE_CURRENT_LAYER))
        update();  // the tools' outlines follow the current layer
    // The reference layers are drawn apart from the frame, whatever path composes it: a change
    // that can alter them draws them again (the whole picture is repainted under them).
    if (namesReferenceLayer(change)) {
        referenceChangeRevision = doc->contentRevision;
        bool removed = false;
        // Decided first, so that the composition the change starts draws it too.
        if (referenceOutdated(doc, &removed))
            referenceWork_ = true;
        else if (removed)
            update();
        followChange(doc, change);
        if (referenceWork_ && !job_)
            schedule();
        return;
    }
    followChange(doc, change);
    // The pictures a stroke of the new current layer keeps around it, built ahead.
    if (change.has(CHANGE_CURRENT_LAYER) && !job_ && keptDocument == doc && pictureWork_ == PictureWork::None)
        wantPrime();
}

void qtCanvasWindow::followChange(Document* doc, const DocumentChange& change)
{
    // A preview copies its layer as it was: any other change takes it off until the tool shows
    // it again.
    const bool dropPreview =
        activeOverlay() && (change.kinds & (CHANGE_PICTURE_KINDS | CHANGE_CURRENT_FRAME | CHANGE_CURRENT_LAYER));
    if (dropPreview) {
        overlay = RenderOverlay();
        renderDocument(true);
        return;
    }
    if (!(change.kinds & (CHANGE_PICTURE_KINDS | CHANGE_CURRENT_FRAME)))
        return;
    if (!(change.kinds & CHANGE_PICTURE_KINDS)) {
        stepFrame(doc);  // the current frame alone
        return;
    }
    // A property of one layer itself (opacity, blend mode, visibility, ...): its kept picture
    // goes through the kept pictures around it.
    if ((change.kinds & (CHANGE_PICTURE_KINDS | CHANGE_CURRENT_FRAME)) == CHANGE_LAYER && !change.allLayers &&
        change.layers.size() == 1) {
        composeLayerLook(doc, change.layers[0]);
        return;
    }
    // The pixels of one layer in a known region: only that region, and only when the frame
    // shown is among those that changed.
    const bool pixelsOnly = (change.kinds & (CHANGE_PICTURE_KINDS | CHANGE_CURRENT_FRAME)) == CHANGE_PIXELS;
    if (pixelsOnly && !change.allLayers && change.layers.size() == 1 && !change.wholeRegion) {
        const int frame = doc->currentFrame;
        const bool shown = change.allFrames || (frame >= change.firstFrame && frame <= change.lastFrame);
        // Pixels of frames not shown, unless the change moved the pivot the frames shown turn
        // about (a press resets the bounds before anything is drawn).
        if (!shown && !ghostsShown(doc) && !pivotMoveShown(doc, change.layers[0]))
            return;
        if (shown || onionSkinEnabled_) {
            composeRegion(doc, change.layers[0], change.region, &change);
            return;
        }
    }
    renderDocument(true);
}

void qtCanvasWindow::toolPreviewChanged(const DocumentLayer* target, const DocumentLayer* preview, QRect region)
{
    if (!preview && !activeOverlay())
        return;  // nothing shown to take off
    const RenderOverlay before = overlay;
    overlay = preview ? RenderOverlay{target, preview} : RenderOverlay();
    Document* doc = currentDocument();
    const bool sameTarget = !before.target || !overlay.target || before.target == overlay.target;
    if (!doc || region.isNull() || !sameTarget) {
        settle(false);
        if (doc && workerHolds()) {
            holdPreview(target, IntRect{}, true);  // composed in full once the worker is done
            return;
        }
        renderDocument(true);
        return;
    }
    composeRegion(doc, target, IntRect{region.x(), region.y(), region.width(), region.height()});
}

TWRGBColor qtCanvasWindow::contrastColor() const
{
    const float* bg = documents ? documents->backgroundColor : nullptr;
    TWRGBColor c(bg ? float(std::clamp(int(bg[0]), 0, 255)) : 0.0f, bg ? float(std::clamp(int(bg[1]), 0, 255)) : 0.0f,
                 bg ? float(std::clamp(int(bg[2]), 0, 255)) : 0.0f, 255.0f);
    float h, s, v;
    c.toHsv(h, s, v);
    c.setHsv(h, s, v > 0.5f ? v - 0.2f : v + 0.2f);
    return c;
}

void qtCanvasWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    toolManager->raise();
    toolManager->move(0, 0);
    toolManager->resize(size());
    view.viewport.x = float(viewInset);
    view.viewport.y = float(viewInset);
    view.viewport.w = float(width() - 2 * viewInset);
    view.viewport.h = float(height() - 2 * viewInset);
    if (view.fitted) {
        view.fitInViewport(view.viewport);
        view.fitted = true;
    }
}

void qtCanvasWindow::paintEvent(QPaintEvent* event)
{
    Document* doc = currentDocument();
    if (!plainRender && toolManager->currentTool)
        toolManager->currentTool->updateOverlay(doc, view.matrix);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Over everything else, however the paint ends: the picture shown is behind the document.
    struct BusyMark {
        const qtCanvasWindow* canvas;
        QPainter& painter;
        ~BusyMark()
        {
            if (canvas->busyShown_ && !canvas->plainRender)
                canvas->paintBusyMark(painter);
        }
    } busyMark{this, painter};

    // Background, through the display profile unless rendering plain.
    const float* bgf = documents ? documents->backgroundColor : nullptr;
    uint8_t bg[3] = {0, 0, 0};
    for (int i = 0; bgf && i < 3; ++i)
        bg[i] = uint8_t(std::clamp(int(bgf[i]), 0, 255));
    uint8_t shown[3] = {bg[0], bg[1], bg[2]};
    if (!plainRender && colorManager.valid && colorManager.converts() && colorManager.forward8)
        cmsDoTransform(colorManager.forward8, bg, shown, 1);
    painter.fillRect(rect(), QColor(shown[0], shown[1], shown[2]));

    const QColor contrast = opaqueColor(contrastColor());
    QPalette labelPalette = coordinates->palette();
    if (labelPalette.color(QPalette::WindowText) != contrast) {
        labelPalette.setColor(QPalette::WindowText, contrast);
        coordinates->setPalette(labelPalette);
    }

    if (!displayImage || displayImage->isNull())
        return;
    const CanvasRect r = view.displayedCanvasRect();
    const float x = r.x, y = r.y, w = r.w;
    const float h = w / (float(displayImage->width()) / float(displayImage->height()));
    if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Far outside int range the label stays where it was.
    if (std::fabs(x) < 1e9f && std::fabs(y + h) < 1e9f)
        coordinates->move(std::max(5, int(x + 1.0f)),
                          std::min(int(y + h + 5.0f), height() - coordinates->height() - 5));

    const QRectF imageRect(x, y, w, h);
    if (state_->tilingMode() != 0) {
        // Every copy (x + i·w, y + r·h) that reaches the widget, drawn as one pattern fill: a tiny
        // displayed canvas would otherwise cost one draw per copy, millions per paint.
        const bool across = state_->tileHorizontal();
        const bool down = state_->tileVertical();
        const QRectF area(across ? 0.0 : x, down ? 0.0 : y, across ? width() : w, down ? height() : h);
        QBrush pattern(*displayImage);
        pattern.setTransform(QTransform(w / displayImage->width(), 0, 0, h / displayImage->height(), x, y));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.fillRect(area, pattern);
    } else if (imageRect.intersects(QRectF(rect()))) {
        const bool below = doc && doc->referencePosition < 0;
        if (referenceImage && below) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(imageRect, *referenceImage);
        }
        // Cells stay crisp at every zoom.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(imageRect, *displayImage);
        if (referenceImage && !below) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(imageRect, *referenceImage);
        }
    }
    if (plainRender)
        return;

    // Lines are drawn aliased: a one-pixel line then covers exactly one pixel row or column.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QColor borderColor = contrast;
    borderColor.setAlpha(127);
    painter.setPen(QPen(borderColor, borderPenWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(x - 1.0f, y - 1.0f, w + 1.0f, h + 1.0f));

    if (!drawPixelGrid || !doc)
        return;
    QColor gridColor = contrast;
    const CanvasGridSettings& grid = state_->gridSettings();
    gridColor.setAlpha(std::clamp(int(grid.gridLineAlpha * 255.0f), 0, 255));
    GridOverlayKey key;
    key.width = width();
    key.height = height();
    key.ratio = devicePixelRatioF();
    key.x = x;
    key.y = y;
    key.w = w;
    key.h = h;
    key.cellsX = std::max(1, doc->pixWidth);
    key.cellsY = std::max(1, doc->pixHeight);
    key.spacing = std::max(1, grid.gridLineSpacing);
    key.color = gridColor.rgba();
    updateGridOverlay(key);
    if (gridOverlay.isNull())
        return;
    const QRect dirty = event->rect() & rect();
    const qreal ratio = gridOverlay.devicePixelRatioF();
    painter.drawImage(QRectF(dirty), gridOverlay,
                      QRectF(dirty.x() * ratio, dirty.y() * ratio, dirty.width() * ratio, dirty.height() * ratio));
}

bool qtCanvasWindow::GridOverlayKey::operator==(const GridOverlayKey& o) const
{
    return width == o.width && height == o.height && ratio == o.ratio && x == o.x && y == o.y && w == o.w && h == o.h &&
           cellsX == o.cellsX && cellsY == o.cellsY && spacing == o.spacing && color == o.color;
}

void qtCanvasWindow::updateGridOverlay(const GridOverlayKey& key)
{
    if (!gridOverlay.isNull() && key == gridOverlayKey)
        return;
    gridOverlayKey = key;
    ++gridOverlayBuilds;
    const int pw = int(std::ceil(key.width * key.ratio)), ph = int(std::ceil(key.height * key.ratio));
    if (gridOverlay.width() != pw || gridOverlay.height() != ph)
        gridOverlay = QImage(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (gridOverlay.isNull())
        return;  // no memory for it: the grid is not shown
    gridOverlay.setDevicePixelRatio(key.ratio);
    gridOverlay.fill(Qt::transparent);

    QPainter painter(&gridOverlay);
    // Aliased, as the border: a one-pixel line covers exactly one pixel row or column.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen gridPen(QColor::fromRgba(key.color), 1);
    gridPen.setCosmetic(true);
    painter.setPen(gridPen);
    const int spacing = key.spacing, cellsX = key.cellsX, cellsY = key.cellsY;
    const float left = key.x, right = key.x + key.w, top = key.y, bottom = key.y + key.h;
    // Lines outside the widget are skipped: at a high zoom almost all of them are.
    const float lineMin = -2.0f, lineMaxX = float(key.width) + 2.0f, lineMaxY = float(key.height) + 2.0f;
    const int yTop = int(std::clamp(top, lineMin, lineMaxY)), yBottom = int(std::clamp(bottom, lineMin, lineMaxY));
    const int xLeft = int(std::clamp(left, lineMin, lineMaxX)), xRight = int(std::clamp(right, lineMin, lineMaxX));
    // Each family only where its lines leave the picture visible between them.
    const bool columns = double(right - left) / double(cellsX) * double(spacing) >= double(minGridLineGap);
    const bool rows = double(bottom - top) / double(cellsY) * double(spacing) >= double(minGridLineGap);
    for (int c = spacing; columns && c < cellsX; c += spacing) {
        const float lineX = float(c) / float(cellsX) * (right - left) + left + 0.5f;
        if (lineX >= lineMin && lineX <= lineMaxX)
            painter.drawLine(int(lineX), yBottom, int(lineX), yTop);
        if (c > cellsX - spacing)
            break;  // c + spacing would overflow near INT_MAX
    }
    for (int c = spacing; rows && c < cellsY; c += spacing) {
        const float lineY = float(c) / float(cellsY) * (bottom - top) + top + 0.5f;
        if (lineY >= lineMin && lineY <= lineMaxY)
            painter.drawLine(xLeft, int(lineY), xRight, int(lineY));
        if (c > cellsY - spacing)
            break;
    }
    const float centreX = (right + left + 1.0f) * 0.5f, centreY = (bottom + top + 1.0f) * 0.5f;
    if (centreX >= lineMin && centreX <= lineMaxX)
        painter.drawLine(int(centreX), yBottom, int(centreX), yTop);
    if (centreY >= lineMin && centreY <= lineMaxY)
        painter.drawLine(xLeft, int(centreY), xRight, int(centreY));
}
