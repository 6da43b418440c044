#pragma once
// The engine's notifications carried from the link thread to the window's thread.
//
// Each notification runs on the window's thread while the link thread waits for it, so
// the window sees the engine's steps in order and never a value the engine has moved past.
// The lamp is the exception: it comes every tick and is passed on, without waiting, only
// when its mode or light changes. Connection log lines are posted without waiting too:
// nothing the engine does depends on them being shown, and a busy controller (a format
// reports every page) would otherwise hold the engine for a round trip per line. They go
// through the same queue as the rest, so the window still sees everything in order.
//
// Shutdown: neutralise() first. From then on no notification runs, and a link thread that
// waits for one is let go at once, so the window can stop and join the engine without
// either waiting for the other. Only then may the window free what the engine touches.
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "shell/LinkControls.h"

namespace kr::gui {

class UiNotify final : public QObject, public ILinkNotify, public ILinkInfoNotify {
public:
    // The window's handlers, called on the window's thread.
    UiNotify(ILinkNotify& ui, ILinkInfoNotify& info, QObject* parent = nullptr);
    ~UiNotify() override;

    void neutralise();
    // Runs f on the window's thread and waits (or runs it now on that thread).
    void run(std::function<void()> f);
    // Queues f to run on the window's thread (unless neutralised by then) and returns.
    void post(std::function<void()> f);

    void statusLine(const std::string& t) override { run([=, this] { ui_.statusLine(t); }); }
    void lamp(TLinkLampMode mode, bool lit) override;
    void progress(int pos, int min, int max) override { run([=, this] { ui_.progress(pos, min, max); }); }
    void connecting() override { run([this] { ui_.connecting(); }); }
    void disconnected() override { run([this] { ui_.disconnected(); }); }
    void transferControlsOff() override { run([this] { ui_.transferControlsOff(); }); }
    void transferControlsOn() override { run([this] { ui_.transferControlsOn(); }); }
    void loggedInControls() override { run([this] { ui_.loggedInControls(); }); }
    void informationReset() override { run([this] { ui_.informationReset(); }); }
    void idleStateChanged(bool idle) override { run([=, this] { ui_.idleStateChanged(idle); }); }
    void menuLocation(const std::string& t) override { run([=, this] { ui_.menuLocation(t); }); }
    void clearConnectionLog() override { run([this] { ui_.clearConnectionLog(); }); }
    void clearTerminal() override { run([this] { ui_.clearTerminal(); }); }
    void terminalChar(std::uint8_t c) override { run([=, this] { ui_.terminalChar(c); }); }
    void echoLine(const std::string& t) override { run([=, this] { ui_.echoLine(t); }); }
    // The PC modem's reports (for the Connect topic's modem panel).
    void modemPortLabel(const std::string& t) override { run([=, this] { ui_.modemPortLabel(t); }); }
    void modemMessage(const std::string& t) override { run([=, this] { ui_.modemMessage(t); }); }
    void modemSignal(const std::string& l, int bars) override { run([=, this] { ui_.modemSignal(l, bars); }); }
    // Manual terminal transfers (added for the File menu's terminal captures).
    void terminalTransfer(TLinkTermEvent e) override { run([=, this] { ui_.terminalTransfer(e); }); }

    void serialNumber(const std::string& v) override { run([=, this] { info_.serialNumber(v); }); }
    void firmware(const std::string& v) override { run([=, this] { info_.firmware(v); }); }
    void bridgeType(const std::string& v) override { run([=, this] { info_.bridgeType(v); }); }
    void timeAndDate(const std::string& l, const std::string& t, const std::string& d) override {
        run([=, this] { info_.timeAndDate(l, t, d); });
    }
    void voltages(const std::string& v) override { run([=, this] { info_.voltages(v); }); }
    void temperature(const std::string& v) override { run([=, this] { info_.temperature(v); }); }
    void humidity(const std::string& v) override { run([=, this] { info_.humidity(v); }); }
    void gsmOperator(const std::string& v) override { run([=, this] { info_.gsmOperator(v); }); }
    void gsmSignalBars(int bars) override { run([=, this] { info_.gsmSignalBars(bars); }); }

private:
    ILinkNotify& ui_;
    ILinkInfoNotify& info_;
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<bool> neutral_{false};
    std::atomic<int> lamp_{-1};  // mode * 2 + lit as last passed on
};

}  // namespace kr::gui
