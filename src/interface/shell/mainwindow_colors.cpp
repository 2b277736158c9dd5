// Colour requests and the dropper: a widget that needs a colour gets a floating chooser beside it,
// connected to the widget's ColorRequester side; a click outside closes it and hands its palette
// back to the docked chooser. Any chooser can ask for the dropper, which picks a colour from a
// still image of the window rendered without colour management.
#include "interface/shell/mainappwindow.h"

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
    if (popupColorChooser) {
        editorState->setActiveColorChooser(colorChooser);
        delete popupColorChooser;
        popupColorChooser = nullptr;
    }
    colorChooserCatcher->setGeometry(rect());
    colorChooserCatcher->raise();
    colorChooserCatcher->show();

    popupColorChooser = new qtColorChooser(this);
    popupColorChooser->floating = true;
    popupColorChooser->setPalette(editorState->palette());
    popupColorChooser->resize(colorChooser->width(), colorChooser->height());

    QPoint callerTopLeft(0, height() / 2);
    int callerHeight = 0;
    if (caller) {
        callerTopLeft = mapFromGlobal(caller->mapToGlobal(QPoint(0, 0)));
        callerHeight = caller->height();
    }
    popupColorChooser->move(mainwindow::floatingChooserPosition(
        popupPosition, popupColorChooser->size(), size(), callerTopLeft, callerHeight, rightDivider->x(),
        toolsWindow->y() + toolsWindow->height()));
    popupColorChooser->raise();
    popupColorChooser->show();

    mainwindow::connectColorRequester(popupColorChooser, caller);
    connect(popupColorChooser, &qtColorChooser::requestDropperInput, this, &qtMainAppWindow::startColorDropper);
    popupColorChooser->setColor(startColor, false);
    popupColorChooser->setStyleSheet(colorChooserStyleSheet(true));
    editorState->setActiveColorChooser(popupColorChooser);
}

void qtMainAppWindow::colorChooserCatcherClicked()
{
    if (popupColorChooser) {
        popupPosition = popupColorChooser->pos();
        editorState->setActiveColorChooser(colorChooser);
        editorState->setPalette(popupColorChooser->palette);
        delete popupColorChooser;
    }
    colorChooserCatcher->hide();
    popupColorChooser = nullptr;
}

void qtMainAppWindow::startColorDropper()
{
    // A plain picture of the canvas: no colour management, border, grid or tool overlay, so the
    // picked pixels are working-space values.
    // Switching the scheme re-renders the canvas: once plain for the grab, once as before.
    canvasWindow->plainRender = true;
    canvasWindow->toolManager->hide();
    const int scheme = colorManagementScheme;
    setColorManagementScheme(0);
    colorDropper->grabWidget(this);
    canvasWindow->plainRender = false;
    canvasWindow->toolManager->show();
    setColorManagementScheme(scheme);

    colorDropper->setGeometry(rect());
    colorDropper->updateMagnifier(mapFromGlobal(QCursor::pos()));
    setAttribute(Qt::WA_MouseTracking, true);
    setFocus();
    colorDropper->show();
    colorDropper->raise();
}

void qtMainAppWindow::hideColorDropper()
{
    colorDropper->grabbedImage = QImage();
    colorDropper->hide();
    setAttribute(Qt::WA_MouseTracking, false);
}

void qtMainAppWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!colorDropper->isVisible()) {
        QMainWindow::mouseMoveEvent(event);
        return;
    }
    colorDropper->updateMagnifier(event->pos());
}

void qtMainAppWindow::mousePressEvent(QMouseEvent* event)
{
    if (!colorDropper->isVisible()) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    const QRgb pixel = colorDropper->grabbedPixel(event->pos());
    const TWRGBColor c{float(qRed(pixel)), float(qGreen(pixel)), float(qBlue(pixel)), 255.0f};
    editorState->activeColorChooser()->setColor(c, true);
    hideColorDropper();
}
