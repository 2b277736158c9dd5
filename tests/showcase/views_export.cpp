// The export: the size dialog with its format list open over the main window, and a montage of
// the frames of a GIF the export wrote, decoded by ImageMagick.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "interface/dialogs/sizedialog.h"
#include "interface/shell/exportoperations.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"
#include "showcase/showcase_scene.h"
#include "support/tool_process.h"

namespace views_export {

namespace {

constexpr int kW = 48;  // pixelization size; full size is 4x
constexpr int kH = 32;
constexpr int kFrames = 8;

// A ball bouncing over a striped floor, one image per frame, at full size.
IntImage bounceFrame(int f)
{
    IntImage img(kW * 4, kH * 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const float bx = 6.0f + 4.5f * float(f);
    const float by = 8.0f + 14.0f * std::fabs(std::sin(float(f) / float(kFrames) * 3.14159f * 2.0f));
    for (int y = 0; y < kH * 4; ++y)
        for (int x = 0; x < kW * 4; ++x) {
            const int cx = x / 4, cy = y / 4;
            uint8_t c[4] = {uint8_t(40 + cy * 3), uint8_t(60 + cy * 3), uint8_t(120 + cy * 2), 255};
            if (cy >= 26) {
                const bool stripe = ((cx + f) / 3) % 2 == 0;
                c[0] = stripe ? 96 : 72;
                c[1] = stripe ? 152 : 120;
                c[2] = stripe ? 80 : 64;
            }
            const float dx = float(cx) + 0.5f - bx, dy = float(cy) + 0.5f - (26.0f - by + 4.0f);
            if (dx * dx + dy * dy < 16.0f) {
                const bool lit = dx + dy < -1.5f;
                c[0] = lit ? 255 : 226;
                c[1] = lit ? 170 : 96;
                c[2] = lit ? 120 : 64;
            }
            img.setPixel8(x, y, c);
        }
    return img;
}

qtMainAppWindow* bounceWindow()
{
    auto* doc = new Document(kW * 4, kH * 4);
    doc->pixWidth = kW;
    doc->pixHeight = kH;
    doc->setFrameCount(kFrames, false);  // before the layer: an inserted layer fits the count
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(bounceFrame(0)), "Ball");
    for (int f = 1; f < kFrames; ++f)
        layer->appendImageFrame(new FrameImageDataBitmap(bounceFrame(f)));
    doc->insertLayer(layer, "");
    doc->setCurrentLayer(layer);
    doc->framesPerSecond = 8.0f;
    return showcase::mainWindow(doc);
}

}  // namespace

// Ctrl+E comes from the screenshot steps; once the size dialog is up its format list opens.
TG_SHOWCASE_VIEW(exportDialog, "export-dialog")
{
    qtMainAppWindow* w = bounceWindow();
    w->preferences().setInt("LastExportExtension", 6, false);
    auto* poll = new QTimer(w);
    QObject::connect(poll, &QTimer::timeout, w, [poll] {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        if (!d || d->comboBoxes.count() == 0)
            return;
        poll->stop();
        d->move(330, 220);
        QTimer::singleShot(300, d, [d] { (*d->comboBoxes.at(0))->showPopup(); });
    });
    poll->start(100);
    return w;
}

// The GIF export of the bouncing ball, its frames decoded and tiled by ImageMagick's montage.
TG_SHOWCASE_VIEW(exportGifMontage, "export-gif-montage")
{
    static qtMainAppWindow* w = bounceWindow();
    w->hide();
    const QString folder = QDir::tempPath() + "/tg-export-montage";
    QDir().mkpath(folder);
    const QString gif = folder + "/bounce.gif";
    const QString png = folder + "/montage.png";
    w->exportOperations()->writeExport(6, kW * 4, kH * 4, false, gif.toUtf8().constData());
    runTool("/usr/bin/montage", {gif + "[0-7]", "-coalesce", "-tile", "4x2", "-geometry", "+6+6", "-background",
                                 "#2b2b2b", "-label", "%p", "-fill", "#dddddd", png});
    auto* page = new QWidget;
    page->setStyleSheet("background-color: #2b2b2b; color: #dddddd;");
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(
        QStringLiteral("bounce.gif: %1 frames at 192 x 128, delay 12/100 s (decoded by ImageMagick)").arg(kFrames));
    layout->addWidget(title);
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap(png));
    layout->addWidget(picture);
    return page;
}

}  // namespace views_export
