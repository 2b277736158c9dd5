#include "interface/widgets/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initImages()
{
    Q_INIT_RESOURCE(tg_images);
}

void initInterfaceResources()
{
    initImages();
}
