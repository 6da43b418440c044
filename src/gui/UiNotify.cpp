#include "gui/UiNotify.h"

#include <QThread>

#include <memory>

namespace kr::gui {

UiNotify::UiNotify(ILinkNotify& ui, ILinkInfoNotify& info, QObject* parent) : QObject(parent), ui_(ui), info_(info) {}

UiNotify::~UiNotify() { neutralise(); }

void UiNotify::neutralise() {
    {
        std::lock_guard lk(m_);
        neutral_ = true;
    }
    cv_.notify_all();
}

void UiNotify::run(std::function<void()> f) {
    if (neutral_) return;
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // `done` is shared: a call that arrives after the waiter gave up finds it still alive.
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, f = std::move(f), done] {
            if (!neutral_) f();
            {
                std::lock_guard lk(m_);
                *done = true;
            }
            cv_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return *done || neutral_.load(); });
}

void UiNotify::post(std::function<void()> f) {
    if (neutral_) return;
    QMetaObject::invokeMethod(
        this, [this, f = std::move(f)] { if (!neutral_) f(); }, Qt::QueuedConnection);
}

void UiNotify::lamp(TLinkLampMode mode, bool lit) {
    const int now = static_cast<int>(mode) * 2 + (lit ? 1 : 0);
    if (lamp_.exchange(now) == now || neutral_) return;
    QMetaObject::invokeMethod(
        this, [this, mode, lit] { if (!neutral_) ui_.lamp(mode, lit); }, Qt::QueuedConnection);
}

}  // namespace kr::gui
