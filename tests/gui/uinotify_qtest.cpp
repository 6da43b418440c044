// The engine's notifications on their way to the window's thread: the link thread goes on
// while the window is busy, the window sees everything in the engine's order, and a window
// that has stopped taking them holds the link thread at the queue's limit instead of
// growing memory, losing nothing.
#include <QtTest>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "QtTestMain.h"
#include "gui/UiNotify.h"

using namespace kr;
using namespace std::chrono_literals;

namespace {

// What the window would have been told, one entry per call; terminal bytes in a row are
// read as one entry so the order of everything else stands out.
class Recorder final : public ILinkNotify, public ILinkInfoNotify {
public:
    std::vector<std::string> seen;
    std::string bytes;  // every terminal byte, in order

    void statusLine(const std::string& t, bool linked) override { add("status " + t + (linked ? " up" : " down")); }
    void progress(int p, int min, int max) override { add(line("progress", p, min, max)); }
    void disconnected(const std::optional<std::string>& r) override { add("disconnected " + r.value_or("-")); }
    void lamp(TLinkLampMode mode, bool lit) override { add(line("lamp", mode, lit, 0)); }
    void terminalTransfer(TLinkTermEvent, const std::vector<std::string>& lines) override {
        add("captured " + std::to_string(lines.size()));
    }
    void terminalChar(std::uint8_t c) override {
        bytes.push_back(static_cast<char>(c));
        if (seen.empty() || seen.back() != "bytes") seen.push_back("bytes");
    }
    void serialNumber(const std::string& v) override { add("serial " + v); }
    void add(std::string s) { seen.push_back(std::move(s)); }

private:
    static std::string line(const char* what, int a, int b, int c) {
        return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    }
};

// Runs f on a thread of its own, as the link thread would.
std::future<void> onLinkThread(std::function<void()> f) { return std::async(std::launch::async, std::move(f)); }

}  // namespace

class UiNotifyTest : public QObject {
    Q_OBJECT

private slots:
    void linkThreadGoesOnWhileTheWindowIsBusyAndOrderIsKept() {
        Recorder r;
        gui::UiNotify n(r, r);
        const std::string flood(5000, 'x');
        // The window's thread does not turn its event loop while the link thread reports.
        auto link = onLinkThread([&] {
            n.statusLine("Logging in", true);
            n.post([&] { r.add("log one"); });
            for (char c : flood) n.terminalChar(static_cast<std::uint8_t>(c));
            n.lamp(LINKLAMPMODE_LOGGEDIN, true);
            n.lamp(LINKLAMPMODE_LOGGEDIN, true);  // unchanged: not queued again
            n.progress(3, 0, 10);
            n.terminalChar('y');
            n.terminalTransfer(TLinkTermEvent::FileCaptured, {"a", "b"});
            n.serialNumber("12345");
            n.disconnected(std::string("Bad passcode"));
            n.statusLine("", false);
            n.post([&] { r.add("log two"); });
        });
        QVERIFY2(link.wait_for(2s) == std::future_status::ready, "the link thread waited for the window");
        QVERIFY(r.seen.empty());  // nothing ran on the link thread
        // Bytes in a row take one entry: the queue grows by a byte per byte, not an item.
        QVERIFY2(n.pending() < flood.size() + 20 * 64, std::to_string(n.pending()).c_str());

        QTRY_COMPARE(r.seen.size(), std::size_t(11));
        const std::vector<std::string> expected{"status Logging in up",
                                                "log one",
                                                "bytes",
                                                "lamp " + std::to_string(LINKLAMPMODE_LOGGEDIN) + " 1 0",
                                                "progress 3 0 10",
                                                "bytes",
                                                "captured 2",
                                                "serial 12345",
                                                "disconnected Bad passcode",
                                                "status  down",
                                                "log two"};
        QCOMPARE(r.seen, expected);
        QCOMPARE(r.bytes, flood + "y");
        QCOMPARE(n.pending(), std::size_t(0));
    }

    // A window that stops taking notifications holds the link thread at the limit; once it
    // takes them again every byte arrives, in order. Neutralising lets a held thread go.
    void fullQueueHoldsTheLinkThreadAndLosesNothing() {
        Recorder r;
        constexpr std::size_t kLimit = 4096;
        gui::UiNotify n(r, r, nullptr, kLimit);
        std::string sent;
        for (int i = 0; i < 100000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
        auto link = onLinkThread([&] {
            for (char c : sent) n.terminalChar(static_cast<std::uint8_t>(c));
        });
        QVERIFY(link.wait_for(300ms) == std::future_status::timeout);
        QVERIFY2(n.pending() <= kLimit, std::to_string(n.pending()).c_str());
        QTRY_VERIFY(link.wait_for(0ms) == std::future_status::ready);
        QTRY_COMPARE(r.bytes.size(), sent.size());
        QCOMPARE(r.bytes, sent);

        Recorder held;
        gui::UiNotify m(held, held, nullptr, kLimit);
        auto stuck = onLinkThread([&] {
            for (char c : sent) m.terminalChar(static_cast<std::uint8_t>(c));
            m.statusLine("after", true);
        });
        QVERIFY(stuck.wait_for(300ms) == std::future_status::timeout);
        m.neutralise();
        QVERIFY(stuck.wait_for(2s) == std::future_status::ready);
        QCoreApplication::processEvents();
        QVERIFY(held.seen.empty());
    }
};

KR_QTEST_MAIN(UiNotifyTest)
#include "uinotify_qtest.moc"
