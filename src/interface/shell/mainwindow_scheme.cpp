// The colour-management scheme: one program-wide choice of working space (or none) and of the
// conversion made on export, handed to every view that converts colours for the display.

#include "interface/canvas/canvaswindow.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/graphics/colormanager.h"

int qtMainAppWindow::workingProfileForScheme(int scheme)
{
    switch (scheme) {
    case 1:
        return COLOR_PROFILE_SRGB;
    case 3:
        return COLOR_PROFILE_ADOBE_RGB;
    default:
        // 0 works unmanaged; 2 and 4 work unmanaged and convert only on export.
        return COLOR_PROFILE_NONE;
    }
}

void qtMainAppWindow::setColorManagementScheme(int scheme)
{
    if (scheme < 0 || scheme > 4)
        scheme = d->defaultColorManagementScheme;
    d->colorManagementScheme = scheme;
    d->preferences.setInt("ColorManagementScheme", scheme, false);
    syncCommandStates();
    d->workingProfile = workingProfileForScheme(scheme);

    d->canvasWindow->colorManager.setWorkingProfile(d->workingProfile);
    d->canvasWindow->renderDocument(true);
    d->colorChooser->colorManager.setWorkingProfile(d->workingProfile);
    d->colorChooser->update();
    d->layerEffectsWindow->colorManager.setProfiles(d->workingProfile, colorProfileBytes(d->workingProfile));
    d->layerEffectsWindow->update();
    d->toolsWindow->colorManager.setWorkingProfile(d->workingProfile);
    d->toolsWindow->repaintBackgroundColor();
    d->toolsWindow->update();
    d->colorDropper->colorManager.setWorkingProfile(d->workingProfile);
    d->colorDropper->update();
    if (d->previewWindow) {
        d->previewWindow->colorManager.setWorkingProfile(d->workingProfile);
        d->previewWindow->update();
    }
    update();
}
