// qtCanvasWindow's work on its worker: whole compositions, layer looks through the kept
// pictures, the reference picture and the regional path's kept pictures, started as one job,
// waited for briefly, and shown once done. While the worker holds the pictures and compositors,
// the window's thread leaves them alone; what it could not compose meanwhile (a tool's preview)
// is composed once they are back.

#include <QMetaObject>
#include <QPainter>
#include <algorithm>
#include <chrono>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/incrementalcompositor.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/canvaswindow_job.h"
#include "interface/canvas/canvaswindow_worker.h"
#include "interface/widgets/clock.h"

namespace {

// A pause after which the kept pictures are built for a layer that became current or a frame
// shown from the kept frames: frame steps in a row (playback) start no build each.
constexpr int kPrimeDelayMs = 150;
// The busy mark turns a step this often.
constexpr int kBusyTurnMs = 100;
constexpr int kBusyMarkSide = 18;
constexpr int kBusyMarkMargin = 8;

}  // namespace

int qtCanvasWindow::defaultWaitMs_ = 30;

int qtCanvasWindow::defaultCompositionWaitMs()
{
    return defaultWaitMs_;
}

void qtCanvasWindow::setDefaultCompositionWaitMs(int ms)
{
    defaultWaitMs_ = ms;
}

void qtCanvasWindow::startWorker()
{
    workRenderer_ = std::make_unique<FrameRenderer>();
    // Each report is taken on the window's thread, at its next turn (a stop comes from inside an
    // edit that is only beginning).
    worker_ = std::make_unique<CanvasWorker>([this](uint64_t, CanvasWorker::Event) {
        QMetaObject::invokeMethod(
            this, [this]() { settle(true); }, Qt::QueuedConnection);
    });
    primeTimer_ = new ClockTimer(this);
    primeTimer_->setSingleShot(true);
    primeTimer_->setInterval(kPrimeDelayMs);
    connect(primeTimer_, &ClockTimer::timeout, this, [this]() {
        if (primeWork_ && !job_)
            schedule();
    });
    busyTimer_ = new ClockTimer(this);
    busyTimer_->setInterval(kBusyTurnMs);
    connect(busyTimer_, &ClockTimer::timeout, this, [this]() {
        ++busyPhase_;
        update(busyMarkRect());
    });
}

void qtCanvasWindow::endWork()
{
    // The thread goes before the pictures it may be writing.
    worker_.reset();
    job_.reset();
}

bool qtCanvasWindow::compositionPending() const
{
    return pictureWork_ != PictureWork::None || referenceWork_ || pendingPreview_.any;
}

bool qtCanvasWindow::workerHolds() const
{
    // The compositors whenever the job composes or builds; the pictures until its own is shown.
    return job_ && (job_->picture != PictureWork::None || job_->primeLayer);
}

void qtCanvasWindow::stopReadingFor(Document* doc)
{
    if (worker_ && doc)
        worker_->stopReading(*doc);
}

void qtCanvasWindow::wantPrime()
{
    primeWork_ = true;
    if (compositionWaitMs < 0)
        schedule();
    else if (!job_)
        primeTimer_->start();
}

void qtCanvasWindow::stopJob()
{
    if (!job_)
        return;
    worker_->stop();
    settle(false);
}

void qtCanvasWindow::beginJob(Job& j, Document* doc) const
{
    j.document = doc;
    j.frame = doc->currentFrame;
    j.effects = doc->pixelize;
    pictureSize(doc, &j.width, &j.height);
}

void qtCanvasWindow::setJobGhosts(Job& j, const Document* doc) const
{
    j.ghosts = ghostsShown(doc);
    if (j.ghosts)
        j.frames = onionFrameList(doc);
    j.recolor = recolorOnionSkin_;
    j.before = onionFramesBefore_;
    j.after = onionFramesAfter_;
}

void qtCanvasWindow::forgetComposition()
{
    compositor->forget();
    for (auto& f : onionFrames)
        if (f && f->compositor)
            f->compositor->forget();
    onionKept = false;
}

void qtCanvasWindow::askPicture(PictureWork work, const DocumentLayer* look, const DocumentLayer* solo)
{
    pictureWork_ = work;
    lookLayer_ = work == PictureWork::Look ? look : nullptr;
    soloLayer_ = work == PictureWork::Full ? solo : nullptr;
}

void qtCanvasWindow::schedule()
{
    settle(false);
    stopJob();
    primeTimer_->stop();
    Document* doc = currentDocument();
    if (!doc) {
        askPicture(PictureWork::None);
        referenceWork_ = primeWork_ = false;
        updateBusyMark();
        return;
    }
    auto job = std::make_unique<Job>();
    Job& j = *job;
    beginJob(j, doc);
    if (pictureWork_ != PictureWork::None) {
        // Made (at the picture's size) on the worker: a large picture costs the window nothing.
        if (!renderImage)
            renderImage = new IntImage();
        j.picture = pictureWork_;
        if (managesColors())
            j.colors = workColors();
        // The display image the last picture replaced, written again: a large one is neither
        // freed nor made anew here.
        j.display.swap(spareDisplay_);
    }
    if (j.picture != PictureWork::None) {
        j.lookLayer = lookLayer_;
        // A layer taken out of the tree since it was asked for is shown by no one.
        if (soloLayer_ && !doc->master.containsDescendant(soloLayer_))
            soloLayer_ = nullptr;
        j.solo = soloLayer_;
        setJobGhosts(j, doc);
        if (const RenderOverlay* shown = activeOverlay()) {
            j.previewCopy.reset(shown->drawer->duplicate());
            if (j.previewCopy)
                j.preview = RenderOverlay{shown->target, j.previewCopy.get()};
        }
        // The picture is rewritten: it shows the document as it was until the job's is shown.
        keptDocument = nullptr;
        shownKeyValid = false;
        if (j.picture == PictureWork::Full) {
            // A stopped composition may have left frames unmade.
            forgetComposition();
            lookDocument_ = doc;
        }
        // The layer a stroke or a preview changes next (a picture of one layer alone serves none).
        if (!j.solo)
            j.primeLayer = j.preview.target ? j.preview.target : doc->currentLayer();
    } else if (primeWork_) {
        j.ghosts = ghostsShown(doc);
        if (j.ghosts && !onionFramesSet(doc))
            primeWork_ = false;  // the ghost frames are not set up: the next composition builds them
        else
            j.primeLayer = doc->currentLayer();
    }
    if (referenceWork_) {
        bool removed = false;
        if (referenceOutdated(doc, &removed)) {
            j.reference = true;
            j.referenceLayers = referenceLayerList;
            referenceSize(doc, &j.referenceWidth, &j.referenceHeight);
        } else {
            referenceWork_ = false;
            if (removed)
                update();
        }
    }
    if (j.picture == PictureWork::None && !j.reference && !j.primeLayer) {
        primeWork_ = false;
        updateBusyMark();
        return;
    }
    Job* raw = job.get();
    CanvasWorker::Step picture, kept;
    if (j.picture != PictureWork::None || j.reference)
        picture = [this, raw](const std::atomic<bool>& cancel) { pictureStep(*raw, cancel); };
    if (j.primeLayer)
        kept = [this, raw](const std::atomic<bool>& cancel) { keptStep(*raw, cancel); };
    job_ = std::move(job);
    job_->started = std::chrono::steady_clock::now();
    job_->id = worker_->start(doc, std::move(picture), std::move(kept));
    updateBusyMark();

    int wait = plainRender ? -1 : compositionWaitMs;
    // A picture of a kind that took the whole wait or longer last time (or ran that long before
    // the next change stopped it: a drag faster than its compositions) is not waited for: the
    // window would only lose the wait at every step.
    if (wait > 0 && raw->picture != PictureWork::None && slowMs(raw->picture) >= wait)
        wait = 0;
    const uint64_t id = job_->id;
    if (wait < 0) {
        worker_->waitDone(id, -1);
    } else if (wait > 0 && (raw->picture != PictureWork::None || raw->reference)) {
        ++compositionWaits;
        worker_->waitPicture(id, wait);
    }
    settle(false);
}

void qtCanvasWindow::settle(bool restart)
{
    if (settling_)
        return;
    if (job_) {
        settling_ = true;
        Job& j = *job_;
        const CanvasWorker::Status st = worker_->status(j.id);
        if (st.pictureDone && !j.pictureTaken) {
            j.pictureTaken = true;
            adoptPicture(j);
        }
        if (!st.ended) {
            settling_ = false;
            updateBusyMark();
            return;
        }
        if (j.picture != PictureWork::None) {
            // How long its picture took, or at least (stopped before it ended) how long it ran.
            const double ms = std::chrono::duration<double, std::milli>(
                                  (j.pictureTaken ? j.pictureEnded : std::chrono::steady_clock::now()) - j.started)
                                  .count();
            double& last = j.picture == PictureWork::Look ? lookMs_ : fullMs_;
            last = j.pictureTaken ? ms : std::max(last, ms);
        }
        if (!j.pictureTaken && j.picture != PictureWork::None) {
            // Stopped before its picture was shown: what the picture holds is unfinished.
            ++stoppedCompositions;
            keptDocument = nullptr;
            shownKeyValid = false;
            if (j.picture == PictureWork::Full)
                onionKept = false;
        }
        if (st.done && j.primeLayer)
            primeWork_ = false;
        worker_->stop();  // taken: a later change reports nothing of it
        // The display image not shown (the one replaced, or the stopped job's) serves the next.
        if (!j.display.isNull())
            spareDisplay_.swap(j.display);
        job_.reset();
        settling_ = false;
    }
    if (!restart) {
        updateBusyMark();
        return;
    }
    // What the worker held back, and what a stop left undone.
    if (pendingPreview_.any && !job_)
        followPendingPreview();
    if (!job_ && (pictureWork_ != PictureWork::None || referenceWork_))
        schedule();
    else if (!job_ && primeWork_ && !primeTimer_->isActive())
        wantPrime();
    updateBusyMark();
}

void qtCanvasWindow::followPendingPreview()
{
    const PendingPreview pending = pendingPreview_;
    pendingPreview_ = PendingPreview();
    Document* doc = currentDocument();
    if (!doc)
        return;
    if (pending.whole || !pending.target) {
        renderDocument(true);
        return;
    }
    composeRegion(doc, pending.target, pending.region);
}

void qtCanvasWindow::holdPreview(const DocumentLayer* target, const IntRect& region, bool whole)
{
    PendingPreview& p = pendingPreview_;
    if (p.any && p.target != target)
        whole = true;
    p.whole = p.whole || whole;
    p.target = target;
    p.region = unite(p.region, region);
    p.any = true;
    updateBusyMark();
}

bool qtCanvasWindow::waitIdle(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto left = [&]() {
        if (ms < 0)
            return -1;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return int(std::max<long long>(0, ms - spent));
    };
    for (;;) {
        settle(true);
        if (!job_ && primeWork_) {
            primeTimer_->stop();
            schedule();
        }
        if (!job_ && pendingPreview_.any)
            followPendingPreview();
        if (!job_) {
            if (pictureWork_ == PictureWork::None && !referenceWork_ && !primeWork_ && !pendingPreview_.any)
                return true;
            continue;
        }
        if (ms >= 0 && left() == 0)
            return false;
        worker_->waitDone(job_->id, left());
    }
}

// ---- the job's steps ----

void qtCanvasWindow::pictureStep(Job& j, const std::atomic<bool>& cancel)
{
    if (j.picture != PictureWork::None) {
        if (renderImage->getWidth() != j.width || renderImage->getHeight() != j.height || !renderImage->hasData())
            renderImage->init(j.width, j.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        // The picture could not be allocated: nothing is shown rather than a stale frame.
        if (!renderImage->hasData())
            return;
    }
    if (j.picture == PictureWork::Look)
        j.lookFollowed = lookStep(j, cancel);
    if (cancel.load())
        return;
    if (j.picture == PictureWork::Full || (j.picture == PictureWork::Look && !j.lookFollowed))
        j.pictureMade = composeStep(j, cancel);
    else if (j.picture == PictureWork::Look)
        j.pictureMade = true;
    if (j.pictureMade && !cancel.load()) {
        // The display image too (the window takes it as it is).
        if (j.display.width() != j.width || j.display.height() != j.height ||
            j.display.format() != QImage::Format_ARGB32_Premultiplied)
            j.display = QImage(j.width, j.height, QImage::Format_ARGB32_Premultiplied);
        if (!j.display.isNull() && !convertRows(*renderImage, j.display, IntRect{0, 0, j.width, j.height},
                                                j.colors.get(), j.displayScratch, &cancel))
            j.display = QImage();
    }
    j.pictureEnded = std::chrono::steady_clock::now();
    if (j.reference && !cancel.load())
        j.referenceMade = referenceStep(j);
}

bool qtCanvasWindow::composeStep(Job& j, const std::atomic<bool>& cancel)
{
    Document* doc = j.document;
    const RenderOverlay* shown = j.preview.target ? &j.preview : nullptr;
    const DocumentLayer* layer = j.solo ? j.solo : &doc->master;
    workRenderer_->setCancelFlag(&cancel);
    workRenderer_->setSoloShown(j.solo != nullptr);
    struct Unset {
        FrameRenderer* r;
        ~Unset()
        {
            r->setCancelFlag(nullptr);
            r->setSoloShown(false);
        }
    } unset{workRenderer_.get()};
    if (!j.ghosts) {
        onionFrames.clear();
        workRenderer_->renderFrame(*doc, renderImage, false, frameTime(doc, j.frame), layer, shown);
        return !cancel.load();
    }
    onionFrames.resize(j.frames.size());
    const int w = renderImage->getWidth(), h = renderImage->getHeight();
    for (size_t i = 0; i < j.frames.size(); ++i) {
        if (!onionFrames[i])
            onionFrames[i] = std::make_unique<OnionFrame>();
        OnionFrame& f = *onionFrames[i];
        if (!f.compositor) {
            // The ghosts' compositors keep less than the current frame's: up to four of them
            // live beside it.
            f.compositor = std::make_unique<IncrementalCompositor>();
            if (i + 1 < j.frames.size())
                f.compositor->setKeptBudget(IncrementalCompositor::kDefaultKeptBudget / 8);
        }
        f.compositor->forget();
        f.frame = j.frames[i];
        if (f.picture.getWidth() != w || f.picture.getHeight() != h || !f.picture.hasData())
            f.picture.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        if (!f.picture.hasData()) {
            // Out of memory: show nothing rather than a partial blend.
            onionFrames.clear();
            renderImage->fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
            return true;
        }
        workRenderer_->renderFrame(*doc, &f.picture, false, frameTime(doc, f.frame), layer, shown);
        if (cancel.load())
            return false;
    }
    blendOnion(IntRect{0, 0, w, h}, j.recolor);
    j.onionSet = true;
    return true;
}

bool qtCanvasWindow::lookStep(Job& j, const std::atomic<bool>& cancel)
{
    Document* doc = j.document;
    const RenderOverlay* shown = j.preview.target ? &j.preview : nullptr;
    IntRect changed;
    if (!j.ghosts) {
        compositor->setCancelFlag(&cancel);
        const bool followed = compositor->updateLayerLook(*doc, *renderImage, frameTime(doc, j.frame), j.effects, shown,
                                                          j.lookLayer, &changed);
        compositor->setCancelFlag(nullptr);
        if (!followed && !cancel.load())
            compositor->forget();
        return followed;
    }
    for (const auto& f : onionFrames) {
        f->compositor->setCancelFlag(&cancel);
        const bool followed = f->compositor->updateLayerLook(*doc, f->picture, frameTime(doc, f->frame), j.effects,
                                                             shown, j.lookLayer, &changed);
        f->compositor->setCancelFlag(nullptr);
        if (!followed)
            return false;
    }
    blendOnion(IntRect{0, 0, renderImage->getWidth(), renderImage->getHeight()}, j.recolor);
    j.onionSet = true;
    return true;
}

void qtCanvasWindow::keptStep(Job& j, const std::atomic<bool>& cancel)
{
    // A look that went through the kept pictures keeps them for its layer (a drag goes on).
    if (!j.primeLayer || j.lookFollowed || (j.picture != PictureWork::None && !j.pictureMade))
        return;
    Document* doc = j.document;
    if (!j.ghosts) {
        compositor->setCancelFlag(&cancel);
        compositor->prime(*doc, j.width, j.height, frameTime(doc, j.frame), j.effects, j.primeLayer);
        compositor->setCancelFlag(nullptr);
        return;
    }
    for (const auto& f : onionFrames) {
        if (cancel.load())
            return;
        f->compositor->setCancelFlag(&cancel);
        f->compositor->prime(*doc, j.width, j.height, frameTime(doc, f->frame), j.effects, j.primeLayer);
        f->compositor->setCancelFlag(nullptr);
    }
}

bool qtCanvasWindow::referenceStep(Job& j)
{
    const int refW = j.referenceWidth, refH = j.referenceHeight;
    const ColorRGBAd clear{0.0, 0.0, 0.0, 0.0};
    referenceScratch.setSize(refW, refH);
    if (!referenceScratch.hasData())
        return false;
    referenceScratch.fill(clear, false);
    MatrixOld scale;
    scale.m0 = float(refW) / float(std::max(1, j.document->width));
    scale.m5 = scale.m0;
    // Drawn last to first, so the first layer of the list ends on top.
    for (size_t k = j.referenceLayers.size(); k-- > 0;) {
        DocumentLayer* layer = j.referenceLayers[k];
        if (layer->opacity >= 1.0f) {
            layer->drawAtFrame(&referenceScratch, -1, &scale);
            continue;
        }
        referenceLayerScratch.setSize(refW, refH);
        if (!referenceLayerScratch.hasData())
            continue;
        referenceLayerScratch.fill(clear, false);
        layer->drawAtFrame(&referenceLayerScratch, -1, &scale);
        referenceLayerScratch.multiplyAlpha(layer->opacity);
        referenceScratch.drawImage(referenceLayerScratch, 0, 0, BLEND_NORMAL);
    }
    return true;
}

void qtCanvasWindow::adoptPicture(Job& j)
{
    Document* doc = j.document;
    if (j.picture != PictureWork::None && !j.pictureMade) {
        askPicture(PictureWork::None);
        keptDocument = nullptr;
        shownKeyValid = false;
        delete displayImage;
        displayImage = nullptr;
    } else if (j.picture != PictureWork::None) {
        askPicture(PictureWork::None);
        if (j.lookFollowed) {
            ++layerLookCompositions;
            if (j.ghosts)
                ++onionLookCompositions;
        } else {
            ++fullCompositions;
            keepPivotOf(doc->currentLayer());
        }
        if (!displayImage)
            displayImage = new QImage();
        if (!j.display.isNull() && j.display.width() == j.width && j.display.height() == j.height) {
            displayImage->swap(j.display);
        } else {
            // Converted here when the job could not (memory ran short there).
            if (displayImage->width() != renderImage->getWidth() || displayImage->height() != renderImage->getHeight())
                *displayImage =
                    QImage(renderImage->getWidth(), renderImage->getHeight(), QImage::Format_ARGB32_Premultiplied);
            convertForDisplay(IntRect{0, 0, renderImage->getWidth(), renderImage->getHeight()});
        }
        soloShown = j.solo != nullptr;
        keptDocument = j.solo ? nullptr : doc;
        if (j.solo)
            lookDocument_ = nullptr;
        if (j.onionSet) {
            onionKey.document = doc;
            onionKey.current = j.frame;
            onionKey.before = j.before;
            onionKey.after = j.after;
            onionKey.recolor = j.recolor;
            onionKept = !j.solo;
        }
        shownKeyValid = frameKeepable(doc);
        if (shownKeyValid)
            shownKey = contentKeyOf(*doc, doc->currentFrame, doc->pixelize);
    }
    if (j.reference) {
        referenceWork_ = false;
        referenceCache.clear();
        if (!j.referenceMade) {
            delete referenceImage;
            referenceImage = nullptr;
        } else {
            for (DocumentLayer* layer : j.referenceLayers)
                referenceCache.push_back(ReferenceLayerState::of(layer));
            referenceColorState = colorState();
            referenceDocument = doc;
            referenceDrawnRevision = doc->contentRevision;
            if (!referenceImage || referenceImage->width() != j.referenceWidth ||
                referenceImage->height() != j.referenceHeight) {
                delete referenceImage;
                referenceImage = new QImage(j.referenceWidth, j.referenceHeight, QImage::Format_ARGB32);
            }
            toDisplay(referenceScratch);
            intImageToQImage(*referenceImage, referenceScratch);
        }
    }
    update();
}

std::shared_ptr<const ColorManager> qtCanvasWindow::workColors()
{
    const ColorManager& from = colorManager;
    const ColorManager* have = workColors_.get();
    if (have && have->profileType == from.profileType && have->valid == from.valid &&
        have->sameProfiles == from.sameProfiles && have->workingProfile == from.workingProfile &&
        have->displayProfile == from.displayProfile)
        return workColors_;
    auto twin = std::make_shared<ColorManager>();
    twin->profileType = from.profileType;
    twin->workingProfile = from.workingProfile;
    twin->displayProfile = from.displayProfile;
    twin->sameProfiles = from.sameProfiles;
    if (from.valid) {
        // The same transforms, from the same profiles.
        cmsHPROFILE working =
            cmsOpenProfileFromMem(from.workingProfile.data(), cmsUInt32Number(from.workingProfile.size()));
        cmsHPROFILE display =
            cmsOpenProfileFromMem(from.displayProfile.data(), cmsUInt32Number(from.displayProfile.size()));
        if (working && display) {
            twin->forward8 = cmsCreateTransform(working, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
            twin->reverse8 = cmsCreateTransform(display, TYPE_RGB_8, working, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
            twin->forward16 = cmsCreateTransform(working, TYPE_RGB_16, display, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
            twin->reverse16 = cmsCreateTransform(display, TYPE_RGB_16, working, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
        }
        if (display)
            cmsCloseProfile(display);
        if (working)
            cmsCloseProfile(working);
        twin->valid = twin->forward8 && twin->reverse8 && twin->forward16 && twin->reverse16;
    }
    workColors_ = twin;
    return twin;
}

bool qtCanvasWindow::lookFollows(const Document* doc) const
{
    if (!doc || doc != lookDocument_ || soloShown || pictureWork_ == PictureWork::Full || !renderImage ||
        !renderImage->hasData() || !displayImage)
        return false;
    int w = 0, h = 0;
    pictureSize(doc, &w, &h);
    if (renderImage->getWidth() != w || renderImage->getHeight() != h)
        return false;
    return !ghostsShown(doc) || onionFramesSet(doc);
}

// ---- the busy mark ----

QRect qtCanvasWindow::busyMarkRect() const
{
    return QRect(width() - kBusyMarkMargin - kBusyMarkSide, kBusyMarkMargin, kBusyMarkSide, kBusyMarkSide);
}

void qtCanvasWindow::updateBusyMark()
{
    const bool pending = compositionPending();
    if (pending == busyShown_)
        return;
    busyShown_ = pending;
    if (pending)
        busyTimer_->start();
    else
        busyTimer_->stop();
    update(busyMarkRect());
}

void qtCanvasWindow::paintBusyMark(QPainter& painter) const
{
    // A dark disc with a light arc that turns while the worker composes.
    const QRectF r(busyMarkRect());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(24, 24, 24, 200));
    painter.drawEllipse(r);
    QPen arc(QColor(225, 225, 225), 2.0);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.setBrush(Qt::NoBrush);
    const int start = (90 - 30 * (busyPhase_ % 12)) * 16;
    painter.drawArc(r.adjusted(4.5, 4.5, -4.5, -4.5), start, -110 * 16);
    painter.restore();
}
