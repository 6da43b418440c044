#pragma once
// Tells the window when a serial port arrives or goes (a USB lead plugged in or out), from
// the kernel's device events for the tty subsystem. Without udev it compares the port list
// every two seconds instead.
#include <QObject>
#include <QStringList>

struct udev;
struct udev_monitor;
class QSocketNotifier;
class QTimer;

namespace kr::gui {

class PortWatcher final : public QObject {
    Q_OBJECT
public:
    explicit PortWatcher(QObject* parent = nullptr);
    ~PortWatcher() override;
    static QStringList ports();

signals:
    void portsChanged();

private:
    void drain();
    void poll();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    QStringList last_;
};

}  // namespace kr::gui
