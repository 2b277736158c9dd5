#pragma once
// The tools strip: ten tool buttons, the HD/pixel preview pair, the pixel-scale slider, the
// pixelization width and height fields, the grid toggle and the background colour swatch. It
// changes nothing itself: every action is a controlChanged signal that the main window acts on.
// It also keeps the current paint and background colours. Its preview pair, slider and fields
// show the current document's sizes (follow).

#include "document/backgroundcolorpanel.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "interface/widgets/colorrequester.h"
#include "interface/widgets/metatypes.h"

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <cstdint>

class Document;
class DocumentController;
class QIntValidator;
class QLabel;
class QLineEdit;
class qtImageButton;
class qtSlider;

// The numbers the panel emits; the main window's toolControlChanged acts on them.
enum qtToolsWindowControlID : int {
    TOOLS_CONTROL_PIXEL_SCALE = 0,
    TOOLS_CONTROL_PIXEL_PREVIEW = 1,
    TOOLS_CONTROL_HD_PREVIEW = 2,
    TOOLS_CONTROL_POINTER = 3,
    TOOLS_CONTROL_SHAPES = 4,
    TOOLS_CONTROL_ERASE = 5,
    TOOLS_CONTROL_FILL = 6,
    TOOLS_CONTROL_PAINT = 7,
    TOOLS_CONTROL_PENCIL = 8,
    TOOLS_CONTROL_MASK_PAINT = 9,
    TOOLS_CONTROL_TRANSFORM = 10,
    TOOLS_CONTROL_CURVES = 11,
    TOOLS_CONTROL_PAINT_COLOR = 12,  // kept for the numbering: the paint colour is the editor state's
    TOOLS_CONTROL_BACKGROUND_COLOR = 13,
    TOOLS_CONTROL_PIXEL_WIDTH = 14,
    TOOLS_CONTROL_PIXEL_HEIGHT = 15,
    TOOLS_CONTROL_PIXEL_GRID = 16,
    TOOLS_CONTROL_AREA_SELECT = 17,
};
Q_DECLARE_METATYPE(qtToolsWindowControlID)

class qtToolsWindow : public QWidget, public BackgroundColorPanel, public ColorRequester {
    Q_OBJECT
public:
    explicit qtToolsWindow(QWidget* parent);
    ~qtToolsWindow() override;

    int sliderWidth = 100;
    int groupGap = 24;
    int resolutionCeiling = 100000;
    QString separatorStyle = QStringLiteral("color:#505050");
    uint8_t displayPixel[3] = {0, 0, 0};
    ColorManager colorManager;  // converts the background swatch for display
    qtImageButton* gridButton = nullptr;
    qtImageButton* backgroundColorButton = nullptr;
    qtImageButton* pixelPreviewButton = nullptr;
    qtImageButton* hdPreviewButton = nullptr;
    qtSlider* pixelScaleSlider = nullptr;
    qtImageButton* transformButton = nullptr;
    qtImageButton* eraseButton = nullptr;
    qtImageButton* fillButton = nullptr;
    qtImageButton* paintButton = nullptr;
    qtImageButton* maskPaintButton = nullptr;
    qtImageButton* pencilButton = nullptr;
    qtImageButton* curvesButton = nullptr;
    qtImageButton* pointerButton = nullptr;
    qtImageButton* areaSelectButton = nullptr;
    qtImageButton* shapeButton = nullptr;
    QLabel* sizeSeparator = nullptr;
    QLineEdit* pixelWidthEdit = nullptr;
    QLineEdit* pixelHeightEdit = nullptr;
    int maxPixelWidth = 0;
    int maxPixelHeight = 0;
    QWidget* container = nullptr;

    // The slider's value v gives the pixelization size full size x v^pixelScaleExponent.
    float pixelScaleExponent = 2.5f;

    // None of these emits a signal.
    void setPixelGridChecked(bool on);
    void setPixelResolution(int pixelWidth, int pixelHeight, int maxWidth, int maxHeight);
    // The preview pair, the slider and the size fields show doc's pixel-preview flag and sizes;
    // without a document the fields show 0 and the rest is left as it is.
    void syncWithDocument(const Document* doc);
    // Shows the controller's current document, at once and from now on, and its sizes as the
    // controller announces them.
    void follow(DocumentController* controller);
    // The slider value that shows a pixelization width of pixWidth on a full width (0 when there
    // is none or the value is not a number).
    static float pixelScaleSliderValue(int pixWidth, int fullWidth, float exponent);

    // BackgroundColorPanel: the colour the swatch shows (channels 0..255).
    TWRGBColor backgroundColor() const override;
    void setBackgroundColor(const TWRGBColor& color) override;
    void repaintBackgroundColor() override;

signals:
    void controlChanged(qtToolsWindowControlID which);
    void controlAboutToStartChanging(qtToolsWindowControlID which);
    void requestColorPicker(QWidget* caller, TWRGBColor startColor);
    void pixelScaleControlAboutToChange();

public:
    // ColorRequester: the floating chooser lent to the background-colour swatch.
    void colorChooserDisconnecting() override;
    void colorAboutToStartChanging() override;
    void colorChosen(qtColorChooser* chooser) override;

public slots:
    void lineEditEdited(QString text);
    void toolButtonPressed();
    void pixelScaleSliderChanged();
    void previewButtonPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qtImageButton* makeToolButton(const char* up, const char* down, const QString& toolTip);
    void fieldEditFinished();
    TWRGBColor storedBackgroundColor{0.0f, 0.0f, 0.0f, 255.0f};
    QIntValidator* widthValidator = nullptr;
    QIntValidator* heightValidator = nullptr;
    TWArray<qtImageButton*> toolButtons;
    // A field's typing has announced its edit (pixelScaleControlAboutToChange) and not finished.
    bool widthEditOpen = false;
    bool heightEditOpen = false;
};
