#pragma once
// The editor's shared dark look: style-sheet fragments, colours and the style sheets built from
// them. The constants are constant-initialised (no constructor runs), so static objects of any
// file may use them before main.

#include <QColor>
#include <QLatin1String>
#include <QString>

// A literal with its length spelled out: QLatin1String's pointer constructor calls strlen, which
// not every compiler evaluates at compile time.
#define TG_STYLE_LITERAL(text) QLatin1String(text, int(sizeof(text) - 1))

// Backgrounds of the tools panel, layers panel, timeline, colour chooser area and main window.
inline constexpr QLatin1String STYLE_PANEL_BACKGROUND = TG_STYLE_LITERAL("background-color:#282828;");
// Backgrounds of message boxes, layers panel, layer-effects window, timeline, dialogs.
inline constexpr QLatin1String STYLE_WINDOW_BACKGROUND = TG_STYLE_LITERAL("background-color:#303030;");
// Numeric line edits, the text effect's text box, the colour chooser area.
inline constexpr QLatin1String STYLE_LINE_EDIT = TG_STYLE_LITERAL("background-color:#3c3c3c;border-radius:3px");
// Flat buttons of the layers panel and the size dialog.
inline constexpr QLatin1String STYLE_ROUNDED_BUTTON = TG_STYLE_LITERAL("background-color:#505050;border-radius:3px");

inline constexpr QColor STYLE_COLOR_PANEL{40, 40, 40};
inline constexpr QColor STYLE_COLOR_WINDOW{48, 48, 48};
inline constexpr QColor STYLE_COLOR_HIGHLIGHT{79, 156, 204};

// Context and pop-up menus of the panels.
QString menuStyleSheet();
// Combo boxes and text push buttons; the main window appends both to its own style sheet.
QString comboBoxStyleSheet();
QString textButtonStyleSheet();
