// The label printer thread over a fake printer: every print result, the calls each print
// makes, a queue that never loses a print, and the QR label's text.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "manufacturing/LabelThread.h"

namespace kr::test {
namespace {

using namespace std::chrono_literals;
using namespace kr::manf;

// Records every call; templates named "missing*" cannot be opened, objects named
// "absent" are not in any template, a print throws when `failPrint` is set.
struct FakeState {
    // Guards `calls`; FakePrinter also takes it briefly before it reads `ready` or `failPrint`.
    std::mutex mu;
    std::vector<std::string> calls;
    bool ready = true;
    bool failPrint = false;
    // Counts the printers the factory has made; it is incremented under `mu`.
    int created = 0;
};

class FakePrinter : public platform::ILabelPrinter {
public:
    FakePrinter(std::shared_ptr<FakeState> s, std::string server) : s_(std::move(s)), server_(std::move(server)) {}
    std::string printerName() override { return "queue-" + server_; }
    bool printerReady() override { return lock(), s_->ready; }
    // The comma operator logs the open first, then returns false for any template name with the
    // prefix "missing" (rfind at position 0 tests the prefix).
    bool open(const std::string& t) override { return log("open " + t), t.rfind("missing", 0) != 0; }
    void setObjectText(const std::string& id, const std::string& text) override {
        // The throw comes before the log, so an absent object leaves no "set" line.
        if (id == "absent") throw platform::LabelError("no object");
        log("set " + id + "=" + text);
    }
    // Only the file name after the last '/' is logged, with the dpi, so the calls are the same
    // whatever the temporary folder is.
    void exportPng(const std::string& file, int dpi) override { log("export " + file.substr(file.rfind('/') + 1) + " " + std::to_string(dpi)); }
    void startPrint(const std::string& name) override { log("start " + name); }
    void printOut(int qty) override {
        // A refused print throws before anything is logged, so no "out" line is recorded.
        if (lock(), s_->failPrint) throw platform::LabelError("refused");
        log("out " + std::to_string(qty));
    }
    void endPrint() override { log("end"); }

private:
    void lock() { std::lock_guard lk(s_->mu); }
    void log(const std::string& c) {
        std::lock_guard lk(s_->mu);
        s_->calls.push_back(c);
    }
    std::shared_ptr<FakeState> s_;
    std::string server_;
};

struct Bench {
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    // The lambda holds its own copy of the shared state, so the thread's printers and the Bench
    // see the same FakeState; each creation is counted under the mutex.
    LabelThread thread{[s = state](const std::string& server) {
                           { std::lock_guard lk(s->mu); ++s->created; }
                           return std::make_unique<FakePrinter>(s, server);
                       },
                       {}, 20ms};

    TprintResult run(TprintCommand cmd, const LabelJob& j) {
        // Posts the command and waits up to 10 s for the result of that post's own sequence
        // number. A missing result fails the expectation, and PRINTRES_NONE is returned in its
        // place.
        auto r = thread.waitResult(thread.post(cmd, j), 10s);
        EXPECT_TRUE(r.has_value());
        return r.value_or(PRINTRES_NONE);
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard lk(state->mu);
        // Swaps in an empty list, so each call returns only the calls made since the previous one.
        return std::exchange(state->calls, {});
    }
};

// The config fields are the queue, then a template and an object for each of the serial strip, the
// firmware strip and the QR label. With both quantities set and no QR text, this job prints both
// strips.
LabelJob stripJob() {
    LabelJob j;
    j.config = {"lab", "ser.svg", "sn", "fw.svg", "fwv", "qr.svg", "qr"};
    j.serial = "123456";
    j.fwVersion = "2.94";
    j.serialQty = 2;
    j.firmwareQty = 1;
    return j;
}

TEST(LabelThreadPrint, EveryResult) {
    struct Case {
        const char* name;
        std::function<void(LabelJob&, FakeState&)> change;
        TprintResult expected;
    };
    // Each case changes the standard job or the fake's state before the print. Clearing the serial
    // leaves only the firmware strip, and any QR text makes it a QR print. A refused QR job gives
    // the same result as an absent QR object.
    const std::vector<Case> cases = {
        {"both strips", [](LabelJob&, FakeState&) {}, PRINTRES_BOTHPRINTOK},
        {"serial only", [](LabelJob& j, FakeState&) { j.firmwareQty = 0; }, PRINTRES_SERIALPRINTOK},
        {"firmware only", [](LabelJob& j, FakeState&) { j.serial.clear(); }, PRINTRES_FWVERPRINTOK},
        {"QR", [](LabelJob& j, FakeState&) { j.qrText = "x"; j.qrQty = 3; }, PRINTRES_QRPRINTOK},
        {"nothing", [](LabelJob& j, FakeState&) { j.serialQty = j.firmwareQty = 0; }, PRINTRES_NOTHINGTOPRINT},
        {"no queue", [](LabelJob& j, FakeState&) { j.config.server.clear(); }, PRINTRES_PRINTINGNOTENABLED},
        {"offline", [](LabelJob&, FakeState& s) { s.ready = false; }, PRINTRES_PRINTEROFFLINE},
        {"QR offline", [](LabelJob& j, FakeState& s) { j.qrText = "x"; s.ready = false; }, PRINTRES_PRINTEROFFLINE},
        {"QR template", [](LabelJob& j, FakeState&) { j.qrText = "x"; j.config.templateQR = "missing.svg"; },
         PRINTRES_CANNOTOPENQRTEMPLATE},
        {"serial template", [](LabelJob& j, FakeState&) { j.firmwareQty = 0; j.config.templateSerial = "missing.svg"; },
         PRINTRES_CANNOTOPENSERIALTEMPLATE},
        {"firmware template", [](LabelJob& j, FakeState&) { j.config.templateFWver = "missing.svg"; },
         PRINTRES_CANNOTOPENFWVERTEMPLATE},
        {"QR object", [](LabelJob& j, FakeState&) { j.qrText = "x"; j.config.objectQR = "absent"; }, PRINTRES_QRTEMPLATEERROR},
        {"QR job refused", [](LabelJob& j, FakeState& s) { j.qrText = "x"; s.failPrint = true; }, PRINTRES_QRTEMPLATEERROR},
        {"serial object", [](LabelJob& j, FakeState&) { j.firmwareQty = 0; j.config.objectSerial = "absent"; },
         PRINTRES_SERIALTEMPLATEERROR},
        {"firmware object", [](LabelJob& j, FakeState&) { j.config.objectFWver = "absent"; }, PRINTRES_FWVERTEMPLATEERROR},
    };
    for (const auto& c : cases) {
        // A new Bench for each case, so the offline or failing state of one case cannot carry over
        // to the next.
        Bench b;
        LabelJob j = stripJob();
        c.change(j, *b.state);
        EXPECT_EQ(b.run(PRINTCMD_PRINT, j), c.expected) << c.name;
        // The thread's stored last result must match what waitResult returned.
        EXPECT_EQ(b.thread.PrintResult(), c.expected) << c.name;
    }
}

TEST(LabelThreadPrint, CallsOfEachPrint) {
    Bench b;
    ASSERT_EQ(b.run(PRINTCMD_PRINT, stripJob()), PRINTRES_BOTHPRINTOK);
    // One job name for both strips, one end.
    EXPECT_EQ(b.takeCalls(), (std::vector<std::string>{"open ser.svg", "set sn=123456", "start Serial Lbl: 123456", "out 2",
                                                       "open fw.svg", "set fwv=2.94", "out 1", "end"}));
    LabelJob j = stripJob();
    j.serial.clear();
    ASSERT_EQ(b.run(PRINTCMD_PRINT, j), PRINTRES_FWVERPRINTOK);
    // With no serial, the one job is named from the firmware version instead.
    EXPECT_EQ(b.takeCalls(), (std::vector<std::string>{"open fw.svg", "set fwv=2.94", "start F/W ver Lbl: 2.94", "out 1", "end"}));
    // The QR label gets every object with a text, and no end without a job.
    j = stripJob();
    j.qrText = "Q";
    j.qrQty = 4;
    ASSERT_EQ(b.run(PRINTCMD_PRINT, j), PRINTRES_QRPRINTOK);
    // The QR label gets the serial, QR and firmware texts in that order, and its job is named by
    // the template file.
    EXPECT_EQ(b.takeCalls(), (std::vector<std::string>{"open qr.svg", "set sn=123456", "set qr=Q", "set fwv=2.94",
                                                       "start qr.svg", "out 4", "end"}));
    b.state->ready = false;
    ASSERT_EQ(b.run(PRINTCMD_PRINT, j), PRINTRES_PRINTEROFFLINE);
    // When the printer is offline, no call starts a job or ends one.
    for (const auto& c : b.takeCalls()) EXPECT_TRUE(c.rfind("start", 0) != 0 && c != "end") << c;
}

TEST(LabelThreadQueue, NoCommandIsLostAndEachResultIsItsOwn) {
    Bench b;
    LabelJob good = stripJob();
    LabelJob bad = stripJob();
    bad.config.templateSerial = "missing.svg";
    bad.firmwareQty = 0;
    std::vector<std::pair<std::uint64_t, TprintResult>> posted;
    int goodPrints = 0;
    for (int i = 0; i < 40; ++i) {
        b.thread.post(PRINTCMD_PREVIEW, good);
        b.thread.post(PRINTCMD_SETUP, good);
        // Every third print, from i = 0 up to 39, uses the bad job: 14 bad and 26 good prints,
        // with previews and setups between them.
        const bool ok = i % 3 != 0;
        goodPrints += ok;
        posted.emplace_back(b.thread.post(PRINTCMD_PRINT, ok ? good : bad),
                            ok ? PRINTRES_BOTHPRINTOK : PRINTRES_CANNOTOPENSERIALTEMPLATE);
    }
    // Results are waited for only after all 120 posts, so each must still be found by its own
    // sequence number.
    for (const auto& [seq, expected] : posted) EXPECT_EQ(b.thread.waitResult(seq, 10s), expected) << seq;
    int jobs = 0;
    for (const auto& c : b.takeCalls()) jobs += c.rfind("out ", 0) == 0;
    // 26 good prints make 52 "out" lines. A bad print has no firmware strip and its serial
    // template does not open, so it adds none, and previews and setups add none either.
    EXPECT_EQ(jobs, 2 * goodPrints);  // a serial and a firmware job each
}

TEST(LabelThreadSetup, GroupsPreviewsAndPrinterPerQueue) {
    std::mutex mu;
    std::vector<std::string> seen;
    // The events come from the label thread, so recording them is locked.
    auto note = [&](std::string s) { std::lock_guard lk(mu); seen.push_back(std::move(s)); };
    LabelEvents ev;
    ev.printerName = [&](const std::string& n) { note("name " + n); };
    // The four flags are formatted as true/false and run together in one string.
    ev.groups = [&](bool g, bool s, bool f, bool q) { note(fmt::format("groups {}{}{}{}", g, s, f, q)); };
    ev.preview = [&](LabelKind k, const std::string& p) {
        note(fmt::format("preview {} {}", int(k), p.empty() ? "cleared" : p.substr(p.rfind('/') + 1)));
    };
    auto state = std::make_shared<FakeState>();
    LabelThread t([state](const std::string& s) { return std::make_unique<FakePrinter>(state, s); }, ev, 20ms);
    auto run = [&](TprintCommand c, const LabelJob& j) { return t.waitResult(t.post(c, j), 10s); };

    LabelJob j = stripJob();
    j.config.templateFWver.clear();
    EXPECT_EQ(run(PRINTCMD_SETUP, j), PRINTRES_PRINTAUTOMATIONREADY);
    j.dpi = 212;
    run(PRINTCMD_PREVIEW, j);  // the QR label, with every text it has
    j.config.objectQR.clear();
    j.config.templateSerial = "missing.svg";
    run(PRINTCMD_PREVIEW, j);  // strips: the serial one cannot open
    j.config.server = "other";
    run(PRINTCMD_SETUP, j);
    j.config.server.clear();
    EXPECT_EQ(run(PRINTCMD_PREVIEW, j), PRINTRES_PRINTINGNOTENABLED);
    // In order: the first setup names the queue and reports the firmware group off; the QR preview
    // exports QRlabel.png; the strip preview with a serial template that does not open clears its
    // preview; setup on "other" renames the printer; and the preview with no queue turns every
    // group off.
    EXPECT_EQ(seen, (std::vector<std::string>{"name queue-lab", "groups truetruefalsetrue", "groups truefalsefalsetrue",
                                              "preview 2 QRlabel.png", "groups truetruefalsefalse", "preview 0 cleared",
                                              "name queue-other", "groups truetruefalsefalse",
                                              "groups falsefalsefalsefalse"}));
    // The printer name follows the latest setup's queue.
    EXPECT_EQ(t.printerName(), "queue-other");
    EXPECT_TRUE(t.previewFolder().find("kyrenlink-labels-") != std::string::npos);
}

TEST(LabelThreadQr, TextIsSevenLinesAndEscaped) {
    EXPECT_EQ(SubstituteQRparameters("Alpha", "123456", "2.94", "01/02/2024", ""),
              "{\r\n\"product\": \"Alpha\",\r\n\"serial\": \"123456\",\r\n\"firmware\": \"2.94\",\r\n"
              "\"date\": \"01/02/2024\",\r\n\"order\": \"\"\r\n}\r\n");
    EXPECT_EQ(SubstituteQRparameters("A\"B\\", "1\n2", "x\x01", "d", "o"),
              "{\r\n\"product\": \"A\\\"B\\\\\",\r\n\"serial\": \"1\\n2\",\r\n\"firmware\": \"x\\u0001\",\r\n"
              "\"date\": \"d\",\r\n\"order\": \"o\"\r\n}\r\n");
}

}  // namespace
}  // namespace kr::test
