/*
 * Passes each IShellUi call on to the window's own implementation, on the thread that owns the
 * notification queue, so a worker thread never touches widgets itself. Calls that return nothing
 * go through on(): they run at once on that thread, or are posted behind whatever the queue
 * already holds. ask and saveSet go through waitFor, which blocks the caller until the window has
 * answered. Each posted lambda copies its arguments, because the caller's strings and structs may
 * be gone before it runs.
 */
#include "gui/TransferUi.h"

#include <QThread>

#include "gui/UiNotify.h"

namespace kr::gui {

TransferUi::TransferUi(shell::IShellUi& window, UiNotify& queue) : window_(window), queue_(queue) {}

void TransferUi::on(std::function<void()> f) {
    // The queue object lives on the window's thread, so a call made there runs immediately, ahead
    // of anything still queued.
    if (QThread::currentThread() == queue_.thread()) {
        f();
        return;
    }
    queue_.post(std::move(f));
}

template <class R>
R TransferUi::waitFor(std::function<R()> f) {
    if (QThread::currentThread() == queue_.thread()) return f();
    R out{};
    // BlockingQueuedConnection holds this thread until the lambda has run on the queue's thread,
    // which is why out and f can be captured by reference. out is value-initialised first, so R
    // must be default-constructible.
    QMetaObject::invokeMethod(&queue_, [&] { out = f(); }, Qt::BlockingQueuedConnection);
    return out;
}

void TransferUi::message(const std::string& text) {
    on([this, text] { window_.message(text); });
}
shell::IShellUi::Answer TransferUi::ask(const std::string& text, const std::string& title, bool withCancel) {
    return waitFor<Answer>([&] { return window_.ask(text, title, withCancel); });
}
void TransferUi::status(const std::string& text) {
    on([this, text] { window_.status(text); });
}
void TransferUi::progress(const TransferProgress& p) {
    on([this, p] { window_.progress(p); });
}
void TransferUi::connectControls(bool enabled) {
    on([this, enabled] { window_.connectControls(enabled); });
}
void TransferUi::showConnectPage(shell::ConnPage page) {
    on([this, page] { window_.showConnectPage(page); });
}
void TransferUi::transferControls(bool enabled) {
    on([this, enabled] { window_.transferControls(enabled); });
}
void TransferUi::disconnectPurpose(shell::DisconnectPurpose p) {
    on([this, p] { window_.disconnectPurpose(p); });
}
void TransferUi::dataChanged(TransferSet set) {
    on([this, set] { window_.dataChanged(set); });
}
void TransferUi::transferEnded(TransferSet set, shell::TransferJob::Direction d, const shell::TransferOutcome& o) {
    on([this, set, d, o] { window_.transferEnded(set, d, o); });
}
void TransferUi::chainEnded(bool ok) {
    on([this, ok] { window_.chainEnded(ok); });
}
void TransferUi::launchCompare(TransferSet set, const std::string& local, const std::string& remote) {
    on([this, set, local, remote] { window_.launchCompare(set, local, remote); });
}
bool TransferUi::saveSet(TransferSet set) {
    return waitFor<bool>([&] { return window_.saveSet(set); });
}
void TransferUi::closeWindow() {
    on([this] { window_.closeWindow(); });
}

}  // namespace kr::gui
