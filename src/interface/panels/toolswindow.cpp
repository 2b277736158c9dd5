/*
 * The tools strip: builds its controls inside a container that resizeEvent lays out as one centred
 * row, and turns each click or edit into a controlChanged signal carrying a control id for the
 * main window to act on. syncWithDocument, which follow calls at once and on every document or
 * size change, writes the current document's preview mode, slider value and sizes into the
 * controls without emitting signals. The two size fields track an open edit, so an edit announces
 * one undo snapshot on its first keystroke and reports every keystroke. The background colour is
 * stored here, kept opaque, and on each paint it is converted and tinted onto the swatch button.
 */
#include "interface/panels/toolswindow.h"

#include "core/effectcolor.h"
#include "document/document.h"
#include "interface/controller/documentcontroller.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/controls.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "interface/widgets/styles.h"

#include <QEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// The C locale makes the validator read plain digits as lineEditEdited's QString::toInt does,
// whatever the user's locale.
QIntValidator* makeSizeValidator(QObject* parent, int top)
{
    auto* v = new QIntValidator(1, top, parent);
    v->setLocale(QLocale::c());
    return v;
}

}  // namespace

qtToolsWindow::qtToolsWindow(QWidget* parent) : QWidget(parent)
{
    registerColorMetaTypes();
    // Registered once per process (the static) so the id can travel through queued signal
    // connections as well as direct ones.
    static const int controlIdType = qRegisterMetaType<qtToolsWindowControlID>("qtToolsWindowControlID");
    (void)controlIdType;

    colorManager.setWorkingProfile(COLOR_PROFILE_NONE);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QString(STYLE_PANEL_BACKGROUND));
    // Every control is a child of this container, which resizeEvent sizes to the row's width and
    // centres in the panel.
    container = new QWidget(this);

    gridButton = new qtImageButton(container, QStringLiteral(":/img/button_draw_grids_up.png"),
                                   QStringLiteral(":/img/button_draw_grids_down.png"), nullptr, 1);
    gridButton->setToolTip(tr("Shows or hides the pixel grid"));
    connect(gridButton, &qtImageButton::buttonClicked, this, &qtToolsWindow::toolButtonPressed);

    backgroundColorButton = new qtImageButton(container, QStringLiteral(":/img/button_paint_color.png"),
                                              QStringLiteral(":/img/button_paint_color.png"), nullptr, 0);
    backgroundColorButton->setToolTip(tr("Sets the colour of the canvas background"));
    connect(backgroundColorButton, &qtImageButton::buttonClicked, this, &qtToolsWindow::toolButtonPressed);

    // makeToolButton appends to toolButtons, so the order of these calls is the order the grouping
    // loop below walks.
    pointerButton = makeToolButton(":/img/button_pointer_up.png", ":/img/button_pointer_down.png",
                                   tr("Selection tool: pans the view and selects a layer by clicking on it.\n"
                                      "With the other tools, hold Alt to pan."));
    areaSelectButton = makeToolButton(":/img/button_area_up.png", ":/img/button_area_down.png",
                                      tr("Area selection in the current pixel layer.\n"
                                         "Shift adds to the selection, Alt+Shift subtracts from it.\n"
                                         "Double-click selects an island of one colour.\n"
                                         "Drag inside the selection to cut and move its pixels (Shift copies them).\n"
                                         "The context menu has more options."));
    transformButton = makeToolButton(":/img/button_transform_up.png", ":/img/button_transform_down.png",
                                     tr("Moves, scales and rotates layers"));
    eraseButton = makeToolButton(":/img/button_erase_up.png", ":/img/button_erase_down.png",
                                 tr("Erases pixels of the selected layer"));
    fillButton = makeToolButton(":/img/button_fill_up.png", ":/img/button_fill_down.png", tr("Fill tool"));
    shapeButton = makeToolButton(":/img/button_rectangle_up.png", ":/img/button_rectangle_down.png",
                                 tr("Draws rectangles and ellipses.\nHold the button pressed to switch the shape."));
    paintButton = makeToolButton(":/img/button_paint_up.png", ":/img/button_paint_down.png",
                                 tr("Paints pixels into the selected layer"));
    maskPaintButton =
        makeToolButton(":/img/button_mask_paint_up.png", ":/img/button_mask_paint_down.png", tr("Mask brush"));
    pencilButton = makeToolButton(":/img/button_pencil_up.png", ":/img/button_pencil_down.png",
                                  tr("Draws lines one pixelization cell wide"));
    curvesButton = makeToolButton(":/img/button_curves_up.png", ":/img/button_curves_down.png",
                                  tr("Draws and adjusts curves and shapes in vector layers"));

    shapeButton->overlayImage = new QImage(QImage(QStringLiteral(":/img/button_dropdown_overlay.png"))
                                               .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // The ellipse is the shape button's alternative: parentless, hidden and flagged as a tooltip
    // window, so it appears as its own floating popup rather than inside the strip.
    auto* ellipse = new qtImageButton(nullptr, QStringLiteral(":/img/button_ellipse_up.png"),
                                      QStringLiteral(":/img/button_ellipse_down.png"), nullptr, shapeButton->mode);
    ellipse->hide();
    ellipse->setWindowFlags(ellipse->windowFlags() | Qt::ToolTip);
    ellipse->alternativeNumber = 1;
    shapeButton->alternatives.append(ellipse);

    // Each tool button gets every other tool button as its group (nine each for the ten built
    // above); the clicks of all ten are connected here rather than in makeToolButton.
    for (int i = 0; i < toolButtons.count(); ++i) {
        qtImageButton* b = *toolButtons.at(i);
        for (int j = 0; j < toolButtons.count(); ++j) {
            if (j != i)
                b->group.append(*toolButtons.at(j));
        }
        connect(b, &qtImageButton::buttonClicked, this, &qtToolsWindow::toolButtonPressed);
    }
    // The pointer tool starts selected; syncGroup brings the rest of its group in line before the
    // repaint.
    pointerButton->state = 1;
    pointerButton->syncGroup();
    pointerButton->update();

    pixelPreviewButton = new qtImageButton(container, QStringLiteral(":/img/button_pixel_preview_up.png"),
                                           QStringLiteral(":/img/button_pixel_preview_down.png"), nullptr, 1);
    pixelPreviewButton->setToolTip(tr("Pixel preview: shows the artwork pixelated"));
    hdPreviewButton = new qtImageButton(container, QStringLiteral(":/img/button_hd_preview_up.png"),
                                        QStringLiteral(":/img/button_hd_preview_down.png"), nullptr, 1);
    hdPreviewButton->setToolTip(tr("HD preview: shows the artwork at full size"));
    pixelPreviewButton->group.append(hdPreviewButton);
    hdPreviewButton->group.append(pixelPreviewButton);
    connect(pixelPreviewButton, &qtImageButton::buttonClicked, this, &qtToolsWindow::previewButtonPressed);
    connect(hdPreviewButton, &qtImageButton::buttonClicked, this, &qtToolsWindow::previewButtonPressed);
    // Pixel preview is the starting state; syncWithDocument later turns on whichever of the pair
    // matches the document's pixelize flag.
    pixelPreviewButton->state = 1;
    pixelPreviewButton->syncGroup();
    pixelPreviewButton->update();

    pixelScaleSlider = new qtSlider(container);
    pixelScaleSlider->setRange(0.0f, 1.0f);
    pixelScaleSlider->displayRemap = false;
    // Range 0..1 with the value written without a signal; syncWithDocument replaces it once a
    // document is followed.
    pixelScaleSlider->setValue(0.0f, false);
    pixelScaleSlider->setToolTip(tr("Pixel scale: the size of the pixelated artwork"));
    connect(pixelScaleSlider, &qtSlider::sliderChanged, this, &qtToolsWindow::pixelScaleSliderChanged);
    // The slider's drag start sends the same announcement the size fields send on their first
    // keystroke.
    connect(pixelScaleSlider, &qtSlider::editingStarted, this, &qtToolsWindow::pixelScaleControlAboutToChange);

    sizeSeparator = new QLabel(QStringLiteral("x"), container);
    sizeSeparator->setStyleSheet(separatorStyle);
    sizeSeparator->adjustSize();

    // The validators start at 1..resolutionCeiling; setPixelResolution widens them when a document
    // is larger.
    widthValidator = makeSizeValidator(container, resolutionCeiling);
    heightValidator = makeSizeValidator(container, resolutionCeiling);
    pixelWidthEdit = makeNumberLineEdit(container);
    pixelWidthEdit->setValidator(widthValidator);
    pixelWidthEdit->setToolTip(tr("Width of the pixelated artwork"));
    pixelHeightEdit = makeNumberLineEdit(container);
    pixelHeightEdit->setValidator(heightValidator);
    pixelHeightEdit->setToolTip(tr("Height of the pixelated artwork"));
    for (QLineEdit* e : {pixelWidthEdit, pixelHeightEdit}) {
        // textEdited fires only on user typing, not on setText, so the values written by
        // setPixelResolution and by the clamp in lineEditEdited emit no controlChanged.
        connect(e, &QLineEdit::textEdited, this, &qtToolsWindow::lineEditEdited);
        connect(e, &QLineEdit::editingFinished, this, &qtToolsWindow::fieldEditFinished);
        // The filter watches focus changes to close an edit that editingFinished would not close.
        e->installEventFilter(this);
    }
}

qtToolsWindow::~qtToolsWindow()
{
    // The fields outlive this object's own part while Qt deletes the children.
    for (QLineEdit* e : {pixelWidthEdit, pixelHeightEdit}) {
        e->removeEventFilter(this);
        disconnect(e, nullptr, this, nullptr);
    }
}

// Builds one tool button in the container and records it in toolButtons; its click is connected in
// the constructor's grouping loop.
qtImageButton* qtToolsWindow::makeToolButton(const char* up, const char* down, const QString& toolTip)
{
    auto* b = new qtImageButton(container, QString::fromLatin1(up), QString::fromLatin1(down), nullptr, 2);
    b->setToolTip(toolTip);
    toolButtons.append(b);
    return b;
}

void qtToolsWindow::setPixelGridChecked(bool on)
{
    // Written without a signal; repaint draws at once instead of waiting for the next update.
    gridButton->state = on ? 1 : 0;
    gridButton->syncGroup();
    gridButton->repaint();
}

TWRGBColor qtToolsWindow::backgroundColor() const
{
    return storedBackgroundColor;
}

void qtToolsWindow::setBackgroundColor(const TWRGBColor& color)
{
    // Stored without a signal; the update reaches paintEvent, which retints the swatch with the
    // new colour.
    storedBackgroundColor = color;
    update();
}

void qtToolsWindow::repaintBackgroundColor()
{
    update();
}

void qtToolsWindow::setPixelResolution(int pixelWidth, int pixelHeight, int maxWidth, int maxHeight)
{
    // These maxima cap the values typed into the fields (lineEditEdited).
    maxPixelWidth = maxWidth;
    maxPixelHeight = maxHeight;
    // The validators are kept and re-ranged, not added anew on every call.
    pixelWidthEdit->setText(QString::number(pixelWidth, 10));
    // The accepted range never drops below resolutionCeiling: a full width of 4000 keeps
    // 1..100000, one of 200000 gives 1..200000.
    widthValidator->setRange(1, std::max(resolutionCeiling, maxWidth));
    pixelHeightEdit->setText(QString::number(pixelHeight, 10));
    heightValidator->setRange(1, std::max(resolutionCeiling, maxHeight));
}

float qtToolsWindow::pixelScaleSliderValue(int pixWidth, int fullWidth, float exponent)
{
    if (fullWidth <= 0 || !(exponent > 0.0f))
        return 0.0f;
    // With a = 1/fullWidth, base is (pixWidth - 1)/fullWidth times (1 - a), and v is its
    // exponent-th root. For fullWidth 100, pixWidth 26 and exponent 2.5: base = 0.25 x 0.99 =
    // 0.2475, v = 0.2475^0.4, about 0.572.
    const float a = 1.0f / float(fullWidth);
    const float base = (float(pixWidth) * a - a) * (1.0f - a);
    const float v = std::pow(base, 1.0f / exponent);
    // pixWidth 1 gives base 0 and v 0; pixWidth 0 makes base negative, the fractional power gives
    // NaN, and 0 is returned.
    return std::isfinite(v) ? v : 0.0f;
}

void qtToolsWindow::syncWithDocument(const Document* doc)
{
    if (!doc) {
        setPixelResolution(0, 0, 0, 0);
        return;
    }
    (doc->pixelize ? pixelPreviewButton : hdPreviewButton)->turnOn();
    // Written without a signal: the value only shows the document's size.
    pixelScaleSlider->setValue(pixelScaleSliderValue(doc->pixWidth, doc->width, pixelScaleExponent), false);
    // setPixelResolution runs last, so the field maxima match this document before any further
    // typing.
    pixelScaleSlider->recenter();
    setPixelResolution(doc->pixWidth, doc->pixHeight, doc->width, doc->height);
}

void qtToolsWindow::follow(DocumentController* controller)
{
    connect(controller, &DocumentController::currentDocumentChanged, this, &qtToolsWindow::syncWithDocument);
    // Only changes flagged CHANGE_SIZES resync; the controller is asked again for its current
    // document each time.
    connect(controller, &DocumentController::changed, this, [this, controller](const DocumentChange& change) {
        if (change.has(CHANGE_SIZES))
            syncWithDocument(controller->document());
    });
    // The first sync runs at once, so the controls need not wait for the controller's next signal.
    syncWithDocument(controller->document());
}

void qtToolsWindow::colorChooserDisconnecting()
{
    // Declared for the colour-request protocol; a chooser going away needs nothing here.
}

void qtToolsWindow::lineEditEdited(QString)
{
    // Only the two size fields are handled; any other sender returns without a signal.
    QLineEdit* field = qobject_cast<QLineEdit*>(sender());
    const bool width = field == pixelWidthEdit;
    if (!width && field != pixelHeightEdit)
        return;
    const int ceiling = width ? maxPixelWidth : maxPixelHeight;
    bool ok = false;
    // Unparsable text, an empty field included, counts as 0.
    int typed = field->text().toInt(&ok, 10);
    if (!ok)
        typed = 0;
    // Over the ceiling the text is replaced by it: with a maximum of 4000, typing 40000 leaves
    // 4000 in the field.
    if (typed > ceiling)
        field->setText(QString::number(ceiling, 10));
    // One undo snapshot per edit: the first keystroke since the field got the focus or since
    // its last finished edit announces it; every keystroke reports the change.
    bool& open = width ? widthEditOpen : heightEditOpen;
    if (!open) {
        open = true;
        emit pixelScaleControlAboutToChange();
    }
    emit controlChanged(width ? TOOLS_CONTROL_PIXEL_WIDTH : TOOLS_CONTROL_PIXEL_HEIGHT);
}

void qtToolsWindow::fieldEditFinished()
{
    // Closing the edit makes the next keystroke announce a new snapshot.
    if (sender() == pixelWidthEdit)
        widthEditOpen = false;
    else if (sender() == pixelHeightEdit)
        heightEditOpen = false;
}

bool qtToolsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A field whose text the validator does not accept emits no editingFinished, so focus
    // changes close its edit as well.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (watched == pixelWidthEdit)
            widthEditOpen = false;
        else if (watched == pixelHeightEdit)
            heightEditOpen = false;
    }
    // The events are not consumed: the field still handles its focus change.
    return QWidget::eventFilter(watched, event);
}

void qtToolsWindow::colorAboutToStartChanging()
{
    emit controlAboutToStartChanging(TOOLS_CONTROL_BACKGROUND_COLOR);
}

void qtToolsWindow::colorChosen(qtColorChooser* chooser)
{
    // A null chooser is ignored, so no signal goes out.
    if (!chooser)
        return;
    // The background colour is opaque, in the chooser too.
    chooser->color.a = 255.0f;
    chooser->alpha = 1.0f;
    // The stored colour takes the chooser's channels with alpha forced to 255, then repaints and
    // reports.
    storedBackgroundColor = TWRGBColor(chooser->color.r, chooser->color.g, chooser->color.b, 255.0f);
    update();
    emit controlChanged(TOOLS_CONTROL_BACKGROUND_COLOR);
}

void qtToolsWindow::toolButtonPressed()
{
    QObject* s = sender();
    struct Entry {
        qtImageButton* button;
        qtToolsWindowControlID id;
    };
    // clang-format off
    const Entry entries[] = {
        {pointerButton, TOOLS_CONTROL_POINTER},       {shapeButton, TOOLS_CONTROL_SHAPES},
        {eraseButton, TOOLS_CONTROL_ERASE},           {fillButton, TOOLS_CONTROL_FILL},
        {paintButton, TOOLS_CONTROL_PAINT},           {pencilButton, TOOLS_CONTROL_PENCIL},
        {maskPaintButton, TOOLS_CONTROL_MASK_PAINT},  {transformButton, TOOLS_CONTROL_TRANSFORM},
        {curvesButton, TOOLS_CONTROL_CURVES},         {areaSelectButton, TOOLS_CONTROL_AREA_SELECT},
        {gridButton, TOOLS_CONTROL_PIXEL_GRID},
    };
    // clang-format on
    for (const Entry& e : entries) {
        // The first entry matching the sender emits its id and returns; the background button is
        // absent from the table and handled after it.
        if (s == e.button) {
            emit controlChanged(e.id);
            return;
        }
    }
    if (s == backgroundColorButton)
        emit requestColorPicker(this, storedBackgroundColor);
}

void qtToolsWindow::pixelScaleSliderChanged()
{
    // Only the id is sent; the receiver reads the slider's value itself.
    emit controlChanged(TOOLS_CONTROL_PIXEL_SCALE);
}

void qtToolsWindow::previewButtonPressed()
{
    // The two toggles are grouped, so the pixel button's state alone tells the new mode.
    emit controlChanged(pixelPreviewButton->state == 1 ? TOOLS_CONTROL_PIXEL_PREVIEW : TOOLS_CONTROL_HD_PREVIEW);
}

void qtToolsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int W = event->size().width();
    const int H = event->size().height();
    // The container always spans the full height, so each control is centred in it: a 32-pixel
    // button in a 40-pixel strip sits at y 4.
    container->setFixedHeight(H);
    int x = 0;
    // place reads the widget's current size, so the slider and the fields are resized before they
    // are placed.
    auto place = [&](QWidget* w, int gapAfter) {
        w->move(x, (H - w->height()) / 2);
        x += w->width() + gapAfter;
    };
    qtImageButton* const order[] = {pointerButton,   areaSelectButton, transformButton, pencilButton, paintButton,
                                    maskPaintButton, fillButton,       shapeButton,     eraseButton,  curvesButton};
    for (qtImageButton* b : order)
        place(b, b == curvesButton ? groupGap : 2);
    place(hdPreviewButton, 2);
    place(pixelPreviewButton, 2);
    pixelScaleSlider->setSliderSize(sliderWidth, pixelScaleSlider->height());
    place(pixelScaleSlider, 2);
    pixelWidthEdit->resize(46, 26);
    place(pixelWidthEdit, 4);
    place(sizeSeparator, 4);
    pixelHeightEdit->resize(46, 26);
    place(pixelHeightEdit, groupGap);
    place(gridButton, 2);
    place(backgroundColorButton, 0);
    // The container ends at the swatch's right edge and is centred: a 700-wide row in an 800-wide
    // panel starts at x 50; a narrower panel gives a negative x and clips both ends equally.
    container->setFixedWidth(backgroundColorButton->x() + backgroundColorButton->width());
    container->move((W - container->width()) / 2, 0);
}

void qtToolsWindow::paintEvent(QPaintEvent*)
{
    // The stored channels, 0..255 floats, are truncated to bytes for the one-pixel buffer.
    displayPixel[0] = truncToByte(storedBackgroundColor.r);
    displayPixel[1] = truncToByte(storedBackgroundColor.g);
    displayPixel[2] = truncToByte(storedBackgroundColor.b);
    // The pixel is converted in place through colorManager before tinting, so the swatch shows the
    // colour as the display conversion renders it.
    applyColorTransformToBuffer(colorManager, true, displayPixel, 1, 1, 3, 0);
    tintButtonImages(backgroundColorButton, displayPixel[0], displayPixel[1], displayPixel[2]);

    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // Drawing PE_Widget with the widget's own style option lets the style sheet's panel background
    // paint on this plain QWidget subclass.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
