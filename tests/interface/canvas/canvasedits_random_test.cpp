// Long random sequences of edits made the way the user makes them, through the canvas's mouse
// events and the same calls the panels and menus make: strokes and hovers of every paint tool
// (with their modifiers and straight lines), fills, shapes, curves, transform-tool drags, flips,
// area selections lifted, moved, deleted, filled and made layers, layer properties, effects
// added, changed and removed, layers added, duplicated, moved and deleted, copy and the four
// pastes, bakes, keys, frames inserted, duplicated, moved and deleted, per-frame images, turned
// in-betweens, reference layers (the View menu's toggle, their eyes and opacity), undo and redo,
// frame changes, pixel and HD preview, onion skin and tiling.
// After every step (and after every move of a drag) the canvas's kept picture and display image
// must be what a canvas composing from scratch shows, the picture what a fresh renderer composes,
// each onion-skin frame's kept picture what a fresh renderer composes of its frame, the
// reference picture what a canvas drawing it afresh shows, and every display pixel that changed
// (every pixel under a reference picture that changed) must lie in what the canvas repainted.
//
// A failure names its seed; TG_RANDOM_SEEDS lengthens the run, TG_RANDOM_SEED=N runs seed N alone,
// TG_RANDOM_TRACE=1 prints each step.

#include <gtest/gtest.h>

#include "support/random_pixels.h"
#include "support/random_seeds.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/effectregistry.h"
#include "core/imageeffectoutline.h"
#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertransform.h"
#include "document/layertree.h"
#include "document/rendercontext.h"
#include "document/renderlayers.h"
#include "document/undocommands.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/beziertool.h"
#include "interface/canvas/held_worker.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/paint_recorder.h"
#include "interface/panels/layeroperations.h"
#include "interface/state/editorstate.h"
#include "interface/canvas/toolmanager.h"
#include "interface/canvas/layertransformtool.h"
#include "interface/controller/documentcontroller.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/graphics/colormanager.h"

namespace canvasedits_random_test {

using canvastest::PaintRecorder;

namespace {

// An effect of the add-effect menu, enabled; mostly those that reach a few pixels or none, so
// the regional path is taken often, sometimes any other.
ImageEffect* randomEffect(std::mt19937& rng)
{
    // The menu's classes head the registry's prototypes.
    const TWArray<ImageEffect*>& prototypes = *buildEffectPrototypes();
    std::vector<ImageEffect*> menu;
    for (int i = 0; i < std::min(MENU_EFFECT_COUNT, prototypes.count()); ++i)
        menu.push_back(*prototypes.at(i));
    ImageEffect* chosen = nullptr;
    if (rng() % 3 != 0) {
        // Prefer the effects that declare a bounded reach.
        std::vector<ImageEffect*> bounded;
        const FrameContext ctx;
        for (ImageEffect* e : menu) {
            if (!e->reach(&ctx).wholeLayer())
                bounded.push_back(e);
        }
        if (!bounded.empty())
            chosen = bounded[rng() % bounded.size()];
    }
    if (!chosen)
        chosen = menu[rng() % menu.size()];
    ImageEffect* effect = chosen->clone();
    effect->enabled = true;
    if (auto* outline = dynamic_cast<ImageEffectOutline*>(effect)) {
        std::vector<ColorRGBAd> rings(1 + rng() % 3, ColorRGBAd{0.1, 0.9, 0.3, 1.0});
        outline->findParameter("colors")->setColorList(rings);
        outline->findParameter("style")->setChoice(int(rng() % 4));
    }
    return effect;
}

class EditRun {
public:
    explicit EditRun(unsigned seed) : seed(seed), rng(seed) {}

    unsigned seed;
    std::mt19937 rng;
    // The canvas waits for no composition, and its worker is held across some steps: edits,
    // strokes and hovers then meet pending compositions, which must end in the same picture.
    bool async = false;
    std::unique_ptr<HeldWorker> held;
    DocumentList list;
    EditorState state;              // shared by the canvas and its oracle; outlives both
    MessageBoxes* boxes = nullptr;  // handed to the canvas's tools
    std::unique_ptr<qtCanvasWindow> canvas;
    // The same controller, its signals cut: it never follows a change, it composes everything
    // when asked.
    std::unique_ptr<qtCanvasWindow> oracle;
    PaintRecorder recorder;
    QImage shownBefore;
    QImage referenceBefore;
    std::string step;
    int stepIndex = 0;
    int checks = 0;
    // Fill hovers that composed regions only, and those that changed nothing at all.
    int fillHoversRegional = 0, fillHoversUnchanged = 0;

    Document* doc() { return list.current(); }
    qtToolManager& tools() { return *canvas->toolManager; }

    void build()
    {
        const int w = 20 + int(rng() % 44), h = 16 + int(rng() % 36);
        list.addDocument(w, h);
        Document& d = *doc();
        d.setPixelizationScale(0.3f + float(rng() % 6) * 0.15f);
        d.pixelize = rng() % 2 == 0;
        const int layers = 2 + int(rng() % 4);
        DocumentLayer* group = nullptr;
        for (int i = 0; i < layers; ++i) {
            // Some layers smaller or larger than the document, placed off its origin.
            const int lw = rng() % 3 == 0 ? w / 2 + int(rng() % unsigned(w)) : w;
            const int lh = rng() % 3 == 0 ? h / 2 + int(rng() % unsigned(h)) : h;
            IntImage img(lw, lh, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            img.fill(ColorRGBAd{0, 0, 0, 0}, false);
            fillRandom(rng, img, int(rng() % unsigned(lw)), int(rng() % unsigned(lh)), lw, lh);
            auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("b"));
            d.insertLayer(layer, TWString(""));
            if (group && rng() % 2 == 0) {
                d.master.detachDescendant(layer);
                group->insertChild(layer, int(rng() % unsigned(group->children.count() + 1)));
                layer->parentMasked = rng() % 3 == 0;
            }
            layer->blendMode = rng() % 2 == 0 ? BLEND_NORMAL : int(rng() % 12);
            layer->opacity = rng() % 3 == 0 ? 0.6f : 1.0f;
            if (rng() % 3 == 0) {
                LayerTransform t;
                t.x = float(int(rng() % 7) - 3);
                t.y = float(int(rng() % 5) - 2);
                if (rng() % 4 == 0)
                    t.rotation = float(rng() % 360);
                if (rng() % 4 == 0)
                    t.scaleX = rng() % 2 ? 2.0f : -1.0f;
                layer->setTransformKey(t, 0);
            }
            if (rng() % 2 == 0)
                layer->effects.append(randomEffect(rng));
            if (!group && rng() % 3 == 0) {
                group = layer;
                group->fxToChildren = rng() % 2 == 0;
            }
        }
        if (rng() % 2 == 0)
            d.addVectorLayer(0.2, 0.4, 0.9, 1.0);
        d.insertFrame(-1);
        if (rng() % 2 == 0)
            d.insertFrame(-1);
        if (rng() % 2 == 0) {
            // A reference layer, often with an image of its own on every frame.
            IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            img.fill(ColorRGBAd{0, 0, 0, 0}, false);
            fillRandom(rng, img, 0, 0, w, h);
            auto* ref = new DocumentLayer(new FrameImageDataBitmap(img), TWString("r"));
            ref->reference = true;
            ref->opacity = rng() % 3 == 0 ? 0.5f : 1.0f;
            d.insertLayer(ref, TWString(""));
            if (rng() % 3 != 0) {
                ref->setPerFrameImages(true, true);
                for (int f = 1; f < ref->frames.count(); ++f) {
                    auto* own = static_cast<FrameImageDataBitmap*>(ref->frames.at(f)->image);
                    if (own && own->expand()) {
                        fillRandom(rng, *own->image, int(rng() % unsigned(w)), int(rng() % unsigned(h)), w, h);
                        own->updateBounds();
                    }
                }
            }
        }
        // Transform keys past the first frame, some turned: the frames between are in-betweens.
        const TWArray<DocumentLayer*> keyed = d.allLayers(false);
        for (int i = 0; i < keyed.count(); ++i) {
            if (rng() % 5 != 0)
                continue;
            DocumentLayer* layer = *keyed.at(i);
            LayerTransform t;
            layer->transformAtFrame(&t, 0);
            t.x += float(int(rng() % 9) - 4);
            t.rotation += rng() % 2 ? float(int(rng() % 120) - 60) : 0.0f;
            layer->setTransformKey(t, d.frameCount - 1);
        }
        d.currentFrame = 0;
        d.setCurrentFrame(0);
        d.undoStack.clear();
        pickLayer();
        show();
    }

    // The canvas on the list's document, fitted, and its oracle.
    void show()
    {
        const int w = doc()->width, h = doc()->height;
        state.setTiling(false, false);
        canvas = std::make_unique<qtCanvasWindow>(nullptr, &list);
        if (async) {
            canvas->compositionWaitMs = 0;
            held = std::make_unique<HeldWorker>(*canvas);
            held->release();
        }
        canvas->setEditorState(&state);
        canvas->toolManager->setMessageBoxes(boxes);
        canvas->resize(180, 140);
        canvas->show();
        oracle = std::make_unique<qtCanvasWindow>(nullptr, canvas->controller);
        oracle->setEditorState(&state);
        QObject::disconnect(canvas->controller, nullptr, oracle.get(), nullptr);
        oracle->resize(180, 140);
        // Reference pictures of a few hundred pixels show the same faults as full-size ones, at
        // a fraction of the cost of drawing one afresh at every check.
        canvas->referenceImageMaxSide = 192;
        oracle->referenceImageMaxSide = 192;
        // Half the runs start with ghosts shown.
        canvas->onionSkinEnabled_ = rng() % 2 == 0;
        QApplication::processEvents();
        canvas->view.canvas = CanvasRect{0.0f, 0.0f, float(w), float(h)};
        canvas->view.fitInViewport(canvas->view.viewport);
        canvas->view.fitted = true;
        tools().document = doc();
        tools().curvesTool->popupMenus = false;
        if (rng() % 3 == 0) {
            // A monitor with a profile of its own: the display image goes through the transform.
            setDisplayColorProfileSource(&adobeRgbProfileBytes);
            canvas->colorManager.setWorkingProfile(COLOR_PROFILE_SRGB);
            oracle->colorManager.setWorkingProfile(COLOR_PROFILE_SRGB);
            setDisplayColorProfileSource(nullptr);
            ASSERT_TRUE(canvas->colorManager.converts() && !canvas->colorManager.sameProfiles);
        }
        canvas->renderDocument(true);
        canvas->installEventFilter(&recorder);
        QApplication::processEvents();
        recorder.painted = QRegion();
        shownBefore = canvas->displayImage ? canvas->displayImage->copy() : QImage();
        referenceBefore = canvas->referenceImage ? canvas->referenceImage->copy() : QImage();
    }

    // Some layer of the tree other than the master becomes current (through the controller).
    void pickLayer()
    {
        const TWArray<DocumentLayer*> all = doc()->allLayers(false);
        if (all.count() > 0) {
            DocumentLayer* layer = *all.at(int(rng() % unsigned(all.count())));
            if (canvas)
                canvas->controller->setCurrentLayer(layer);
            else
                doc()->setCurrentLayer(layer);
        }
    }

    // ---- the pointer ----
    QPointF widgetOf(float cx, float cy) const
    {
        const MatrixOld& m = canvas->view.matrix;
        return QPointF(m.m0 * cx + m.m4 * cy + m.m12, m.m1 * cx + m.m5 * cy + m.m13);
    }
    // A document point, sometimes a little outside the document.
    QPointF randomPoint()
    {
        const float x = float(int(rng() % unsigned(doc()->width + 8)) - 4) + float(rng() % 4) * 0.25f;
        const float y = float(int(rng() % unsigned(doc()->height + 8)) - 4) + float(rng() % 4) * 0.25f;
        return widgetOf(x, y);
    }
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods)
    {
        QMouseEvent ev(type, p, canvas->mapToGlobal(p.toPoint()), button, buttons, mods);
        QApplication::sendEvent(canvas.get(), &ev);
    }
    // Press, moves with the button held (each one checked), release.
    void drag(std::vector<QPointF> points, Qt::MouseButton button, Qt::KeyboardModifiers mods)
    {
        mouse(QEvent::MouseButtonPress, points[0], button, button, mods);
        check("press");
        for (size_t i = 1; i < points.size(); ++i) {
            mouse(QEvent::MouseMove, points[i], Qt::NoButton, button, mods);
            check("move " + std::to_string(i));
        }
        mouse(QEvent::MouseButtonRelease, points.back(), button, Qt::NoButton, mods);
    }
    void hover(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, mods);
    }
    std::vector<QPointF> randomPath(int moves)
    {
        std::vector<QPointF> points{randomPoint()};
        for (int i = 0; i < moves; ++i) {
            const QPointF& last = points.back();
            const double k = std::hypot(canvas->view.matrix.m0, canvas->view.matrix.m1);
            points.push_back(rng() % 3 == 0
                                 ? randomPoint()
                                 : last + QPointF(double(int(rng() % 9) - 4) * k, double(int(rng() % 9) - 4) * k));
        }
        return points;
    }
    Qt::KeyboardModifiers randomPaintModifiers()
    {
        switch (rng() % 8) {
        case 0: return Qt::ControlModifier;
        case 1: return Qt::AltModifier | Qt::ShiftModifier;
        case 2: return Qt::ControlModifier | Qt::ShiftModifier;  // a fill
        default: return Qt::NoModifier;
        }
    }

    // ---- the steps ----
    // Strokes (hover, press, moves, release) made with ghosts shown on a layer placed alike at
    // every frame shown, and the compositions they cost: regions through the kept ghost frames,
    // or whole frames.
    int onionStrokes = 0;
    uint64_t onionStrokeRegions = 0, onionStrokeFull = 0;

    // Whether the current layer and its ancestors are placed at every frame shown as at the
    // current one: a stroke then changes the same region of every ghost showing its pixels. (A
    // ghost placed otherwise is composed in full.)
    bool ghostsPlacedAlike()
    {
        Document* d = doc();
        const DocumentLayer* layer = d->currentLayer();
        if (!layer)
            return false;
        for (const auto& shown : canvas->keptOnionFrames()) {
            for (const DocumentLayer* l : layerChain(&d->master, layer)) {
                LayerTransform here, there;
                l->transformAtFrame(&here, -1);
                l->transformAtFrame(&there, shown.first);
                if (here != there)
                    return false;
            }
        }
        return true;
    }

    void paintStroke()
    {
        const bool onion = canvas->onionSkinEnabled_ && doc()->frameCount > 1 && ghostsPlacedAlike();
        const uint64_t regions = canvas->onionRegionCompositions, full = canvas->fullCompositions;
        paintStrokeSteps();
        if (onion && canvas->onionSkinEnabled_) {
            ++onionStrokes;
            onionStrokeRegions += canvas->onionRegionCompositions - regions;
            onionStrokeFull += canvas->fullCompositions - full;
        }
    }

    void paintStrokeSteps()
    {
        const int ids[] = {CANVAS_TOOL_PAINT, CANVAS_TOOL_MASK_PAINT, CANVAS_TOOL_ERASE, CANVAS_TOOL_PENCIL};
        const int tool = ids[rng() % 4];
        canvas->selectTool(tool, 0);
        auto* paint = static_cast<qtPaintTool*>(tools().currentTool);
        const float zoom = std::hypot(canvas->view.matrix.m0, canvas->view.matrix.m1);
        paint->setBrushSize((0.5f + float(rng() % 12) * 0.5f) * zoom);
        const Qt::KeyboardModifiers mods = randomPaintModifiers();
        step = "stroke of tool " + std::to_string(tool) + " modifiers " + std::to_string(int(mods));
        // A hover first (its dab shown as a preview), then the stroke or a straight line.
        if (rng() % 2 == 0) {
            hover(randomPoint(), mods);
            check("hover");
        }
        if (rng() % 4 == 0) {
            // A straight line: the right button sets the anchor, the left press draws it.
            const QPointF a = randomPoint(), b = randomPoint();
            mouse(QEvent::MouseButtonPress, a, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            mouse(QEvent::MouseButtonRelease, a, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
            check("line anchor");
            hover(b, rng() % 2 ? Qt::ShiftModifier : Qt::NoModifier);
            check("line hover");
            drag({b}, Qt::LeftButton, Qt::NoModifier);
            return;
        }
        drag(randomPath(1 + int(rng() % 4)), Qt::LeftButton, mods);
    }

    void hoverOnly()
    {
        const int ids[] = {CANVAS_TOOL_PAINT, CANVAS_TOOL_MASK_PAINT, CANVAS_TOOL_ERASE, CANVAS_TOOL_PENCIL,
                           CANVAS_TOOL_FILL};
        const int tool = ids[rng() % 5];
        canvas->selectTool(tool, 0);
        step = "hover of tool " + std::to_string(tool);
        const int moves = 1 + int(rng() % 3);
        for (int i = 0; i < moves; ++i) {
            hover(randomPoint(), randomPaintModifiers());
            if (i + 1 < moves)
                check("hover " + std::to_string(i));
        }
        if (rng() % 3 == 0) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(canvas.get(), &leave);
        }
    }

    void fill()
    {
        canvas->selectTool(CANVAS_TOOL_FILL, 0);
        step = "fill";
        // Hovers across the document: a step of a pixel mostly stays in the region just
        // previewed, a jump mostly leaves it.
        QPointF p = randomPoint();
        const double k = std::hypot(canvas->view.matrix.m0, canvas->view.matrix.m1);
        for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
            if (i > 0)
                p = rng() % 2 ? randomPoint()
                              : p + QPointF(double(int(rng() % 3) - 1) * k, double(int(rng() % 3) - 1) * k);
            const uint64_t full = canvas->fullCompositions, regional = canvas->regionCompositions;
            const bool previewed = canvas->activeOverlay() != nullptr;
            hover(p);
            if (canvas->fullCompositions == full && previewed) {
                fillHoversRegional += canvas->regionCompositions > regional;
                fillHoversUnchanged += canvas->regionCompositions == regional;
            }
            check("fill hover " + std::to_string(i));
        }
        drag({p}, Qt::LeftButton, rng() % 3 == 0 ? Qt::ControlModifier : Qt::NoModifier);
    }

    void shape()
    {
        const int kind = int(rng() % 2);
        canvas->selectTool(CANVAS_TOOL_SHAPES, kind);
        step = "shape " + std::to_string(kind);
        drag(randomPath(1 + int(rng() % 3)), Qt::LeftButton, rng() % 3 == 0 ? Qt::ShiftModifier : Qt::NoModifier);
    }

    void curve()
    {
        canvas->selectTool(CANVAS_TOOL_CURVES, 0);
        step = "curve";
        const int clicks = 1 + int(rng() % 3);
        for (int i = 0; i < clicks; ++i) {
            const QPointF p = randomPoint();
            hover(p);
            if (rng() % 2 == 0)
                drag({p, randomPoint()}, Qt::LeftButton, Qt::NoModifier);
            else
                drag({p}, Qt::LeftButton, Qt::NoModifier);
        }
        if (rng() % 3 == 0)
            tools().curvesTool->escapePressed();
    }

    void transformDrag()
    {
        canvas->selectTool(CANVAS_TOOL_TRANSFORM, 0);
        auto* t = tools().transformTool;
        t->updateOverlay(doc(), canvas->view.matrix);
        QPointF from;
        const unsigned which = rng() % 6;
        auto at = [](const Point2f& p) { return QPointF(double(p.x), double(p.y)); };
        if (which == 0)
            from = at(t->edgeHandle[rng() % 4]);
        else if (which == 1)
            from = at(t->cornerHandle[rng() % 4]);
        else if (which == 2)
            from = at(t->rotationHandle);
        else if (which == 3)
            from = at(t->pivotHandle);
        else
            from = randomPoint();  // inside the layer moves it; elsewhere selects or pans
        step = "transform drag from " + std::to_string(which);
        std::vector<QPointF> path{from};
        for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i)
            path.push_back(from + QPointF(double(int(rng() % 41) - 20), double(int(rng() % 41) - 20)));
        drag(path, Qt::LeftButton, rng() % 4 == 0 ? Qt::ShiftModifier : Qt::NoModifier);
    }

    // The Edit menu's flip, on the document.
    void flip()
    {
        Document* d = doc();
        DocumentLayer* layer = d->currentLayer();
        const bool horizontal = rng() % 2 == 0;
        step = horizontal ? "flip horizontal" : "flip vertical";
        if (!layer || layer == &d->master)
            return;
        layerops::flipCurrentLayer(d, horizontal);
    }

    // The Edit menu's bakes, on the document.
    void bake()
    {
        Document* d = doc();
        DocumentLayer* layer = d->currentLayer();
        const unsigned what = rng() % 5;
        step = "bake " + std::to_string(what);
        if (what >= 3) {
            d->bakeDocumentResolution(what == 4);
            return;
        }
        if (!layer || layer == &d->master)
            return;
        if (what < 2) {
            d->bakeLayer(layer, what == 1, true);
            return;
        }
        // Bake layer transform: rendered at the full size, so only the transform is baked.
        DocumentEdit edit(d);
        const int pw = d->pixWidth, ph = d->pixHeight;
        d->pixWidth = d->width;
        d->pixHeight = d->height;
        d->bakeLayer(layer, false, false);
        d->pixWidth = pw;
        d->pixHeight = ph;
    }

    // What Edit > Copy keeps: the current layer, or the picture of a selection.
    std::unique_ptr<DocumentLayer> copiedLayer;
    IntImage copiedPicture;
    Point2f copiedAt;
    bool copiedSelection = false;

    // Edit > Copy, Paste, Paste layer effects (replace, append) and Paste layer transform.
    void clipboard()
    {
        Document* d = doc();
        DocumentLayer* layer = d->currentLayer();
        const unsigned what = rng() % 5;
        step = "clipboard " + std::to_string(what);
        if (what == 0) {
            if (!layer)
                return;
            IntImage mask;
            canvas->selectionMask(mask);
            if (mask.getWidth() >= 1 && mask.getHeight() >= 1) {
                // A selection copies a picture, pasted as a new bitmap layer at its place.
                IntImage render(std::max(1, d->pixWidth), std::max(1, d->pixHeight), IntImage::INT_IMG_RGBA,
                                IntImage::INT_IMG_8);
                render.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
                d->renderFrame(&render, true, FrameTime{-1, 0.0f}, layer);
                if (mask.getWidth() == render.getWidth() && mask.getHeight() == render.getHeight())
                    render.drawImage(mask, 0, 0, BLEND_OPACITY_MASK);
                copiedPicture = render;
                const SelectionArea::Rect r = tools().areaSelectTool->area.boundingRect();
                copiedAt = Point2f{r.x, r.y};
                copiedSelection = true;
                copiedLayer.reset();
            } else if (layer != &d->master) {
                copiedLayer.reset(layer->duplicate());
                copiedSelection = false;
            }
            return;
        }
        if (what == 1) {
            DocumentLayer* pasted = nullptr;
            if (copiedSelection)
                pasted = layerops::pictureLayer(*d, copiedPicture, TWString("Pasted image"),
                                                rng() % 2 ? &copiedAt : nullptr);
            else if (copiedLayer)
                pasted = copiedLayer->duplicate();
            if (pasted)
                d->insertLayerUndoable(pasted, d->pathString(d->currentLayer()));
            return;
        }
        if (what <= 3)
            layerops::pasteLayerEffects(d, layer, copiedLayer.get(), what == 2);
        else
            layerops::pasteLayerTransform(d, layer, copiedLayer.get());
    }

    // The timeline's frame operations, per-frame images, and a turned transform key at the
    // current frame (in-betweens around it turn).
    void frameOp()
    {
        Document* d = doc();
        const unsigned what = rng() % 7;
        step = "frame operation " + std::to_string(what);
        const int f = d->currentFrame;
        if (what == 0 && d->frameCount < 6) {
            DocumentEdit edit(d);
            d->insertFrame(f + 1);
            d->setCurrentFrame(f + 1);
        } else if (what == 1 && d->frameCount > 1) {
            d->deleteFrame(f);
        } else if (what == 2 && d->frameCount < 6) {
            DocumentEdit edit(d);
            d->duplicateFrame(f);
            d->setCurrentFrame(f + 1);
        } else if (what == 3 && d->frameCount > 1) {
            const int to = int(rng() % unsigned(d->frameCount));
            if (to != f) {
                d->moveFrame(f, to);
                d->setCurrentFrame(to);
            }
        } else if (what == 4) {
            DocumentLayer* layer = d->currentLayer();
            if (!layer || layer == &d->master)
                return;
            DocumentEdit edit(d);
            auto* command = new UndoCommandAnimationChange(d);
            layer->setPerFrameImages(!layer->perFrameImages, rng() % 3 != 0);
            edit.note(DocumentChange::wholeLayer(layer, CHANGE_STRUCTURE | CHANGE_PIXELS));
            edit.push(command);
        } else if (what == 5) {
            DocumentLayer* layer = d->currentLayer();
            if (!layer || layer == &d->master)
                return;
            DocumentEdit edit(d);
            d->transformLayerUndoable();
            layer->setKey(KEY_TRANSFORM, true, layer->currentFrame, true);
            const Point2f pivot = layer->pivot();
            layer->rotateAboutPoint(float(int(rng() % 180) - 90), Vec3{pivot.x, pivot.y, 0.0f});
            edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER | CHANGE_STRUCTURE));
        } else {
            // An image key at the current frame, as the timeline sets it.
            DocumentLayer* layer = d->currentLayer();
            if (layer && layer != &d->master)
                d->setLayerKeyUndoable(layer, KEY_IMAGE,
                                       !layer->frames.at(std::clamp(f, 0, layer->frames.count() - 1))->keyImage,
                                       rng() % 2 == 0);
        }
    }

    // The area-select tool: selections drawn (alone, added, taken away), lifted and moved,
    // deleted, filled, made new layers, inverted, by colour and by filled pixels.
    void areaSelect()
    {
        canvas->selectTool(CANVAS_TOOL_AREA_SELECT, 0);
        qtAreaSelectTool* tool = tools().areaSelectTool;
        Document* d = doc();
        const unsigned what = rng() % 8;
        step = "area select " + std::to_string(what);
        if (what <= 1 || !tool->area.hasArea()) {
            const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ShiftModifier,
                                                  Qt::ShiftModifier | Qt::AltModifier};
            drag(randomPath(1 + int(rng() % 2)), Qt::LeftButton, mods[rng() % 3]);
        } else if (what == 2) {
            // A drag from inside the selection lifts its pixels (cut, or copied with Shift).
            const SelectionArea::Rect r = tool->area.boundingRect();
            const QPointF from = widgetOf(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
            std::vector<QPointF> path{from};
            for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i)
                path.push_back(path.back() + QPointF(double(int(rng() % 21) - 10), double(int(rng() % 21) - 10)));
            drag(path, Qt::LeftButton, rng() % 3 == 0 ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (what == 3) {
            tool->deletePressed(d);
        } else if (what == 4) {
            // A colour chosen while selecting fills the selection.
            state.setPaintColor(TWRGBColor(float(rng() % 256), float(rng() % 256), float(rng() % 256), 255.0f),
                                EditorState::ColorOrigin::Chosen);
        } else if (what == 5) {
            tool->newLayerFromSelection(d, rng() % 2 == 0);
        } else if (what == 6) {
            tool->invertSelection(d);
        } else if (rng() % 2) {
            tool->selectFilledPixels(d, int(rng() % 3));
        } else {
            tool->selectSameColor(d, int(rng() % unsigned(d->width)), int(rng() % unsigned(d->height)), rng() % 2 == 0,
                                  int(rng() % 3), rng() % 2 == 0);
        }
    }

    // Reference layers: the View menu's toggle, the eye and the opacity of one, the reference
    // switch of the current layer.
    void reference()
    {
        Document* d = doc();
        const TWArray<DocumentLayer*> refs = referenceLayers(d->master.children);
        const unsigned what = rng() % 4;
        step = "reference " + std::to_string(what);
        if (what == 0) {
            layerops::toggleReferenceLayers(d);
            return;
        }
        if (what == 3 || refs.count() == 0) {
            DocumentLayer* layer = d->currentLayer();
            if (!layer || layer == &d->master)
                return;
            DocumentEdit edit(d);
            layer->reference = !layer->reference;
            edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER | CHANGE_EFFECTS | CHANGE_PIXELS));
            return;
        }
        DocumentLayer* ref = *refs.at(int(rng() % unsigned(refs.count())));
        if (what == 1) {
            DocumentEdit edit(d);
            d->setLayerVisibilityUndoable(ref);
            if (FrameRecord* key = ref->visibilityKeyFrame(-1))
                key->visible = !key->visible;
            edit.note(DocumentChange::wholeLayer(ref, CHANGE_LAYER));
        } else {
            canvas->controller->setCurrentLayer(ref);
            d->pushEffectsUndo();
            DocumentEdit edit(d);
            ref->setOpacity(float(rng() % 11) * 0.1f);
            edit.note(DocumentChange::wholeLayer(ref, CHANGE_LAYER));
        }
    }

    // Changes of one layer's look (opacity, blend mode, visibility) made with ghosts shown, and
    // what they cost: looks through each shown frame's kept pictures, or whole frames.
    int onionLooks = 0;
    uint64_t onionLookKept = 0, onionLookFull = 0;

    void layerProperty()
    {
        const bool onion = canvas->onionSkinEnabled_ && doc()->frameCount > 1;
        const uint64_t kept = canvas->onionLookCompositions, full = canvas->fullCompositions;
        const uint64_t looks = canvas->layerLookCompositions;
        layerPropertySteps();
        const bool look = step == "layer property 0" || step == "layer property 1" || step == "layer property 4";
        if (onion && look) {
            ++onionLooks;
            onionLookKept += canvas->onionLookCompositions - kept;
            onionLookFull += canvas->fullCompositions - full;
        }
        EXPECT_EQ(canvas->onionLookCompositions - kept, onion ? canvas->layerLookCompositions - looks : 0u)
            << "a look with ghosts shown went through the frame without them";
    }

    // As the layer effects window does: a snapshot for the history, the change, its note.
    void layerPropertySteps()
    {
        Document* d = doc();
        DocumentLayer* layer = d->currentLayer();
        if (!layer || layer == &d->master) {
            step = "property without a layer";
            return;
        }
        const unsigned what = rng() % 7;
        step = "layer property " + std::to_string(what);
        directWrites();
        if (what >= 5) {  // the reference and tween switches
            d->pushEffectsUndo();
            if (what == 5)
                layer->reference = !layer->reference;
            else
                layer->tweening = !layer->tweening;
            d->noteChange(DocumentChange::wholeLayer(layer, CHANGE_LAYER | CHANGE_EFFECTS | CHANGE_PIXELS));
            return;
        }
        if (what == 4) {  // the layers panel's eye, on any layer
            const TWArray<DocumentLayer*> all = d->allLayers(false);
            DocumentLayer* any = *all.at(int(rng() % unsigned(all.count())));
            DocumentEdit edit(d);
            d->setLayerVisibilityUndoable(any);
            if (FrameRecord* key = any->visibilityKeyFrame(-1))
                key->visible = !key->visible;
            edit.note(DocumentChange::wholeLayer(any, CHANGE_LAYER));
            return;
        }
        d->pushEffectsUndo();
        uint32_t kinds = CHANGE_LAYER | CHANGE_EFFECTS | CHANGE_PIXELS;
        if (what == 0) {
            layer->setOpacity(rng() % 2 ? 1.0f : float(rng() % 10) * 0.1f);
            kinds = CHANGE_LAYER;
        } else if (what == 1) {  // the layer effects window's blend mode
            layer->blendMode = int(rng() % 12);
            kinds = CHANGE_LAYER;
        } else if (what == 2) {
            layer->parentMasked = !layer->parentMasked;
        } else {
            layer->fxToChildren = !layer->fxToChildren;
        }
        d->noteChange(DocumentChange::wholeLayer(layer, kinds));
    }

    void effectEdit()
    {
        Document* d = doc();
        DocumentLayer* layer = d->currentLayer();
        if (!layer) {
            step = "effect without a layer";
            return;
        }
        d->pushEffectsUndo();
        directWrites();
        const int n = layer->effects.count();
        const unsigned what = n == 0 ? 0 : rng() % 3;
        step = "effect edit " + std::to_string(what);
        if (what == 0) {
            layer->effects.append(randomEffect(rng));
        } else if (what == 1) {
            const int i = int(rng() % unsigned(n));
            ImageEffect* e = *layer->effects.at(i);
            layer->effects.removeAt(i);
            delete e;
        } else {
            ImageEffect* e = *layer->effects.at(int(rng() % unsigned(n)));
            e->enabled = !e->enabled;
        }
        d->noteChange(DocumentChange::wholeLayer(layer, CHANGE_EFFECTS));
    }

    void layerOp()
    {
        Document* d = doc();
        const unsigned what = rng() % 6;
        step = "layer operation " + std::to_string(what);
        if (what == 0) {
            d->addPixelLayer(rng() % 2 == 0);
        } else if (what == 1) {
            d->addVectorLayer(0.9, 0.3, 0.1, 1.0);
        } else if (what == 2) {
            if (d->allLayers(false).count() > 1)
                d->deleteCurrentLayer();
        } else if (what == 3) {
            d->duplicateCurrentLayer();
        } else if (what == 4) {
            // A move in the tree, as the layers panel's drag makes it.
            const TWArray<DocumentLayer*> all = d->allLayers(false);
            const TWArray<DocumentLayer*> withMaster = d->allLayers(true);
            DocumentLayer* moved = *all.at(int(rng() % unsigned(all.count())));
            DocumentLayer* parent = *withMaster.at(int(rng() % unsigned(withMaster.count())));
            DocumentLayer* after = nullptr;
            if (parent->children.count() > 0 && rng() % 2 == 0)
                after = *parent->children.at(int(rng() % unsigned(parent->children.count())));
            if (after == moved)
                after = nullptr;
            d->reorderLayers(moved, parent, after);
        } else {
            // A key of the current layer's picture at the current frame, as the timeline sets it.
            if (DocumentLayer* layer = d->currentLayer())
                if (layer != &d->master)
                    d->setLayerKeyUndoable(layer, rng() % 2 ? KEY_IMAGE : KEY_TRANSFORM, true, true);
        }
    }

    void history()
    {
        const bool back = rng() % 3 != 0;
        step = back ? "undo" : "redo";
        if (back)
            canvas->controller->undo();
        else
            canvas->controller->redo();
    }

    void viewState()
    {
        Document* d = doc();
        const unsigned what = rng() % 8;
        step = "view state " + std::to_string(what);
        if (what == 0) {
            canvas->controller->setCurrentFrame(int(rng() % unsigned(d->frameCount)));
        } else if (what == 1) {  // as the main window's pixel/HD preview switch
            DocumentEdit edit(d);
            d->pixelize = !d->pixelize;
            edit.note(DocumentChange::all(CHANGE_SIZES));
        } else if (what == 2) {
            canvas->onionSkinEnabled_ = !canvas->onionSkinEnabled_;
            canvas->renderDocument(true);
        } else if (what == 3) {
            canvas->setOnionFramesBefore(int(rng() % 3));
            canvas->setOnionFramesAfter(int(rng() % 3));
        } else if (what == 4) {
            if (state.tilingMode()) {
                state.setTiling(false, false);
            } else {
                const int mode = int(1 + rng() % 3);
                state.setTiling(mode & 1, mode & 2);
            }
            canvas->update();
        } else if (what == 5) {
            // The pixel scale slider: its history entry, then the new pixelization size.
            DocumentEdit(d).push(new UndoCommandDocumentPixelizeLevel(d));
            DocumentEdit edit(d);
            d->pixWidth = std::max(1, int(float(d->width) * (0.2f + float(rng() % 9) * 0.1f)));
            d->pixHeight = std::max(1, int(float(d->height) * (0.2f + float(rng() % 9) * 0.1f)));
            edit.note(DocumentChange::all(CHANGE_SIZES));
        } else if (what == 6) {
            d->resizeCanvas(std::max(8, d->width + int(rng() % 13) - 6), std::max(8, d->height + int(rng() % 13) - 6));
            canvas->view.canvas = CanvasRect{0.0f, 0.0f, float(d->width), float(d->height)};
            canvas->view.fitInViewport(canvas->view.viewport);
            canvas->update();
        } else {
            pickLayer();
        }
    }

    void randomStep()
    {
        const unsigned what = rng() % 120;
        if (what < 24)
            paintStroke();
        else if (what < 33)
            hoverOnly();
        else if (what < 38)
            fill();
        else if (what < 43)
            shape();
        else if (what < 48)
            curve();
        else if (what < 56)
            transformDrag();
        else if (what < 59)
            flip();
        else if (what < 64)
            layerProperty();
        else if (what < 69)
            effectEdit();
        else if (what < 75)
            layerOp();
        else if (what < 85)
            history();
        else if (what < 88)
            bake();
        else if (what < 93)
            clipboard();
        else if (what < 98)
            frameOp();
        else if (what < 104)
            areaSelect();
        else if (what < 110)
            reference();
        else if (what < 115) {
            // Frames change often, so that strokes and their undo meet keys and other frames;
            // half the time there and back, the pointer gone first (a preview shown is never kept).
            step = "frame change";
            const int from = doc()->currentFrame;
            if (rng() % 2 == 0) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(canvas.get(), &leave);
                canvas->controller->setCurrentFrame(int(rng() % unsigned(doc()->frameCount)));
                check("there");
                step = "frame change back";
                canvas->controller->setCurrentFrame(from);
            } else {
                canvas->controller->setCurrentFrame(int(rng() % unsigned(doc()->frameCount)));
            }
        } else {
            viewState();
        }
    }

    // ---- the comparison ----
    void check(const std::string& when)
    {
        if (::testing::Test::HasFatalFailure())
            return;
        if (async) {
            // Within a step, the next action sometimes comes while the composition is pending.
            if (when != "after" && rng() % 3 == 0)
                return;
            held->release();
            ASSERT_TRUE(canvas->waitIdle(20000)) << "seed " << seed << ": the worker did not end";
        }
        ++checks;
        Document* d = doc();
        std::ostringstream where;
        where << "seed " << seed << " step " << stepIndex << ", " << step << " (" << when << ")";
        const RenderOverlay* overlay = canvas->activeOverlay();
        oracle->onionSkinEnabled_ = canvas->onionSkinEnabled_;
        oracle->onionFramesBefore_ = canvas->onionFramesBefore_;
        oracle->onionFramesAfter_ = canvas->onionFramesAfter_;
        oracle->toolPreviewChanged(overlay ? overlay->target : nullptr, overlay ? overlay->drawer : nullptr, QRect());
        oracle->referenceCache.clear();  // its reference picture drawn afresh
        oracle->renderDocument(false);
        ASSERT_TRUE(canvas->renderImage && oracle->renderImage) << where.str();
        const IntImage& kept = *canvas->renderImage;
        const IntImage& full = *oracle->renderImage;
        ASSERT_EQ(kept.getWidth(), full.getWidth()) << where.str();
        ASSERT_EQ(kept.getHeight(), full.getHeight()) << where.str();
        // Each ghost (the kept composition of each frame shown with the onion skin) is what a
        // fresh renderer composes of its frame: a ghost blended at a fifth of its alpha, or under
        // an opaque current frame, hides what the blended picture cannot show.
        if (canvas->onionSkinEnabled_ && d->frameCount > 1) {
            const auto frames = canvas->keptOnionFrames();
            ASSERT_FALSE(frames.empty()) << where.str();
            ASSERT_EQ(frames.back().first, d->currentFrame) << where.str();
            for (const auto& [frame, picture] : frames) {
                ASSERT_EQ(picture->getWidth(), kept.getWidth()) << where.str();
                ASSERT_EQ(picture->getHeight(), kept.getHeight()) << where.str();
                IntImage fresh(kept.getWidth(), kept.getHeight(), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                FrameRenderer renderer;
                FrameTime t;
                t.frame = frame;
                t.seconds = float(frame) / d->framesPerSecond;
                renderer.renderFrame(*d, &fresh, false, t, nullptr, overlay);
                ASSERT_EQ(std::memcmp(picture->data8(), fresh.data8(), fresh.byteCount()), 0)
                    << where.str() << ": the kept picture of frame " << frame << " (current " << d->currentFrame
                    << ") differs from a fresh render at " << firstDifference(*picture, fresh) << " in "
                    << differingPixels(*picture, fresh) << " pixels";
            }
        }

        ASSERT_EQ(std::memcmp(kept.data8(), full.data8(), kept.byteCount()), 0)
            << where.str() << ": the kept picture differs from a full composition at " << firstDifference(kept, full);
        ASSERT_TRUE(canvas->displayImage && oracle->displayImage) << where.str();
        ASSERT_TRUE(*canvas->displayImage == *oracle->displayImage) << where.str() << ": the display images differ";

        // A renderer of its own, with nothing kept from earlier compositions.
        if (!canvas->onionSkinEnabled_ || d->frameCount <= 1) {
            IntImage fresh(kept.getWidth(), kept.getHeight(), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            FrameRenderer renderer;
            FrameTime t;
            t.frame = d->currentFrame;
            t.seconds = float(d->currentFrame) / d->framesPerSecond;
            renderer.renderFrame(*d, &fresh, false, t, nullptr, overlay);
            ASSERT_EQ(std::memcmp(kept.data8(), fresh.data8(), kept.byteCount()), 0)
                << where.str() << ": the document's renderer and a fresh one differ at "
                << firstDifference(kept, fresh);
        }

        // The reference picture is what a canvas drawing it afresh shows.
        ASSERT_EQ(canvas->referenceImage != nullptr, oracle->referenceImage != nullptr)
            << where.str() << ": a reference picture shown where a fresh canvas shows "
            << (oracle->referenceImage ? "one" : "none");
        if (canvas->referenceImage) {
            ASSERT_TRUE(*canvas->referenceImage == *oracle->referenceImage)
                << where.str() << ": the reference picture differs from one drawn afresh";
        }

        // What changed on the display was repainted.
        QApplication::processEvents();
        const QImage& shown = *canvas->displayImage;
        if (shownBefore.size() == shown.size() && state.tilingMode() == 0) {
            const CanvasRect r = canvas->view.displayedCanvasRect();
            const double kx = double(r.w) / shown.width();
            for (int y = 0; y < shown.height(); ++y) {
                const QRgb* now = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
                const QRgb* was = reinterpret_cast<const QRgb*>(shownBefore.constScanLine(y));
                for (int x = 0; x < shown.width(); ++x) {
                    if (now[x] == was[x])
                        continue;
                    const QPoint centre(int(std::floor(r.x + (x + 0.5) * kx)), int(std::floor(r.y + (y + 0.5) * kx)));
                    if (!canvas->rect().contains(centre))
                        continue;
                    ASSERT_TRUE(recorder.painted.contains(centre))
                        << where.str() << ": display pixel " << x << "," << y << " changed but its widget point "
                        << centre.x() << "," << centre.y() << " was not repainted";
                }
            }
        }
        // A reference picture that changed was repainted wherever it is drawn.
        const QImage referenceNow = canvas->referenceImage ? canvas->referenceImage->copy() : QImage();
        if (referenceNow != referenceBefore && state.tilingMode() == 0) {
            const CanvasRect r = canvas->view.displayedCanvasRect();
            const QRect drawn =
                QRectF(r.x, r.y, r.w, r.w * shown.height() / std::max(1, shown.width())).toAlignedRect() &
                canvas->rect().adjusted(1, 1, -1, -1);
            ASSERT_TRUE((QRegion(drawn) - recorder.painted).isEmpty())
                << where.str() << ": the reference picture changed but the canvas was not repainted under it";
        }
        referenceBefore = referenceNow;
        recorder.painted = QRegion();
        shownBefore = shown.copy();
        if (async && rng() % 2 == 0)
            held->hold();
    }

    // The panels' direct writes (noted after them) come after the worker let go, as an edit's
    // start makes it.
    void directWrites() { stopDocumentReaders(*doc()); }

    static std::string firstDifference(const IntImage& a, const IntImage& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::memcmp(a.data8() + a.sampleIndex(x, y), b.data8() + b.sampleIndex(x, y), 4) != 0)
                    return std::to_string(x) + "," + std::to_string(y);
        return "nowhere";
    }

    static int differingPixels(const IntImage& a, const IntImage& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += std::memcmp(a.data8() + a.sampleIndex(x, y), b.data8() + b.sampleIndex(x, y), 4) != 0;
        return n;
    }

    void finish()
    {
        held.reset();
        canvas->removeEventFilter(&recorder);
        oracle.reset();
        canvas.reset();
    }
};

// Message boxes (a stroke on a layer that cannot be painted) are answered and counted.
class AnsweredBoxes {
public:
    AnsweredBoxes()
    {
        instance.setHook([this](const MessageBoxRequest&) {
            ++count;
            return 0;
        });
    }
    MessageBoxes instance;
    int count = 0;
};

std::vector<unsigned> seedsToRun(unsigned usual)
{
    if (const char* one = std::getenv("TG_RANDOM_SEED"))
        return {unsigned(std::strtoul(one, nullptr, 10))};
    std::vector<unsigned> seeds;
    for (unsigned s = 1; s <= randomSeedCount(usual); ++s)
        seeds.push_back(s);
    return seeds;
}

// A layer added while a later frame is shown stands at that frame: a hover over it shows the
// tool's preview at once, and choosing the frame again changes nothing shown.
TEST(CanvasEdits, APreviewOnALayerAddedAtALaterFrameIsShown)
{
    EditRun run(0);
    run.state.setPaintColor(TWRGBColor(250.0f, 10.0f, 10.0f, 255.0f), EditorState::ColorOrigin::Taken);
    run.list.addDocument(24, 20);
    Document& d = *run.doc();
    d.pixelize = false;
    IntImage img(24, 20, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.0, 0.0, 1.0, 1.0}, false);
    d.insertLayer(new DocumentLayer(new FrameImageDataBitmap(img), TWString("blue")), TWString(""));
    d.insertFrame(-1);
    run.show();
    run.canvas->controller->setCurrentFrame(1);
    ASSERT_TRUE(d.addPixelLayer(false));
    run.canvas->selectTool(CANVAS_TOOL_FILL, 0);
    run.step = "fill hover on a new layer";
    run.hover(run.widgetOf(5.5f, 5.5f));
    ASSERT_NE(run.canvas->activeOverlay(), nullptr);
    uint8_t p[4];
    run.canvas->renderImage->getPixel8(5, 5, p);
    EXPECT_EQ(p[0], 250) << "the fill's preview is shown over the blue layer";
    run.check("hover");
    run.step = "the frame chosen again";
    run.canvas->controller->setCurrentFrame(1);
    run.check("frame");
    run.finish();
}

// The layer's pixel at (x, y) of frame k's image.
int alphaAt(const DocumentLayer* layer, int frame, int x, int y)
{
    auto* bitmap = static_cast<FrameImageDataBitmap*>(layer->imageAt(frame));
    EXPECT_TRUE(bitmap && bitmap->expand());
    uint8_t p[4] = {0, 0, 0, 0};
    bitmap->image->getPixel8(x, y, p);
    return p[3];
}

// A paste of layer effects copied at another frame leaves the layer at the frame shown: the
// eraser and a flip that follow work on that frame, also after the paste is undone elsewhere.
TEST(CanvasEdits, EditsAfterAPasteOfEffectsLandInTheFrameShown)
{
    EditRun run(0);
    run.list.addDocument(24, 20);
    Document& d = *run.doc();
    d.pixelize = false;
    IntImage img(24, 20, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{1.0, 0.0, 0.0, 1.0}, false);
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("red"));
    d.insertLayer(layer, TWString(""));
    d.insertFrame(-1);
    d.insertFrame(-1);
    layer->setPerFrameImages(true, true);  // each frame an image of its own
    d.undoStack.clear();
    run.show();
    AnsweredBoxes boxes;
    run.canvas->toolManager->setMessageBoxes(&boxes.instance);

    // Copied at frame 2 (as Edit > Copy keeps the layer), pasted at frame 1.
    run.canvas->controller->setCurrentFrame(2);
    std::unique_ptr<DocumentLayer> copied(layer->duplicate());
    run.canvas->controller->setCurrentFrame(1);
    run.step = "paste layer effects";
    ASSERT_TRUE(layerops::pasteLayerEffects(&d, layer, copied.get(), true));
    run.check("pasted");
    EXPECT_EQ(layer->currentFrame, 1);

    auto erase = [&](int x, int y) {
        run.canvas->selectTool(CANVAS_TOOL_ERASE, 0);
        auto* eraser = static_cast<qtPaintTool*>(run.tools().currentTool);
        eraser->setBrushSize(1.5f * std::hypot(run.canvas->view.matrix.m0, run.canvas->view.matrix.m1));
        const QPointF p = run.widgetOf(float(x) + 0.5f, float(y) + 0.5f);
        run.drag({p, p + QPointF(0.5, 0.0)}, Qt::LeftButton, Qt::NoModifier);
    };
    run.step = "erase at frame 1";
    erase(5, 5);
    run.check("erased");
    EXPECT_EQ(alphaAt(layer, 1, 5, 5), 0) << "the eraser wrote into the frame shown";
    EXPECT_EQ(alphaAt(layer, 2, 5, 5), 255) << "the eraser wrote into frame 2, which is not shown";
    EXPECT_EQ(boxes.count, 0);

    run.step = "flip at frame 1";
    layerops::flipCurrentLayer(&d, true);
    run.check("flipped");
    EXPECT_TRUE(layer->frames.at(1)->keyTransform);
    EXPECT_FALSE(layer->frames.at(2)->keyTransform);

    // The paste undone while frame 2 is shown: the layer stays at frame 2.
    run.canvas->controller->undo();  // the flip
    run.canvas->controller->undo();  // the erase
    run.canvas->controller->setCurrentFrame(2);
    run.step = "paste undone at frame 2";
    run.canvas->controller->undo();
    run.check("undone");
    EXPECT_EQ(layer->currentFrame, 2);
    run.step = "erase at frame 2";
    erase(7, 7);
    run.check("erased");
    EXPECT_EQ(alphaAt(layer, 2, 7, 7), 0);
    EXPECT_EQ(alphaAt(layer, 1, 7, 7), 255);
    run.finish();
}

// A layer turning between two keys turns about the pivot of its content at the current frame,
// which a stroke moves when it widens the content's bounds (and a rectangle at its release, when
// the bounds its press reset are found again): every frame between the keys is then drawn
// elsewhere, not only where the stroke went. Each case draws away from the content at the frame
// shown, with and without ghosts, and every kept picture must stay a fresh render.
TEST(CanvasEdits, AStrokeMovingThePivotMovesTheInBetweens)
{
    struct Case {
        const char* name;
        bool onion;
        int frame;  // where the stroke is made
        int tool;
    } cases[] = {
        {"a stroke at a key, its in-between a ghost", true, 2, CANVAS_TOOL_PAINT},
        {"a stroke at an in-between, no ghosts", false, 1, CANVAS_TOOL_PAINT},
        {"a stroke at an in-between among ghosts", true, 1, CANVAS_TOOL_PAINT},
        {"a rectangle at a key, its in-between a ghost", true, 2, CANVAS_TOOL_SHAPES},
        {"a rectangle at an in-between, no ghosts", false, 1, CANVAS_TOOL_SHAPES},
        // Its press resets the bounds; filling nothing, it names no frame.
        {"a fill outside the layer at an in-between, no ghosts", false, 1, CANVAS_TOOL_FILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditRun run(0);
        run.list.addDocument(24, 20);
        Document& d = *run.doc();
        d.pixelize = false;
        IntImage img(24, 20, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
        for (int y = 3; y < 7; ++y)
            for (int x = 3; x < 7; ++x) {
                const uint8_t red[4] = {250, 20, 20, 255};
                img.setPixel8(x, y, red);
            }
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("blob"));
        d.insertLayer(layer, TWString(""));
        d.insertFrame(-1);
        d.insertFrame(-1);
        layer->setPerFrameImages(true, true);  // each frame an image of its own
        LayerTransform turned;
        turned.rotation = 60.0f;
        layer->setTransformKey(turned, 2);
        d.setCurrentFrame(c.frame);
        d.undoStack.clear();
        run.show();
        run.canvas->onionSkinEnabled_ = c.onion;
        run.canvas->renderDocument(true);
        run.step = "shown";
        run.check("before");

        run.state.setPaintColor(TWRGBColor(20.0f, 20.0f, 250.0f, 255.0f), EditorState::ColorOrigin::Taken);
        run.canvas->selectTool(c.tool, 0);
        run.step = "drawn away from the blob";
        const QPointF p = run.widgetOf(16.5f, 12.5f);
        if (c.tool == CANVAS_TOOL_FILL) {
            run.drag({run.widgetOf(-0.5f, -0.5f)}, Qt::LeftButton, Qt::NoModifier);
        } else if (c.tool == CANVAS_TOOL_PAINT) {
            auto* brush = static_cast<qtPaintTool*>(run.tools().currentTool);
            brush->setBrushSize(1.5f * std::hypot(run.canvas->view.matrix.m0, run.canvas->view.matrix.m1));
            run.drag({p, p + QPointF(1.0, 0.0)}, Qt::LeftButton, Qt::NoModifier);
        } else {
            run.drag({p, run.widgetOf(19.5f, 15.5f)}, Qt::LeftButton, Qt::NoModifier);
        }
        run.check("released");
        run.finish();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(CanvasEdits, KeptPictureFollowsRandomEditsMadeThroughToolsPanelsAndHistory)
{
    AnsweredBoxes boxes;
    uint64_t regional = 0, full = 0, looks = 0, keptFrames = 0;
    int checks = 0, fillRegional = 0, fillUnchanged = 0, onionStrokes = 0, onionLooks = 0;
    uint64_t onionRegions = 0, onionFull = 0, onionLookKept = 0, onionLookFull = 0;
    int pendingChecks = 0;
    uint64_t stopped = 0;
    const bool trace = std::getenv("TG_RANDOM_TRACE") != nullptr;
    // Each seed with a canvas that waits for every composition (the paths counted below), then
    // half of them again with one that waits for none, its worker held across steps.
    const std::vector<unsigned> seeds = seedsToRun(8);
    std::vector<std::pair<unsigned, bool>> runs;
    for (unsigned seed : seeds)
        runs.emplace_back(seed, false);
    for (size_t i = 0; i<seeds.size(); i += seeds.size()> 1 ? 2 : 1)
        runs.emplace_back(seeds[i], true);
    for (const auto& [seed, async] : runs) {
        EditRun run(seed);
        run.async = async;
        run.boxes = &boxes.instance;
        run.build();
        for (int i = 0; i < 40 && !::testing::Test::HasFatalFailure(); ++i) {
            run.state.setPaintColor(TWRGBColor(float(run.rng() % 256), float(run.rng() % 256), float(run.rng() % 256),
                                               run.rng() % 3 ? 255.0f : float(run.rng() % 256)),
                                    EditorState::ColorOrigin::Taken);
            run.stepIndex = i;
            run.randomStep();
            if (trace)
                std::printf("seed %u%s step %d: %s (current layer %p, frame %d of %d, onion %d)\n", seed,
                            async ? " (waiting for no composition)" : "", i, run.step.c_str(),
                            static_cast<void*>(run.doc()->currentLayer()), run.doc()->currentFrame,
                            run.doc()->frameCount, int(run.canvas->onionSkinEnabled_));
            if (async && run.canvas->compositionPending())
                ++pendingChecks;
            run.check("after");
        }
        if (async) {
            stopped += run.canvas->stoppedCompositions;
        } else {
            regional += run.canvas->regionCompositions;
            full += run.canvas->fullCompositions;
            looks += run.canvas->layerLookCompositions;
            keptFrames += run.canvas->keptFramesShown;
            fillRegional += run.fillHoversRegional;
            fillUnchanged += run.fillHoversUnchanged;
            onionStrokes += run.onionStrokes;
            onionRegions += run.onionStrokeRegions;
            onionFull += run.onionStrokeFull;
            onionLooks += run.onionLooks;
            onionLookKept += run.onionLookKept;
            onionLookFull += run.onionLookFull;
        }
        checks += run.checks;
        run.finish();
        if (::testing::Test::HasFatalFailure())
            break;
    }
    std::printf("[ info ] %d checks, %llu regional and %llu full compositions, %llu layer looks through kept "
                "pictures, %llu kept frames shown, fill hovers: %d regional, %d unchanged; %d strokes with onion skin: "
                "%llu regional and %llu full compositions; %d looks with onion skin: %llu through kept pictures "
                "and %llu full compositions; %d message boxes; waiting for no composition: %d steps ended with "
                "one pending, %llu stopped\n",
                checks, (unsigned long long)regional, (unsigned long long)full, (unsigned long long)looks,
                (unsigned long long)keptFrames, fillRegional, fillUnchanged, onionStrokes,
                (unsigned long long)onionRegions, (unsigned long long)onionFull, onionLooks,
                (unsigned long long)onionLookKept, (unsigned long long)onionLookFull, boxes.count, pendingChecks,
                (unsigned long long)stopped);
    // The edits must exercise the regional paths, not only full compositions.
    EXPECT_GT(regional, 100u);
    EXPECT_GT(looks, 0u);
    EXPECT_GT(keptFrames, 0u);
    EXPECT_GT(fillRegional, 0);
    EXPECT_GT(fillUnchanged, 0);
    // Strokes with ghosts shown go through the kept ghost frames, not whole compositions.
    EXPECT_GT(onionStrokes, 0);
    EXPECT_GT(onionRegions, 2 * onionFull);
    // So do looks.
    EXPECT_GT(onionLooks, 0);
    EXPECT_GT(onionLookKept, onionLookFull);
    // The runs that wait for nothing met pending compositions, and stopped some.
    if (seeds.size() > 1) {
        EXPECT_GT(pendingChecks, 0);
        EXPECT_GT(stopped, 0u);
    }
}

}  // namespace

}  // namespace canvasedits_random_test
