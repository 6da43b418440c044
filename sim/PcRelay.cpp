// The PC-menu commands of relay modules, EE labels and the gate interrogator, from the
// controller's side:
//
//   7                     one line "Panel: p Slots: n" per panel with modules, then "\r\nPC["
//   2401..2407 "\r" v "\r" select panel, slot, channel, relay; set override (seconds, 0 off),
//                         normal state (1 energised), operation (3 pulse, 1 latch,
//                         2 unlatch, 4 toggle); "\r\nPC["
//   2412 2414..2417       "<code>P<p>S<s>C<c>E<override on>=<value>\r\nPC[": slot count,
//                         module type, pulse time (s), normal state, contact state
//   80 / 81 "\r" label "\r"       "\r\n0x%04X=<address or value>\r\nPC[" ("\r\nNo such label")
//   82 "\r" label "\r" v "\r"     stores v; 72 "\r" address "\r" v "\r" likewise
//   3002 "\r" 19|0 "\r"   monitoring on / off; while on, a reading line now and then:
//                         "#~B D<ddmmyyyy> T<hhmmss>", per input n "!n=<0|1> &n=<observed>
//                         ^n=<inverted> $n="<name>"", per relay of slots 1 and 2 "*n=<on>:<inv>"
//                         (n = 10 x panel + 1..4), "E~#"; input 11 changes every reading,
//                         12 every second, 21 every third
//   3032 / 3022 / 3012 "\r" panel "\r" input "\r" v "\r"   observe (1) or ignore, invert, name
//                         an input; "\r\nPC["
//   3001 / 3003 (gate interrogator input command or read with 3 or 2 values): "\r\nPC["
#include <fmt/format.h>

#include <cctype>

#include "Chars.h"
#include "Controller.h"
#include "PcCommands.h"
#include "Relays.h"

namespace kr::sim {

// The default board: panel 0 holds a dual slot (type 3, so it has a side B) and a latching slot,
// and panel 2 holds a single power slot. It also holds three labelled EE values, the call-point
// offsets and three gate inputs keyed 10 x panel + input.
void RelayBoard::buildDefault() {
    built = true;
    SimSlot dual;
    dual.type = 3;
    SimSlot latching;
    latching.type = 5;
    SimSlot power;
    power.type = 7;
    panels[0] = {dual, latching};
    panels[2] = {power};
    ee["DOORTIME"] = {0x0010, 5};
    ee["RINGCOUNT"] = {0x0011, 3};
    ee["TAGOFFSET"] = {0x0012, -2};
    // The call-point offsets of panels 0..7, one word each from EE_CALLPOINTVALUEADD on.
    ee["EE_CALLPOINTVALUEADD"] = {0x0100, 0};
    // CPOFFSET0 shares address 0x0100 with EE_CALLPOINTVALUEADD, so command 72 on that address
    // changes both; CPOFFSET7 ends up at 0x010E.
    for (int i = 0; i < 8; ++i) ee[fmt::format("CPOFFSET{}", i)] = {0x0100 + 2 * i, 0};
    // Each period counts readings between toggles: input 11 flips every reading, 12 every second
    // one and 21 every third.
    giInputs[11] = {.period = 1, .name = "Gate 1"};
    giInputs[12] = {.period = 2, .name = "Gate 2"};
    giInputs[21] = {.period = 3, .name = "Loop"};
}

// Null for a panel without modules or a slot index outside that panel's list, so callers must
// check before use.
SimSlot* RelayBoard::slot(int panel, int slotIndex) {
    auto it = panels.find(panel);
    if (it == panels.end() || slotIndex < 0 || slotIndex >= static_cast<int>(it->second.size())) return nullptr;
    return &it->second[static_cast<std::size_t>(slotIndex)];
}

// On panel 0 the relay number picks the side: slot 0 is side B at relay 6 and slot 1 at relay 8.
// On any other panel relay 1 is side B and every other number is side A.
bool RelayBoard::selectedSideB() const {
    if (selPanel != 0) return selRelay == 1;
    return selRelay == 2 * selSlot + 6;
}

SimRelay* RelayBoard::selectedRelay() {
    SimSlot* s = slot(selPanel, selSlot);
    if (!s) return nullptr;
    return selectedSideB() ? &s->b : &s->a;
}

namespace {

// Every command reaches the board through here, so the default layout is built on the first one.
RelayBoard& board(Controller& c) {
    RelayBoard& b = c.state().relays;
    if (!b.built) b.buildDefault();
    return b;
}

// Allows at most 11 digits after an optional minus, which keeps std::stoll in range; "", "-" and
// "12a" fail and leave v untouched.
bool parseInt(const std::string& s, long long& v) {
    const std::size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
    if (s.size() == from || s.size() - from > 11) return false;
    for (std::size_t i = from; i < s.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
    v = std::stoll(s);
    return true;
}

// Reads `count` CR-ended values, then acts on them.
class ValuesTask final : public Task {
public:
    using Act = void (*)(Controller&, const std::vector<std::string>&);
    ValuesTask(std::size_t count, Act act) : count_(count), act_(act) {}
    void start(Controller&) override {}
    // Esc abandons the entry with a prompt and no action. LF is skipped so CR LF ends a value
    // once, and characters past 64 in one value are dropped.
    void input(Controller& ctl, std::uint8_t c) override {
        if (c == kEsc) {
            ctl.pcPrompt();
            finish();
        } else if (c == kCr) {
            values_.push_back(std::move(cur_));
            cur_.clear();
            // The action runs only once exactly count values are in, so it may index
            // v[0]..v[count-1] freely.
            if (values_.size() == count_) {
                act_(ctl, values_);
                finish();
            }
        } else if (c != kLf && cur_.size() < 64) {
            cur_ += static_cast<char>(c);
        }
    }

private:
    std::size_t count_;
    Act act_;
    std::vector<std::string> values_;
    std::string cur_;
};

TaskFactory values(std::size_t count, ValuesTask::Act act) {
    return [count, act](Controller&) { return std::make_unique<ValuesTask>(count, act); };
}

// Stores a selection number in 0..99 into the board field named by the member pointer and refuses
// anything else with "Invalid entry"; the prompt follows either way.
void setSelection(Controller& c, const std::vector<std::string>& v, int RelayBoard::*field) {
    long long n = 0;
    if (parseInt(v[0], n) && n >= 0 && n < 100)
        board(c).*field = static_cast<int>(n);
    else
        c.say("\r\nInvalid entry");
    c.pcPrompt();
}

// Where the silent-module fault applies, the controller never answers.
bool silenced(Controller& c) {
    const std::string& s = c.config().relay.silentModule;
    const RelayBoard& b = board(c);
    // The fault names a slot as "panel:slot", e.g. "0:1" for the latching slot on panel 0.
    return !s.empty() && s == fmt::format("{}:{}", b.selPanel, b.selSlot);
}

// A silenced slot gets neither the answer nor a prompt. On panel 0 the channel shown is the relay
// number, and E is 1 while an override is set. Example: panel 0, slot 0, relay 0, no override,
// code 2414 gives "\r\n2414P0S0C0E0=3\r".
void moduleAnswer(Controller& c, int code, int value) {
    RelayBoard& b = board(c);
    if (silenced(c)) return;
    SimRelay* r = b.selectedRelay();
    const int channel = b.selPanel == 0 ? b.selRelay : b.selChannel;
    const int flag = r && r->overrideS > 0 ? 1 : 0;
    const std::string head = c.config().relay.malformedAnswers ? fmt::format("{}X", code) : fmt::format("{}P", code);
    c.say(fmt::format("\r\n{}{}S{}C{}E{}={}\r", head, b.selPanel, b.selSlot, channel, flag, value));
    c.pcPrompt();
}

// A pulse (3) ends when it is next read: the contact falls back to 0 the first time it is read
// after pulseEndMs.
int contactNow(Controller& c, SimRelay& r) {
    if (r.contact == 3 && c.nowMs() >= r.pulseEndMs) r.contact = 0;
    return r.contact;
}

// A pulse lasts the override in seconds when one is set, else pulseMs. Ops 1 and 2 set the contact
// directly, and 4 flips 1 to 2 and anything else to 1. Any other op changes nothing.
void operate(Controller& c, SimRelay& r, int op) {
    switch (op) {
        case 3:
            r.contact = 3;
            r.pulseEndMs = c.nowMs() + (r.overrideS > 0 ? r.overrideS * 1000LL : r.pulseMs);
            break;
        case 1: r.contact = 1; break;
        case 2: r.contact = 2; break;
        case 4: r.contact = r.contact == 1 ? 2 : 1; break;
        default: break;
    }
}

// A selected relay's setting: answered "Invalid entry" when nothing is selected.
template <class Fn>
void onRelay(Controller& c, Fn fn) {
    // The setting acts only on a selected relay; the prompt follows either way.
    if (SimRelay* r = board(c).selectedRelay())
        fn(*r);
    else
        c.say("\r\nInvalid entry");
    c.pcPrompt();
}

// With value false the number after "=" is the address again, in decimal: DOORTIME gives
// "0x0010=16" for 80 and "0x0010=5" for 81.
void eeAnswer(Controller& c, const std::string& label, bool value) {
    RelayBoard& b = board(c);
    auto it = b.ee.find(label);
    if (it == b.ee.end())
        c.say("\r\nNo such label");
    else
        c.say(fmt::format("\r\n0x{:04X}={}\r", it->second.address, value ? it->second.value : it->second.address));
    c.pcPrompt();
}

// Module types with a second relay side; only these get a "*n" entry for base + 1.
bool hasSideB(int type) { return type == 3 || type == 4 || type == 13; }

std::string giLine(Controller& c) {
    RelayBoard& b = board(c);
    const std::tm t = c.state().clock.fields();
    // Each reading takes the next giCount as n. An input shows active when n / period is odd,
    // flipped by inversion: with period 2, n = 0 and 1 read 0, and n = 2 and 3 read 1.
    const int n = b.giCount++;
    std::string line = fmt::format("\r\n#~B D{:02}{:02}{:04} T{:02}{:02}{:02}", t.tm_mday, t.tm_mon + 1,
                                   t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    for (const auto& [num, in] : b.giInputs) {
        const bool active = ((n / in.period) % 2 == 1) != in.inverted;
        line += fmt::format(" !{}={} &{}={} ^{}={} ${}=\"{}\"", num, active ? 1 : 0, num, in.observed ? 1 : 0, num,
                            in.inverted ? 1 : 0, num, in.name);
    }
    // Only the first two slots of each panel report; slot s on panel p numbers its relays from 10p
    // + 2s + 1, so panel 2 slot 0 is "*21".
    for (auto& [panel, slots] : b.panels)
        for (std::size_t s = 0; s < slots.size() && s < 2; ++s) {
            const int base = panel * 10 + static_cast<int>(s) * 2 + 1;
            auto relay = [&](SimRelay& r, int num) {
                const int contact = contactNow(c, r);
                // Latched (1) and pulsing (3) contacts both report as on.
                line += fmt::format(" *{}={}:{}", num, contact == 1 || contact == 3 ? 1 : 0, r.energised ? 1 : 0);
            };
            relay(slots[s].a, base);
            if (hasSideB(slots[s].type)) relay(slots[s].b, base + 1);
        }
    return line + " E~#\r";
}

// An input command: panel, input and value.
void giInputCommand(Controller& c, const std::vector<std::string>& v, void (*set)(SimGiInput&, const std::string&)) {
    long long panel = 0, input = 0;
    RelayBoard& b = board(c);
    // Panel 0..7 and input 1..9 map to key 10 x panel + input. An in-range input the board does
    // not have is left alone without any message.
    if (parseInt(v[0], panel) && parseInt(v[1], input) && panel >= 0 && panel <= 7 && input >= 1 && input <= 9) {
        auto it = b.giInputs.find(static_cast<int>(panel * 10 + input));
        if (it != b.giInputs.end()) set(it->second, v[2]);
    } else {
        c.say("\r\nInvalid entry");
    }
    c.pcPrompt();
}

// Runs as the controller's background hook; nothing is printed while monitoring is off or before
// the next reading is due.
void giBackground(Controller& c) {
    RelayBoard& b = board(c);
    if (!b.giMonitoring || c.nowMs() < b.giNextMs) return;
    const int stopAfter = c.config().relay.giStopAfter;
    // The count check comes before giLine increments giCount, so with giStopAfter 3 exactly
    // readings 0, 1 and 2 are sent.
    if (stopAfter > 0 && b.giCount >= stopAfter) return;
    // Keeps at least 1 ms between readings, whatever the configured period.
    b.giNextMs = c.nowMs() + std::max(1, c.config().relay.giPeriodMs);
    if (c.config().relay.giGarbage) c.say("\r\n#~\x01\x7f?? =#~ ~~\r\r\nQ#~!99=\r");
    c.say(giLine(c));
}

}  // namespace

void registerPcRelay(PcCommandTable& table) {
    table.addAnswer(7, [](Controller& c) {
        std::string out;
        for (const auto& [p, slots] : board(c).panels) out += fmt::format("\r\nPanel: {} Slots: {}", p, slots.size());
        return out;
    });
    // 2401..2404 each take one value; values() builds a fresh ValuesTask per command, so a partial
    // entry never carries over.
    table.add(2401, values(1, [](Controller& c, const auto& v) { setSelection(c, v, &RelayBoard::selPanel); }));
    table.add(2402, values(1, [](Controller& c, const auto& v) { setSelection(c, v, &RelayBoard::selSlot); }));
    table.add(2403, values(1, [](Controller& c, const auto& v) { setSelection(c, v, &RelayBoard::selChannel); }));
    table.add(2404, values(1, [](Controller& c, const auto& v) { setSelection(c, v, &RelayBoard::selRelay); }));
    table.add(2405, values(1, [](Controller& c, const auto& v) {
        long long s = 0;
        // A value outside 0..31999 is dropped without a message but still ends with the prompt; 0
        // clears the override.
        const bool ok = parseInt(v[0], s) && s >= 0 && s <= 31999;
        onRelay(c, [&](SimRelay& r) {
            if (ok) r.overrideS = static_cast<int>(s);
        });
    }));
    table.add(2406, values(1, [](Controller& c, const auto& v) {
        // Only the exact text "1" energises; any other value de-energises.
        onRelay(c, [&](SimRelay& r) { r.energised = v[0] == "1"; });
    }));
    table.add(2407, values(1, [](Controller& c, const auto& v) {
        long long op = 0;
        // A value that is not a number leaves op at 0, which operate ignores.
        parseInt(v[0], op);
        onRelay(c, [&](SimRelay& r) { operate(c, r, static_cast<int>(op)); });
    }));
    // Wraps a value getter as a task that answers at once through moduleAnswer, so the
    // silent-module and malformed faults apply to every reading registered here.
    auto reading = [&table](int code, int (*value)(Controller&)) {
        table.add(code, [code, value](Controller& c) {
            struct Now final : Task {
                int code;
                int (*value)(Controller&);
                void start(Controller& ctl) override {
                    moduleAnswer(ctl, code, value(ctl));
                    finish();
                }
            };
            auto t = std::make_unique<Now>();
            t->code = code;
            t->value = value;
            (void)c;
            return t;
        });
    };
    reading(2412, [](Controller& c) {
        auto it = board(c).panels.find(board(c).selPanel);
        return it == board(c).panels.end() ? 0 : static_cast<int>(it->second.size());
    });
    reading(2414, [](Controller& c) {
        SimSlot* s = board(c).slot(board(c).selPanel, board(c).selSlot);
        return s ? s->type : 0;
    });
    reading(2415, [](Controller& c) {
        SimRelay* r = board(c).selectedRelay();
        // Without an override the pulse time is whole seconds of pulseMs, truncated: 1500 ms reads
        // as 1.
        return r ? (r->overrideS > 0 ? r->overrideS : r->pulseMs / 1000) : 0;
    });
    reading(2416, [](Controller& c) {
        SimRelay* r = board(c).selectedRelay();
        return r && r->energised ? 1 : 0;
    });
    reading(2417, [](Controller& c) {
        SimRelay* r = board(c).selectedRelay();
        return r ? contactNow(c, *r) : 0;
    });

    table.add(80, values(1, [](Controller& c, const auto& v) { eeAnswer(c, v[0], false); }));
    table.add(81, values(1, [](Controller& c, const auto& v) { eeAnswer(c, v[0], true); }));
    table.add(82, values(2, [](Controller& c, const auto& v) {
        long long n = 0;
        auto it = board(c).ee.find(v[0]);
        if (it == board(c).ee.end())
            c.say("\r\nNo such label");
        else if (!parseInt(v[1], n) || n < INT32_MIN || n > INT32_MAX)
            c.say("\r\nInvalid entry");
        else
            it->second.value = static_cast<std::int32_t>(n);
        c.pcPrompt();
    }));
    table.add(72, values(2, [](Controller& c, const auto& v) {
        long long a = 0, n = 0;
        bool found = false;
        // Every label at the address is updated. "Invalid entry" is given when none matches or
        // either number is bad.
        if (parseInt(v[0], a) && parseInt(v[1], n) && n >= INT32_MIN && n <= INT32_MAX)
            for (auto& [label, e] : board(c).ee)
                if (e.address == a) {
                    e.value = static_cast<std::int32_t>(n);
                    found = true;
                }
        if (!found) c.say("\r\nInvalid entry");
        c.pcPrompt();
    }));
    table.add(3002, values(1, [](Controller& c, const auto& v) {
        RelayBoard& b = board(c);
        // Only "19" turns monitoring on; any other value turns it off. The first reading comes one
        // period after the command, and the background hook is installed either way.
        b.giMonitoring = v[0] == "19";
        b.giNextMs = c.nowMs() + c.config().relay.giPeriodMs;
        c.state().background = giBackground;
        c.pcPrompt();
    }));
    // Gate interrogator input commands and reads: 3001 <panel> <input> <value>, 3003 <panel> <input>.
    table.add(3032, values(3, [](Controller& c, const auto& v) {
        giInputCommand(c, v, [](SimGiInput& in, const std::string& s) { in.observed = s == "1"; });
    }));
    table.add(3022, values(3, [](Controller& c, const auto& v) {
        giInputCommand(c, v, [](SimGiInput& in, const std::string& s) { in.inverted = s == "1"; });
    }));
    table.add(3012, values(3, [](Controller& c, const auto& v) {
        giInputCommand(c, v, [](SimGiInput& in, const std::string& s) { in.name = s; });
    }));
    // These only consume their values and return the prompt; nothing is stored.
    table.add(3001, values(3, [](Controller& c, const auto&) { c.pcPrompt(); }));
    table.add(3003, values(2, [](Controller& c, const auto&) { c.pcPrompt(); }));
}

}  // namespace kr::sim
