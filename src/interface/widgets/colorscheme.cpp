/*
 * Derives the interface palette from the base greys of a ColorSchemeBase by weighted per-channel
 * mixing, sets every role in each colour group, and installs it on the running application
 * together with the fusion style.
 */
#include "interface/widgets/colorscheme.h"

#include <QApplication>
#include <QStyleFactory>

namespace {
// Per channel, in double arithmetic truncated to an integer.
QColor mix(const QColor& a, double wa, const QColor& b, double wb)
{
    // The weights used below sum to 1, so channels stay within 0..255 when the inputs do; for
    // example, 80 * 0.5 + 60 * 0.5 gives 70 for Base.
    return QColor(int(a.red() * wa + b.red() * wb), int(a.green() * wa + b.green() * wb),
                  int(a.blue() * wa + b.blue() * wb));
}
}  // namespace

void applyColorScheme(QPalette& palette, const ColorSchemeBase& c)
{
    const QColor base = mix(c.button, 0.5, c.window, 0.5);
    const QColor alternateBase = mix(base, 0.8, c.shadow, 0.2);
    const QColor midlight = mix(c.button, 0.65, c.window, 0.35);
    const QColor dark = mix(c.shadow, 0.65, c.window, 0.35);
    // All three groups get the same colours, so Active and Inactive look alike; only Disabled Text
    // is changed, after the loop.
    const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
    for (QPalette::ColorGroup g : groups) {
        palette.setColor(g, QPalette::Window, c.window);
        palette.setColor(g, QPalette::Mid, c.window);
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::BrightText, QPalette::ButtonText,
                                      QPalette::HighlightedText, QPalette::Link, QPalette::LinkVisited})
            palette.setColor(g, r, c.text);
        palette.setColor(g, QPalette::Base, base);
        palette.setColor(g, QPalette::AlternateBase, alternateBase);
        palette.setColor(g, QPalette::Highlight, c.highlight);
        palette.setColor(g, QPalette::Button, c.button);
        palette.setColor(g, QPalette::Light, c.button);
        palette.setColor(g, QPalette::Midlight, midlight);
        palette.setColor(g, QPalette::Dark, dark);
        palette.setColor(g, QPalette::Shadow, c.shadow);
    }
    // This runs after the loop so it overrides the white the loop gave Disabled Text; other
    // disabled text roles such as WindowText stay white.
    palette.setColor(QPalette::Disabled, QPalette::Text, c.shadow);
}

void applyApplicationLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
    // Starting from the current application palette keeps the roles that applyColorScheme never
    // sets, such as ToolTipBase.
    QPalette palette = QGuiApplication::palette();
    applyColorScheme(palette);
    QApplication::setPalette(palette);
}
