/*
 * Helpers for the main window's parts, covering the clipboard, pixel sizes, colour routing, window
 * placement and tools. Clipboard helpers render a layer or selection block, wrap it as image and
 * PNG MIME data, compare images while ignoring fully transparent pixels, and convert clipboard
 * images into IntImage. Size helpers derive pixelization sizes from a slider or a typed side and
 * parse typed numbers. Placement helpers keep floating windows on screen. truncateInto clamps
 * every double-to-int step that could otherwise fall outside int's range.
 */
#include "interface/shell/mainwindow_helpers.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QObject>

#include <algorithm>
#include <cmath>

#include "document/document.h"
#include "document/documentlayer.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/toolswindow.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colorrequester.h"

namespace mainwindow {

namespace {

// A float that may lie far outside int's range, truncated into [lo, hi].
int truncateInto(double v, int lo, int hi)
{
    // NaN and both infinities map to lo. For in-range values: 3.9 in [0, 10] gives 3, -2.5 gives 0
    // through the lo test, and 1e12 gives 10.
    if (!std::isfinite(v))
        return lo;
    if (v <= double(lo))
        return lo;
    if (v >= double(hi))
        return hi;
    // The conversion truncates toward zero.
    return int(v);
}

}  // namespace

// ---- clipboard ----

void renderCopyImage(Document& doc, const DocumentLayer* solo, const IntImage& mask, bool areaSelect,
                     const SelectionRect& selection, IntImage& out)
{
    const int pw = std::max(1, doc.pixWidth);
    const int ph = std::max(1, doc.pixHeight);
    // The copy is always rendered at the pixelization size, starting fully transparent, with solo
    // limiting the render to that layer.
    IntImage render(pw, ph, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    render.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    doc.renderFrame(&render, true, FrameTime{-1, 0.0f}, solo);

    // Without a usable mask, the whole render is copied.
    if (mask.hasData() && mask.getWidth() >= 1 && mask.getHeight() >= 1) {
        // The canvas builds its mask at its own render size, the full size in HD preview; the
        // copy is always at the pixelization size, so the mask follows it there.
        if (mask.getWidth() == render.getWidth() && mask.getHeight() == render.getHeight()) {
            render.drawImage(mask, 0, 0, BLEND_OPACITY_MASK);
        } else {
            IntImage fitted(render.getWidth(), render.getHeight(), mask.getPixelFormat(), mask.getBitDepth());
            fitted.resampleFrom(mask);
            render.drawImage(fitted, 0, 0, BLEND_OPACITY_MASK);
        }
        if (areaSelect && doc.width > 0 && doc.height > 0) {
            // u and v turn document units into render pixels. For example, with a document 1000
            // wide and a render 250 wide, u is 0.25, so a selection at x 400 and width 200 becomes
            // x0 100 and width 50.
            const double u = double(render.getWidth()) / double(doc.width);
            const double v = double(render.getHeight()) / double(doc.height);
            const double w = double(selection.w) * u;
            const double h = double(selection.h) * v;
            // Cropping happens only when the selection is narrower or shorter than the render. A
            // selection covering all of it keeps the full render.
            if (w != 0.0 && h != 0.0 && (w < render.getWidth() || h < render.getHeight())) {
                // The block the selection covers, kept inside the render (a selection may reach
                // past the canvas).
                int x0 = truncateInto(double(selection.x) * u, -render.getWidth(), render.getWidth());
                int y0 = truncateInto(double(selection.y) * v, -render.getHeight(), render.getHeight());
                // The far edge is clipped to the render before x0 is raised to 0. For example, a
                // selection from -20 with width 60 keeps columns 0 to 39.
                int x1 = std::min(render.getWidth(), x0 + truncateInto(w, 0, render.getWidth() * 2));
                int y1 = std::min(render.getHeight(), y0 + truncateInto(h, 0, render.getHeight() * 2));
                x0 = std::max(0, x0);
                y0 = std::max(0, y0);
                if (x1 > x0 && y1 > y0) {
                    IntImage block(x1 - x0, y1 - y0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                    render.copyRegion(block, x0, y0);
                    out = block;
                    return;
                }
            }
        }
    }
    out = render;
}

QMimeData* clipboardMimeData(const QImage& image)
{
    // The data carries both the native image and PNG bytes under kPngMimeType.
    // QClipboard::setMimeData takes ownership of the returned object.
    auto* data = new QMimeData;
    data->setImageData(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    data->setData(QString::fromLatin1(kPngMimeType), bytes);
    return data;
}

// Two null images count as equal, but a null and a non-null do not. Pixels differ only when at
// least one side has alpha, so 0x00FF0000 and 0x00000000 match. pasteFromClipboard uses this to
// recognise its own copy.
bool sameClipboardImage(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (p[col] != q[col] && (qAlpha(p[col]) != 0 || qAlpha(q[col]) != 0))
                return false;
    }
    return true;
}

bool clipboardImageToIntImage(const QImage& image, IntImage& out)
{
    // Null or empty images, sizes IntImage refuses, and failed allocations all return false and
    // leave out untouched.
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return false;
    if (!IntImage::sizeAllowed(image.width(), image.height(), IntImage::INT_IMG_RGBA))
        return false;
    IntImage picture;
    if (!picture.init(image.width(), image.height(), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !picture.hasData())
        return false;
    qImageToIntImage(picture, image.convertToFormat(QImage::Format_ARGB32));
    out = std::move(picture);
    return true;
}

// ---- pixel scale and resolution ----

QSize pixelSizeForSlider(float value, float exponent, int fullWidth, int fullHeight)
{
    // The scale is value raised to exponent. For example, 800 × 600 at value 0.5 and exponent 2
    // gives s 0.25 and 200 × 150, with each side kept between 1 and the full size.
    const float s = std::pow(value, exponent);
    const int w = std::max(1, truncateInto(double(float(fullWidth) * s), 0, std::max(1, fullWidth)));
    const int h = std::max(1, truncateInto(double(float(fullHeight) * s), 0, std::max(1, fullHeight)));
    return QSize(w, h);
}

QSize pixelSizeForTypedSide(int typed, bool typedIsWidth, int fullWidth, int fullHeight)
{
    const int ownFull = typedIsWidth ? fullWidth : fullHeight;
    const int otherFull = typedIsWidth ? fullHeight : fullWidth;
    int other = 0;
    // The other side keeps the full aspect. Typing width 400 for 800 × 600 gives height 300. When
    // the typed side's full size is 0, the other side falls back to 1.
    if (ownFull > 0)
        other = truncateInto(double(float(typed) / float(ownFull) * float(otherFull)), 0, 1 << 30);
    const int a = std::max(1, typed);
    const int b = std::max(1, other);
    return typedIsWidth ? QSize(a, b) : QSize(b, a);
}

int fieldNumber(const QString& text)
{
    bool ok = false;
    // Surrounding whitespace is allowed; anything that is not an integer yields 0.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// ---- colour routing ----

QPoint floatingChooserPosition(QPoint stored, QSize popupSize, QSize windowSize, QPoint callerTopLeft, int callerHeight,
                               int dividerX, int toolsBottom)
{
    const int x1 = stored.x(), y1 = stored.y();
    const int x2 = x1 + popupSize.width() - 1, y2 = y1 + popupSize.height() - 1;
    // The stored position is kept only when the whole popup fits inside the window.
    if (x1 >= 0 && x2 < windowSize.width() && y1 >= 0 && y2 < windowSize.height())
        return stored;
    // Otherwise the popup sits 10 pixels left of the divider, centred vertically on the caller. It
    // is kept at least 10 pixels below the tools and pulled up to keep a 10-pixel bottom margin.
    const int x = dividerX - popupSize.width() - 10;
    int y = callerTopLeft.y() - (popupSize.height() - callerHeight) / 2;
    y = std::max(y, toolsBottom + 10);
    if (y + popupSize.height() > windowSize.height() - 10)
        y = windowSize.height() - popupSize.height() - 10;
    return QPoint(x, y);
}

bool connectColorRequester(qtColorChooser* chooser, QWidget* caller)
{
    // Only a caller that is a ColorRequester gets connected. For anything else, or a null chooser,
    // the function connects nothing and returns false.
    auto* requester = dynamic_cast<ColorRequester*>(caller);
    if (!chooser || !requester)
        return false;
    // The caller is the context: a requester that goes first takes its connections with it.
    QObject::connect(chooser, &qtColorChooser::editingStarted, caller,
                     [requester] { requester->colorAboutToStartChanging(); });
    QObject::connect(chooser, &qtColorChooser::colorChanged, caller,
                     [requester, chooser] { requester->colorChosen(chooser); });
    QObject::connect(chooser, &qtColorChooser::disconnecting, caller,
                     [requester] { requester->colorChooserDisconnecting(); });
    return true;
}

// ---- view ----

QRect previewWindowGeometry(int storedWidth, int storedHeight, bool hasX, int storedX, bool hasY, int storedY,
                            QSize screen)
{
    const int sw = screen.width(), sh = screen.height();
    // The size is clamped to the screen. A missing coordinate centres the window on that axis. The
    // top-left is kept within the screen and at least 50 pixels inside its right and bottom edges;
    // for example, storedX 3000 on a 1920-wide screen becomes 1870.
    const int w = std::max(1, std::min(storedWidth, sw));
    const int h = std::max(1, std::min(storedHeight, sh));
    int x = hasX ? storedX : (sw - w) / 2;
    int y = hasY ? storedY : (sh - h) / 2;
    x = std::max(0, std::min(x, sw - 50));
    y = std::max(0, std::min(y, sh - 50));
    return QRect(x, y, w, h);
}

QString installedDocumentPath(const QString& programFolder, const char* document)
{
    // TG_DOC_FROM_PROGRAM is joined into the literal at compile time. cleanPath removes doubled
    // separators and dot segments, and a null document yields just the folder path.
    return QDir::cleanPath(programFolder + QStringLiteral("/" TG_DOC_FROM_PROGRAM "/") +
                           QString::fromUtf8(document ? document : ""));
}

// ---- tools ----

int toolIdForControl(int controlId)
{
    // Each listed control maps to its canvas tool. Any other control returns -1, which callers can
    // treat as selecting no tool.
    switch (controlId) {
    case TOOLS_CONTROL_POINTER: return CANVAS_TOOL_POINTER;
    case TOOLS_CONTROL_SHAPES: return CANVAS_TOOL_SHAPES;
    case TOOLS_CONTROL_ERASE: return CANVAS_TOOL_ERASE;
    case TOOLS_CONTROL_FILL: return CANVAS_TOOL_FILL;
    case TOOLS_CONTROL_PAINT: return CANVAS_TOOL_PAINT;
    case TOOLS_CONTROL_PENCIL: return CANVAS_TOOL_PENCIL;
    case TOOLS_CONTROL_MASK_PAINT: return CANVAS_TOOL_MASK_PAINT;
    case TOOLS_CONTROL_TRANSFORM: return CANVAS_TOOL_TRANSFORM;
    case TOOLS_CONTROL_CURVES: return CANVAS_TOOL_CURVES;
    case TOOLS_CONTROL_AREA_SELECT: return CANVAS_TOOL_AREA_SELECT;
    default: return -1;
    }
}

}  // namespace mainwindow
