#pragma once
// The arithmetic and data shaping behind the main window's edit, view, colour and tool actions,
// kept free of the window so each rule can be checked on its own: clipboard images, paste
// placement, pixel-scale conversions, the floating chooser's placement, the preview window's
// geometry, tiling, reference visibility, help addresses and the tool switch table.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/graphics/intimage.h"

class Document;
class DocumentLayer;
class QImage;
class QMimeData;
class QObject;
class QWidget;
class qtColorChooser;

namespace mainwindow {

// ---- clipboard ----

// The MIME type under which our copies carry their PNG bytes beside Qt's image data.
inline constexpr const char* kPngMimeType = "PNG";

// A full-size rectangle of the area selection (x, y, width, height in document pixels).
struct SelectionRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// What a copy puts on the clipboard: the render of `solo` (every layer's current frame) at the
// pixelization size; with a selection mask, only the selected cells keep their alpha and the
// picture is cut to the selection's block (selection in full-size units, `areaSelect` telling
// whether the area-select tool is current). A mask at another size than the render (HD preview)
// is resampled to it first.
void renderCopyImage(Document& doc, const DocumentLayer* solo, const IntImage& mask, bool areaSelect,
                     const SelectionRect& selection, IntImage& out);

// The clipboard payload: `image` as image data and as PNG bytes under kPngMimeType.
QMimeData* clipboardMimeData(const QImage& image);

// Whether two clipboard images show the same picture: compared as straight ARGB32, pixels of alpha
// 0 equal whatever their colour (a round trip through another program may change the format).
bool sameClipboardImage(const QImage& a, const QImage& b);

// A foreign clipboard image as an 8-bit RGBA picture. False (out untouched) for a null image or one
// the engine does not allow (IntImage::sizeAllowed), checked before anything is converted.
bool clipboardImageToIntImage(const QImage& image, IntImage& out);

// ---- pixel scale and resolution ----

// Pixelization size for a slider value: max(1, int(full x value^exponent)) per side.
QSize pixelSizeForSlider(float value, float exponent, int fullWidth, int fullHeight);
// Pixelization size when one side is typed: the other side keeps the document's aspect; each
// side at least 1. `typedIsWidth` says which side `typed` is.
QSize pixelSizeForTypedSide(int typed, bool typedIsWidth, int fullWidth, int fullHeight);
// The integer a size field holds; 0 when it is not a number.
int fieldNumber(const QString& text);

// ---- colour routing ----

// The floating chooser's top-left: `stored` when a chooser of `popupSize` placed there lies inside
// the window, else beside the caller, left of the right-hand column (dividerX), vertically centred
// on the caller, at least 10 px below the tools strip and 10 px above the window's bottom.
QPoint floatingChooserPosition(QPoint stored, QSize popupSize, QSize windowSize, QPoint callerTopLeft, int callerHeight,
                               int dividerX, int toolsBottom);

// Connects a floating chooser's editingStarted, colorChanged and disconnecting to the caller's
// ColorRequester side, for as long as both exist; false (nothing connected) when the caller is
// none.
bool connectColorRequester(qtColorChooser* chooser, QWidget* caller);

// ---- view ----

// The preview window's size and place on a screen of `screen`: the stored size limited to the
// screen, the stored position (centred when absent) limited to 0 .. screen - 50.
QRect previewWindowGeometry(int storedWidth, int storedHeight, bool hasX, int storedX, bool hasY, int storedY,
                            QSize screen);
// A document of the documentation installed with the program, found from the program's folder as
// `cmake --install` lays them out (<prefix>/bin and <prefix>/share/doc/tilegrove).
QString installedDocumentPath(const QString& programFolder, const char* document);

// ---- tools ----

// The CanvasToolId a tools-panel control selects (controls 3..11 and 17); -1 for the others.
int toolIdForControl(int controlId);

}  // namespace mainwindow
