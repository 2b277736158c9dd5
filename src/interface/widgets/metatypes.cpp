/*
 * Registers TWRGBColor under its name; the function-local static runs the registration only on the
 * first call.
 */
#include "interface/widgets/metatypes.h"

void registerColorMetaTypes()
{
    static const int id = qRegisterMetaType<TWRGBColor>("TWRGBColor");
    (void)id;
}
