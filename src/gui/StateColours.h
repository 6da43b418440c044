#pragma once
// The colours that say good, bad or busy on a page, readable on the background they are
// drawn on in either theme: dark shades on a light background, light ones on a dark one
// (each at least 4.5:1 against the themes' backgrounds).
#include <QColor>
#include <QString>

class QWidget;

namespace kr::gui {

enum class StateColour { Good, Bad, Note, Warn };

// True when `background` is dark (light text reads on it).
bool darkBackground(const QColor& background);
QColor stateColour(StateColour c, const QColor& background);
// For a widget's text on its window background.
QColor stateColour(StateColour c, const QWidget& w);
// "color: #rrggbb;" for a style sheet.
QString stateColourStyle(StateColour c, const QWidget& w);

}  // namespace kr::gui
