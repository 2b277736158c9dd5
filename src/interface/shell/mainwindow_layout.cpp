// The main window's panels, placed by hand: the tools strip under the menu bar; on the right a
// column of the docked colour chooser, the layers panel, the layers divider and the tab of the
// layer-effects window; the right divider; on the left the canvas over the timeline divider and
// the timeline; the start buttons centred on the canvas; dropper and click catcher over all.

#include "interface/canvas/canvaswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/widgetdivider.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

// Gives the chooser's height for a palette of that many rows: a fixed 190 plus the swatch rows and
// the gaps between them, so 3 rows with swatches of 20 and gaps of 4 give 190 + 60 + 8 = 258. Zero
// or negative rows give 190.
int qtMainAppWindow::colorChooserHeight(int paletteRows) const
{
    if (paletteRows < 1)
        return 190;
    return 190 + paletteRows * d->colorChooser->swatchSize + (paletteRows - 1) * d->colorChooser->gap;
}

// The panels must already exist. The layers divider shares the column between the layers panel and
// the effects tabs, both held to layersMinHeight. The right divider moves the canvas against the
// whole right column. The timeline divider lets the canvas shrink to 0 but not the timeline below
// timelineMinHeight.
void qtMainAppWindow::setUpDividers()
{
    d->layersDivider = new qtWidgetDivider(this);
    d->layersDivider->setObjectName(QStringLiteral("layersDivider"));
    d->layersDivider->setTopBottomWidget(d->layersWindow, d->effectsTabs, d->layersMinHeight, d->layersMinHeight);

    d->rightDivider = new qtWidgetDivider(this);
    d->rightDivider->setObjectName(QStringLiteral("rightDivider"));
    TWArray<QWidget*> left;
    left.append(d->canvasWindow);
    TWArray<QWidget*> right;
    right.append(d->colorChooser);
    right.append(d->layersWindow);
    right.append(d->layersDivider);
    right.append(d->effectsTabs);
    d->rightDivider->setLeftRightWidgets(left, right, d->canvasMinWidth, d->rightColumnMinWidth);

    d->timelineDivider = new qtWidgetDivider(this);
    d->timelineDivider->setObjectName(QStringLiteral("timelineDivider"));
    d->timelineDivider->setTopBottomWidget(d->canvasWindow, d->animationTimeline, 0, d->timelineMinHeight);
}

void qtMainAppWindow::connectLayoutSignals()
{
    // Dragging the right divider changes the column's width, so every panel is placed again.
    QObject::connect(d->rightDivider, &qtWidgetDivider::didResizeThings, this, [this] { layoutPanels(); });
    // The chooser grows with its palette.
    QObject::connect(d->colorChooser, &qtColorChooser::paletteChanged, this, [this] { layoutPanels(); });
}

// The steps run in order because each panel is placed from the geometry of the one before it. B is
// the menu bar's height and V is the height left below it.
void qtMainAppWindow::layoutPanels()
{
    const int B = menuBar()->height();
    const int W = width();
    const int H = height();
    const int V = H - B;

    d->colorChooserCatcher->resize(W, H);
    d->colorChooserCatcher->move(0, 0);
    d->centralArea->resize(W, H);
    d->centralArea->move(0, 0);
    d->toolsWindow->resize(W, d->toolsBarHeight);
    d->toolsWindow->move(0, B);

    // Everything below the tools strip starts at this y.
    const int top = B + d->toolsBarHeight;
    const int cw = d->colorChooser->width();
    // The right column takes the chooser's present width and keeps 3 px from the window's right
    // edge.
    const int x = W - (cw + 3);

    const int ch = colorChooserHeight(d->colorChooser->paletteRowCount());
    d->colorChooser->resize(cw, ch);
    d->colorChooser->move(x, top);

    d->layersWindow->resize(cw, d->layersWindow->height());
    d->layersWindow->move(x, top + ch);
    // The bottom of a QRect is inclusive, so the divider starts on the row after the layers panel.
    const int e = d->layersWindow->geometry().bottom();
    d->layersDivider->resize(cw, d->layersDivider->height());
    d->layersDivider->move(x, e + 1);
    const int f = d->layersDivider->height();
    // The effects tabs fill the column down to the window's bottom. With H = 800, e = 499 and a 6
    // px divider, they start at 506 with height 294 and end on row 799.
    d->effectsTabs->resize(cw, H - e - f - 1);
    d->effectsTabs->move(x, e + 1 + f);

    d->rightDivider->resize(d->rightDivider->width(), V - d->toolsBarHeight);
    d->rightDivider->move(x - d->rightDivider->width(), top);
    // The canvas and timeline end where the right divider begins.
    const int m = d->rightDivider->x();
    const int l = d->animationTimeline->height();

    const bool show = d->preferences.getBool("ShowTimeline", true, false);
    // With the timeline shown, the canvas leaves room for it and its divider. With V = 770, tools
    // 40, timeline 150 and divider 6, it gets 574.
    const int t = show ? V - d->toolsBarHeight - l - d->timelineDivider->height() : V - d->toolsBarHeight;
    d->canvasWindow->resize(m, t);
    d->canvasWindow->move(0, top);

    d->animationTimeline->setVisible(show);
    d->timelineDivider->setVisible(show);
    if (show) {
        const int b = d->canvasWindow->frameGeometry().bottom();
        d->animationTimeline->resize(m, l);
        d->animationTimeline->move(0, b + d->timelineDivider->height() + 1);
        d->timelineDivider->resize(m, d->timelineDivider->height());
        d->timelineDivider->move(0, b);
    }

    // Each divider is asked to settle its widgets without moving, after every size above is set;
    // the start buttons below then read the canvas as it ends up.
    d->rightDivider->dragBy(0, 0);
    d->layersDivider->dragBy(0, 0);
    d->timelineDivider->dragBy(0, 0);

    // Centred on the canvas as the dividers left it.
    const QRect canvas = d->canvasWindow->geometry();
    const int cx = (canvas.left() + canvas.right()) / 2;
    const int cy = (canvas.top() + canvas.bottom()) / 2;
    // The two buttons sit side by side, 8 px apart around the canvas centre, each centred on it
    // vertically.
    d->newProjectButton->move(cx - d->newProjectButton->width() - 4, cy - int(d->newProjectButton->height() * 0.5));
    d->openButton->move(cx + 4, cy - int(d->openButton->height() * 0.5));

    // The dropper is raised last so it lies over every panel placed above.
    d->colorDropper->move(0, 0);
    d->colorDropper->resize(W, V);
    d->colorDropper->raise();
}
