#pragma once
// qtCanvasWindow: the editor's central widget. It composes the current document's current frame
// (pixel or HD preview, optionally with onion-skin ghosts), converts it to the display's colour
// space and shows it through the view transform, with border, pixel grid, coordinate label,
// tiling and the document's reference layers from a cached high-resolution image. It owns the
// tool manager, whose transparent widget lies over the canvas and shows the current tool's
// overlay.
//
// The composed frame is kept between changes. The canvas follows the document controller: a
// change of one layer's pixels (or of a tool's preview of them) composes again only the region
// it reaches, converts only that region for the display and repaints only its part of the
// widget; other changes compose the whole frame. A view change (zoom, pan) composes nothing.
// Another current document is fitted into the view and repainted whole; a new size, or an undo
// or redo, hands the document over again (refitting when the size changed or the view is
// fitted), and the tools take it with the view.
//
// Whole compositions (another document or frame, a layer's look, an effect, the onion skin, the
// reference picture) run on a worker of the canvas's own. The window waits for one at most
// compositionWaitMs; when it has not ended by then, the canvas shows the picture it had, with a
// small busy mark, until it has. A change meanwhile stops it and starts the work again, so a drag
// on a slow document shows its latest finished state instead of queueing. After the picture, the
// worker builds the pictures the regional path keeps for the current layer (and for each frame
// the onion skin shows), so the first stroke after it composes only its region.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/framecache.h"
#include "document/framerecord.h"
#include "document/renderlayers.h"
#include "document/vectorshape.h"
#include "interface/canvas/canvasview.h"
#include "interface/state/editorstate.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

class QImage;
class QLabel;
class QPainter;
class QMouseEvent;
class QWheelEvent;
class Document;
class DocumentList;
class DocumentLayer;
class qtToolManager;
class DocumentController;
class IncrementalCompositor;
class FrameRenderer;
class CanvasWorker;
class ClockTimer;
struct DocumentChange;

// What the reference image was drawn from, one entry per reference layer. The image is rebuilt
// when one of these differs, and when a change named a reference layer since it was drawn (its
// pixels are not compared: the announcement stands for them).
struct ReferenceLayerState {
    DocumentLayer* layer = nullptr;
    float opacity = 1.0f;
    bool visible = true;
    LayerTransform transform;
    VectorShape shape;  // the current (tweened) shape of a vector layer, else the default shape
    // The content drawn at the current frame (a frame with an image of its own shows another).
    const FrameImageData* image = nullptr;

    // The state of the layer at its current frame.
    static ReferenceLayerState of(DocumentLayer* layer);
    bool sameAs(const ReferenceLayerState& other) const;
};

class qtCanvasWindow : public QWidget {
    Q_OBJECT

public:
    int viewInset = 10;                // the viewport is the widget minus this on each side
    int referenceImageMaxSide = 2048;  // longer side of the cached reference image
    int borderPenWidth = 1;
    // A family of grid lines is drawn only when its successive lines stand at least this many
    // screen pixels apart: three pixels of picture between one-pixel lines. Closer lines would
    // hide the picture under a grey wash.
    float minGridLineGap = 4.0f;
    // How many times the grid overlay was drawn anew (tests count it: a repaint of the same
    // view draws none).
    int gridOverlayBuilds = 0;
    DocumentList* documents = nullptr;
    // The documents' controller: the canvas follows its current document and re-composes what
    // its announcements name.
    DocumentController* controller = nullptr;
    IntImage* renderImage = nullptr;  // the composed frame at render size, kept between changes (owned)
    // renderImage after colour management, premultiplied ARGB32 (what Qt draws fastest; the
    // same pixels on screen as the plain ARGB32 colours) (owned)
    QImage* displayImage = nullptr;
    QImage* referenceImage = nullptr;  // the visible reference layers, ARGB32 (owned)
    CanvasView view;
    QPointF lastMousePos;
    // A press went to a tool and its document closed before the release: the drag's remaining
    // moves and its release reach no tool (they would land in whatever document comes next).
    bool pressToTool = false;
    bool pressCut = false;
    qtToolManager* toolManager = nullptr;
    QLabel* coordinates = nullptr;
    bool onionSkinEnabled_ = false;  // the main window writes it, then renders
    bool recolorOnionSkin_ = false;
    int onionFramesBefore_ = 1;  // 0..2
    int onionFramesAfter_ = 1;   // 0..2
    bool drawPixelGrid = true;
    // Without colour management, border, grid and tool overlay (the dropper's capture).
    bool plainRender = false;
    ColorManager colorManager;  // working space to display
    std::vector<ReferenceLayerState> referenceCache;
    // The document and its content revision the reference image was drawn at, and the revision
    // of the last change that named a reference layer (or every layer) of the document shown:
    // the image is drawn again when that change came after it.
    const Document* referenceDocument = nullptr;
    uint64_t referenceDrawnRevision = 0;
    uint64_t referenceChangeRevision = 0;
    // How many times the whole frame, and a region of it, was composed (tests and benchmarks
    // count the work a change cost).
    uint64_t fullCompositions = 0;
    uint64_t regionCompositions = 0;
    // Of those, the regions composed with onion-skin ghosts shown.
    uint64_t onionRegionCompositions = 0;
    // How many changes of one layer's own look were composed through the kept pictures; of
    // those, the ones with onion-skin ghosts shown.
    uint64_t layerLookCompositions = 0;
    uint64_t onionLookCompositions = 0;
    // How many frame steps showed a kept composition instead of composing.
    uint64_t keptFramesShown = 0;
    // How many compositions on the worker were stopped before they were shown.
    uint64_t stoppedCompositions = 0;
    // How many times the window's thread waited for a picture of the worker (compositionWaitMs
    // at most, each time).
    uint64_t compositionWaits = 0;

    // How long a change waits for its composition on the worker before the previous picture is
    // shown with the busy mark, in ms; negative: until the work has ended, the kept pictures
    // included (tests that read the picture at once; a render for the dropper's capture always
    // waits so).
    int compositionWaitMs = defaultCompositionWaitMs();
    // The wait of canvases made from now on (30 ms unless set).
    static int defaultCompositionWaitMs();
    static void setDefaultCompositionWaitMs(int ms);
    // Whether the picture shown is behind the document: a composition has not ended (the busy
    // mark is drawn).
    bool compositionPending() const;
    // Waits until every composition the canvas started has ended and what it made is shown (at
    // most ms; negative: without bound), the kept pictures it builds later included; whether it
    // came.
    bool waitIdle(int ms = -1);
    // The worker (tests hold its steps).
    CanvasWorker* worker() const { return worker_.get(); }
    // The builds of the regional path's kept pictures made on the window's thread (a stroke that
    // found none ready).
    uint64_t keptBuildsHere = 0;

    // Shows the current document of the controller's list.
    qtCanvasWindow(QWidget* parent, DocumentController* controller);
    // With a controller of its own over the list.
    qtCanvasWindow(QWidget* parent, DocumentList* documents);
    ~qtCanvasWindow() override;

    // Composes the current frame (only the solo layer's subtree when given, shown in normal
    // blending even when hidden, the document unchanged) and rebuilds the reference image when
    // its layers changed: on the worker, waited for as compositionWaitMs says.
    void renderDocument(bool updateAfter, DocumentLayer* solo = nullptr);
    // Converts the kept frame for the display again (after the colour management changed) and
    // repaints; nothing is composed.
    void refreshDisplay();
    // After a solo render: the whole tree again (nothing when the last render asked for was not
    // solo).
    void endSoloRender();

    bool onionSkinEnabled() const { return onionSkinEnabled_; }
    bool recolorOnionSkin() const { return recolorOnionSkin_; }
    int onionFramesBefore() const { return onionFramesBefore_; }
    int onionFramesAfter() const { return onionFramesAfter_; }
    // Clamped to 0..2; each renders and repaints.
    void setOnionFramesBefore(int n);
    void setOnionFramesAfter(int n);
    void setRecolorOnionSkin(bool on);
    // Repaints without a render.
    void setDrawPixelGrid(bool on);

    // With ghosts shown: the kept composition of each frame shown (frame index and picture), in
    // blending order, the current frame last; empty otherwise.
    std::vector<std::pair<int, const IntImage*>> keptOnionFrames() const;

    // The tool preview shown in place of a layer's content; null when none.
    const RenderOverlay* activeOverlay() const { return overlay.target && overlay.drawer ? &overlay : nullptr; }

    // The background colour's value moved 0.2 toward the middle: the colour of the label, the
    // border and the grid.
    TWRGBColor contrastColor() const;

    // ---- input and view control (canvaswindow_input.cpp) ----
    // The current document of the list; null when there is none.
    Document* currentDocument() const;
    // Makes the tool with that CanvasToolId current (shapeKind 1: the shapes tool draws
    // circles, else rectangles) and sets the canvas cursor; an unknown id only sets the cursor.
    void selectTool(int toolId, int shapeKind);
    // The editor state whose tiling and grid the canvas shows and whose paint colour its tools
    // use; one of the canvas's own until another is handed over (not owned). The canvas repaints
    // on its changes and tells the current tool of a chosen paint colour.
    EditorState* editorState() const { return state_; }
    void setEditorState(EditorState* state);
    // Zooms about the widget centre so that one displayed cell (pixel preview) or document pixel
    // (HD preview) covers x screen pixels, then renders.
    void zoomToPixelScale(float x);
    // The area selection as a one-channel mask at render size; empty (0 x 0) without one.
    void selectionMask(IntImage& out);
    // The zoom factor of one wheel event: 1 + 0.0007 per unit of its vertical delta (pixels when
    // it has them); the horizontal delta when Alt turned the wheel sideways; never below 0.1.
    static float wheelZoomFactor(const QWheelEvent* event);

signals:
    void changedCurrentLayer();
    void startingPaintStroke();
    void changedTransform();

public slots:
    // What the controller announces about the current document.
    void documentChanged(const DocumentChange& change);
    // A tool's preview to show in place of a layer's content (preview null: none).
    void toolPreviewChanged(const DocumentLayer* target, const DocumentLayer* preview, QRect region);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The canvas takes doc (null: none) as the document it shows: the view's canvas rectangle
    // becomes the document's, refitted when it changed, when the view is fitted or when
    // alwaysFit; the tools get the document and the view's matrix.
    void handOver(Document* doc, bool alwaysFit);
    // Whether the view's canvas rectangle is doc's size.
    bool showsSize(const Document* doc) const;
    // Whether the onion skin shows ghosts of other frames of doc (null: none).
    bool ghostsShown(const Document* doc) const;
    // The moment of doc's frame that compositions take.
    static FrameTime frameTime(const Document* doc, int frame);
    // The size doc's frame is composed at: its cells in the pixel preview, else its pixels (a side
    // of 0, a long and thin document's, is 1).
    static void pictureSize(const Document* doc, int* width, int* height);
    EditorState* ownState_ = nullptr;  // a child, used until a state is handed over
    EditorState* state_ = nullptr;
    QMetaObject::Connection stateLinks_[4];

    // Composes what the change reaches of the frame shown.
    void followChange(Document* doc, const DocumentChange& change);
    // The label names the pixelization cell under the integer widget position.
    void updateCoordinateLabel(Document* doc, QPoint pos);
    void releaseImages();
    // Whether the reference image must be drawn again (it is taken away at once when no
    // reference layer is shown; *removed then says whether there was one).
    bool referenceOutdated(Document* doc, bool* removed = nullptr);
    // Where the reference image is drawn, and at what size, for doc.
    void referenceSize(const Document* doc, int* width, int* height) const;
    // Whether the change can alter the reference image: it changes content, layers or the tree
    // and names a reference layer, one that was drawn as one, or every layer.
    bool namesReferenceLayer(const DocumentChange& change) const;

    // Whether pictures are colour-managed for the display (not when rendering plain).
    bool managesColors() const { return !plainRender && colorManager.profileType != COLOR_PROFILE_NONE; }
    // The profile pictures are managed with, -1 when they are not.
    int colorState() const { return managesColors() ? int(colorManager.profileType) : -1; }
    // Colour-manages an image in place unless rendering plain.
    void toDisplay(IntImage& image) const;
    // Whether renderImage holds the whole-tree composition of doc's current frame that a change
    // of one layer's pixels can be brought into by composing its region alone.
    bool keptFrameFollows(const Document* doc) const;
    // Composes the region a change of the layer's content (or its preview) inside docRegion
    // reaches, shows it and repaints its part of the widget; the whole frame when that cannot
    // be done.
    // change: the document's announcement, when the layer's content changed (not its preview).
    void composeRegion(Document* doc, const DocumentLayer* layer, const IntRect& docRegion,
                       const DocumentChange* change = nullptr);
    // Whether the pivot the layer turns about at a frame shown (between keys that turn or scale)
    // is not the one the kept pictures were composed with: a change of its content's bounds
    // moved the layer there, beyond the changed pixels.
    bool pivotMoveShown(const Document* doc, const DocumentLayer* layer) const;
    void keepPivotOf(const DocumentLayer* layer);
    // The pivot of one layer as the kept pictures show it (the last one composed, or the current
    // layer after a whole composition).
    struct KeptPivot {
        const DocumentLayer* layer = nullptr;
        Point2f pivot;
    };
    KeptPivot keptPivot;
    // After a change of the layer's own properties alone (opacity, blend mode, visibility): on
    // the worker, the frame through the compositors' kept pictures (each shown frame's, with
    // ghosts), else in full.
    void composeLayerLook(Document* doc, const DocumentLayer* layer);
    // Shows the composed rectangle; false when it is empty.
    bool showComposed(const Document* doc, const IntRect& changed);
    // After a change of the current frame alone: keeps the frame left and shows the new one
    // from the kept frames when it was seen at the same content, else composes it.
    void stepFrame(Document* doc);

    // ---- work on the worker (canvaswindow_work.cpp) ----
    // What the picture shown still needs: nothing, a whole composition (of soloLayer_'s subtree
    // alone, when given), or a layer's look through the kept pictures (lookLayer_).
    enum class PictureWork { None, Full, Look };
    PictureWork pictureWork_ = PictureWork::None;
    const DocumentLayer* lookLayer_ = nullptr;
    const DocumentLayer* soloLayer_ = nullptr;
    // Asks for that picture: the layers go with their kind of work only.
    void askPicture(PictureWork work, const DocumentLayer* look = nullptr, const DocumentLayer* solo = nullptr);
    // The reference image must be drawn again.
    bool referenceWork_ = false;
    // The regional path's pictures are wanted for the current layer (built after a short pause,
    // so that frame steps in a row do not each start a build).
    bool primeWork_ = false;
    // The document whose composition the compositors follow (their kept pictures, when they
    // hold any, are that document's but for the edited layer): a layer's look may go through
    // them even while the picture shown is behind.
    const Document* lookDocument_ = nullptr;
    // A tool's preview changed while the worker held the pictures: followed once it is done.
    struct PendingPreview {
        const DocumentLayer* target = nullptr;
        IntRect region;      // document pixels
        bool whole = false;  // another target, or no region: a whole composition
        bool any = false;
    };
    PendingPreview pendingPreview_;
    // The job on the worker, as the window's thread knows it.
    struct Job;
    std::unique_ptr<Job> job_;
    std::unique_ptr<CanvasWorker> worker_;
    std::unique_ptr<FrameRenderer> workRenderer_;  // the job's renderer
    ClockTimer* primeTimer_ = nullptr;
    ClockTimer* busyTimer_ = nullptr;  // turns the busy mark
    int busyPhase_ = 0;
    bool settling_ = false;
    bool busyShown_ = false;
    static int defaultWaitMs_;

    void startWorker();
    // Stops the worker for good (before the pictures go).
    void endWork();

    // Starts what pictureWork_, referenceWork_ and primeWork_ ask for as one job on the worker
    // (after stopping the one in progress), and waits for it as compositionWaitMs says.
    void schedule();
    // Takes what the worker finished (showing its picture), and back what it holds once it is
    // done or stopped; with restart, starts again the work a stop left undone and composes the
    // previews held back meanwhile.
    void settle(bool restart);
    // Asks for the regional path's pictures for the current layer (at once when the window
    // waits for every composition).
    void wantPrime();
    void followPendingPreview();
    // Stops the job in progress and takes back what it held.
    void stopJob();
    // The job's steps (on the worker).
    void pictureStep(Job& job, const std::atomic<bool>& cancel);
    void keptStep(Job& job, const std::atomic<bool>& cancel);
    // The whole frame (or each ghost frame and their blend); false when stopped.
    bool composeStep(Job& job, const std::atomic<bool>& cancel);
    // The look through the kept pictures; false when they cannot follow it (or it was stopped).
    bool lookStep(Job& job, const std::atomic<bool>& cancel);
    // The reference layers into referenceScratch; false when memory ran out.
    bool referenceStep(Job& job);
    // Shows what the job's picture step made.
    void adoptPicture(Job& job);
    // A job for doc's current frame at the size its picture is composed at.
    void beginJob(Job& job, Document* doc) const;
    // The job's ghosts as the onion skin shows them now.
    void setJobGhosts(Job& job, const Document* doc) const;
    // Drops what the compositors of the frame and of the ghosts keep.
    void forgetComposition();
    // Whether a change of the layer's look can go through the kept pictures of the compositors.
    bool lookFollows(const Document* doc) const;
    // The worker holds the pictures or the compositors.
    bool workerHolds() const;
    // Whether kept pictures a change needs are built on the worker (else the window's thread
    // builds them, as when it waits for every composition).
    bool buildsOnWorker() const { return compositionWaitMs >= 0 && !plainRender; }
    // Remembers a preview change the worker keeps from being composed now.
    void holdPreview(const DocumentLayer* target, const IntRect& region, bool whole);
    // The busy mark's place in the widget.
    QRect busyMarkRect() const;
    void updateBusyMark();
    void paintBusyMark(QPainter& painter) const;
    // A tool's input reaches the document: tools write outside edits, so the worker lets go of
    // it first.
    void stopReadingFor(Document* doc);
    // Whether renderImage holds the plain composition of doc's current frame (no solo, ghosts
    // or tool preview), which a frame step may keep.
    bool frameKeepable(const Document* doc) const;
    // renderImage's rectangle colour-managed into displayImage.
    void convertForDisplay(const IntRect& rect);
    // from's rectangle through colors (null: none) into to, premultiplied (the display image's
    // format); false when it was stopped or memory ran out.
    static bool convertRows(const IntImage& from, QImage& to, const IntRect& rect, const ColorManager* colors,
                            IntImage& scratch, const std::atomic<bool>* cancel);
    // The display transforms the worker converts with: a copy of colorManager's, made again
    // when those change (the canvas's own may change while the worker converts).
    std::shared_ptr<const ColorManager> workColors();
    std::shared_ptr<ColorManager> workColors_;
    QImage spareDisplay_;
    // How long the last whole composition and the last look took on the worker (a stopped one:
    // at least how long it ran).
    double fullMs_ = 0.0, lookMs_ = 0.0;
    double slowMs(PictureWork kind) const { return kind == PictureWork::Look ? lookMs_ : fullMs_; }
    // The widget pixels the rectangle of the picture covers at the current view.
    QRect widgetRectOf(const IntRect& rect) const;

    // With ghosts shown: the composition of each frame shown, in the order they are blended
    // (the ghosts before, those after, then the current frame), each kept with a compositor of
    // its own, so that a change of one layer's pixels composes its region again in the frames
    // that show them and blends that region alone.
    struct OnionFrame {
        int frame = 0;
        IntImage picture;
        std::unique_ptr<IncrementalCompositor> compositor;
    };
    std::vector<std::unique_ptr<OnionFrame>> onionFrames;
    // What the kept ghosts were composed for; a region follows only the same.
    struct OnionKey {
        const Document* document = nullptr;
        int current = -1, before = 0, after = 0;
        bool recolor = false;
    };
    OnionKey onionKey;
    bool onionKept = false;
    // The frames shown with ghosts, in blending order (the current one last).
    std::vector<int> onionFrameList(const Document* doc) const;
    // Blends the kept frames' pictures over r into renderImage (recolor: tinted ghosts).
    void blendOnion(const IntRect& r, bool recolor);
    // Blends the ghosts again over what changed and shows it (showComposed's answer).
    bool showOnionChange(const Document* doc, const IntRect& changed);
    // composeRegion with ghosts: false when the change cannot be followed through the kept
    // frames (the caller composes in full).
    bool composeOnionRegion(Document* doc, const DocumentLayer* layer, const IntRect& docRegion,
                            const DocumentChange* change);
    // Whether the kept ghost frames are those doc shows now, at the size of the frame, and hold
    // its composition.
    bool onionFramesFollow(const Document* doc) const;
    // The same short of the pictures being up to date: the frames' compositors follow doc.
    bool onionFramesSet(const Document* doc) const;

    // Buffers kept between renders so that a stroke allocates no pictures once sizes are stable.
    IntImage onionScratch;
    IntImage onionBlend;
    IntImage referenceScratch;
    IntImage referenceLayerScratch;
    std::vector<DocumentLayer*> referenceLayerList;
    // How the reference image was colour-managed (-1: not managed); a change rebuilds it.
    int referenceColorState = -1;
    // The picture shows one layer's subtree alone.
    bool soloShown = false;
    // The document renderImage was composed from (for region updates), null when none.
    const Document* keptDocument = nullptr;
    std::unique_ptr<IncrementalCompositor> compositor;
    // Frames composed before, for stepping back to them (FrameCache's default budget); what
    // renderImage holds, when keepable.
    std::unique_ptr<FrameCache> frameCache;
    // The content key of what renderImage shows (contentKeyOf; stepFrame completes it).
    FrameKey shownKey;
    bool shownKeyValid = false;
    IntImage displayScratch;
    // A tool's preview drawn in place of its target (a stroke not yet made); target null: none.
    RenderOverlay overlay;
    // The pixel grid for the current view and widget size, transparent between its lines: a
    // repaint copies its dirty rectangle instead of drawing every line again.
    struct GridOverlayKey {
        int width = 0, height = 0;
        qreal ratio = 0;
        float x = 0, y = 0, w = 0, h = 0;
        int cellsX = 0, cellsY = 0, spacing = 0;
        QRgb color = 0;
        bool operator==(const GridOverlayKey& o) const;
    };
    GridOverlayKey gridOverlayKey;
    QImage gridOverlay;
    // Draws the grid overlay anew when the view, size, cells or colour changed.
    void updateGridOverlay(const GridOverlayKey& key);
};
