/*
 * Runs the main window's floating colour chooser, the colour dropper and the colour-management
 * scheme. connectColorChooser opens a chooser over a click-catcher and makes it the editor's
 * active chooser; a catcher click closes it, keeping its position and palette. The dropper grabs a
 * plain render of the window, shows a magnifier as the mouse moves and sends the picked pixel to
 * the active chooser. setColorManagementScheme stores the scheme and pushes the derived working
 * profile into every widget that converts colours.
 */
#include "interface/shell/coloroperations.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPushButton>

#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/services/preferencesstore.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/graphics/colormanager.h"

ColorOperations::ColorOperations(Context context) : c_(std::move(context)), scheme_(c_.defaultScheme) {}

void ColorOperations::connectColorChooser(QWidget* caller, TWRGBColor startColor)
{
    // An open pop-up is replaced without keeping its position or palette; the docked chooser
    // becomes active again before the delete, so the editor state never holds a freed chooser.
    if (popupChooser_) {
        c_.editorState->setActiveColorChooser(c_.dockedChooser);
        delete popupChooser_;
        popupChooser_ = nullptr;
    }
    // The catcher covers the whole window and is raised before the chooser, which is raised later
    // and so stays on top.
    c_.catcher->setGeometry(c_.window->rect());
    c_.catcher->raise();
    c_.catcher->show();

    popupChooser_ = new qtColorChooser(c_.window);
    popupChooser_->setObjectName(QStringLiteral("floatingColorChooser"));
    popupChooser_->floating = true;
    popupChooser_->setPalette(c_.editorState->palette());
    popupChooser_->resize(c_.dockedChooser->width(), c_.dockedChooser->height());

    // Without a caller the chooser is placed as if called from the left edge at half the window
    // height, with no height.
    QPoint callerTopLeft(0, c_.window->height() / 2);
    int callerHeight = 0;
    if (caller) {
        callerTopLeft = c_.window->mapFromGlobal(caller->mapToGlobal(QPoint(0, 0)));
        callerHeight = caller->height();
    }
    // Starts from the position remembered by the last catcher click.
    popupChooser_->move(mainwindow::floatingChooserPosition(popupPosition_, popupChooser_->size(), c_.window->size(),
                                                            callerTopLeft, callerHeight, c_.rightColumnX(),
                                                            c_.tools->y() + c_.tools->height()));
    popupChooser_->raise();
    popupChooser_->show();

    mainwindow::connectColorRequester(popupChooser_, caller);
    QObject::connect(popupChooser_, &qtColorChooser::requestDropperInput, c_.window, [this] { startColorDropper(); });
    popupChooser_->setColor(startColor, false);
    popupChooser_->setStyleSheet(colorChooserStyleSheet(true));
    // Set last, once the chooser is fully set up, so colour picks go to it.
    c_.editorState->setActiveColorChooser(popupChooser_);
}

void ColorOperations::colorChooserCatcherClicked()
{
    // The palette is copied into the editor state and the docked chooser made active before the
    // delete; with no pop-up only the catcher is hidden.
    if (popupChooser_) {
        popupPosition_ = popupChooser_->pos();
        c_.editorState->setActiveColorChooser(c_.dockedChooser);
        c_.editorState->setPalette(popupChooser_->palette);
        delete popupChooser_;
    }
    c_.catcher->hide();
    popupChooser_ = nullptr;
}

void ColorOperations::startColorDropper()
{
    // A plain picture of the canvas: no colour management, border, grid or tool overlay, so the
    // picked pixels are working-space values.
    // Switching the scheme re-renders the canvas: once plain for the grab, once as before.
    c_.canvas->plainRender = true;
    c_.canvas->toolManager->hide();
    // Saved because setColorManagementScheme(0) overwrites scheme_; restoring it also writes it to
    // the preferences again.
    const int scheme = scheme_;
    setColorManagementScheme(0);
    c_.dropper->grabWidget(c_.window);
    c_.canvas->plainRender = false;
    c_.canvas->toolManager->show();
    setColorManagementScheme(scheme);

    c_.dropper->setGeometry(c_.window->rect());
    c_.dropper->updateMagnifier(c_.window->mapFromGlobal(QCursor::pos()));
    // Mouse tracking delivers moves without a pressed button, which updateMagnifier needs.
    c_.window->setAttribute(Qt::WA_MouseTracking, true);
    c_.window->setFocus();
    c_.dropper->show();
    c_.dropper->raise();
}

void ColorOperations::hideColorDropper()
{
    // Dropping the window-sized grab frees its memory while the dropper is hidden.
    c_.dropper->grabbedImage = QImage();
    c_.dropper->hide();
    c_.window->setAttribute(Qt::WA_MouseTracking, false);
}

bool ColorOperations::dropperShown() const
{
    return c_.dropper->isVisible();
}

void ColorOperations::dropperMoved(QPoint pos)
{
    c_.dropper->updateMagnifier(pos);
}

void ColorOperations::dropperPicked(QPoint pos)
{
    const QRgb pixel = c_.dropper->grabbedPixel(pos);
    // Channels stay on the 0..255 scale as floats; alpha is always opaque, whatever the grabbed
    // pixel holds.
    const TWRGBColor c{float(qRed(pixel)), float(qGreen(pixel)), float(qBlue(pixel)), 255.0f};
    // The pop-up chooser while one is open, since connectColorChooser makes it active.
    c_.editorState->activeColorChooser()->setColor(c, true);
    hideColorDropper();
}

// Only schemes 1 and 3 give a working profile; every other value gives none.
int ColorOperations::workingProfileForScheme(int scheme)
{
    switch (scheme) {
    case 1: return COLOR_PROFILE_SRGB;
    case 3: return COLOR_PROFILE_ADOBE_RGB;
    default:
        // 0 works unmanaged; 2 and 4 work unmanaged and convert only on export.
        return COLOR_PROFILE_NONE;
    }
}

void ColorOperations::setColorManagementScheme(int scheme)
{
    // Any out-of-range scheme, -1 or 7, falls back to the context's default before anything is
    // stored.
    if (scheme < 0 || scheme > 4)
        scheme = c_.defaultScheme;
    scheme_ = scheme;
    c_.preferences->setInt("ColorManagementScheme", scheme, false);
    c_.syncCommandStates();
    workingProfile_ = workingProfileForScheme(scheme);

    // Only the canvas is re-rendered; the other colour widgets get an update, and the
    // layer-effects window also receives the profile's bytes.
    c_.canvas->colorManager.setWorkingProfile(workingProfile_);
    c_.canvas->renderDocument(true);
    c_.dockedChooser->colorManager.setWorkingProfile(workingProfile_);
    c_.dockedChooser->update();
    c_.layerEffects->colorManager.setProfiles(workingProfile_, colorProfileBytes(workingProfile_));
    c_.layerEffects->update();
    c_.tools->colorManager.setWorkingProfile(workingProfile_);
    c_.tools->repaintBackgroundColor();
    c_.tools->update();
    c_.dropper->colorManager.setWorkingProfile(workingProfile_);
    c_.dropper->update();
    // The preview window may not exist, so it is updated only when previewWindow returns one.
    if (qtAnimationPreviewWindow* preview = c_.previewWindow()) {
        preview->colorManager.setWorkingProfile(workingProfile_);
        preview->update();
    }
    c_.window->update();
}
