/*
 * Keeps one process-wide chooser pointer, set and read without locking; it owns nothing.
 */
#include "interface/shell/activecolorchooser.h"

namespace {
qtColorChooser* g_activeChooser = nullptr;
}

void setActiveColorChooser(qtColorChooser* chooser)
{
    g_activeChooser = chooser;
}

qtColorChooser* activeColorChooser()
{
    return g_activeChooser;
}
