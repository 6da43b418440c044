/*
 * Simulates GSM clock units that answer data calls, and the route that sends each call to a unit
 * or to the controller. A unit collects typed bytes into lines and runs each line through a small
 * menu state machine. It queues its echo and answers as time-stamped bytes, which read hands out
 * only once simulated time reaches them. A unit's clock is a base minute count plus the minutes
 * passed since it was set. The route picks its far end at each dial and forwards every line call
 * there. It keeps all units' time moving and tells the attached modem when a unit's hangup is due.
 */
#include "SimClockUnit.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace kr::sim {

namespace {

constexpr std::int64_t kGreetMs = 300;   // from the call coming up to the greeting
constexpr std::int64_t kAnswerMs = 50;   // from a command to its answer
constexpr std::int64_t kSlowAnswerMs = 10500;
constexpr std::int64_t kHangupMs = 200;  // from "end data call" to the call's end

constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m runs 1..12. February has 29 days in leap years, e.g. 2024 but not 2100.
int monthDays(int y, int m) { return m == 2 && leap(y) ? 29 : kDaysInMonth[m - 1]; }

// Minutes from 01/01/2020 00:00 to the given date and time (years 2020..2099).
std::int64_t minutesOf(int y, int mo, int d, int h, int mi) {
    // Adds whole years since 2020, then whole months of year y, then days. For example, 2021-03-02
    // 10:05 is 366+31+28+1 = 426 days, so (426*24+10)*60+5 = 614045 minutes.
    std::int64_t days = 0;
    for (int yy = 2020; yy < y; ++yy) days += leap(yy) ? 366 : 365;
    for (int mm = 1; mm < mo; ++mm) days += monthDays(y, mm);
    days += d - 1;
    return (days * 24 + h) * 60 + mi;
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

// Splits at the first colon for the number and at the next for an optional fault, so a pin cannot
// hold a colon. The fault is everything after the second colon: "0123:99:slow:x" fails on fault
// "slow:x". An empty number fails the digit check.
std::optional<ClockUnitConfig> parseClockUnit(const std::string& text, std::string& why) {
    ClockUnitConfig c;
    const std::size_t a = text.find(':');
    if (a == std::string::npos) {
        why = "a clock unit is NUMBER:PIN or NUMBER:PIN:FAULT";
        return std::nullopt;
    }
    c.number = text.substr(0, a);
    std::string rest = text.substr(a + 1);
    const std::size_t b = rest.find(':');
    if (b != std::string::npos) {
        const std::string fault = rest.substr(b + 1);
        rest.erase(b);
        if (fault == "no-answer")
            c.fault = ClockUnitConfig::Fault::NoAnswer;
        else if (fault == "busy")
            c.fault = ClockUnitConfig::Fault::Busy;
        else if (fault == "silent")
            c.fault = ClockUnitConfig::Fault::Silent;
        else if (fault == "slow")
            c.fault = ClockUnitConfig::Fault::Slow;
        else {
            why = "unknown clock unit fault \"" + fault + "\" (no-answer, busy, silent or slow)";
            return std::nullopt;
        }
    }
    c.pin = rest;
    if (!allDigits(c.number)) {
        why = "a clock unit's number is digits only";
        return std::nullopt;
    }
    if (c.pin.empty() || c.pin.size() > 16 ||
        !std::all_of(c.pin.begin(), c.pin.end(), [](unsigned char ch) { return std::isgraph(ch) != 0; })) {
        why = "a clock unit's pin is 1 to 16 printable characters without blanks";
        return std::nullopt;
    }
    return c;
}

// ---- the unit ------------------------------------------------------------------------------

SimClockUnit::SimClockUnit(ClockUnitConfig config) : cfg_(std::move(config)) {}

// Only whole minutes since the last set count. Base 0 set at ms 0 and read at ms 125000 gives 2.
std::int64_t SimClockUnit::clockMinutes() const { return clockBaseMinutes_ + (now_ - clockBaseMs_) / 60000; }

std::string SimClockUnit::clockText() const {
    // Peels off minutes, hours, then whole years from 2020 and whole months from the day count.
    // The remainder is the zero-based day, printed plus one, with the year as two digits: 614045
    // minutes prints "02/03/21 10:05".
    std::int64_t m = clockMinutes();
    const int mi = static_cast<int>(m % 60);
    m /= 60;
    const int h = static_cast<int>(m % 24);
    std::int64_t days = m / 24;
    int y = 2020;
    for (; days >= (leap(y) ? 366 : 365); ++y) days -= leap(y) ? 366 : 365;
    int mo = 1;
    for (; days >= monthDays(y, mo); ++mo) days -= monthDays(y, mo);
    return fmt::format("{:02d}/{:02d}/{:02d} {:02d}:{:02d}", days + 1, mo, y % 100, h, mi);
}

void SimClockUnit::say(const std::string& text, std::int64_t delayMs) {
    // A silent unit, or a call that is down, queues nothing, not even the echo.
    if (cfg_.fault == ClockUnitConfig::Fault::Silent || !up_) return;
    // Bytes leave in order: a later answer never overtakes an earlier one.
    std::int64_t at = now_ + delayMs;
    // A text is stamped no earlier than the last queued byte, so an echo typed while a 10.5 s slow
    // answer is pending waits behind it.
    if (!out_.empty()) at = std::max(at, out_.back().at);
    for (char c : text) out_.push_back({at, c});
}

void SimClockUnit::connect() {
    // Every call starts logged out at the menu, greeted after 300 ms. The clock, the set count and
    // the received lines carry on across calls.
    up_ = true;
    mode_ = Mode::Menu;
    typed_.clear();
    hangupAt_ = -1;
    say("\r\nGSM clock unit\r\n >", kGreetMs);
}

void SimClockUnit::disconnect() {
    // Pending output and a pending hangup are dropped. mode_ stays as it is until the next connect
    // resets it.
    up_ = false;
    out_.clear();
    typed_.clear();
    hangupAt_ = -1;
}

void SimClockUnit::feed(std::uint8_t c) {
    // LF is ignored. Every other byte, CR included, is echoed at once.
    if (!up_ || c == '\n') return;
    say(std::string(1, static_cast<char>(c)));  // echo
    if (c != '\r') {
        // Up to 64 characters are kept per line; further ones are echoed but not stored.
        if (typed_.size() < 64) typed_ += static_cast<char>(c);
        return;
    }
    std::string text;
    text.swap(typed_);
    // Each line, including pins and empty lines, is recorded before it is acted on.
    received_.push_back(text);
    line(text);
}

void SimClockUnit::line(const std::string& text) {
    // In Pin and Time modes the next line is taken as the pin or the time, whatever it holds. Only
    // Menu and LoggedIn go on to the commands.
    switch (mode_) {
        case Mode::Pin:
            if (text == cfg_.pin) {
                mode_ = Mode::LoggedIn;
                answer("\r\n >");
            } else {
                // A wrong pin drops back to the menu with no prompt.
                mode_ = Mode::Menu;
                answer("\r\nAccess denied\r\n");
            }
            return;
        case Mode::Time: {
            // The mode goes back to LoggedIn before the entry is checked, so a bad time still
            // leaves the user logged in.
            mode_ = Mode::LoggedIn;
            const auto n = [&](std::size_t i) { return std::stoi(text.substr(i, 2)); };
            // Ten digits read as yyMMddhhmm, with 2000 added to yy; years before 2020 are refused,
            // and the day is checked against the month's length. "2402291200" sets 29/02/24 12:00,
            // while "2302291200" is invalid.
            if (text.size() == 10 && allDigits(text)) {
                const int y = 2000 + n(0), mo = n(2), d = n(4), h = n(6), mi = n(8);
                if (y >= 2020 && mo >= 1 && mo <= 12 && d >= 1 && d <= monthDays(y, mo) && h <= 23 && mi <= 59) {
                    clockBaseMinutes_ = minutesOf(y, mo, d, h, mi);
                    clockBaseMs_ = now_;
                    ++sets_;
                    answer("\r\n" + clockText() + "\r\n >");
                    return;
                }
            }
            answer("\r\nInvalid time\r\n >");
            return;
        }
        case Mode::Menu:
        case Mode::LoggedIn: break;
    }
    // "P" works from the menu or when logged in, and "C" needs a login. Any other text gets a
    // prompt when logged in and "Log in first" otherwise.
    if (text == "P") {
        mode_ = Mode::Pin;
        answer("\r\nPin: ");
    } else if (text == "C" && mode_ == Mode::LoggedIn) {
        mode_ = Mode::Time;
        answer("\r\n" + clockText() + "\r\nenter time yyMMddhhmm  ");
    } else if (text == "x") {
        answer("\r\nend data call\r\n");
        // Counted from now, the call ends kHangupMs after the answer is due: 250 ms normally, 10.7
        // s on a slow unit.
        hangupAt_ = now_ + answerMs() + kHangupMs;
    } else if (mode_ == Mode::LoggedIn) {
        answer("\r\n >");
    } else {
        answer("\r\nLog in first\r\n");
    }
}

std::int64_t SimClockUnit::answerMs() const {
    return cfg_.fault == ClockUnitConfig::Fault::Slow ? kSlowAnswerMs : kAnswerMs;
}

void SimClockUnit::advanceTo(std::int64_t ms) { now_ = std::max(now_, ms); }

std::size_t SimClockUnit::available() const {
    // Counts queued bytes whose time has come. Bytes are queued in time order, so these are the
    // front ones that read returns.
    return static_cast<std::size_t>(
        std::count_if(out_.begin(), out_.end(), [this](const Byte& b) { return b.at <= now_; }));
}

int SimClockUnit::read() {
    // -1 when no byte is ready yet.
    if (out_.empty() || out_.front().at > now_) return -1;
    const auto c = static_cast<std::uint8_t>(out_.front().c);
    out_.pop_front();
    return c;
}

std::int64_t SimClockUnit::msUntilOutput() const {
    // Gives the time until the earlier of the next queued byte and the hangup, 0 when already due,
    // and -1 when neither is pending. While hangupAt_ is set and past, this keeps returning 0.
    std::int64_t at = hangupAt_;
    if (!out_.empty() && (at < 0 || out_.front().at < at)) at = out_.front().at;
    return at < 0 ? -1 : std::max<std::int64_t>(0, at - now_);
}

// ---- the route -------------------------------------------------------------------------------

ClockUnitRoute::ClockUnitRoute(LinePeer& controller, const std::vector<ClockUnitConfig>& units)
    : controller_(controller), far_(&controller) {
    // far_ starts at the controller, so data calls before any dial reach it. The route owns every
    // unit.
    for (const ClockUnitConfig& u : units) units_.push_back(std::make_unique<SimClockUnit>(u));
}

void ClockUnitRoute::attach(SimModem& modem) {
    modem_ = &modem;
    // The modem asks dial at each dial, so the route chooses the far end itself.
    modem.setDialAnswer([this](const std::string& number) { return dial(number); });
}

SimClockUnit* ClockUnitRoute::unit(const std::string& number) {
    // When numbers repeat, the first matching unit wins.
    for (auto& u : units_)
        if (u->config().number == number) return u.get();
    return nullptr;
}

DialAnswer ClockUnitRoute::dial(const std::string& number) {
    SimClockUnit* u = unit(number);
    // far_ is chosen at dial time, before the call connects, and points at the unit even when it
    // answers Busy or NoAnswer. An unknown number connects to the controller.
    far_ = u ? static_cast<LinePeer*>(u) : &controller_;
    if (!u) return DialAnswer::Connect;
    switch (u->config().fault) {
        case ClockUnitConfig::Fault::Busy: return DialAnswer::Busy;
        case ClockUnitConfig::Fault::NoAnswer: return DialAnswer::NoAnswer;
        default: return DialAnswer::Connect;
    }
}

void ClockUnitRoute::advanceTo(std::int64_t ms) {
    for (auto& u : units_)
        if (u.get() != far_) u->advanceTo(ms);  // their clocks run on between calls
    far_->advanceTo(ms);
    // Checked after each advance. hangupDue stays true until the unit's disconnect clears
    // hangupAt_.
    if (far_ != &controller_ && modem_ && static_cast<SimClockUnit*>(far_)->hangupDue()) modem_->farEndHungUp();
}

}  // namespace kr::sim
