#include "gui/ThemeStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace kr::gui {

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void ThemeStyle::install() {
    if (!dynamic_cast<ThemeStyle*>(QApplication::style())) QApplication::setStyle(new ThemeStyle);
}

QColor ThemeStyle::indicatorFrame(const QPalette& palette) {
    // Most of the way from the box's fill to the text colour: dark grey on the light theme,
    // light grey on the dark one, at least 3:1 against the rows and the window in both.
    const QColor text = palette.color(QPalette::Text), base = palette.color(QPalette::Base);
    auto mix = [&](int a, int b) { return (a * 80 + b * 20) / 100; };
    return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()), mix(text.blue(), base.blue()));
}

void ThemeStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const {
    QProxyStyle::drawPrimitive(pe, opt, p, w);
    if (pe != PE_IndicatorCheckBox && pe != PE_IndicatorRadioButton) return;
    // The frame again, over Fusion's and where Fusion draws it, 1 px wide.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(indicatorFrame(opt->palette), 1));
    p->setBrush(Qt::NoBrush);
    if (pe == PE_IndicatorCheckBox) {
        p->translate(0.5, 0.5);
        p->drawRect(opt->rect.adjusted(0, 0, -1, -1));
    } else {
        const int width = opt->rect.width();
        const qreal radius = (width + (width + 1) % 2) / 2.0 - 1;
        p->drawEllipse(QPointF(opt->rect.center() + QPoint(1, 1)), radius, radius);
    }
    p->restore();
}

}  // namespace kr::gui
