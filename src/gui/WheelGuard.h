#pragma once
// Settings are changed on purpose only: a list, spin box or slider takes the mouse wheel
// only while it has the keyboard focus. Over an unfocused one the wheel scrolls the page it
// sits in (the event goes on to the parents), and the wheel no longer gives such a control
// the focus. Installed once on the application, it covers every window and dialog.
#include <QObject>

class QApplication;

namespace kr::gui {

class WheelGuard final : public QObject {
public:
    // Installs the guard on the application; a second call does nothing.
    static void install(QApplication& app);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    using QObject::QObject;
};

}  // namespace kr::gui
