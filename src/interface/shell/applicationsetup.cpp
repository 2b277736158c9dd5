#include "interface/shell/applicationsetup.h"

#include "core/effectregistry.h"
#include "interface/shell/appidentity.h"
#include "interface/shell/colorscheme.h"
#include "interface/widgets/resources.h"
#include "media/imagecodec.h"

#include <QLocale>
#include <clocale>

void prepareApplication()
{
    applyAppIdentity();
    setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    applyApplicationLook();
    initInterfaceResources();
    buildEffectPrototypes();
    registerImageCodecs();
}
