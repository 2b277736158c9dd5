// The colour-management scheme: one program-wide choice of working space (or none) and of the
// conversion made on export, handed to every view that converts colours for the display.

#include "interface/canvas/canvaswindow.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainappwindow.h"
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
        scheme = defaultColorManagementScheme;
    colorManagementScheme = scheme;
    preferences.setInt("ColorManagementScheme", scheme, false);
    syncCommandStates();
    workingProfile = workingProfileForScheme(scheme);

    canvasWindow->colorManager.setWorkingProfile(workingProfile);
    canvasWindow->renderDocument(true);
    colorChooser->colorManager.setWorkingProfile(workingProfile);
    colorChooser->update();
    layerEffectsWindow->colorManager.setProfiles(workingProfile, colorProfileBytes(workingProfile));
    layerEffectsWindow->update();
    toolsWindow->colorManager.setWorkingProfile(workingProfile);
    toolsWindow->repaintBackgroundColor();
    toolsWindow->update();
    colorDropper->colorManager.setWorkingProfile(workingProfile);
    colorDropper->update();
    if (previewWindow) {
        previewWindow->colorManager.setWorkingProfile(workingProfile);
        previewWindow->update();
    }
    update();
}
