#pragma once
// The window's style: Fusion, with tick box and option button frames drawn in a colour that
// stands out from every background they sit on in either theme (the table's rows, both
// alternating colours, and the window). Fusion draws them a shade darker than the window,
// which on the dark theme's alternate rows all but vanishes.
#include <QColor>
#include <QProxyStyle>

namespace kr::gui {

class ThemeStyle final : public QProxyStyle {
public:
    ThemeStyle();
    // Installs the style on the application unless it is already in use.
    static void install();
    // The frame of a tick box or option button drawn with `palette` (its current group).
    static QColor indicatorFrame(const QPalette& palette);

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w = nullptr) const override;
};

}  // namespace kr::gui
