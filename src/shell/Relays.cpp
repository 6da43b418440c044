/*
 * Runs relay and EE operations on the link engine in step, from the thread of the job that uses
 * it. Each RelayRunner operation checks its input and the firmware, sets up the relay part, and
 * hands its posts to run. run waits for the engine to settle before posting and again afterwards.
 * Answers are judged by the relay part's counters (bad answers, EE values, EE writes), which are
 * read before and after. Every operation returns an outcome with ok or an error text, and relayJob
 * wraps an operation as a Job on the session's runner.
 */
#include "shell/Relays.h"

#include "data/RelayModuleList.h"

#include <fmt/format.h>

#include <array>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/LinkEngine.h"

namespace kr::shell {

std::string_view relayModuleTypeName(int type) { return relayModuleTypeText(type); }

// This is the same set of types for which RelayMonitor asks side B.
bool relayTypeHasSideB(int type) { return type == 3 || type == 4 || type == 13; }

// Only these exact lower-case words are recognised; anything else, including an empty word, gives
// no operation.
std::optional<TRelayOp> relayOpOfWord(std::string_view w) {
    if (w == "pulse") return RLOP_PULSE;
    if (w == "latch") return RLOP_LATCH;
    if (w == "unlatch") return RLOP_UNLATCH;
    if (w == "toggle") return RLOP_TOGGLE;
    return std::nullopt;
}

// The closing mark is searched for only after the opening one, so "#~#" is incomplete while
// "a#~12~#" is complete.
bool giReadingComplete(std::string_view line) {
    const std::size_t at = line.find("#~");
    return at != std::string_view::npos && line.find("~#", at + 2) != std::string_view::npos;
}

// Waits until the engine has served every command posted so far, with the job's pacing, cancel
// check and time limit. A served outcome counts only while the login holds. A time-out, a wait
// that never started and a lost command all give the same time-out text.
bool RelayRunner::settle(const RelayWait& wait, RelayOutcome& out) {
    CommandWait w;
    w.pace = wait.waitStep;
    w.cancelled = wait.cancelled;
    w.most = wait.timeout;
    const AwaitedCommand got = awaitRest(link_, w);
    using End = AwaitedCommand::End;
    switch (got.end) {
        case End::Outcome:
            if (link_.isLoggedIn()) return true;
            out.error = "the controller did not answer; the connection ended";
            return false;
        case End::Refused: out.error = "the engine did not take the command"; return false;
        case End::Cancelled: out.error = "cancelled"; return false;
        case End::TimedOut:
        case End::NotStarted:
        case End::Lost: break;
    }
    out.error = "timed out waiting for the controller";
    return false;
}

bool RelayRunner::run(const std::function<bool()>& post, const RelayWait& wait, RelayOutcome& out) {
    // A command that has just ended (an upload, say) can leave the engine a few ticks short
    // of its PC menu, where the queries would be refused: they are posted once it is there,
    // so nothing posted earlier is still to be served either.
    if (!settle(wait, out)) return false;
    // A false return from post counts as a refusal; in read, the && chain stops posting at the
    // first refused command.
    if (!post()) {
        out.error = "the engine did not take the command";
        return false;
    }
    // The second settle waits for the commands just posted, so their answers are in the relay part
    // when run returns true.
    return settle(wait, out);
}

bool RelayRunner::firmwareOk(RelayOutcome& out) {
    if (relayFirmware(link_.FirmVer(), link_.FirmRev())) return true;
    // The revision is padded to two digits, so version 3 revision 5 reads "(3.05)".
    out.error = fmt::format("the controller's firmware ({}.{:02}) does not read relay modules", link_.FirmVer(),
                            link_.FirmRev());
    return false;
}

// Firmware is checked before the relay part is touched. Unlike the monitor's select, the module
// index is left as it was.
bool RelayRunner::select(int panel, int slot, TRelayAB ab, RelayOutcome& out) {
    if (!firmwareOk(out)) return false;
    LinkRelayPart& p = linkRelay(link_);
    p.setPanel(panel);
    p.setSlot(slot);
    p.setRelayAB(ab, link_.FirmVer());
    return true;
}

RelayOutcome RelayRunner::read(int panel, int slot, TRelayAB ab, RelayState& st, const RelayWait& wait) {
    RelayOutcome out;
    if (!select(panel, slot, ab, out)) return out;
    LinkRelayPart& p = linkRelay(link_);
    // The bad-answer counter is read before posting; any rise after the four commands means one of
    // their answers was rejected, even when all four were served.
    const unsigned bad = p.badAnswers.load(std::memory_order_acquire);
    if (!run([&] {
                 return link_.AddLinkCommand(LINKCMND_SELMODPANELSLOTCHANRELAY) &&
                        link_.AddLinkCommand(LINKCMND_GETMODPULSETIME) &&
                        link_.AddLinkCommand(LINKCMND_GETMODNORMALSTATE) &&
                        link_.AddLinkCommand(LINKCMND_GETMODRELAYSTATE);
             },
             wait, out))
        return out;
    if (p.badAnswers.load(std::memory_order_acquire) != bad) {
        // Slots are shown counted from 1 in the message, while panels keep their own number.
        out.error = fmt::format("panel {} slot {}: the module's answer was missing or malformed", panel, slot + 1);
        return out;
    }
    const TKrRelay r = p.relay();
    st.panel = panel;
    st.slot = slot;
    st.ab = ab;
    st.pulseTime = r.nRlPulseTime;
    st.override = r.bRlOverride;
    st.normal = r.RlNState;
    st.contactOp = r.RlOperation;
    st.contact = r.RlIOstate;
    out.ok = true;
    return out;
}

RelayListOutcome RelayRunner::list(const RelayWait& wait) {
    RelayListOutcome out;
    if (!firmwareOk(out)) return out;
    LinkRelayPart& p = linkRelay(link_);
    // The relay list is fetched first so that panelPresent reflects this controller before the
    // panels are walked.
    if (!run([&] { return link_.AddMachineCommand(LINKMACH_GETRELAYLIST); }, wait, out)) return out;
    for (int panel = 0; panel < kRelayPanels; ++panel) {
        if (!p.panelPresent(panel)) continue;
        const unsigned bad = p.badAnswers.load(std::memory_order_acquire);
        p.setPanel(panel);
        if (!run([&] { return link_.AddLinkCommand(LINKCMND_GETMODSLOTCOUNT); }, wait, out)) return out;
        if (p.badAnswers.load(std::memory_order_acquire) != bad) {
            out.error = fmt::format("panel {}: the slot count answer was missing or malformed", panel);
            return out;
        }
        const int slots = p.slotCount(panel);
        // panels and slotCounts grow together, one entry per present panel, whatever the slots
        // turn out to hold.
        out.panels.push_back(panel);
        out.slotCounts.push_back(slots);
        for (int slot = 0; slot < slots; ++slot) {
            if (!select(panel, slot, RELAY_A, out)) return out;
            const unsigned bad2 = p.badAnswers.load(std::memory_order_acquire);
            if (!run([&] { return link_.AddLinkCommand(LINKCMND_GETMODSLOTTYPE); }, wait, out)) return out;
            if (p.badAnswers.load(std::memory_order_acquire) != bad2) {
                out.error = fmt::format("panel {} slot {}: the module type answer was missing or malformed", panel,
                                        slot + 1);
                return out;
            }
            const int type = p.relay().nRlModIdent;
            // A slot whose type is outside 1 to 14 adds no relay, but it stays counted in
            // slotCounts.
            if (type < 1 || type > 14) continue;
            for (TRelayAB ab : {RELAY_A, RELAY_B}) {
                // Side B is read only for dual modules; for the others the loop ends after side A.
                if (ab == RELAY_B && !relayTypeHasSideB(type)) break;
                RelayState st;
                const RelayOutcome r = read(panel, slot, ab, st, wait);
                // Any failure returns at once, with what was gathered so far and ok false.
                if (!r.ok) {
                    out.error = r.error;
                    return out;
                }
                st.type = type;
                out.relays.push_back(st);
            }
        }
    }
    out.ok = true;
    return out;
}

RelayOutcome RelayRunner::setOverride(int panel, int slot, TRelayAB ab, int seconds, const RelayWait& wait) {
    RelayOutcome out;
    if (!select(panel, slot, ab, out)) return out;
    LinkRelayPart& p = linkRelay(link_);
    // A positive time turns the override on for that many seconds; zero or a negative value turns
    // it off and sets a pulse time of 1. For example, seconds 0 gives override false with pulse 1.
    p.setOverride(seconds > 0);
    p.setPulseTime(seconds > 0 ? seconds : 1);
    out.ok = run([&] { return link_.AddLinkCommand(LINKCMND_SETMODOVERRIDE); }, wait, out);
    return out;
}

RelayOutcome RelayRunner::setNormal(int panel, int slot, TRelayAB ab, TRelayNState normal, const RelayWait& wait) {
    RelayOutcome out;
    if (!select(panel, slot, ab, out)) return out;
    linkRelay(link_).setNormal(normal);
    out.ok = run([&] { return link_.AddLinkCommand(LINKCMND_SETNORMALSTATE); }, wait, out);
    return out;
}

RelayOutcome RelayRunner::operate(int panel, int slot, TRelayAB ab, TRelayOp op, const RelayWait& wait) {
    RelayOutcome out;
    // RLOP_NONE is refused before the firmware check or anything else reaches the link.
    if (op == RLOP_NONE) {
        out.error = "no operation";
        return out;
    }
    if (!select(panel, slot, ab, out)) return out;
    linkRelay(link_).setRelayOp(op);
    out.ok = run([&] { return link_.AddLinkCommand(LINKCMND_OPERATERELAY); }, wait, out);
    return out;
}

RelayOutcome RelayRunner::eeByLabel(const std::string& label, TLinkMach mach, bool address, std::int32_t& value,
                                   const RelayWait& wait) {
    RelayOutcome out;
    LinkRelayPart& p = linkRelay(link_);
    if (label.empty() || !p.setEELabel(label)) {
        out.error = "an EE label must not be empty or hold CR or LF";
        return out;
    }
    // Either the address field or the integer field is the result, depending on which machine
    // command is used.
    std::atomic<std::int32_t>& field = address ? p.nEEaddress : p.nEEinteger;
    const unsigned got = p.eeValues.load(std::memory_order_acquire);
    // The address is preset to -1 so that an answer which left it untouched is caught below; the
    // integer field has no such mark and relies on the eeValues counter alone.
    if (address) field = -1;
    if (!run([&] { return link_.AddMachineCommand(mach); }, wait, out)) return out;
    // The value fails to count unless the eeValues counter rose during the command, and for an
    // address also unless the field moved off -1.
    if (p.eeValues.load(std::memory_order_acquire) == got || (address && field.load() == -1)) {
        out.error = fmt::format("the controller gave no {} for EE label \"{}\"", address ? "address" : "value", label);
        return out;
    }
    value = field.load();
    out.ok = true;
    return out;
}

RelayOutcome RelayRunner::eeGet(const std::string& label, std::int32_t& value, const RelayWait& wait) {
    return eeByLabel(label, LINKMACH_READINTEEBYLABELADDR, false, value, wait);
}

// The label is checked, the integer written, and then read back through eeGet. If the read fails,
// that read's outcome is returned; if the value differs, for example writing 5 and reading 4, the
// error says "holds 4 after writing 5".
RelayOutcome RelayRunner::eeSet(const std::string& label, std::int32_t value, const RelayWait& wait) {
    RelayOutcome out;
    LinkRelayPart& p = linkRelay(link_);
    if (label.empty() || !p.setEELabel(label)) {
        out.error = "an EE label must not be empty or hold CR or LF";
        return out;
    }
    p.nEEinteger = value;
    if (!run([&] { return link_.AddMachineCommand(LINKMACH_WRITEINTEEBYLABELADDR); }, wait, out)) return out;
    std::int32_t back = 0;
    const RelayOutcome r = eeGet(label, back, wait);
    if (!r.ok) return r;
    if (back != value) {
        out.error = fmt::format("EE label \"{}\" holds {} after writing {}", label, back, value);
        return out;
    }
    out.ok = true;
    return out;
}

RelayOutcome RelayRunner::eeAddress(const std::string& label, std::int32_t& address, const RelayWait& wait) {
    return eeByLabel(label, LINKMACH_EELABELTOADDR, true, address, wait);
}

RelayOutcome RelayRunner::eeWriteAddress(std::int32_t address, std::int32_t value, const RelayWait& wait) {
    RelayOutcome out;
    LinkRelayPart& p = linkRelay(link_);
    // The eeWrites counter has to rise during the command, or the write counts as unconfirmed even
    // when the command was served.
    const unsigned writes = p.eeWrites.load(std::memory_order_acquire);
    p.nEEaddress = address;
    p.nEEinteger = value;
    if (!run([&] { return link_.AddMachineCommand(LINKMACH_WRITEEEINTBYADDRESS); }, wait, out)) return out;
    if (p.eeWrites.load(std::memory_order_acquire) == writes) {
        out.error = fmt::format("the controller did not confirm the write of {} at EE address {}", value, address);
        return out;
    }
    out.ok = true;
    return out;
}

RelayOutcome RelayRunner::giInput(int command, int panel, int input, const std::string& value,
                                  const RelayWait& wait) {
    RelayOutcome out;
    // The numbers become decimal text, which cannot hold CR or LF, so only the caller's value
    // needs the check.
    const GiInputTexts t{std::to_string(command), std::to_string(panel), std::to_string(input), value};
    if (!lineSafe(value)) {
        out.error = "a value must not hold CR or LF";
        return out;
    }
    out.ok = run([&] { return postGiInput(link_, LINKCMND_GIINPUTCOMMAND, t); }, wait, out);
    return out;
}

namespace {

// Hands the engine's monitoring lines to the caller, on the engine's thread.
class GiForward final : public LinkRelayListener {
public:
    explicit GiForward(const std::function<void(const std::string&)>& f) : f_(f) {}
    void giLine(const std::string& line) override {
        if (f_) f_(line);
    }

private:
    const std::function<void(const std::string&)>& f_;
};

}  // namespace

RelayOutcome RelayRunner::giMonitor(std::chrono::milliseconds duration,
                                    const std::function<void(const std::string&)>& onLine, const RelayWait& wait) {
    RelayOutcome out;
    LinkRelayPart& p = linkRelay(link_);
    GiForward forward(onLine);
    // The forwarder replaces the relay part's listener for the whole monitor, and Unhook clears it
    // on every return path, failures included.
    p.setListener(&forward);
    struct Unhook {
        LinkRelayPart& p;
        ~Unhook() { p.setListener(nullptr); }
    } unhook{p};
    if (!run([&] { return link_.AddLinkCommand(LINKCMND_GISTARTMONITOR); }, wait, out)) return out;
    const auto end = std::chrono::steady_clock::now() + duration;
    // The loop checks the login and the cancel flag, then waits one step, using the job's pacer or
    // a 10 ms sleep when there is none. A lost login returns without a stop command; a cancel
    // leaves the loop and still sends one.
    while (std::chrono::steady_clock::now() < end) {
        if (!link_.isLoggedIn()) {
            out.error = "the connection ended while monitoring";
            return out;
        }
        if (wait.cancelled && wait.cancelled()) break;
        if (wait.waitStep)
            wait.waitStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    out.ok = run([&] { return link_.AddLinkCommand(LINKCMND_GISTOPMONITOR); }, wait, out);
    return out;
}

Job relayJob(std::string what, RelayOperation op, bool afterQueries) {
    Job job;
    job.name = std::move(what);
    job.work = [op = std::move(op), afterQueries](JobContext& ctx) {
        // With afterQueries set, it first waits up to 30 s for the engine's queued work (the
        // login's queries, say), and goes on whatever that wait ends with.
        if (afterQueries) {
            awaitRest(ctx.link(), {.pace = ctx.pacer(), .cancelled = ctx.canceller(), .most = std::chrono::seconds(30)});
        }
        RelayWait wait;
        wait.waitStep = ctx.pacer();
        wait.cancelled = ctx.canceller();
        RelayRunner runner(ctx.link());
        const RelayOutcome r = op(runner, wait);
        // A failed operation becomes a failed job carrying the operation's own error text.
        return r.ok ? JobOutcome::done() : JobOutcome::failed(r.error);
    };
    return job;
}

}  // namespace kr::shell
