/*
 * Puts a clickable eye at the trailing end of a line edit that switches its echo mode between
 * Password and Normal. The action carries an object name so showState can find it again and redraw
 * its icon and tooltip from the current mode after every change, whether by click or by
 * setTextHidden.
 */
#include "gui/RevealToggle.h"

#include <QAction>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kr::gui {

namespace {

// An eye drawn in the field's text colour; crossed out while the text shows.
QIcon eyeIcon(const QColor& colour, bool crossed) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.5));
    QPainterPath lid;
    lid.moveTo(3, 16);
    lid.quadTo(16, 2, 29, 16);
    lid.quadTo(16, 30, 3, 16);
    p.drawPath(lid);
    p.setBrush(colour);
    p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    if (crossed) p.drawLine(QPointF(5, 27), QPointF(27, 5));
    return QIcon(pm);
}

constexpr const char* kRevealName = "reveal";

void showState(QLineEdit* field) {
    // Only a direct child with that name counts, so a field without the switch is left alone.
    auto* a = field->findChild<QAction*>(kRevealName, Qt::FindDirectChildrenOnly);
    if (!a) return;
    const bool hidden = field->echoMode() != QLineEdit::Normal;
    a->setIcon(eyeIcon(field->palette().color(QPalette::Text), !hidden));
    a->setToolTip(hidden ? "Show as typed" : "Hide behind dots");
}

}  // namespace

void addRevealToggle(QLineEdit* field) {
    QAction* a = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    a->setObjectName(kRevealName);
    QObject::connect(a, &QAction::triggered, field,
                     [field] { setTextHidden(field, field->echoMode() == QLineEdit::Normal); });
    showState(field);
}

void setTextHidden(QLineEdit* field, bool hidden) {
    field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    showState(field);
}

}  // namespace kr::gui
