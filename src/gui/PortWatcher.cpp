/*
 * Emits portsChanged when serial ports appear or disappear. With udev, a QSocketNotifier watches
 * the monitor's socket and drain reads every pending event. Without it, a two-second timer
 * compares the port list with the last one seen.
 */
#include "gui/PortWatcher.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <QTimer>

#include "shell/PlatformServices.h"

namespace kr::gui {

PortWatcher::PortWatcher(QObject* parent) : QObject(parent) {
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // A failure to create the monitor, add the tty filter or enable receiving falls through to
    // polling.
    if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) == 0 &&
        udev_monitor_enable_receiving(monitor_) == 0) {
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &PortWatcher::drain);
        return;
    }
    last_ = ports();
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, &PortWatcher::poll);
    pollTimer_->start(2000);
}

PortWatcher::~PortWatcher() {
    // The notifier is deleted before the monitor that owns its socket is released.
    delete notifier_;
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

QStringList PortWatcher::ports() {
    QStringList out;
    for (const auto& p : shell::serialPorts()) out << QString::fromStdString(p);
    return out;
}

void PortWatcher::drain() {
    bool changed = false;
    while (udev_device* d = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(d);
        // Events other than add and remove cause no signal, and several events read in one drain
        // emit only once.
        if (action && (std::string_view(action) == "add" || std::string_view(action) == "remove")) changed = true;
        udev_device_unref(d);
    }
    if (changed) emit portsChanged();
}

void PortWatcher::poll() {
    const QStringList now = ports();
    if (now == last_) return;
    last_ = now;
    emit portsChanged();
}

}  // namespace kr::gui
