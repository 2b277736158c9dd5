#pragma once
// Meta-type declarations of engine records that travel through signals (the data layer has no
// Qt, so they are declared here), so that queued connections and QSignalSpy can carry them.

#include "tarrowind_std_core/data/twcolor.h"

#include <QMetaType>

Q_DECLARE_METATYPE(TWRGBColor)

// Registers the records above under their names; safe to call any number of times.
void registerColorMetaTypes();
