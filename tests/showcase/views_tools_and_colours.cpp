// Views of the tools strip, the colour chooser and the slider.
#include <QLabel>

#include "interface/panels/toolswindow.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"

namespace {

// adjustSize gives the label its text's size, since it is placed with move and not through a
// layout.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:#bdbdbd;"));
    l->adjustSize();
    return l;
}

// A strip 50 pixels high across the top of parent. Its scale slider is set to 0.43, and its
// background to a blue.
qtToolsWindow* toolsStrip(QWidget* parent, int width)
{
    auto* tools = new qtToolsWindow(parent);
    tools->setGeometry(0, 0, width, 50);
    tools->setPixelResolution(48, 32, 960, 640);
    tools->pixelScaleSlider->setValue(0.43f, false);
    tools->setBackgroundColor(TWRGBColor(74, 98, 140, 255));
    return tools;
}

}  // namespace

TG_SHOWCASE_VIEW(toolsChooserSlider, "tools-chooser-slider")
{
    auto* window = new QWidget;
    window->setObjectName("window");
    window->setStyleSheet(QStringLiteral("QWidget#window{") + STYLE_WINDOW_BACKGROUND + "}");
    window->resize(900, 360);
    qtToolsWindow* tools = toolsStrip(window, 900);
    // Pressing the paint button and calling syncGroup updates the rest of its group to match.
    tools->paintButton->state = 1;
    tools->paintButton->syncGroup();
    tools->setPixelGridChecked(true);

    // The docked chooser, styled as the main window styles it, with a palette of two rows.
    auto* chooser = new qtColorChooser(window);
    chooser->setStyleSheet(QStringLiteral("QWidget {") + STYLE_WINDOW_BACKGROUND + " border-radius: 4px;}" +
                           "QLineEdit{" + STYLE_LINE_EDIT + "}");
    const float colours[][3] = {{20, 12, 28},    {68, 36, 52},    {48, 52, 109},   {78, 74, 78},
                                {133, 76, 48},   {52, 101, 36},   {208, 70, 72},   {117, 113, 97},
                                {89, 125, 206},  {210, 125, 44},  {133, 149, 161}, {109, 170, 44},
                                {210, 170, 153}, {109, 194, 202}, {218, 212, 94},  {222, 238, 214}};
    // Sixteen colours are appended straight to the palette. Index 6, (208, 70, 72), is the colour
    // set as current below.
    for (const auto& c : colours)
        chooser->palette.append(TWRGBColor(c[0], c[1], c[2], 255));
    chooser->setGeometry(620, 62, 270, 288);
    chooser->setColor(TWRGBColor(208, 70, 72, 255), false);
    // Selects swatch 6, the one matching the current colour.
    chooser->selection.append(6);

    // Sliders as the effect rows show them.
    const char* names[] = {"Radius", "Strength", "Threshold"};
    const float values[] = {12.0f, 0.65f, 0.3f};
    for (int i = 0; i < 3; ++i) {
        QLabel* l = caption(QString::fromLatin1(names[i]), window);
        l->move(24, 84 + i * 40);
        auto* slider = new qtSlider(window);
        // Radius runs from 0 to 40, and Strength and Threshold from 0 to 1.
        slider->setRange(0.0f, i == 0 ? 40.0f : 1.0f);
        slider->setValue(values[i], false);
        slider->setSliderSize(240, 22);
        // Each slider sits 4 pixels above its caption's y, so the two line up in a row every 40
        // pixels.
        slider->move(110, 80 + i * 40);
    }
    return window;
}

TG_SHOWCASE_VIEW(toolsShapeFlyout, "tools-shape-flyout")
{
    auto* window = new QWidget;
    window->setObjectName("window");
    window->setStyleSheet(QStringLiteral("QWidget#window{") + STYLE_WINDOW_BACKGROUND + "}");
    window->resize(900, 140);
    // The strip is all this view needs, so the returned pointer is not kept.
    toolsStrip(window, 900);
    return window;
}
