/*
 * A bounded, mutex-guarded queue carries the link thread's notifications to this object's own
 * thread. Each notification becomes an Item: a lambda holding copies of the arguments, or a run of
 * terminal bytes. Every item is charged against limit_, and at most one queued deliver() call is
 * pending at a time. deliver() moves the whole queue into taken_ under the lock, wakes waiting
 * producers, then runs the items one by one outside the lock, checking neutral_ before each.
 * neutralise() empties the queue and releases any waiter.
 */
#include "gui/UiNotify.h"

#include <QThread>

#include <algorithm>
#include <iterator>

namespace kr::gui {

namespace {

// What a queued call costs besides the text it carries.
constexpr std::size_t kItemCost = 64;

}  // namespace

// limit is counted in the same rough bytes as size_: kItemCost per call plus the text it carries,
// or one per terminal byte.
UiNotify::UiNotify(ILinkNotify& ui, ILinkInfoNotify& info, QObject* parent, std::size_t limit)
    : QObject(parent), ui_(ui), info_(info), limit_(limit) {}

UiNotify::~UiNotify() { neutralise(); }

void UiNotify::neutralise() {
    {
        std::lock_guard lk(m_);
        // Set under the lock: any enqueue after this returns without queueing, and a deliver()
        // already running stops before its next item.
        neutral_ = true;
        queue_.clear();
        size_ = 0;
    }
    // Wakes every link thread blocked in waitForRoom; their predicate now sees neutral_, so they
    // return and drop their notification.
    room_.notify_all();
}

std::size_t UiNotify::pending() const {
    std::lock_guard lk(m_);
    return size_;
}

void UiNotify::waitForRoom(std::unique_lock<std::mutex>& lk) {
    // The window's own thread never waits for itself.
    if (QThread::currentThread() == thread()) return;
    // The predicate is checked again on each wake-up. It is tested before an item is added, so
    // size_ can pass limit_ by one item: with limit 100 and size_ 90, a call carrying 200 bytes of
    // text is admitted and size_ reaches 354.
    room_.wait(lk, [this] { return neutral_ || size_ < limit_; });
}

void UiNotify::schedule() {
    // Callers hold m_ here. While scheduled_ is true, a deliver() is already queued and will take
    // everything added meanwhile, so a burst of notifications costs one queued call.
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void UiNotify::enqueue(std::function<void()> f, std::size_t size) {
    std::unique_lock lk(m_);
    waitForRoom(lk);
    // Checked after the wait, because neutralise() may be what ended it.
    if (neutral_) return;
    queue_.push_back(Item{std::move(f), {}});
    // For example, a 20-character status line adds 84 to size_.
    size_ += kItemCost + size;
    schedule();
}

void UiNotify::post(std::function<void()> f) { enqueue(std::move(f), 0); }

void UiNotify::terminalChar(std::uint8_t c) {
    std::unique_lock lk(m_);
    waitForRoom(lk);
    if (neutral_) return;
    // Bytes in a row share one item.
    if (queue_.empty() || queue_.back().call) queue_.push_back(Item{{}, {}});
    queue_.back().bytes.push_back(static_cast<char>(c));
    // Each byte costs one, even when it opens a new item.
    ++size_;
    schedule();
}

void UiNotify::deliver() {
    {
        std::lock_guard lk(m_);
        // Cleared first, so a notification queued while this batch runs schedules a fresh
        // delivery.
        scheduled_ = false;
        if (neutral_) return;
        // Appended rather than assigned: when deliver() runs again inside a handler's event loop,
        // the items the outer call has not yet run stay in front of the new ones.
        std::move(queue_.begin(), queue_.end(), std::back_inserter(taken_));
        queue_.clear();
        // Taken items no longer count against the limit, so producers waiting for room may go on.
        size_ = 0;
    }
    room_.notify_all();
    // One item at a time from the front: a handler that opens a dialog runs the event loop,
    // and a delivery inside it goes on from here, so nothing overtakes what was queued first.
    while (!taken_.empty()) {
        Item item = std::move(taken_.front());
        taken_.pop_front();
        {
            std::lock_guard lk(m_);
            // A handler run earlier, or a nested event loop, may have called neutralise(); in that
            // case the rest of taken_ is dropped unrun.
            if (neutral_) {
                taken_.clear();
                return;
            }
        }
        if (item.call) {
            item.call();
        } else {
            for (const char c : item.bytes) ui_.terminalChar(static_cast<std::uint8_t>(c));
        }
    }
}

void UiNotify::lamp(TLinkLampMode mode, bool lit) {
    // Mode and light are packed into one int so a single comparison finds a change; for example, a
    // mode of value 2 that is lit gives 5.
    const int now = static_cast<int>(mode) * 2 + (lit ? 1 : 0);
    {
        std::lock_guard lk(m_);
        if (lamp_ == now) return;
        lamp_ = now;
    }
    // Queued after the lock is released, because enqueue takes m_ itself.
    enqueue([this, mode, lit] { ui_.lamp(mode, lit); }, 0);
}

void UiNotify::statusLine(const std::string& t, bool linked) {
    enqueue([=, this] { ui_.statusLine(t, linked); }, t.size());
}
void UiNotify::progress(int pos, int min, int max) {
    enqueue([=, this] { ui_.progress(pos, min, max); }, 0);
}
void UiNotify::connecting() { enqueue([this] { ui_.connecting(); }, 0); }
void UiNotify::disconnected(const std::optional<std::string>& refusal) {
    enqueue([=, this] { ui_.disconnected(refusal); }, refusal ? refusal->size() : 0);
}
void UiNotify::transferControlsOff() { enqueue([this] { ui_.transferControlsOff(); }, 0); }
void UiNotify::transferControlsOn() { enqueue([this] { ui_.transferControlsOn(); }, 0); }
void UiNotify::loggedInControls() { enqueue([this] { ui_.loggedInControls(); }, 0); }
void UiNotify::informationReset() { enqueue([this] { ui_.informationReset(); }, 0); }
void UiNotify::idleStateChanged(bool idle) { enqueue([=, this] { ui_.idleStateChanged(idle); }, 0); }
void UiNotify::menuLocation(const std::string& t) { enqueue([=, this] { ui_.menuLocation(t); }, t.size()); }
void UiNotify::clearConnectionLog() { enqueue([this] { ui_.clearConnectionLog(); }, 0); }
void UiNotify::clearTerminal() { enqueue([this] { ui_.clearTerminal(); }, 0); }
void UiNotify::echoLine(const std::string& t) { enqueue([=, this] { ui_.echoLine(t); }, t.size()); }
void UiNotify::modemPortLabel(const std::string& t) { enqueue([=, this] { ui_.modemPortLabel(t); }, t.size()); }
void UiNotify::modemMessage(const std::string& t) { enqueue([=, this] { ui_.modemMessage(t); }, t.size()); }
void UiNotify::modemSignal(const std::string& l, int bars) {
    enqueue([=, this] { ui_.modemSignal(l, bars); }, l.size());
}
void UiNotify::terminalTransfer(TLinkTermEvent e, const std::vector<std::string>& lines) {
    std::size_t size = 0;
    // Each line is charged its length plus the size of a string object, since the lambda copies
    // the whole vector.
    for (const auto& l : lines) size += l.size() + sizeof(std::string);
    enqueue([=, this] { ui_.terminalTransfer(e, lines); }, size);
}

// The info_ calls share the queue, and so the order, with the ui_ calls.
void UiNotify::serialNumber(const std::string& v) { enqueue([=, this] { info_.serialNumber(v); }, v.size()); }
void UiNotify::firmware(const std::string& v) { enqueue([=, this] { info_.firmware(v); }, v.size()); }
void UiNotify::bridgeType(const std::string& v) { enqueue([=, this] { info_.bridgeType(v); }, v.size()); }
void UiNotify::timeAndDate(const std::string& l, const std::string& t, const std::string& d) {
    enqueue([=, this] { info_.timeAndDate(l, t, d); }, l.size() + t.size() + d.size());
}
void UiNotify::voltages(const std::string& v) { enqueue([=, this] { info_.voltages(v); }, v.size()); }
void UiNotify::temperature(const std::string& v) { enqueue([=, this] { info_.temperature(v); }, v.size()); }
void UiNotify::humidity(const std::string& v) { enqueue([=, this] { info_.humidity(v); }, v.size()); }
void UiNotify::gsmOperator(const std::string& v) { enqueue([=, this] { info_.gsmOperator(v); }, v.size()); }
void UiNotify::gsmSignalBars(int bars) { enqueue([=, this] { info_.gsmSignalBars(bars); }, 0); }

}  // namespace kr::gui
