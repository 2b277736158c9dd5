#pragma once
// The compiled-in ":/img/" images live in a static library: programs call this once, after the
// application object exists and before any widget loads an image.
void initInterfaceResources();
