// The main window's panels, placed by hand: the tools strip under the menu bar; on the right a
// column of the docked colour chooser, the layers panel, the layers divider and the tab of the
// layer-effects window; the right divider; on the left the canvas over the timeline divider and
// the timeline; the start buttons centred on the canvas; dropper and click catcher over all.

#include "interface/canvas/canvaswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/widgetdivider.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

int qtMainAppWindow::colorChooserHeight(int paletteRows) const
{
    if (paletteRows < 1)
        return 190;
    return 190 + paletteRows * colorChooser->swatchSize + (paletteRows - 1) * colorChooser->gap;
}

void qtMainAppWindow::setUpDividers()
{
    layersDivider = new qtWidgetDivider(this);
    layersDivider->setTopBottomWidget(layersWindow, effectsTabs, layersMinHeight, layersMinHeight);

    rightDivider = new qtWidgetDivider(this);
    TWArray<QWidget*> left;
    left.append(canvasWindow);
    TWArray<QWidget*> right;
    right.append(colorChooser);
    right.append(layersWindow);
    right.append(layersDivider);
    right.append(effectsTabs);
    rightDivider->setLeftRightWidgets(left, right, canvasMinWidth, rightColumnMinWidth);

    timelineDivider = new qtWidgetDivider(this);
    timelineDivider->setTopBottomWidget(canvasWindow, animationTimeline, 0, timelineMinHeight);
}

void qtMainAppWindow::connectLayoutSignals()
{
    QObject::connect(rightDivider, &qtWidgetDivider::didResizeThings, this, [this] { layoutPanels(); });
    // The chooser grows with its palette.
    QObject::connect(colorChooser, &qtColorChooser::paletteChanged, this, [this] { layoutPanels(); });
}

void qtMainAppWindow::layoutPanels()
{
    const int B = menuBar()->height();
    const int W = width();
    const int H = height();
    const int V = H - B;

    colorChooserCatcher->resize(W, H);
    colorChooserCatcher->move(0, 0);
    centralArea->resize(W, H);
    centralArea->move(0, 0);
    toolsWindow->resize(W, toolsBarHeight);
    toolsWindow->move(0, B);

    const int top = B + toolsBarHeight;
    const int cw = colorChooser->width();
    const int x = W - (cw + 3);

    const int ch = colorChooserHeight(colorChooser->paletteRowCount());
    colorChooser->resize(cw, ch);
    colorChooser->move(x, top);

    layersWindow->resize(cw, layersWindow->height());
    layersWindow->move(x, top + ch);
    const int e = layersWindow->geometry().bottom();
    layersDivider->resize(cw, layersDivider->height());
    layersDivider->move(x, e + 1);
    const int f = layersDivider->height();
    effectsTabs->resize(cw, H - e - f - 1);
    effectsTabs->move(x, e + 1 + f);

    rightDivider->resize(rightDivider->width(), V - toolsBarHeight);
    rightDivider->move(x - rightDivider->width(), top);
    const int m = rightDivider->x();
    const int l = animationTimeline->height();

    const bool show = preferences.getBool("ShowTimeline", true, false);
    const int t = show ? V - toolsBarHeight - l - timelineDivider->height() : V - toolsBarHeight;
    canvasWindow->resize(m, t);
    canvasWindow->move(0, top);

    animationTimeline->setVisible(show);
    timelineDivider->setVisible(show);
    if (show) {
        const int b = canvasWindow->frameGeometry().bottom();
        animationTimeline->resize(m, l);
        animationTimeline->move(0, b + timelineDivider->height() + 1);
        timelineDivider->resize(m, timelineDivider->height());
        timelineDivider->move(0, b);
    }

    rightDivider->dragBy(0, 0);
    layersDivider->dragBy(0, 0);
    timelineDivider->dragBy(0, 0);

    // Centred on the canvas as the dividers left it.
    const QRect canvas = canvasWindow->geometry();
    const int cx = (canvas.left() + canvas.right()) / 2;
    const int cy = (canvas.top() + canvas.bottom()) / 2;
    newProjectButton->move(cx - newProjectButton->width() - 4, cy - int(newProjectButton->height() * 0.5));
    openButton->move(cx + 4, cy - int(openButton->height() * 0.5));

    colorDropper->move(0, 0);
    colorDropper->resize(W, V);
    colorDropper->raise();
}
