/*
 * Gives each state a fixed colour in two shades, the lighter one when the background's lightness
 * is below 0.5 and the darker one otherwise. The widget overloads judge by the palette's Window
 * colour, and the style helper wraps the colour's `#rrggbb` name.
 */
#include "gui/StateColours.h"

#include <QWidget>

namespace kr::gui {

// `lightnessF` runs from 0 to 1, so a background at exactly 0.5 counts as light.
bool darkBackground(const QColor& background) { return background.lightnessF() < 0.5; }

QColor stateColour(StateColour c, const QColor& background) {
    const bool dark = darkBackground(background);
    switch (c) {
        case StateColour::Good: return dark ? QColor(0x7d, 0xdc, 0x7d) : QColor(0x00, 0x6e, 0x00);
        case StateColour::Bad: return dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x00);
        case StateColour::Note: return dark ? QColor(0x8a, 0xb4, 0xff) : QColor(0x00, 0x40, 0xb0);
        case StateColour::Warn: return dark ? QColor(0xff, 0xb7, 0x4d) : QColor(0x8a, 0x4b, 0x00);
    }
    // An enum value outside the four cases gives an invalid `QColor`.
    return {};
}

QColor stateColour(StateColour c, const QWidget& w) { return stateColour(c, w.palette().color(QPalette::Window)); }

QString stateColourStyle(StateColour c, const QWidget& w) {
    return QString("color: %1;").arg(stateColour(c, w).name());
}

}  // namespace kr::gui
