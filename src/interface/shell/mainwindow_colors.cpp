// Colour requests and the dropper: a widget that needs a colour gets a floating chooser beside it,
// connected to the widget's ColorRequester side; a click outside closes it and hands its palette
// back to the docked chooser. Any chooser can ask for the dropper, which picks a colour from a
// still image of the window rendered without colour management.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPushButton>

#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/widgetdivider.h"

void qtMainAppWindow::connectColorChooser(QWidget* caller, TWRGBColor startColor)
{
    if (d->popupColorChooser) {
        d->editorState->setActiveColorChooser(d->colorChooser);
        delete d->popupColorChooser;
        d->popupColorChooser = nullptr;
    }
    d->colorChooserCatcher->setGeometry(rect());
    d->colorChooserCatcher->raise();
    d->colorChooserCatcher->show();

    d->popupColorChooser = new qtColorChooser(this);
    d->popupColorChooser->setObjectName(QStringLiteral("floatingColorChooser"));
    d->popupColorChooser->floating = true;
    d->popupColorChooser->setPalette(d->editorState->palette());
    d->popupColorChooser->resize(d->colorChooser->width(), d->colorChooser->height());

    QPoint callerTopLeft(0, height() / 2);
    int callerHeight = 0;
    if (caller) {
        callerTopLeft = mapFromGlobal(caller->mapToGlobal(QPoint(0, 0)));
        callerHeight = caller->height();
    }
    d->popupColorChooser->move(mainwindow::floatingChooserPosition(
        d->popupPosition, d->popupColorChooser->size(), size(), callerTopLeft, callerHeight, d->rightDivider->x(),
        d->toolsWindow->y() + d->toolsWindow->height()));
    d->popupColorChooser->raise();
    d->popupColorChooser->show();

    mainwindow::connectColorRequester(d->popupColorChooser, caller);
    connect(d->popupColorChooser, &qtColorChooser::requestDropperInput, this, &qtMainAppWindow::startColorDropper);
    d->popupColorChooser->setColor(startColor, false);
    d->popupColorChooser->setStyleSheet(colorChooserStyleSheet(true));
    d->editorState->setActiveColorChooser(d->popupColorChooser);
}

void qtMainAppWindow::colorChooserCatcherClicked()
{
    if (d->popupColorChooser) {
        d->popupPosition = d->popupColorChooser->pos();
        d->editorState->setActiveColorChooser(d->colorChooser);
        d->editorState->setPalette(d->popupColorChooser->palette);
        delete d->popupColorChooser;
    }
    d->colorChooserCatcher->hide();
    d->popupColorChooser = nullptr;
}

void qtMainAppWindow::startColorDropper()
{
    // A plain picture of the canvas: no colour management, border, grid or tool overlay, so the
    // picked pixels are working-space values.
    // Switching the scheme re-renders the canvas: once plain for the grab, once as before.
    d->canvasWindow->plainRender = true;
    d->canvasWindow->toolManager->hide();
    const int scheme = d->colorManagementScheme;
    setColorManagementScheme(0);
    d->colorDropper->grabWidget(this);
    d->canvasWindow->plainRender = false;
    d->canvasWindow->toolManager->show();
    setColorManagementScheme(scheme);

    d->colorDropper->setGeometry(rect());
    d->colorDropper->updateMagnifier(mapFromGlobal(QCursor::pos()));
    setAttribute(Qt::WA_MouseTracking, true);
    setFocus();
    d->colorDropper->show();
    d->colorDropper->raise();
}

void qtMainAppWindow::hideColorDropper()
{
    d->colorDropper->grabbedImage = QImage();
    d->colorDropper->hide();
    setAttribute(Qt::WA_MouseTracking, false);
}

void qtMainAppWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!d->colorDropper->isVisible()) {
        QMainWindow::mouseMoveEvent(event);
        return;
    }
    d->colorDropper->updateMagnifier(event->pos());
}

void qtMainAppWindow::mousePressEvent(QMouseEvent* event)
{
    if (!d->colorDropper->isVisible()) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    const QRgb pixel = d->colorDropper->grabbedPixel(event->pos());
    const TWRGBColor c{float(qRed(pixel)), float(qGreen(pixel)), float(qBlue(pixel)), 255.0f};
    d->editorState->activeColorChooser()->setColor(c, true);
    hideColorDropper();
}
