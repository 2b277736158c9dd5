// Views of the size dialog and the colour dropper.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "interface/dialogs/sizedialog.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/controls.h"
#include "interface/widgets/styles.h"
#include "interface/widgets/widgetdivider.h"
#include "showcase/showcase.h"

namespace {
// A 16 x 16 sprite: a small potion bottle, one letter per pixel.
QImage spriteImage()
{
    // clang-format off
    static const char* rows[16] = {
        "......kkkk......", "......kwwk......", ".......kk.......", "......kccK......",
        ".....kccccK.....", "....kcrrrrcK....", "...kcrrrrrrcK...", "...krryrrrrrK...",
        "...krryyrrrrK...", "...krrrrrrrrK...", "...krrrrrrrrK...", "....krrrrrrK....",
        ".....kkkkkk.....", "................", "................", "................"};
    // clang-format on
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            QColor c;
            switch (rows[y][x]) {
            case 'k': c = QColor(34, 32, 52); break;
            case 'K': c = QColor(20, 18, 30); break;
            case 'w': c = QColor(143, 86, 59); break;
            case 'c': c = QColor(155, 173, 183); break;
            case 'r': c = QColor(217, 87, 99); break;
            case 'y': c = QColor(251, 242, 54); break;
            default: continue;
            }
            img.setPixel(x, y, c.rgba());
        }
    }
    return img;
}

// A small stand-in for the editor window: a canvas with pixel art, a divider and a side panel.
QWidget* editorLikeWindow()
{
    auto* window = new QWidget;
    window->resize(560, 360);
    window->setStyleSheet(QString("QWidget{") + STYLE_PANEL_BACKGROUND + "color:#d0d0d0;}");

    auto* canvas = new QLabel(window);
    canvas->setGeometry(10, 10, 360, 340);
    QPixmap art(360, 340);
    art.fill(QColor(58, 58, 58));
    {
        QPainter p(&art);
        const int scale = 16;
        const QRect area((360 - 16 * scale) / 2, (340 - 16 * scale) / 2, 16 * scale, 16 * scale);
        // Checkerboard behind the transparent pixels, then the sprite as crisp cells.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                p.fillRect(area.x() + x * scale, area.y() + y * scale, scale, scale,
                           ((x + y) & 1) ? QColor(200, 200, 200) : QColor(230, 230, 230));
        p.drawImage(area, spriteImage());
    }
    canvas->setPixmap(art);

    auto* divider = new qtWidgetDivider(window);
    divider->setGeometry(372, 10, 6, 340);

    auto* panel = new QWidget(window);
    panel->setGeometry(380, 10, 170, 340);
    panel->setStyleSheet(QString("QWidget{") + STYLE_WINDOW_BACKGROUND + "border-radius:4px;}");
    auto* title = new QLabel("Layers", panel);
    title->move(12, 10);
    const char* names[] = {"Potion", "Outline", "Background"};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QLabel(names[i], panel);
        row->setGeometry(8, 40 + i * 34, 154, 28);
        row->setIndent(8);
        row->setStyleSheet(i == 0 ? "background-color:#4F9CCC;border-radius:3px;color:#ffffff;"
                                  : "background-color:#3c3c3c;border-radius:3px;");
    }
    const QColor swatches[] = {{34, 32, 52},  {217, 87, 99},  {251, 242, 54}, {155, 173, 183},
                               {143, 86, 59}, {106, 190, 48}, {91, 110, 225}, {255, 255, 255}};
    for (int i = 0; i < 8; ++i) {
        auto* s = new QWidget(panel);
        s->setGeometry(12 + (i % 4) * 38, 160 + (i / 4) * 38, 30, 30);
        s->setStyleSheet(QString("background-color:%1;border-radius:3px;").arg(swatches[i].name()));
    }
    return window;
}
}  // namespace

TG_SHOWCASE_VIEW(sizeDialogChoice, "size-dialog-choice")
{
    return new qtSizeDialog(nullptr, 32, 32, 10.0f, 2, 2048);
}

TG_SHOWCASE_VIEW(sizeDialogExport, "size-dialog-export")
{
    auto* d = new qtSizeDialog(nullptr, 64, 48, 4.0f, 0, -1);
    TWArray<TWString> formats;
    for (const char* f : {"PNG image", "TIFF image", "JPEG image", "PNG sprite sheet", "Animated GIF", "MP4 video"})
        formats.append(TWString(f));
    d->addComboBox(formats, 0);
    return d;
}

// A frame width of 0: the dialog refuses the size, and its OK button is drawn disabled.
TG_SHOWCASE_VIEW(sizeDialogRefused, "size-dialog-refused")
{
    auto* d = new qtSizeDialog(nullptr, 64, 48, 4.0f, 0, -1);
    d->widthEdit->setText("0");
    d->sizeFieldEdited(d->widthEdit);
    return d;
}

TG_SHOWCASE_VIEW(dropperMagnifier, "dropper-magnifier")
{
    QWidget* window = editorLikeWindow();
    auto* dropper = new qtColorDropper(window);
    dropper->hide();
    dropper->resize(window->size());
    dropper->grabWidget(window);
    dropper->show();
    dropper->raise();
    // On the top-left corner of the bottle's yellow highlight (cell 6, 7; canvas at (10, 10),
    // sprite cells of 16 from (52, 42)), so the magnifier shows red and yellow pixels.
    dropper->updateMagnifier(QPoint(10 + 52 + 6 * 16, 10 + 42 + 7 * 16));
    return window;
}

// The docked chooser with a palette of 40 colours (the add button leads), two of them selected:
// a ramp picked first, then the current colour picked with Shift.
TG_SHOWCASE_VIEW(chooserPalette, "chooser-palette")
{
    auto* window = new QWidget;
    window->setObjectName("window");
    window->setStyleSheet(QString("QWidget#window{") + STYLE_PANEL_BACKGROUND + "}");
    window->resize(290, 330);
    auto* chooser = new qtColorChooser(window);
    chooser->setStyleSheet(QString("QWidget {") + STYLE_WINDOW_BACKGROUND + " border-radius: 4px;}" + "QLineEdit{" +
                           STYLE_LINE_EDIT + "}");
    chooser->setGeometry(10, 10, 270, 310);
    // Five ramps of eight: dark to light in five hues, then greys.
    TWArray<TWRGBColor> colours;
    const float hues[] = {350.0f, 28.0f, 95.0f, 200.0f, 260.0f};
    for (float hue : hues) {
        for (int i = 0; i < 8; ++i) {
            TWRGBColor c;
            c.setHsv(hue + float(i) * 4.0f, 0.85f - float(i) * 0.08f, 0.25f + float(i) * 0.1f);
            c.r = float(int(c.r));
            c.g = float(int(c.g));
            c.b = float(int(c.b));
            colours.append(c);
        }
    }
    chooser->setPalette(colours);
    chooser->setColor(*colours.at(21), false);
    chooser->selection.append(11);  // the paint syncs the current colour's swatch (21) after it
    return window;
}
