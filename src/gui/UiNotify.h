#pragma once
// The engine's notifications carried from the link thread to the window's thread.
//
// The link thread never waits for the window: each notification is queued with the values
// it reports, and the window's thread runs everything queued so far in one go, on its next
// event-loop turn, in the order the engine made them (status lines, log lines, terminal
// bytes and the rest keep their order among each other). The engine reads no answer back
// from any of them, so none needs to wait. Received terminal bytes in a row are gathered
// into one item, so a flood of them costs a string, not a queue entry per byte. The lamp
// comes every tick and is queued only when its mode or light changes.
//
// The queue is bounded: when the window has fallen `limit` bytes behind (it is stuck, not
// merely busy for a moment), the link thread waits until the window has taken the queue
// or the notifier is neutralised. Nothing is dropped.
//
// Shutdown: neutralise() first. From then on nothing queued or queued later runs, and a
// link thread that waits for room is let go at once, so the window can stop and join the
// engine without either waiting for the other. Only then may the window free what the
// engine touches.
#include <QObject>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "shell/LinkControls.h"

namespace kr::gui {

class UiNotify final : public QObject, public ILinkNotify, public ILinkInfoNotify {
public:
    static constexpr std::size_t kDefaultLimit = 8u << 20;

    // The window's handlers, called on the window's thread.
    UiNotify(ILinkNotify& ui, ILinkInfoNotify& info, QObject* parent = nullptr, std::size_t limit = kDefaultLimit);
    ~UiNotify() override;

    void neutralise();
    // Queues f to run on the window's thread, in order with the notifications (unless
    // neutralised by then), and returns. The connection log's lines come this way.
    void post(std::function<void()> f);
    // What is queued and not yet taken by the window, in bytes (about).
    std::size_t pending() const;

    void statusLine(const std::string& t, bool linked) override;
    void lamp(TLinkLampMode mode, bool lit) override;
    void progress(int pos, int min, int max) override;
    void connecting() override;
    void disconnected(const std::optional<std::string>& passcodeRefusal) override;
    void transferControlsOff() override;
    void transferControlsOn() override;
    void loggedInControls() override;
    void informationReset() override;
    void idleStateChanged(bool idle) override;
    void menuLocation(const std::string& t) override;
    void clearConnectionLog() override;
    void clearTerminal() override;
    void terminalChar(std::uint8_t c) override;
    void echoLine(const std::string& t) override;
    // The PC modem's reports (for the Connect topic's modem panel).
    void modemPortLabel(const std::string& t) override;
    void modemMessage(const std::string& t) override;
    void modemSignal(const std::string& l, int bars) override;
    // Manual terminal transfers (for the File menu's terminal captures).
    void terminalTransfer(TLinkTermEvent e, const std::vector<std::string>& lines) override;

    void serialNumber(const std::string& v) override;
    void firmware(const std::string& v) override;
    void bridgeType(const std::string& v) override;
    void timeAndDate(const std::string& l, const std::string& t, const std::string& d) override;
    void voltages(const std::string& v) override;
    void temperature(const std::string& v) override;
    void humidity(const std::string& v) override;
    void gsmOperator(const std::string& v) override;
    void gsmSignalBars(int bars) override;

private:
    // One queued notification: a call, or received terminal bytes gathered in a row.
    struct Item {
        std::function<void()> call;
        std::string bytes;  // terminal bytes, when call is empty
    };
    void enqueue(std::function<void()> f, std::size_t size);
    // Waits (off the window's thread) while the queue is over its limit; lk holds m_.
    void waitForRoom(std::unique_lock<std::mutex>& lk);
    // Asks the window's thread to take the queue, unless it was asked already.
    void schedule();
    // The window's thread: runs what is queued, in order.
    void deliver();

    ILinkNotify& ui_;
    ILinkInfoNotify& info_;
    const std::size_t limit_;
    mutable std::mutex m_;
    std::condition_variable room_;
    std::vector<Item> queue_;
    std::deque<Item> taken_;  // the window's thread's: taken from the queue, not yet run
    std::size_t size_ = 0;
    bool scheduled_ = false;
    bool neutral_ = false;
    int lamp_ = -1;  // mode * 2 + lit as last queued
};

}  // namespace kr::gui
