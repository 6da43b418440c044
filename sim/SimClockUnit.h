#pragma once
// GSM clock units behind data calls, seen from the unit's side.
//
// A clock unit answers a data call with a short greeting and its prompt " >". Its menu:
//   "P"  asks for the access pin ("Pin: "); the right pin logs in and prompts " >", a wrong
//        one is refused ("Access denied") without a prompt.
//   "C"  (logged in) prints its clock "dd/mm/yy hh:mm" and "enter time yyMMddhhmm  "; ten
//        digits set the clock, which it prints again before its prompt.
//   "x"  prints "end data call" and ends the call a moment later.
// Every character is echoed. The unit's clock runs from 01/01/20 00:00 at the start.
//
// ClockUnitRoute is the far end of the simulated modem's data calls: a call to a unit's
// number reaches that unit, any other number the controller.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimLine.h"
#include "SimModem.h"

namespace kr::sim {

struct ClockUnitConfig {
    enum class Fault { None, NoAnswer, Busy, Silent, Slow };
    std::string number;  // the number the PC dials
    std::string pin;     // its access pin
    Fault fault = Fault::None;
};

// "NUMBER:PIN" or "NUMBER:PIN:FAULT" (no-answer, busy, silent, slow: every answer after its
// command comes 10.5 s late, after the PC has given up waiting); nullopt with why set.
std::optional<ClockUnitConfig> parseClockUnit(const std::string& text, std::string& why);

class SimClockUnit final : public LinePeer {
public:
    explicit SimClockUnit(ClockUnitConfig config);

    void feed(std::uint8_t c) override;
    void connect() override;
    void disconnect() override;
    void advanceTo(std::int64_t ms) override;
    std::size_t available() const override;
    int read() override;
    std::int64_t msUntilOutput() const override;
    int lineRateCps() const override { return 0; }

    const ClockUnitConfig& config() const { return cfg_; }
    // Minutes since 01/01/2020 00:00 on the unit's clock.
    std::int64_t clockMinutes() const;
    int clockSets() const { return sets_; }
    const std::vector<std::string>& linesReceived() const { return received_; }  // in every call
    bool hangupDue() const { return hangupAt_ >= 0 && now_ >= hangupAt_; }

private:
    enum class Mode { Menu, Pin, LoggedIn, Time };
    void say(const std::string& text, std::int64_t delayMs = 0);
    void line(const std::string& text);
    void answer(const std::string& text) { say(text, answerMs()); }
    std::int64_t answerMs() const;
    std::string clockText() const;

    ClockUnitConfig cfg_;
    std::int64_t now_ = 0;
    std::int64_t clockBaseMs_ = 0;      // when the clock read clockBaseMinutes_
    std::int64_t clockBaseMinutes_ = 0;
    bool up_ = false;
    Mode mode_ = Mode::Menu;
    std::string typed_;
    std::int64_t hangupAt_ = -1;
    int sets_ = 0;
    std::vector<std::string> received_;
    struct Byte {
        std::int64_t at;  // when it is ready
        char c;
    };
    std::deque<Byte> out_;
};

class ClockUnitRoute final : public LinePeer {
public:
    ClockUnitRoute(LinePeer& controller, const std::vector<ClockUnitConfig>& units);
    // The modem whose calls this route carries (for a unit that ends its call).
    void attach(SimModem& modem);
    // What a dial of number meets; the next data call then reaches its far end.
    DialAnswer dial(const std::string& number);

    void feed(std::uint8_t c) override { far_->feed(c); }
    void connect() override { far_->connect(); }
    void disconnect() override { far_->disconnect(); }
    void dtr(bool on) override { far_->dtr(on); }
    void advanceTo(std::int64_t ms) override;
    std::size_t available() const override { return far_->available(); }
    int read() override { return far_->read(); }
    std::int64_t msUntilOutput() const override { return far_->msUntilOutput(); }
    int lineRateCps() const override { return far_->lineRateCps(); }

    SimClockUnit* unit(const std::string& number);

private:
    LinePeer& controller_;
    std::vector<std::unique_ptr<SimClockUnit>> units_;
    LinePeer* far_;
    SimModem* modem_ = nullptr;
};

}  // namespace kr::sim
