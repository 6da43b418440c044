#pragma once
// A modem in front of the simulated controller, seen from the modem's side: the PC sends
// it AT commands, and after a data call is up the bytes pass between the PC and the
// controller at the call's line rate.
//
// Types: a landline modem, a SIM800 and a SIM7600 module. What it understands:
//   AT, AT&F, ATI (identification), ATS11=, AT&G4, AT\N0, AT+CBST=, AT+CNETLIGHT=,
//   AT+SLEDS=, AT+SGPIO=, AT+MORING=, AT+CREG?, AT+CSQ, AT+SIMTONE= (OK, then
//   "+SIMTONE: 0"), AT+CPAS, ATH, AT+CHUP; anything else is "ERROR".
//   Landline: "ATDT<number>;" dials and stays in command mode ("OK"); a second dial with
//   ";" sends tones (the panel); "ATDT<digits>" without ";" sends the digits as tones to
//   the controller's line and goes on line ("CONNECT <rate>"); the controller hears the
//   digits as its passcode.
//   GSM: "ATD<number>" makes a data call: "CONNECT <rate>", and the controller greets a
//   moment later.
//   On line: "+++" between two silences of a second returns to command mode ("OK"), the
//   call stays up until ATH. Dropping DTR (or closing the port) hangs up.
// Every command line is echoed, as a modem does after AT&F.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "SimNetScan.h"
#include "SimLine.h"
#include "SimMenu357.h"

namespace kr::sim {

struct SimModemConfig {
    enum class Type { None, Landline, Sim800, Sim7600 };
    Type type = Type::None;
    int lineBps = 9600;          // rate of the data call
    bool busy = false;           // a data call is answered "BUSY"
    bool noAnswer = false;       // the far end never answers: "NO CARRIER"
    bool mute = false;           // the modem never says anything
    long carrierLostAfter = -1;  // data bytes (both ways) after which the carrier drops; < 0 never
    bool ignoreHangup = false;   // ATH and AT+CHUP get no answer
    int registration = 1;        // n of "+CREG: 0,n"
    int signal = 17;             // q of "+CSQ: q,0"
    SimNetScanConfig netScan;    // the cells a SIM800 scan lists
    bool smsRefused = false;     // a GSM modem answers a sent SMS text "ERROR"
    bool smsSilent = false;      // ... or never answers it
};

// What a dialled data call meets at the far end (see setDialAnswer).
enum class DialAnswer { Connect, Busy, NoAnswer };

class SimModem final : public LinePeer {
public:
    SimModem(LinePeer& line, SimModemConfig config);

    void feed(std::uint8_t c) override;
    void connect() override;
    void disconnect() override;
    void dtr(bool on) override;
    void advanceTo(std::int64_t ms) override;
    std::size_t available() const override;
    int read() override;
    std::int64_t msUntilOutput() const override;
    int lineRateCps() const override;

    // ---- what tests look at ----
    bool callUp() const { return call_ != Call::None; }
    bool online() const { return online_; }
    const std::vector<std::string>& commands() const { return commands_; }  // command lines received
    int hangups() const { return hangups_; }
    std::string tonesSent() const { return tones_; }  // digits sent as tones on a landline call
    // Command lines, escapes and calls coming up and ending, as they happen (kyren-sim -v).
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    // ---- voice calls: the controller's DTMF menu 357 behind them ----
    // A voice dial ("ATD<number>;") on a GSM module rings the controller ("MO RING"), which
    // answers ("MO CONNECTED") when the menu answers calls; tones sent with AT+VTS reach the
    // menu, and its answering tones come back as "+DTMF: c" lines.
    void setMenu357(SimMenu357* menu) { menu_ = menu; }
    bool voiceAnswered() const { return answered_; }

    // ---- far ends other than the controller (clock units) ----
    // Asked with the number of each data call before it is answered; the line peer given
    // at construction then carries the call to whatever far end the number chose.
    void setDialAnswer(std::function<DialAnswer(const std::string& number)> answer) { dialAnswer_ = std::move(answer); }
    // The far end ended the data call: "NO CARRIER" (at the end of the current advance).
    // ---- SMS (GSM modems): AT+CMGS="number", the text up to CTRL-Z ----
    const std::vector<std::pair<std::string, std::string>>& smsSent() const { return sms_; }  // number, text
    // Called with each SMS the modem sent (the network delivers it at once).
    void setOnSms(std::function<void(const std::string& number, const std::string& text)> fn) { onSms_ = std::move(fn); }
    // The far end ended the data call: "NO CARRIER" (at the end of the current advance).
    void farEndHungUp() { farEndGone_ = true; }

private:
    enum class Call { None, Voice, Data };
    void command(const std::string& line);
    void say(const std::string& text, std::int64_t delayMs = 0);
    void later(std::int64_t delayMs, std::function<void()> fn);
    void dataCall(const std::string& tones, DialAnswer answer);
    void hangUp(bool report);
    void lostCarrier();
    void pumpController();
    void countData(std::size_t n);
    void smsChar(std::uint8_t c);

    LinePeer& line_;
    SimModemConfig cfg_;
    std::int64_t now_ = 0;
    bool dtr_ = false;
    Call call_ = Call::None;
    bool online_ = false;
    bool lineUp_ = false;  // the controller's end of the call is connected
    std::string typed_;
    long dataBytes_ = 0;
    int escCount_ = 0;
    std::int64_t lastPcByteMs_ = -1000000;
    int hangups_ = 0;
    std::string tones_;
    std::vector<std::string> commands_;
    std::function<void(const std::string&)> log_;
    bool smsText_ = false;  // between AT+CMGS's "> " and CTRL-Z
    std::string smsNumber_, smsBody_;
    std::vector<std::pair<std::string, std::string>> sms_;
    std::function<void(const std::string&, const std::string&)> onSms_;
    std::function<DialAnswer(const std::string&)> dialAnswer_;
    bool farEndGone_ = false;
    // Voice calls (see setMenu357).
    bool voiceCommand(const std::string& cmd);
    void playTones(const std::string& arg);
    SimMenu357* menu_ = nullptr;
    bool answered_ = false;
    void note(const std::string& text) {
        if (log_) log_(text);
    }

    struct Chunk {
        std::int64_t at;
        std::string bytes;
    };
    std::deque<Chunk> out_;
    struct Timer {
        std::int64_t at;
        std::function<void()> fn;
    };
    std::vector<Timer> timers_;
};

}  // namespace kr::sim
