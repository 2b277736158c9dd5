/*
 * Shows and edits the current layer of the shown document: a row of layer toggles, blend-mode and
 * opacity rows, stroke and fill controls for vector layers, an Add Effect menu, and one
 * qtLayerEffect panel per effect, stacked in a scroll area. refreshFromLayer reads the layer into
 * every control. It compares a BuildStamp of the layer's effects and undo stack with the stamp
 * taken at the last build to decide whether the panels are rebuilt or only refreshed. Each write
 * to the layer happens inside a document edit and is then reported by announce. The change handler
 * installed by follow refreshes only while ownEdits_ is zero, so the window's own reports do not
 * rebuild a panel that is still being edited. Dragging a panel's header reorders the layer's
 * effects in place.
 */
#include "interface/panels/layereffectswindow.h"

#include "core/effectregistry.h"
#include "core/effecttype.h"
#include "document/document.h"
#include "document/documentlayer.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/effectpanel.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/controls.h"
#include "interface/widgets/customscrollarea.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Effect classes that convert the picture as a whole: they go to the submenu.
bool isConversion(int typeId)
{
    return typeId == EFFECT_TYPE_RESTRICT_PALETTE || typeId == EFFECT_TYPE_AUTO_GRADATION ||
           typeId == EFFECT_TYPE_AUTO_COLOR || typeId == EFFECT_TYPE_ALPHA_FULL_OR_NONE ||
           typeId == EFFECT_TYPE_RESTRICT_PALETTE_TOLERANCE;
}

// The identifier of a menu entry: "addEffect" and the name's letters and digits ("Color Key":
// addEffectColorKey).
QString effectEntryId(const QString& name)
{
    // Spaces and punctuation are dropped, so two names differing only in them get the same
    // identifier.
    QString id = QStringLiteral("addEffect");
    for (const QChar c : name)
        if (c.isLetterOrNumber())
            id += c;
    return id;
}

int toByte(double unit)
{
    return std::clamp(int(unit * 255.0), 0, 255);
}

}  // namespace

qtLayerEffectsWindow::qtLayerEffectsWindow(QWidget* parent, DocumentList*) : QWidget(parent)
{
    registerColorMetaTypes();

    scrollArea = new qtCustomScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    container = new QWidget;
    scrollArea->setWidget(container);
    connect(scrollArea, &qtCustomScrollArea::resizedViewport, this, &qtLayerEffectsWindow::layoutPanels);

    // Each toggle is parented to container, which therefore has to exist first.
    fxToChildrenToggle = makeToggle("button_layer_fxchild", tr("Apply the effects to the child layers as well"));
    maskToggle = makeToggle("button_layer_mask", tr("Mask the layer to its parent's pixels"));
    referenceToggle =
        makeToggle("button_layer_reference", tr("Make this a reference layer: not pixelated and not exported"));
    // This order is the left-to-right order layoutPanels gives the row.
    toggleRow = {fxToChildrenToggle, maskToggle, referenceToggle};

    blendModeDropdown = new qtEffectWidgetDropdown(container, "Blend mode");
    // The combo box index is the layer's blendMode value: refreshFromLayer selects index
    // layer->blendMode, and a choice is written back as currentIndex.
    for (int i = 0; i < 12; ++i)
        blendModeDropdown->comboBox->addItem(QString::fromUtf8(blendModeName(i)));
    connect(blendModeDropdown, &qtEffectWidgetDropdown::choiceChanged, this,
            &qtLayerEffectsWindow::layerPropertyButtonClicked);

    strokeSwitch = new qtEffectWidgetCheckmark(container, "Stroke", false);
    strokeColorButton = new qtImageButton(container, QStringLiteral(":/img/button_color_blank.png"),
                                          QStringLiteral(":/img/button_color_blank.png"), nullptr, qtImageButton::Push);
    strokeColorButton->setToolTip(tr("Stroke colour"));
    fillSwitch = new qtEffectWidgetCheckmark(container, "Fill", false);
    fillColorButton = new qtImageButton(container, QStringLiteral(":/img/button_color_blank.png"),
                                        QStringLiteral(":/img/button_color_blank.png"), nullptr, qtImageButton::Push);
    fillColorButton->setToolTip(tr("Fill colour"));
    connect(strokeSwitch, &qtEffectWidgetCheckmark::checkToggled, this,
            &qtLayerEffectsWindow::layerPropertyButtonClicked);
    connect(fillSwitch, &qtEffectWidgetCheckmark::checkToggled, this,
            &qtLayerEffectsWindow::layerPropertyButtonClicked);
    // The swatches start the colour request in layerPropertyButtonClicked; the chosen colour
    // itself arrives later through colorChosen.
    connect(strokeColorButton, &qtImageButton::buttonPressed, this, &qtLayerEffectsWindow::layerPropertyButtonClicked);
    connect(fillColorButton, &qtImageButton::buttonPressed, this, &qtLayerEffectsWindow::layerPropertyButtonClicked);

    opacitySlider = new qtEffectWidgetSlider(container, "Opacity");
    qtSlider* slider = opacitySlider->slider;
    // Opacity runs from 0 to 1 with both limits on; refreshFromLayer clamps the layer's value into
    // these limits before showing it.
    slider->setRange(0.0f, 1.0f);
    slider->lowerLimit = 0.0f;
    slider->upperLimit = 1.0f;
    slider->lowerLimitOn = true;
    slider->upperLimitOn = true;
    slider->setValue(1.0f, false);
    // editingStarted pushes the undo snapshot once, and each sliderChanged only writes, so one
    // drag of the slider shares a single snapshot.
    connect(opacitySlider, &qtEffectWidgetSlider::editingStarted, this,
            &qtLayerEffectsWindow::opacitySliderAboutToChange);
    connect(opacitySlider, &qtEffectWidgetSlider::sliderChanged, this, &qtLayerEffectsWindow::opacitySliderChanged);

    // A grey rectangle that placeDragIndicator puts behind the dragged panel.
    dragIndicator = new QWidget(container);
    dragIndicator->setStyleSheet(QStringLiteral("background-color:#444444;"));
    dragIndicator->hide();

    // The window owns these prototypes and deletes them in its destructor; their order is the
    // order of the Add Effect menu.
    buildMenuEffectPrototypes(&effectPrototypes);

    addEffectButton = makeTextButton(container, tr("Add Effect"));
    addEffectButton->setObjectName(QStringLiteral("addEffectButton"));
    addEffectButton->captionOffsetX = 0;
    addEffectButton->captionOffsetY = 0;
    connect(addEffectButton, &qtImageButton::buttonClicked, this, &qtLayerEffectsWindow::addEffectButtonClicked);

    addEffectMenu = new QMenu(this);
    addEffectMenu->setObjectName(QStringLiteral("addEffectMenu"));
    addEffectMenu->setStyleSheet(menuStyleSheet());
    buildAddEffectMenu();
    connect(addEffectMenu, &QMenu::triggered, this, &qtLayerEffectsWindow::menuTriggered);

    // The loop below sees only rows that already exist; effect panels built later get their opener
    // in rebuildPanels.
    setStyleSheet(QString(STYLE_PANEL_BACKGROUND));
    // The layer's own rows (opacity, blend mode, the vector switches) write inside an edit too.
    for (QWidget* child : findChildren<QWidget*>())
        if (auto* row = dynamic_cast<qtEffectWidget*>(child))
            row->openEdit = editOpener();
    // Sets every control's visibility and value from the current layer, so the window starts
    // consistent even before follow or setDocument.
    refreshFromLayer();
}

qtLayerEffectsWindow::~qtLayerEffectsWindow()
{
    // The panels point into the current layer's effects: they go with the window, not later.
    for (int i = 0; i < effectPanels.count(); ++i)
        delete *effectPanels.at(i);
    effectPanels = TWArray<qtLayerEffect*>();
    // Added effects are clones of these prototypes, so deleting the prototypes leaves the layers'
    // effects alone.
    for (int i = 0; i < effectPrototypes.count(); ++i)
        delete *effectPrototypes.at(i);
}

// For "button_layer_mask" the images are ":/img/button_layer_mask_up.png" and "_down.png"; the
// toggle's state, 0 or 1, is what layerPropertyButtonClicked writes to the layer.
qtImageButton* qtLayerEffectsWindow::makeToggle(const char* image, const QString& tip)
{
    const QString base = QStringLiteral(":/img/") + QLatin1String(image);
    auto* button = new qtImageButton(container, base + QStringLiteral("_up.png"), base + QStringLiteral("_down.png"),
                                     nullptr, qtImageButton::Toggle);
    button->setToolTip(tip);
    connect(button, &qtImageButton::buttonPressed, this, &qtLayerEffectsWindow::layerPropertyButtonClicked);
    return button;
}

// Entries follow the prototype order; conversion effects go to a submenu instead. That submenu is
// inserted just before the first ordinary entry whose name compares greater than its title.
void qtLayerEffectsWindow::buildAddEffectMenu()
{
    conversionsMenu = new QMenu(tr("Image Conversions"), addEffectMenu);
    conversionsMenu->setStyleSheet(menuStyleSheet());
    bool placed = false;
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        const ImageEffect* prototype = *effectPrototypes.at(i);
        const QString name = QString::fromUtf8(prototype->displayName());
        if (isConversion(prototype->typeId())) {
            conversionsMenu->addAction(name)->setObjectName(effectEntryId(name));
            continue;
        }
        // QString comparison is by character code and case-sensitive: "Glow" sorts before "Image
        // Conversions", while "Outline" sorts after it and would get the submenu placed ahead of
        // it.
        if (!placed && conversionsMenu->title() < name) {
            addEffectMenu->addMenu(conversionsMenu);
            placed = true;
        }
        addEffectMenu->addAction(name)->setObjectName(effectEntryId(name));
    }
    // A title that sorts after every entry still gets its place: the end.
    if (!placed)
        addEffectMenu->addMenu(conversionsMenu);
}

void qtLayerEffectsWindow::setDocument(Document* doc)
{
    document = doc;
    // The stamp records the document, so switching documents always gives a stamp that differs
    // from the built one, and the panels are rebuilt.
    refreshFromLayer();
}

void qtLayerEffectsWindow::follow(DocumentController* controller)
{
    connect(controller, &DocumentController::currentDocumentChanged, this, &qtLayerEffectsWindow::setDocument);
    // Only the shown document's closing empties the window; closing another document leaves it as
    // it is.
    connect(controller, &DocumentController::documentClosing, this, [this](Document* doc) {
        if (doc == document)
            setDocument(nullptr);
    });
    // The panels are of the current layer, their values at the current frame. What this window
    // changed itself it shows already: its own announcements come back while a control may be in
    // the middle of an edit.
    connect(controller, &DocumentController::changed, this, [this](const DocumentChange& change) {
        // kinds is a bit set; any one of these bits refreshes, while a pixel-only change does not.
        if (ownEdits_ == 0 && (change.kinds & (CHANGE_EFFECTS | CHANGE_LAYER | CHANGE_STRUCTURE | CHANGE_CURRENT_LAYER |
                                               CHANGE_CURRENT_FRAME)))
            refreshFromLayer();
    });
    // Syncs at once with whatever document the controller shows now.
    setDocument(controller->document());
}

DocumentLayer* qtLayerEffectsWindow::currentLayer() const
{
    return document ? document->currentLayer() : nullptr;
}

// ---- build stamp ----

bool qtLayerEffectsWindow::BuildStamp::operator==(const BuildStamp& o) const
{
    // Two stamps match only when the layer is the same object with the same unique id, its effect
    // list holds the same pointers in the same order, and both undo lists have the same size and
    // last entry. An undo, a redo or any new snapshot therefore makes a fresh stamp differ.
    return valid == o.valid && document == o.document && layer == o.layer && layerId == o.layerId &&
           effects == o.effects && undoCount == o.undoCount && redoCount == o.redoCount && undoLast == o.undoLast &&
           redoLast == o.redoLast;
}

qtLayerEffectsWindow::BuildStamp qtLayerEffectsWindow::currentStamp() const
{
    BuildStamp stamp;
    stamp.valid = true;
    stamp.document = document;
    DocumentLayer* layer = currentLayer();
    stamp.layer = layer;
    if (layer) {
        // The id is recorded as well as the pointer, so a different layer at a reused address
        // still gives a different stamp.
        stamp.layerId = layer->uniqueId;
        for (int i = 0; i < layer->effects.count(); ++i)
            stamp.effects.push_back(*layer->effects.at(i));
    }
    if (document) {
        const UndoStack& undo = document->undoStack;
        stamp.undoCount = undo.undoList.count();
        stamp.redoCount = undo.redoList.count();
        stamp.undoLast = undo.undoList.last();
        stamp.redoLast = undo.redoList.last();
    }
    return stamp;
}

class qtLayerEffectsWindow::OwnDocumentEdit {
public:
    // own_ is built before edit_, so the OwnEdit is held before the document edit opens and is
    // released only after it has closed, covering whatever the closing announces.
    explicit OwnDocumentEdit(qtLayerEffectsWindow* window) : own_(window), edit_(window->document) {}

private:
    // Declared in this order: the edit closes first.
    OwnEdit own_;
    DocumentEdit edit_;
};

void qtLayerEffectsWindow::announce(uint32_t kinds)
{
    // Held while noting the change, so the controller's echo of it is skipped by the handler
    // installed in follow.
    const OwnEdit own(this);
    if (document)
        document->noteChange(DocumentChange::wholeLayer(currentLayer(), kinds));
    // Emitted even with no document, so listeners repaint anyway.
    emit changedDrawing();
}

void qtLayerEffectsWindow::pushEffectsSnapshot()
{
    // Pushing an undo entry changes the stamp. If the panels matched before the push, they are
    // re-stamped so the next refresh keeps them; otherwise a rebuild would destroy the panel whose
    // edit caused the push. Stale panels stay stale, and the next refresh rebuilds them. document
    // must not be null.
    const bool current = builtStamp == currentStamp();
    document->pushEffectsUndo();
    if (current)
        builtStamp = currentStamp();
}

void qtLayerEffectsWindow::pushVectorSnapshot()
{
    // Same re-stamping as pushEffectsSnapshot, around the vector layer's undo entry.
    const bool current = builtStamp == currentStamp();
    document->vectorLayerUndoable();
    if (current)
        builtStamp = currentStamp();
}

// ---- refresh ----

FrameImageDataVector* qtLayerEffectsWindow::currentVectorFrame() const
{
    DocumentLayer* layer = currentLayer();
    if (!layer || layer->layerKind() != LAYER_KIND_VECTOR)
        return nullptr;
    // The content of the image key governing the current frame, frame 0's when there is none.
    return dynamic_cast<FrameImageDataVector*>(layer->imageAt(-1));
}

void qtLayerEffectsWindow::refreshFromLayer()
{
    // The stroke and fill controls are read only when the current layer is a vector layer with a
    // vector image.
    if (FrameImageDataVector* vector = document ? currentVectorFrame() : nullptr) {
        const VectorShape& shape = vector->shape;
        // Every playback tick comes here: a swatch is tinted again only when its colour changed.
        auto tint = [](qtImageButton* button, const ColorRGBAd& c, long& tinted) {
            const int r = toByte(c.r), g = toByte(c.g), b = toByte(c.b);
            // Packs the bytes as 0xRRGGBB: colour (1.0, 0.5, 0.0) gives 255, 127, 0, which packs
            // to 16744192.
            const long packed = (long(r) << 16) | (g << 8) | b;
            if (packed == tinted)
                return;
            tinted = packed;
            // Both the normal and the pressed image are tinted, so the swatch keeps its colour
            // while it is held down.
            tintImage(*button->image, r, g, b);
            tintImage(*button->pressedImage, r, g, b);
            button->update();
        };
        tint(strokeColorButton, shape.strokeColor, tintedStroke);
        tint(fillColorButton, shape.fillColor, tintedFill);
        strokeSwitch->setChecked(shape.hasStroke);
        fillSwitch->setChecked(shape.isFilled);
    }

    DocumentLayer* layer = currentLayer();
    bool notMaster = false;
    bool isVector = false;
    bool showAdd = false;
    bool layerEditable = false;
    if (layer) {
        const int kind = layer->layerKind();
        notMaster = kind != LAYER_KIND_MASTER;
        isVector = kind == LAYER_KIND_VECTOR;
        // A reference layer shows no effect panels and no Add Effect button, and its mask and
        // effects-to-children toggles are disabled.
        if (layer->reference) {
            clearPanels();
        } else {
            // A matching stamp means the panels still describe this layer's effects; keeping them
            // lets a control in mid-edit survive, so only their parameter visibility is updated.
            if (builtStamp == currentStamp()) {
                for (int i = 0; i < effectPanels.count(); ++i)
                    (*effectPanels.at(i))->refreshParameterVisibility();
            } else {
                rebuildPanels();
            }
            showAdd = true;
            // A master layer still shows its effects and the Add Effect button, but not the mask,
            // effects-to-children or blend-mode controls.
            layerEditable = notMaster;
        }
    } else {
        clearPanels();
    }

    referenceToggle->setEnabled(notMaster);
    // A disabled toggle keeps the state it showed last; only an enabled one is set from the layer.
    if (notMaster)
        referenceToggle->state = layer->reference ? 1 : 0;
    maskToggle->setEnabled(layerEditable);
    fxToChildrenToggle->setEnabled(layerEditable);
    if (layerEditable) {
        maskToggle->state = layer->parentMasked ? 1 : 0;
        fxToChildrenToggle->state = layer->fxToChildren ? 1 : 0;
    }
    for (QWidget* toggle : toggleRow)
        toggle->update();

    strokeSwitch->setVisible(isVector);
    strokeColorButton->setVisible(isVector);
    fillSwitch->setVisible(isVector);
    fillColorButton->setVisible(isVector);

    opacitySlider->setVisible(notMaster);
    if (notMaster) {
        qtSlider* slider = opacitySlider->slider;
        // An opacity of 1.3 is shown as 1.0, since the value is clamped into the slider's limits.
        slider->value = std::clamp(layer->opacity, slider->lowerLimit, slider->upperLimit);
        slider->refresh();
    }

    blendModeDropdown->setVisible(layerEditable);
    if (layerEditable) {
        // The combo box's own signals are blocked while the layer's value is selected, so
        // selecting it is not passed on through them as a user choice.
        const QSignalBlocker blocker(blendModeDropdown->comboBox);
        blendModeDropdown->comboBox->setCurrentIndex(layer->blendMode);
    }
    addEffectButton->setVisible(showAdd);
    layoutPanels();
}

void qtLayerEffectsWindow::clearPanels()
{
    for (int i = 0; i < effectPanels.count(); ++i) {
        qtLayerEffect* panel = *effectPanels.at(i);
        // A panel left behind must not reach this window: its effect may be gone.
        panel->disconnect(this);
        disconnect(panel, nullptr, this, nullptr);
        // Deleted later, so a panel that asked for its own removal finishes its event first; it
        // stays where it is meanwhile, hidden (moving it to another parent would style all its
        // rows again, most of a layer switch's work).
        panel->hide();
        panel->deleteLater();
    }
    // The stamp is reset so it no longer describes the discarded panels, and indices into them
    // lose their meaning, which ends any drag.
    effectPanels = TWArray<qtLayerEffect*>();
    dragIndex = -1;
    dragIndicator->hide();
    builtStamp = BuildStamp();
}

void qtLayerEffectsWindow::setMessageBoxes(MessageBoxes* boxes)
{
    // Kept for panels built later as well as passed to the current ones.
    messageBoxes = boxes;
    for (int i = 0; i < effectPanels.count(); ++i)
        (*effectPanels.at(i))->setMessageBoxes(boxes);
}

void qtLayerEffectsWindow::rebuildPanels()
{
    // Updates stay off while panels are deleted and created, so the half-built list is not
    // painted.
    setUpdatesEnabled(false);
    clearPanels();
    if (DocumentLayer* layer = currentLayer()) {
        // One panel per effect, in layer order: panel i is effect i, which effect deletion and
        // dragging rely on.
        for (int i = 0; i < layer->effects.count(); ++i) {
            // The palette of the document shown when it is asked for, not of the one shown now.
            auto* panel = new qtLayerEffect(container, *layer->effects.at(i), [this] {
                return document ? document->palette : std::vector<TWRGBColor>();
            });
            panel->setMessageBoxes(messageBoxes);
            panel->setEditOpener(editOpener());
            effectPanels.append(panel);
            panel->show();
            // Any change a panel makes is reported as an effects change of the whole layer.
            connect(panel, &qtLayerEffect::changedDrawing, this, [this] { announce(CHANGE_EFFECTS); });
            connect(panel, &qtLayerEffect::requestColorPicker, this, &qtLayerEffectsWindow::requestColorPicker);
            connect(panel, &qtLayerEffect::mayNeedResize, this, &qtLayerEffectsWindow::layoutPanels);
            connect(panel, &qtLayerEffect::aboutToChange, this, &qtLayerEffectsWindow::effectAboutToChange);
            connect(panel, &qtLayerEffect::deleteEffect, this, &qtLayerEffectsWindow::effectWantsDelete);
        }
        // Taken only when a layer exists; with none, the reset stamp from clearPanels remains.
        builtStamp = currentStamp();
    }
    // The indicator is raised above the new panels; placeDragIndicator lowers it behind them
    // whenever it is placed.
    dragIndicator->raise();
    layoutPanels();
    setUpdatesEnabled(true);
}

// Stacks the rows top to bottom, with y as the next free position. Hidden rows and panels take no
// space.
void qtLayerEffectsWindow::layoutPanels()
{
    const int width = container->width();
    int y = topMargin;
    scrollArea->move(0, 0);

    int rowWidth = 0;
    int tallest = 0;
    for (QWidget* toggle : toggleRow) {
        if (toggle->isHidden())
            continue;
        if (rowWidth > 0)
            rowWidth += 2;
        toggle->move(rowWidth, y);
        rowWidth += toggle->width();
        tallest = std::max(tallest, toggle->height());
    }
    // Centres the row: three 24-pixel toggles with two 2-pixel gaps make 76 pixels, so a 300-pixel
    // container shifts each toggle by 112.
    const int shift = (width - rowWidth) / 2;
    for (QWidget* toggle : toggleRow)
        toggle->move(toggle->x() + shift, toggle->y());
    y += tallest + 10;

    // Rows are 20 pixels narrower than the container, capped at 250 and never negative: 200 gives
    // 180, and 400 gives 250.
    const int controlWidth = std::max(0, std::min(width - 20, 250));
    for (qtEffectWidget* row :
         {static_cast<qtEffectWidget*>(blendModeDropdown), static_cast<qtEffectWidget*>(opacitySlider)}) {
        if (row->isHidden())
            continue;
        row->layoutToWidth(controlWidth);
        row->move((width - row->width()) / 2, y);
        y += row->height() + 10;
    }

    if (!strokeSwitch->isHidden() && !strokeColorButton->isHidden()) {
        strokeSwitch->layoutToWidth(0);
        fillSwitch->layoutToWidth(0);
        const int band = std::max(strokeSwitch->height(), strokeColorButton->height());
        // 34 is the sum of the gaps given to place below (7 + 20 + 7), so the four widgets and
        // their gaps are centred together.
        int x = (width - strokeSwitch->width() - strokeColorButton->width() - fillSwitch->width() -
                 fillColorButton->width() - 34) /
                2;
        auto place = [&](QWidget* w, int gapAfter) {
            w->move(x, y + (band - w->height()) / 2);
            x += w->width() + gapAfter;
        };
        place(strokeSwitch, 7);
        place(strokeColorButton, 20);
        place(fillSwitch, 7);
        place(fillColorButton, 0);
        y += band + 10;
    }

    if (!addEffectButton->isHidden()) {
        addEffectButton->move((width - addEffectButton->width()) / 2, y + 15);
        y += 15 + addEffectButton->height();
    }

    for (int i = 0; i < effectPanels.count(); ++i) {
        qtLayerEffect* panel = *effectPanels.at(i);
        if (panel->isHidden())
            continue;
        // Each panel is 15 pixels narrower than the container.
        panel->layoutWidgets(width - 10 - 5);
        panel->move(sideMargin, y + panelSpacing);
        y += panelSpacing + panel->height();
    }

    if (dragIndex >= 0 && dragIndex < effectPanels.count())
        placeDragIndicator();

    // The container's fixed height is what the scroll area scrolls over; 15 pixels stay free below
    // the last row.
    container->setFixedHeight(y + 15);
    scrollArea->resize(this->width(), height() - scrollArea->y());
}

void qtLayerEffectsWindow::placeDragIndicator()
{
    if (dragIndex < 0 || dragIndex >= effectPanels.count())
        return;
    const QWidget* panel = *effectPanels.at(dragIndex);
    // The rectangle spans the full width and extends 10 pixels above and below the panel; lowered
    // behind its siblings, it shows as a frame around the panel.
    dragIndicator->setGeometry(0, panel->y() - 10, container->width(), panel->height() + 20);
    dragIndicator->lower();
}

void qtLayerEffectsWindow::scrollContainerAdjustedSize()
{
    layoutPanels();
}

void qtLayerEffectsWindow::widgetsMayNeedResize()
{
    layoutPanels();
}

// A plain QWidget subclass paints its style-sheet background only when it draws PE_Widget itself,
// as done here.
void qtLayerEffectsWindow::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void qtLayerEffectsWindow::resizeEvent(QResizeEvent*)
{
    layoutPanels();
}

void qtLayerEffectsWindow::showEvent(QShowEvent*)
{
    layoutPanels();
}

// ---- effect list ----

void qtLayerEffectsWindow::addEffectButtonClicked()
{
    // Without a document no effect could be added, so the menu does not open.
    if (!document)
        return;
    const QPoint centre = addEffectButton->mapToGlobal(addEffectButton->rect().center());
    addEffectMenu->popup(centre);
}

void qtLayerEffectsWindow::menuTriggered(QAction* action)
{
    if (!document || !action)
        return;
    const ImageEffect* prototype = nullptr;
    // The action is matched to its prototype by display name; the first prototype with that name
    // wins.
    for (int i = 0; i < effectPrototypes.count() && !prototype; ++i) {
        if (QString::fromUtf8((*effectPrototypes.at(i))->displayName()) == action->text())
            prototype = *effectPrototypes.at(i);
    }
    DocumentLayer* layer = currentLayer();
    // One edit: the canvas's worker may be composing the layer's effects meanwhile.
    const OwnDocumentEdit edit(this);
    if (prototype && layer) {
        // The undo entry is pushed before the new effect is appended, so undoing restores the list
        // without it. The clone starts enabled.
        document->pushEffectsUndo();
        ImageEffect* effect = prototype->clone();
        effect->enabled = true;
        layer->effects.append(effect);
    }
    // Runs even when no prototype or layer matched, so the panels still reflect the layer.
    rebuildPanels();
    layoutPanels();
    announce(CHANGE_EFFECTS);
}

void qtLayerEffectsWindow::effectWantsDelete()
{
    if (!document)
        return;
    const int index = effectPanels.indexOf(qobject_cast<qtLayerEffect*>(sender()));
    DocumentLayer* layer = currentLayer();
    // Only a panel of the current build names an effect of the layer.
    if (index < 0 || !layer || index >= layer->effects.count() ||
        *layer->effects.at(index) != (*effectPanels.at(index))->effect)
        return;
    const OwnDocumentEdit edit(this);
    document->pushEffectsUndo();
    ImageEffect* effect = *layer->effects.at(index);
    // Taken out of the layer before the rebuild, so the new panels no longer include it.
    layer->effects.removeAt(index);
    // The panel goes first: its rows point into the effect.
    rebuildPanels();
    delete effect;
    layoutPanels();
    announce(CHANGE_EFFECTS);
}

void qtLayerEffectsWindow::effectAboutToChange()
{
    if (!document)
        return;
    // A panel of an earlier build (its deletion pending) may still report; its effect may be gone.
    if (auto* panel = qobject_cast<qtLayerEffect*>(sender())) {
        // A sender that is not a panel, such as a direct call, passes straight to the snapshot.
        if (effectPanels.indexOf(panel) < 0)
            return;
    }
    pushEffectsSnapshot();
}

EffectEditOpener qtLayerEffectsWindow::editOpener()
{
    // Opened on the document shown when the edit begins; none without one. The edit closes
    // (and announces) before the window takes its own edits' announcements again.
    return [this]() -> std::shared_ptr<void> {
        if (!document)
            return nullptr;
        return std::make_shared<OwnDocumentEdit>(this);
    };
}

void qtLayerEffectsWindow::opacitySliderAboutToChange()
{
    if (!document || !currentLayer())
        return;
    pushEffectsSnapshot();
}

void qtLayerEffectsWindow::opacitySliderChanged()
{
    DocumentLayer* layer = currentLayer();
    if (!layer)
        return;
    const OwnDocumentEdit edit(this);
    // Written inside its own edit, with no undo push; the snapshot came from
    // opacitySliderAboutToChange.
    layer->setOpacity(opacitySlider->slider->value);
    announce(CHANGE_LAYER);
}

void qtLayerEffectsWindow::deleteLayerButtonClicked()
{
    // The window is refreshed only when the deletion succeeded.
    if (document && document->deleteCurrentLayer()) {
        refreshFromLayer();
        emit changedDrawing();
    }
}

// ---- layer properties ----

void qtLayerEffectsWindow::layerPropertyButtonClicked()
{
    QObject* from = sender();
    DocumentLayer* layer = currentLayer();
    // With no layer, the mask and effects-to-children toggles are reset to off, undoing the press
    // visually.
    if (!layer) {
        fxToChildrenToggle->state = 0;
        maskToggle->state = 0;
        fxToChildrenToggle->update();
        maskToggle->update();
        emit changedDrawing();
        return;
    }
    // The write is one edit of the document, so its readers stop before it. The colour buttons
    // ask for a colour first: their edit opens once the chooser has answered.
    const bool asksColour = from == strokeColorButton || from == fillColorButton;
    // The OwnEdit covers the whole handler, including the announcements at its end.
    const OwnEdit own(this);
    std::optional<DocumentEdit> edit;
    if (!asksColour)
        edit.emplace(document);
    if (from == maskToggle) {
        // The mask and effects-to-children toggles take an undo snapshot before writing; the
        // reference toggle below does not.
        pushEffectsSnapshot();
        layer->parentMasked = maskToggle->state == 1;
    } else if (from == fxToChildrenToggle) {
        pushEffectsSnapshot();
        layer->fxToChildren = fxToChildrenToggle->state == 1;
    } else if (from == referenceToggle) {
        layer->reference = referenceToggle->state == 1;
        // Refreshed at once because reference decides whether panels and the Add Effect button are
        // shown.
        refreshFromLayer();
        emit changedAnimation();
    } else if (from == strokeColorButton || from == fillColorButton) {
        if (FrameImageDataVector* vector = currentVectorFrame()) {
            pushVectorSnapshot();
            const bool stroke = from == strokeColorButton;
            // Remembers which swatch asked, so that colorChosen knows whether to write the stroke
            // or the fill colour.
            pendingColorButton = stroke ? strokeColorButton : fillColorButton;
            const ColorRGBAd& c = stroke ? vector->shape.strokeColor : vector->shape.fillColor;
            emit requestColorPicker(
                this, TWRGBColor{float(c.r * 255.0), float(c.g * 255.0), float(c.b * 255.0), float(c.a * 255.0)});
            // The request may have changed the document through the chooser: look again.
            edit.emplace(document);
            if (FrameImageDataVector* still = currentVectorFrame()) {
                if (stroke) {
                    // Choosing a colour also turns its stroke or fill on, in the layer and on the
                    // switch.
                    still->shape.hasStroke = true;
                    strokeSwitch->setChecked(true);
                } else {
                    still->shape.isFilled = true;
                    fillSwitch->setChecked(true);
                }
            }
        }
    } else if (from == strokeSwitch) {
        if (FrameImageDataVector* vector = currentVectorFrame())
            vector->shape.hasStroke = strokeSwitch->isChecked();
    } else if (from == fillSwitch) {
        if (FrameImageDataVector* vector = currentVectorFrame())
            vector->shape.isFilled = fillSwitch->isChecked();
    } else if (from == blendModeDropdown) {
        layer->blendMode = blendModeDropdown->comboBox->currentIndex();
        announce(CHANGE_LAYER);  // the layer's look alone: the canvas keeps what lies around it
        // Returns early so that only CHANGE_LAYER is announced for a blend change.
        return;
    }
    announce(CHANGE_LAYER | CHANGE_EFFECTS | CHANGE_PIXELS);
}

void qtLayerEffectsWindow::colorChosen(qtColorChooser* chooser)
{
    if (!chooser)
        return;
    FrameImageDataVector* vector = currentVectorFrame();
    if (!vector)
        return;
    const OwnDocumentEdit edit(this);
    TWRGBColor c = chooser->color;
    // Alpha is forced to opaque, so the stored alpha is always 1.0. A red of 128 is stored as 128
    // / 255, about 0.502.
    c.a = 255.0f;
    const ColorRGBAd unit{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    // If neither swatch is pending, no colour is written, but the window still refreshes and
    // announces.
    if (pendingColorButton == strokeColorButton)
        vector->shape.strokeColor = unit;
    else if (pendingColorButton == fillColorButton)
        vector->shape.fillColor = unit;
    refreshFromLayer();
    announce(CHANGE_PIXELS);
}

void qtLayerEffectsWindow::colorAboutToStartChanging() {}

void qtLayerEffectsWindow::colorChooserDisconnecting() {}

// ---- dragging panels by their headers ----

int qtLayerEffectsWindow::panelIndexAt(const QPoint& pos) const
{
    for (int i = 0; i < effectPanels.count(); ++i) {
        const qtLayerEffect* panel = *effectPanels.at(i);
        if (panel->isHidden())
            continue;
        const QPoint p = panel->mapFrom(this, pos);
        const int left = panel->enableSwitch->geometry().right() + 1 + panel->headerGap;
        const int right = panel->deleteButton->x() - 1;
        const QRect header(left, 0, right - left, panel->enableSwitch->height());
        if (header.contains(p))
            return i;
    }
    return -1;
}

void qtLayerEffectsWindow::mousePressEvent(QMouseEvent* event)
{
    // dragIndex is -1 unless the press landed on a header.
    dragIndex = panelIndexAt(event->pos());
    if (dragIndex != -1) {
        placeDragIndicator();
        dragIndicator->show();
    } else {
        dragIndicator->hide();
    }
    update();
}

void qtLayerEffectsWindow::mouseMoveEvent(QMouseEvent* event)
{
    DocumentLayer* layer = currentLayer();
    if (!document || !layer || dragIndex < 0 || dragIndex >= effectPanels.count())
        return;
    // Panels of another build do not name this layer's effects.
    if (!(builtStamp == currentStamp()))
        return;
    const int target = panelIndexAt(event->pos());
    if (target < 0 || target == dragIndex || target >= layer->effects.count())
        return;
    // The dragged effect moves to the target's place and those between shift by one: a move
    // across several headers at once keeps the others in order.
    const OwnDocumentEdit edit(this);
    // Dragging index 0 to target 2 in A B C D removes A, giving B C D, then inserts it at 2,
    // giving B C A D.
    TWArray<ImageEffect*> order = layer->effects;
    ImageEffect* dragged = *order.at(dragIndex);
    order.removeAt(dragIndex);
    order.insertAt(target, dragged);
    // The panels are reordered the same way instead of being rebuilt, so panel i still shows
    // effect i.
    qtLayerEffect* panel = *effectPanels.at(dragIndex);
    effectPanels.removeAt(dragIndex);
    effectPanels.insertAt(target, panel);
    TWArray<ImageEffect*> old = DocumentLayer::swapEffects(layer, order);
    (void)old;  // the same effect objects, in the old order
    // Re-stamped after the swap so the next refresh keeps the reordered panels.
    builtStamp = currentStamp();
    // The drag continues from the new place, so further moves are measured from there.
    dragIndex = target;
    layoutPanels();
    update();
    announce(CHANGE_EFFECTS);
}

void qtLayerEffectsWindow::mouseReleaseEvent(QMouseEvent*)
{
    // Releasing hides the indicator, whether or not a drag took place.
    dragIndicator->hide();
}
