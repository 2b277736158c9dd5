#pragma once
// The layer-effects window: the current layer's own properties (effects on children, masked by
// the parent, reference layer, blend mode, opacity, and for vector layers the stroke and fill of
// the current shape) above one effect panel per effect of the layer, in stack order. Panels are
// reordered by dragging their headers; the add-effect button opens the menu of effect classes.
//
// The window edits the document the main window hands it and never renders: after every change
// it emits changedDrawing. Effect-list, opacity and parent/child flag edits are preceded by one
// effect-stack snapshot; stroke and fill colours by a vector-layer snapshot.
//
// Effect panels point into the layer's effects, which an undo replaces: refreshFromLayer builds
// the panels again whenever the layer or any of its effect objects changed, and otherwise only
// brings the controls in line with the values.

#include <QWidget>
#include <cstdint>

#include <vector>

#include "interface/widgets/colorrequester.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/metatypes.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/graphics/colormanager.h"

class Document;
class DocumentController;
class DocumentLayer;
class DocumentList;
class FrameImageDataVector;
class ImageEffect;
class QAction;
class QMenu;
class qtCustomScrollArea;
class qtEffectWidgetCheckmark;
class qtEffectWidgetDropdown;
class qtEffectWidgetSlider;
class qtImageButton;
class qtLayerEffect;
class MessageBoxes;

class qtLayerEffectsWindow : public QWidget, public ColorRequester {
    Q_OBJECT
public:
    // documents is not kept.
    qtLayerEffectsWindow(QWidget* parent, DocumentList* documents);
    ~qtLayerEffectsWindow() override;

    int sideMargin = 10;
    int topMargin = 15;
    int panelSpacing = 20;

    Document* document = nullptr;  // not owned; set through setDocument (or follow)
    // Where the effect rows ask and report; handed to every row. Not owned.
    MessageBoxes* messageBoxes = nullptr;
    void setMessageBoxes(MessageBoxes* boxes);
    // The layer effects' colour manager: no working profile until the window's colour-management
    // scheme hands one over (type and profile bytes).
    ColorManager colorManager;
    TWArray<qtLayerEffect*> effectPanels;  // same order as the layer's effects
    qtCustomScrollArea* scrollArea = nullptr;
    QWidget* container = nullptr;
    int dragIndex = -1;
    QWidget* dragIndicator = nullptr;
    qtImageButton* addEffectButton = nullptr;
    qtImageButton* maskToggle = nullptr;
    qtImageButton* fxToChildrenToggle = nullptr;
    qtImageButton* referenceToggle = nullptr;
    qtEffectWidgetDropdown* blendModeDropdown = nullptr;
    qtEffectWidgetCheckmark* fillSwitch = nullptr;
    qtImageButton* fillColorButton = nullptr;
    qtEffectWidgetCheckmark* strokeSwitch = nullptr;
    qtImageButton* strokeColorButton = nullptr;
    QWidget* pendingColorButton = nullptr;
    std::vector<QWidget*> toggleRow;  // effects-to-children, mask, reference
    qtEffectWidgetSlider* opacitySlider = nullptr;
    QMenu* addEffectMenu = nullptr;
    QMenu* conversionsMenu = nullptr;        // the submenu of image conversions
    TWArray<ImageEffect*> effectPrototypes;  // owned; what the add menu offers

    // document := doc, then refreshFromLayer.
    void setDocument(Document* doc);
    // Shows the controller's current document, at once and from now on: the current layer's
    // effects and properties at the current frame as the controller announces their changes
    // (except this window's own); lets go of one that closes.
    void follow(DocumentController* controller);
    // Brings every control in line with the current layer; builds the effect panels again when
    // the layer or its effects changed since the last build.
    void refreshFromLayer();
    void rebuildPanels();
    void clearPanels();
    void layoutPanels();
    // The vector content whose shape the stroke and fill controls edit; null unless the current
    // layer is a vector layer with content.
    FrameImageDataVector* currentVectorFrame() const;
    // Index of the panel whose header holds the point (window coordinates), -1 when none.
    int panelIndexAt(const QPoint& pos) const;
    void placeDragIndicator();

    // Opens an edit of the document shown then: the rows' writes run inside it.
    EffectEditOpener editOpener();

signals:
    void changedDrawing();
    void changedAnimation();
    void requestColorPicker(QWidget* caller, TWRGBColor startColor);

public:
    // ColorRequester, for the vector layer's stroke and fill colours. The snapshot is taken when
    // a colour button is pressed: the other two have nothing to do.
    void colorChosen(qtColorChooser* chooser) override;
    void colorAboutToStartChanging() override;
    void colorChooserDisconnecting() override;

public slots:
    void scrollContainerAdjustedSize();
    void opacitySliderChanged();
    void opacitySliderAboutToChange();
    void effectWantsDelete();
    void menuTriggered(QAction* action);
    void effectAboutToChange();
    void widgetsMayNeedResize();
    void deleteLayerButtonClicked();
    void layerPropertyButtonClicked();
    void addEffectButtonClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    qtImageButton* makeToggle(const char* image, const QString& tip);
    void buildAddEffectMenu();
    DocumentLayer* currentLayer() const;
    // What the panels were built for: the document, the layer (pointer and id), its effect
    // objects and the undo history's shape. Any difference means effects may have been replaced
    // (an address can be reused by a new object, so pointers alone are not enough).
    struct BuildStamp {
        const Document* document = nullptr;
        const DocumentLayer* layer = nullptr;
        long long layerId = 0;
        std::vector<const ImageEffect*> effects;
        int undoCount = 0;
        int redoCount = 0;
        const void* undoLast = nullptr;
        const void* redoLast = nullptr;
        bool valid = false;
        bool operator==(const BuildStamp& o) const;
    };
    BuildStamp currentStamp() const;
    // The window's own undo snapshots. They replace no effect object, so panels that matched the
    // layer before the push still match after it.
    // Tells the document what changed on the current layer (the canvas follows), then the window.
    void announce(uint32_t kinds);
    void pushEffectsSnapshot();
    void pushVectorSnapshot();
    BuildStamp builtStamp;
    // The colours (0xRRGGBB) the stroke and fill swatches were last tinted with, -1 before the first.
    long tintedStroke = -1;
    long tintedFill = -1;
    // Edits of this window under way (nested): their announcements are not followed.
    int ownEdits_ = 0;
    class OwnEdit {
    public:
        explicit OwnEdit(qtLayerEffectsWindow* window) : window_(window) { ++window_->ownEdits_; }
        ~OwnEdit() { --window_->ownEdits_; }
        OwnEdit(const OwnEdit&) = delete;
        OwnEdit& operator=(const OwnEdit&) = delete;

    private:
        qtLayerEffectsWindow* window_;
    };
    // An own edit of the shown document (DocumentEdit) that closes, and announces, before the
    // window follows announcements again.
    class OwnDocumentEdit;
};
