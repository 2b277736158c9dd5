// The window-free rules behind the main window's actions: copy images, clipboard payload and
// foreign images, pixel-scale maths, the floating chooser's and the preview window's placement,
// tiling, reference visibility and help addresses.
#include "interface/shell/mainwindow_helpers.h"
#include "interface/state/editorstate.h"

#include "document/document.h"
#include "document/documentlayer.h"

#include "interface/panels/toolswindow.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/effectwidgetcolorlist.h"
#include "interface/panels/layereffectswindow.h"
#include "support/tool_process.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace mainwindow;

namespace {

// An 8 x 8 picture whose pixel (x, y) is (10 + x, 20 + y, 30, 255).
IntImage gradient8()
{
    IntImage img(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t p[4] = {uint8_t(10 + x), uint8_t(20 + y), 30, 255};
            img.setPixel8(x, y, p);
        }
    return img;
}

IntImage monoMask(int w, int h, const std::function<bool(int, int)>& inside)
{
    IntImage m(w, h, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.data8()[y * w + x] = inside(x, y) ? 255 : 0;
    return m;
}

std::array<int, 4> px(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(MainWindowCopyImage, WholeLayerWithoutSelectionIsTheRenderAtPixelSize)
{
    Document doc(gradient8(), "G");
    IntImage out;
    renderCopyImage(doc, doc.currentLayer(), IntImage(), false, {}, out);
    ASSERT_EQ(out.getWidth(), 8);
    ASSERT_EQ(out.getHeight(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px(out, x, y), (std::array<int, 4>{10 + x, 20 + y, 30, 255})) << x << "," << y;
}

// An L-shaped selection inside the block (2, 2) .. (5, 4): the copy is that block, the cells
// outside the L transparent, the others with their own colours.
TEST(MainWindowCopyImage, SelectionIsMaskedAndCutToItsBlock)
{
    Document doc(gradient8(), "G");
    auto inL = [](int x, int y) { return x >= 2 && x < 6 && y >= 2 && y < 5 && (x < 3 || y == 4); };
    const IntImage mask = monoMask(8, 8, inL);
    IntImage out;
    renderCopyImage(doc, doc.currentLayer(), mask, true, {2.0f, 2.0f, 4.0f, 3.0f}, out);
    ASSERT_EQ(out.getWidth(), 4);
    ASSERT_EQ(out.getHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const auto p = px(out, x, y);
            if (inL(x + 2, y + 2)) {
                EXPECT_EQ(p, (std::array<int, 4>{12 + x, 22 + y, 30, 255})) << x << "," << y;
            } else {
                EXPECT_EQ(p[3], 0) << x << "," << y;
            }
        }
    // Without the area-select tool current the mask still applies but nothing is cut.
    renderCopyImage(doc, doc.currentLayer(), mask, false, {2.0f, 2.0f, 4.0f, 3.0f}, out);
    EXPECT_EQ(out.getWidth(), 8);
    EXPECT_EQ(px(out, 0, 0)[3], 0);
    EXPECT_EQ(px(out, 2, 2)[3], 255);
}

// HD preview: the canvas's mask is at the full size (16 x 16), the copy at the pixelization size
// (8 x 8); the left half of the selection keeps the left four cells.
TEST(MainWindowCopyImage, FullSizeMaskFollowsThePixelizationSize)
{
    IntImage red(16, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    red.fill(ColorRGBAd{1.0, 0.0, 0.0, 1.0}, false);
    Document doc(red, "R");
    doc.pixWidth = 8;
    doc.pixHeight = 8;
    doc.pixelize = false;
    const IntImage mask = monoMask(16, 16, [](int x, int) { return x < 8; });
    IntImage out;
    renderCopyImage(doc, doc.currentLayer(), mask, false, {}, out);
    ASSERT_EQ(out.getWidth(), 8);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(px(out, x, 3)[3], x < 4 ? 255 : 0) << x;
    renderCopyImage(doc, doc.currentLayer(), mask, true, {0.0f, 0.0f, 8.0f, 16.0f}, out);
    EXPECT_EQ(out.getWidth(), 4);
    EXPECT_EQ(out.getHeight(), 8);
    EXPECT_EQ(px(out, 3, 7), (std::array<int, 4>{255, 0, 0, 255}));
}

// A selection reaching past the canvas is cut to the canvas, never read outside the render.
TEST(MainWindowCopyImage, SelectionPastTheCanvasIsClipped)
{
    Document doc(gradient8(), "G");
    const IntImage mask = monoMask(8, 8, [](int x, int y) { return x >= 6 && y >= 5; });
    IntImage out;
    renderCopyImage(doc, doc.currentLayer(), mask, true, {6.0f, 5.0f, 5.0f, 5.0f}, out);
    ASSERT_EQ(out.getWidth(), 2);
    ASSERT_EQ(out.getHeight(), 3);
    EXPECT_EQ(px(out, 1, 2), (std::array<int, 4>{17, 27, 30, 255}));
    renderCopyImage(doc, doc.currentLayer(), mask, true, {-4.0f, -4.0f, 5.0f, 5.0f}, out);
    EXPECT_EQ(out.getWidth(), 1);
    EXPECT_EQ(out.getHeight(), 1);
}

// The "PNG" bytes are a PNG that ImageMagick decodes to the same straight RGBA pixels.
TEST(MainWindowClipboard, PngBytesDecodeWithImageMagick)
{
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgba(40 * x, 70 * y, 200, x == 4 ? 0 : 60 + 40 * x));
    std::unique_ptr<QMimeData> data(clipboardMimeData(image));
    ASSERT_TRUE(data->hasImage());
    const QByteArray png = data->data(kPngMimeType);
    ASSERT_TRUE(png.startsWith("\x89PNG"));

    QTemporaryDir dir;
    const QString path = dir.filePath("clip.png");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();
    const ToolRun p = runTool("convert", {path, "-depth", "8", "rgba:-"});
    ASSERT_TRUE(p.ok()) << p.describe();
    const QByteArray raw = p.out;
    ASSERT_EQ(raw.size(), 5 * 3 * 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const QRgb c = image.pixel(x, y);
            const uchar* q = reinterpret_cast<const uchar*>(raw.constData()) + (y * 5 + x) * 4;
            EXPECT_EQ(q[3], qAlpha(c)) << x << "," << y;
            if (qAlpha(c) != 0) {
                EXPECT_EQ(q[0], qRed(c));
                EXPECT_EQ(q[1], qGreen(c));
                EXPECT_EQ(q[2], qBlue(c));
            }
        }
}

TEST(MainWindowClipboard, ForeignImagesAreCheckedBeforeConversion)
{
    IntImage out(3, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    EXPECT_FALSE(clipboardImageToIntImage(QImage(), out));
    // One bit per pixel keeps the test small; as RGBA it would need 2^28 + 16384 pixels.
    QImage huge(16385, 16384, QImage::Format_Mono);
    ASSERT_FALSE(huge.isNull());
    EXPECT_FALSE(clipboardImageToIntImage(huge, out));
    EXPECT_EQ(out.getWidth(), 3);  // untouched

    QImage premul(2, 1, QImage::Format_ARGB32_Premultiplied);
    premul.setPixel(0, 0, qRgba(100, 50, 0, 200));  // premultiplied samples
    premul.setPixel(1, 0, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(clipboardImageToIntImage(premul, out));
    ASSERT_EQ(out.getWidth(), 2);
    EXPECT_EQ(out.getPixelFormat(), IntImage::INT_IMG_RGBA);
    const auto p = px(out, 0, 0);
    EXPECT_EQ(p[3], 200);
    EXPECT_NEAR(p[0], 100 * 255 / 200, 1);  // straight alpha
    EXPECT_NEAR(p[1], 50 * 255 / 200, 1);
}

TEST(MainWindowClipboard, SameImageIgnoresFormatAndHiddenColour)
{
    QImage a(2, 2, QImage::Format_ARGB32);
    a.fill(qRgba(10, 20, 30, 255));
    a.setPixel(1, 1, qRgba(99, 99, 99, 0));
    QImage b = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // alpha-0 colour becomes 0
    EXPECT_TRUE(sameClipboardImage(a, b));
    b.setPixel(0, 0, qRgba(11, 20, 30, 255));
    EXPECT_FALSE(sameClipboardImage(a, b));
    EXPECT_FALSE(sameClipboardImage(a, a.scaled(3, 2)));
    EXPECT_FALSE(sameClipboardImage(a, QImage()));
}

TEST(MainWindowPixelScale, SliderAndFields)
{
    struct Case {
        float value;
        int w, h;
        QSize expected;
    } cases[] = {
        {1.0f, 200, 100, {200, 100}},
        {0.0f, 200, 100, {1, 1}},
        {0.5f, 1000, 500, {176, 88}},  // 0.5^2.5 = 0.17678
        {0.3f, 7, 3, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixelSizeForSlider(c.value, 2.5f, c.w, c.h), c.expected) << c.value;

    EXPECT_EQ(pixelSizeForTypedSide(50, true, 200, 100), QSize(50, 25));
    EXPECT_EQ(pixelSizeForTypedSide(0, true, 200, 100), QSize(1, 1));
    EXPECT_EQ(pixelSizeForTypedSide(30, false, 200, 100), QSize(60, 30));
    EXPECT_EQ(pixelSizeForTypedSide(1, true, 200, 100), QSize(1, 1));
    EXPECT_EQ(pixelSizeForTypedSide(5, true, 0, 100), QSize(5, 1));
    EXPECT_EQ(fieldNumber("50"), 50);
    EXPECT_EQ(fieldNumber(""), 0);
    EXPECT_EQ(fieldNumber("5x"), 0);
}

// The first request (stored (-1, -1)) opens left of the divider, centred on the caller, kept
// 10 px below the tools strip and 10 px above the bottom; a stored place inside the window wins.
TEST(MainWindowFloatingChooser, Placement)
{
    const QSize popup(270, 205), window(1100, 750);
    struct Case {
        QPoint stored;
        int callerY;
        QPoint expected;
    } cases[] = {
        {{-1, -1}, 300, {550, 300 - 87}},       {{-1, -1}, 20, {550, 70}},      // below the tools strip (bottom 60)
        {{-1, -1}, 700, {550, 750 - 205 - 10}},                                 // above the bottom
        {{100, 100}, 300, {100, 100}},          {{831, 100}, 300, {550, 213}},  // right edge past 1099: outside
        {{829, 544}, 300, {829, 544}},                                          // last place inside
        {{100, 546}, 300, {550, 213}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(floatingChooserPosition(c.stored, popup, window, QPoint(700, c.callerY), 30, 830, 60), c.expected)
            << c.stored.x() << "," << c.stored.y() << " caller " << c.callerY;
}

TEST(MainWindowView, PreviewGeometryTilingReferenceAndHelp)
{
    EXPECT_EQ(previewWindowGeometry(5000, 5000, true, 3000, true, 3000, QSize(1600, 1000)),
              QRect(1550, 950, 1600, 1000));
    EXPECT_EQ(previewWindowGeometry(5000, 5000, true, 3000, true, 3000, QSize(1920, 1080)),
              QRect(1870, 1030, 1920, 1080));
    EXPECT_EQ(previewWindowGeometry(400, 300, false, 0, false, 0, QSize(1600, 1000)), QRect(600, 350, 400, 300));
    EXPECT_EQ(previewWindowGeometry(400, 300, true, -20, true, -5, QSize(1600, 1000)), QRect(0, 0, 400, 300));

    // The installed layout: <prefix>/bin beside <prefix>/share/doc/tilegrove.
    EXPECT_EQ(installedDocumentPath("/opt/tg/bin", "README.md"), "/opt/tg/share/doc/tilegrove/README.md");
    EXPECT_EQ(installedDocumentPath("/opt/tg/bin/", "README.md"), "/opt/tg/share/doc/tilegrove/README.md");
}

namespace {

std::vector<std::string>* g_warnings = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (g_warnings && type != QtDebugMsg && type != QtInfoMsg)
        g_warnings->push_back(text.toStdString());
}

}  // namespace

// Every requester that can reach the main window is a ColorRequester; a widget that is none is
// reported, not just warned about.
TEST(MainWindowColourRequest, EveryRequesterTakesTheThreeConnections)
{
    std::vector<std::string> warnings;
    g_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    {
        qtColorChooser chooser(nullptr);
        qtToolsWindow tools(nullptr);
        qtEffectWidgetColorList list(nullptr, static_cast<const TWArray<TWRGBColor>*>(nullptr), nullptr, false);
        EXPECT_TRUE(connectColorRequester(&chooser, &tools));
        EXPECT_TRUE(connectColorRequester(&chooser, &list));
        DocumentList documents;
        qtLayerEffectsWindow effects(nullptr, &documents);
        EXPECT_TRUE(connectColorRequester(&chooser, &effects));
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        QWidget plain;
        EXPECT_FALSE(connectColorRequester(&chooser, &plain));
        EXPECT_FALSE(connectColorRequester(&chooser, nullptr));
    }
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
}
