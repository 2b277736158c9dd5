#pragma once
// The interface palette: five base greys and white, and the greys mixed from them.

#include <QColor>
#include <QPalette>

struct ColorSchemeBase {
    QColor window{60, 60, 60};
    QColor shadow{40, 40, 40};
    QColor button{80, 80, 80};
    QColor text{255, 255, 255};
    QColor highlight{100, 100, 100};
};

// Fills every colour group of the palette from the base colours (Base 70, AlternateBase 64,
// Midlight 73, Dark 47 with the defaults) and gives disabled text the shadow grey.
void applyColorScheme(QPalette& palette, const ColorSchemeBase& base = ColorSchemeBase());

// The program's look on the running application: the fusion style and the palette above.
void applyApplicationLook();
