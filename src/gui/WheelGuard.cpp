#include "gui/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDial>
#include <QEvent>
#include <QPointer>
#include <QSlider>

namespace kr::gui {

namespace {

// The controls whose value a wheel turn changes (a scroll bar only scrolls, so it keeps it).
bool valueControl(const QObject* o) {
    return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QSlider*>(o) || qobject_cast<const QDial*>(o);
}

bool focused(const QWidget* w) {
    const QWidget* f = QApplication::focusWidget();
    return w->hasFocus() || (f && w->isAncestorOf(f));
}

}  // namespace

void WheelGuard::install(QApplication& app) {
    static QPointer<WheelGuard> installed;  // one for the application's life
    if (installed) return;
    installed = new WheelGuard(&app);
    app.installEventFilter(installed);
}

bool WheelGuard::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Polish && valueControl(o)) {
        // The wheel does not give these the focus (a click or Tab does).
        auto* w = static_cast<QWidget*>(o);
        if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
    } else if (e->type() == QEvent::Wheel && valueControl(o) && !focused(static_cast<QWidget*>(o))) {
        // Not taken here: the application hands an ignored wheel event to the parents,
        // where the page's scroll area scrolls.
        e->ignore();
        return true;
    }
    return QObject::eventFilter(o, e);
}

}  // namespace kr::gui
