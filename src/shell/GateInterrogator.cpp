/*
 * Decodes gate interrogator monitoring lines into tables of inputs and relays and drives the
 * monitoring page around them. GiModel::decode finds the report between the markers, keeps a
 * running time stamp from the D, T and S fields, and hands each field to GiModel::field, which
 * checks it and updates arrays indexed directly by input or relay number. GiMonitor feeds lines to
 * the model, turns their effects into page states and button flags, and asks each new relay's
 * module type through GiLink, one question at a time. Its timers run only on the millisecond
 * values given to start, line and tick.
 */
#include "shell/GateInterrogator.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

namespace kr::shell {

namespace {

// With at most two digits, a three-digit number such as 123 is rejected whole rather than read as
// 12.
constexpr std::size_t kNumberDigitsMax = 2;  // input and relay numbers: 0..99 before the range check
constexpr std::size_t kValueDigitsMax = 9;   // a value that fits an int
constexpr std::size_t kReportedNameMax = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of `s` as a number, with how many there were; nothing when there are
// none or more than `most`.
std::optional<int> leadingNumber(std::string_view s, std::size_t most, std::size_t* used = nullptr) {
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && isDigit(s[n])) {
        // A digit beyond `most` rejects the whole number: with most 2, "123=1" gives nothing,
        // while "12=1" gives 12 with used 2.
        if (n == most) return std::nullopt;
        v = v * 10 + (s[n] - '0');
        ++n;
    }
    if (n == 0) return std::nullopt;
    if (used) *used = n;
    return v;
}

// Up to `want` digits of `s`, wherever they stand.
std::string digitsOf(std::string_view s, std::size_t want) {
    std::string d;
    for (char c : s) {
        // Non-digits are skipped, so separators between the day, month and year digits do not
        // matter.
        if (d.size() == want) break;
        if (isDigit(c)) d += c;
    }
    return d;
}

// The caller guarantees two digits at `at`: "2512" read at 0 gives 25.
int two(const std::string& d, std::size_t at) { return (d[at] - '0') * 10 + (d[at + 1] - '0'); }

bool realDate(int y, int m, int d) {
    using namespace std::chrono;
    // ok() fails for month 0 or 13 and for a day the month lacks, such as the 31st of a 30-day
    // month.
    return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok() && m >= 1 &&
           d >= 1;
}

// The limit counts kept characters: control characters, DEL and double quotes are dropped without
// using up any of `most`.
std::string withoutControls(std::string_view s, std::size_t most) {
    std::string out;
    for (char c : s) {
        if (out.size() == most) break;
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '"') continue;
        out += c;
    }
    return out;
}

}  // namespace

std::string giStampText(const GiStamp& s) {
    // A default stamp means never set and shows as empty; any other stamp is zero padded, so day 5
    // and hour 9 come out as "05" and "09".
    if (s == GiStamp{}) return {};
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", s.day, s.month, s.year, s.hour, s.minute, s.second);
}

GiStamp giStampNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills a local tm without the shared static buffer of localtime; tm_year counts
    // from 1900 and tm_mon from 0, hence the additions.
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

GiInputPlace giInputPlace(int n) {
    // Example: 23 is panel 2, input 3; 30 is rejected for its input digit 0, and 80 for exceeding
    // 79.
    if (n < 1 || n > kGiInputMax || n % 10 == 0) return {};
    return {n / 10, n % 10};
}

GiRelayPlace giRelayPlace(int n) {
    // k is the last digit: 13 gives panel 1, slot (3-1)/2 = 1, side A; 14 gives slot 1, side B; 10
    // and 15 are rejected.
    const int k = n % 10;
    if (n < 1 || n > kGiRelayMax || k < 1 || k > 4) return {};
    return {n / 10, (k - 1) / 2, (k - 1) % 2 == 0 ? RELAY_A : RELAY_B};
}

void GiModel::clear(GiStamp now) {
    // Every slot and both row lists are reset, so after a restart inputs and relays appear only as
    // they report again; fields decoded before any D or T carry `now`.
    inputs_.fill(GiInput{});
    relays_.fill(GiRelay{});
    inputRows_.clear();
    relayRows_.clear();
    reportOpen_ = false;
    last_ = now;
}

GiLineEffects GiModel::decode(std::string_view line) {
    GiLineEffects fx;
    // Text before "#~" is ignored, and a line without it does nothing; a missing "~#" leaves the
    // rest of the line in the report.
    const std::size_t at = line.find("#~");
    if (at == std::string_view::npos) return fx;
    std::string_view r = line.substr(at + 2);
    if (const std::size_t end = r.find("~#"); end != std::string_view::npos) r = r.substr(0, end);

    // Quote tracking lets a $ name contain B, E or other command letters without their being acted
    // on; an unclosed quote hides the rest of the report.
    bool quoted = false;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const char c = r[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        const std::string_view rest = r.substr(i + 1);
        switch (c) {
            case 'B':
                reportOpen_ = true;
                fx.began = true;
                break;
            case 'E':
                reportOpen_ = false;
                fx.ended = true;
                break;
            case 'D': {
                // Eight digits are taken from anywhere after D; with fewer the field is skipped
                // and i is left unchanged.
                const std::string d = digitsOf(rest, 8);
                if (d.size() < 8) break;
                const int day = two(d, 0), month = two(d, 2), year = two(d, 4) * 100 + two(d, 6);
                // A date that is no real date keeps the previous date but the digits are still
                // skipped.
                if (realDate(year, month, day)) {
                    last_.day = day;
                    last_.month = month;
                    last_.year = year;
                }
                // Moves past the digits when they follow D directly; any digit left over falls to
                // the default branch.
                i += 7;
                break;
            }
            case 'T': {
                const std::string d = digitsOf(rest, 6);
                if (d.size() < 6) break;
                const int h = two(d, 0), m = two(d, 2), s = two(d, 4);
                // Hours 0..23, minutes and seconds 0..59; a time out of range keeps the previous
                // one.
                if (h < 24 && m < 60 && s < 60) {
                    last_.hour = h;
                    last_.minute = m;
                    last_.second = s;
                }
                i += 5;
                break;
            }
            case 'S': {
                std::size_t used = 0;
                const auto s = leadingNumber(rest, 2, &used);
                // S needs exactly two digits right after it: "S5" and "S123" are both passed over.
                if (!s || used != 2) break;
                if (*s < 60) last_.second = *s;
                i += 2;
                break;
            }
            case '!':
            case '^':
            case '&':
            case '*':
                // These fields end at the first space, so a report can carry several; $ gets the
                // rest of the report because a name may hold spaces and its closing quote ends it.
                field(c, rest.substr(0, rest.find(' ')), fx);
                break;
            case '$': field(c, rest, fx); break;
            default: break;
        }
    }
    return fx;
}

void GiModel::field(char kind, std::string_view text, GiLineEffects& fx) {
    const std::size_t eq = text.find('=');
    // The number must have one or two digits ending exactly at '=': "23=1" passes, "2x=1" and
    // "123=1" do not; anything shorter than "n=v" is dropped.
    if (text.size() < 3 || eq == std::string_view::npos) return;
    std::size_t used = 0;
    const auto n = leadingNumber(text, kNumberDigitsMax, &used);
    if (!n || used != eq) return;
    const std::string_view after = text.substr(eq + 1);

    if (kind == '$') {
        // A name needs an opening and closing quote and an input that has already reported its
        // state through !; names for unknown inputs are dropped.
        if (after.empty() || after[0] != '"') return;
        const std::size_t close = after.find('"', 1);
        if (close == std::string_view::npos) return;
        const GiInputPlace p = giInputPlace(*n);
        if (p.panel < 0 || !inputs_[static_cast<std::size_t>(*n)].available) return;
        GiInput& in = inputs_[static_cast<std::size_t>(*n)];
        // The reported name is cut to 64 characters, longer than the 32 kept when the engineer
        // sets one.
        in.name = withoutControls(after.substr(1, close - 1), kReportedNameMax);
        in.stamp = last_;
        fx.changed = true;
        return;
    }

    std::size_t vUsed = 0;
    // At most nine digits, which keeps the value within an int; a longer or missing value drops
    // the field.
    const auto v = leadingNumber(after, kValueDigitsMax, &vUsed);
    if (!v) return;

    if (kind == '*') {
        // Relay 0 is only the "no relays" signal, and only with value 0: "*0=5" does nothing.
        if (*n == 0) {
            if (*v == 0) fx.noRelays = true;
            return;
        }
        const GiRelayPlace p = giRelayPlace(*n);
        if (p.panel < 0) return;
        GiRelay& rl = relays_[static_cast<std::size_t>(*n)];
        fx.reported = true;
        // The first report fixes the relay's place and flags it for a module-type question; later
        // reports only update its state, stamp and inversion.
        if (!rl.available) {
            rl.available = true;
            rl.wantsDetails = true;
            rl.panel = p.panel;
            rl.slot = p.slot;
            rl.ab = p.ab;
            relayRows_.push_back(*n);
            fx.newRelays.push_back(*n);
        }
        rl.on = *v != 0;
        rl.stamp = last_;
        const std::string_view tail = after.substr(vUsed);
        // Only ':' followed by a number changes inversion: "*13=1:1" sets it, "*13=1:0" clears it,
        // and a value without ':' keeps the last setting.
        if (tail.size() >= 2 && tail[0] == ':')
            if (const auto inv = leadingNumber(tail.substr(1), kValueDigitsMax)) rl.inverted = *inv == 1;
        fx.changed = true;
        return;
    }

    if (kind == '!' && *n == 0) {
        if (*v == 0) fx.noInputs = true;
        return;
    }
    // An out-of-range number or input digit 0 is ignored for every kind of field.
    if (giInputPlace(*n).panel < 0) return;
    GiInput& in = inputs_[static_cast<std::size_t>(*n)];
    // ! is the only field that can add an input row.
    if (kind == '!') {
        fx.reported = true;
        if (!in.available) {
            in.available = true;
            inputRows_.push_back(*n);
            fx.newInputs.push_back(*n);
        }
        in.active = *v != 0;
        in.stamp = last_;
        fx.changed = true;
        return;
    }
    if (!in.available) return;  // flags of an input that never reported its state
    if (kind == '^')
        in.inverted = *v != 0;
    else
        in.observed = *v != 0;
    fx.changed = true;
}

int GiModel::nextRelayWantingDetails() const {
    // Rows are walked in first-report order, so types are asked in table order; 0 can mean none
    // because relay numbers start at 1.
    for (int n : relayRows_)
        if (relays_[static_cast<std::size_t>(n)].wantsDetails) return n;
    return 0;
}

void GiModel::markDetailsAsked(int n) {
    // Numbers outside 1..74 are ignored.
    if (n >= 1 && n <= kGiRelayMax) relays_[static_cast<std::size_t>(n)].wantsDetails = false;
}

bool GiModel::setRelayType(int panel, int slot, TRelayAB ab, int type) {
    if (type < 0 || type > 14 || panel < 0 || panel > 7 || slot < 0 || slot > 1) return false;
    // Inverse of giRelayPlace: panel 1, slot 1, side B gives 10 + 2 + 2 = 14; the range checks
    // keep n within 1..74, so the index fits relays_.
    const int n = 10 * panel + 2 * slot + (ab == RELAY_B ? 2 : 1);
    GiRelay& r = relays_[static_cast<std::size_t>(n)];
    // An answer for a relay that never reported is refused, so it adds no row.
    if (!r.available) return false;
    r.type = type;
    return true;
}

bool GiModel::setObserved(int n, bool v) {
    // Same check as the $ field: the number must name a real input that has reported its state.
    if (giInputPlace(n).panel < 0 || !inputs_[static_cast<std::size_t>(n)].available) return false;
    inputs_[static_cast<std::size_t>(n)].observed = v;
    return true;
}

bool GiModel::setInverted(int n, bool v) {
    if (giInputPlace(n).panel < 0 || !inputs_[static_cast<std::size_t>(n)].available) return false;
    inputs_[static_cast<std::size_t>(n)].inverted = v;
    return true;
}

bool GiModel::setName(int n, const std::string& name) {
    if (giInputPlace(n).panel < 0 || !inputs_[static_cast<std::size_t>(n)].available) return false;
    inputs_[static_cast<std::size_t>(n)].name = name;
    return true;
}

int giRelayPicture(const GiRelay& r) {
    const bool b = r.ab == RELAY_B;
    int pic = 0;
    switch (r.type) {
        case 3:
        // Example: type 4 on side B switched on gives 10, or 23 when inverted; a type not listed
        // gives 0, or 13 when inverted.
        case 13: pic = b ? (r.on ? 4 : 3) : (r.on ? 2 : 1); break;
        case 4: pic = b ? (r.on ? 10 : 9) : (r.on ? 8 : 7); break;
        case 5:
        case 7: pic = r.on ? 6 : 5; break;
        case 8: pic = r.on ? 12 : 11; break;
        case 11:
        case 12: pic = r.on ? 2 : 1; break;
        default: pic = 0; break;
    }
    return r.inverted ? pic + 13 : pic;
}

std::string_view giUiStateName(GiUiState s) {
    switch (s) {
        case GiUiState::Init: return "init";
        case GiUiState::Disabled: return "disabled";
        case GiUiState::MonInactive: return "inactive";
        case GiUiState::MonStart: return "starting";
        case GiUiState::MonActive: return "active";
        case GiUiState::NoInputs: return "no inputs";
        case GiUiState::NoRelays: return "no relays";
        case GiUiState::NoResponse: return "no response";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

std::string giSupportMessage(int firmVer, int firmRev) {
    // Unknown firmware (-1, -1) is not refused; versions 8 and 16 are refused at any revision;
    // other versions need a revision above 120, so 120 itself is refused.
    if (firmVer == -1 && firmRev == -1) return {};
    if (firmVer == 8 || firmVer == 16) return "The linked device does not support CAN bus to connect with the Gate Interrogators";
    if (firmRev > 120) return {};
    return "The linked device firmware does not support Gate Interrogators";
}

std::string giSafeName(std::string_view name) { return withoutControls(name, kGiNameMax); }

// ---- monitor --------------------------------------------------------------------------

void GiMonitor::setState(GiUiState s) {
    // Repeating the current state changes nothing, so a state's buttons and message are applied
    // only on a change.
    if (s == state_) return;
    state_ = s;
    switch (s) {
        case GiUiState::Init: break;
        case GiUiState::Disabled:
            startOn_ = stopOn_ = false;
            message_.clear();
            break;
        // The message is kept, so a support reason set by enable stays shown.
        case GiUiState::MonInactive:
            startOn_ = supported_;
            stopOn_ = false;
            break;
        case GiUiState::MonStart:
            startOn_ = stopOn_ = false;
            message_.clear();
            break;
        case GiUiState::MonActive:
            startOn_ = false;
            stopOn_ = true;
            message_.clear();
            break;
        case GiUiState::NoInputs:
            startOn_ = true;
            stopOn_ = false;
            message_ = "There are no Gate Interrogator inputs communicating with the linked device";
            break;
        // NoRelays and Init leave the buttons and message as they were.
        case GiUiState::NoRelays: break;
        case GiUiState::NoResponse:
            startOn_ = true;
            stopOn_ = false;
            message_ = "The linked device did not respond to the Gate Interrogator command";
            break;
    }
}

void GiMonitor::enable(bool on, int firmVer, int firmRev) {
    if (!on) {
        noResponseAt_.reset();
        detailsAt_.reset();
        setState(GiUiState::Disabled);
        return;
    }
    // The message is set before the state change and MonInactive keeps it; when already inactive,
    // setState would return early, so the start button is refreshed directly.
    message_ = giSupportMessage(firmVer, firmRev);
    supported_ = message_.empty();
    if (state_ == GiUiState::MonInactive)
        startOn_ = supported_;
    else
        setState(GiUiState::MonInactive);
}

void GiMonitor::start(std::int64_t nowMs, GiStamp now) {
    // The model and any type question are cleared even when the monitoring cannot start.
    model_.clear(now);
    detailsAt_.reset();
    detailsPending_ = false;
    lastMs_ = nowMs;
    if (!supported_) {
        setState(GiUiState::MonInactive);
        return;
    }
    link_.startMonitoring();
    setState(GiUiState::MonStart);
    // Example: started at 1000 ms, NoResponse follows at the first tick at or after 11000 ms
    // unless a report arrives first.
    noResponseAt_ = nowMs + kGiNoResponseMs;
}

void GiMonitor::stop() {
    link_.stopMonitoring();
    noResponseAt_.reset();
    detailsAt_.reset();
    setState(GiUiState::MonInactive);
}

bool GiMonitor::listening() const {
    return state_ == GiUiState::MonStart || state_ == GiUiState::MonActive || state_ == GiUiState::NoInputs ||
           state_ == GiUiState::NoRelays || state_ == GiUiState::NoResponse;
}

bool GiMonitor::line(std::string_view text, std::int64_t nowMs) {
    // The time is kept even when not listening, so a type question asked later is timed from the
    // latest known time.
    lastMs_ = nowMs;
    if (!listening()) return false;
    const GiUiState before = state_;
    const GiLineEffects fx = model_.decode(text);
    // Any begin, end or field report ends the no-response wait; a line without the markers does
    // not.
    if (fx.began || fx.ended || fx.reported) noResponseAt_.reset();
    // Order matters: a line carrying both "!0=0" and a new input or relay ends in MonActive.
    if (fx.noInputs) setState(GiUiState::NoInputs);
    if (fx.noRelays) setState(GiUiState::NoRelays);
    if (!fx.newInputs.empty() || !fx.newRelays.empty()) setState(GiUiState::MonActive);
    // Each line with a new relay pushes the type questions back 5 s, so they wait until relays
    // stop appearing.
    if (!fx.newRelays.empty()) detailsAt_ = nowMs + kGiRelayDetailsMs;
    return fx.changed || state_ != before;
}

void GiMonitor::askDetails() {
    // One question at a time; the relay is marked before asking, so a question that gets no answer
    // is not repeated.
    if (detailsPending_) return;
    const int n = model_.nextRelayWantingDetails();
    if (n == 0) return;
    model_.markDetailsAsked(n);
    const GiRelayPlace p = giRelayPlace(n);
    detailsPending_ = true;
    pendingRelay_ = n;
    // askDetails has no time argument, so the question is timed from the last time line, start or
    // tick recorded.
    pendingSince_ = lastMs_;
    link_.askSlotType(p.panel, p.slot, p.ab);
}

bool GiMonitor::slotType(int panel, int slot, TRelayAB ab, int type) {
    // The answer names panel and slot; its side is the one asked for (the controller's
    // channel numbers do not always tell it).
    const GiRelayPlace asked = giRelayPlace(pendingRelay_);
    // Without a pending question, or for another panel or slot, the side in the answer is used as
    // given.
    if (detailsPending_ && asked.panel == panel && asked.slot == slot) ab = asked.ab;
    detailsPending_ = false;
    pendingRelay_ = 0;
    const bool changed = model_.setRelayType(panel, slot, ab, type);
    // Each answer triggers the next question, so types are asked one by one down the relay rows.
    if (listening()) askDetails();
    return changed;
}

void GiMonitor::tick(std::int64_t nowMs) {
    lastMs_ = nowMs;
    if (noResponseAt_ && nowMs >= *noResponseAt_) {
        noResponseAt_.reset();
        setState(GiUiState::NoResponse);
    }
    // A type question that was never answered does not hold up the others.
    if (detailsPending_ && nowMs - pendingSince_ >= kGiNoResponseMs) detailsPending_ = false;
    if (detailsAt_ && nowMs >= *detailsAt_) {
        detailsAt_.reset();
        askDetails();
    }
    // With no wait armed and nothing pending, each tick asks the next relay, which also resumes
    // the questions after a dropped one; askDetails returns at once when none remains.
    if (!detailsAt_ && !detailsPending_ && listening()) askDetails();
}

bool GiMonitor::setObserved(int n, bool v) {
    // The model is updated first; the command goes to the controller only when the model accepted
    // the change.
    if (!model_.setObserved(n, v)) return false;
    const GiInputPlace p = giInputPlace(n);
    link_.inputCommand(kGiCmdObserve, p.panel, p.input, v ? "1" : "0");
    return true;
}

bool GiMonitor::setInverted(int n, bool v) {
    if (!model_.setInverted(n, v)) return false;
    const GiInputPlace p = giInputPlace(n);
    link_.inputCommand(kGiCmdInvert, p.panel, p.input, v ? "1" : "0");
    return true;
}

bool GiMonitor::setName(int n, const std::string& name) {
    // The cleaned name, at most 32 characters, is what is both stored and sent.
    const std::string safe = giSafeName(name);
    if (!model_.setName(n, safe)) return false;
    const GiInputPlace p = giInputPlace(n);
    link_.inputCommand(kGiCmdName, p.panel, p.input, safe);
    return true;
}

bool GiMonitor::operate(int relayNumber, TRelayOp op) {
    const GiRelayPlace p = giRelayPlace(relayNumber);
    // Only pulse, latch and unlatch are passed to the link.
    if (p.panel < 0 || (op != RLOP_PULSE && op != RLOP_LATCH && op != RLOP_UNLATCH)) return false;
    link_.relayOperation(p.panel, p.slot, p.ab, op);
    return true;
}

}  // namespace kr::shell
