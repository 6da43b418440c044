#pragma once
// The controller's DTMF menu 357, heard over a voice call to its GSM module: the caller
// keys the passcode and "357*", and the controller answers with tones of its own. In the
// menu, a request ("1*", "2*", "5*", "6*", "15*", "16*", "8*") is acknowledged with its
// number and "#"; values are keyed as digits ending in "*"; "0#" says a value set was
// taken; "#" leaves a sub-menu, and "#" in the top menu is answered "0#".
//
//   1*  a*b*c*d*port*   set the address and port to call      -> "1#" ... "0#"
//   2*                  read them back                        -> "2#a*b*c*d*port*0#"
//   5*  seconds*        set the delay before calling          -> "5#" ... "0#"
//   6*                  read it back                          -> "6#seconds*0#"
//   15* port*           set only the port                     -> "15#" ... "0#"
//   16*                 read it back                          -> "16#port*0#"
//   8*                  go now: call the address after the delay -> "8#"
//
// Written from the controller's side; it shares nothing with the PC's dialogue.
#include <functional>
#include <optional>
#include <string>

namespace kr::sim {

struct SimMenu357Config {
    bool enabled = false;
    bool wrongPin = false;       // no passcode is accepted: "357*" is never answered
    bool noAnswer = false;       // the call rings but is never answered
    bool neverConnects = false;  // "8#" is answered but the controller never calls back
    std::string hangUpOn;        // the controller hangs up when it hears this request ("2": the read-back)
};

// Where and when the controller was told to call.
struct GoNow {
    std::string host;  // dotted decimal
    int port = 0;
    int delaySeconds = 0;
};

class SimMenu357 {
public:
    SimMenu357(std::string passcode, SimMenu357Config config) : passcode_(std::move(passcode)), cfg_(config) {}

    bool answersCalls() const { return cfg_.enabled && !cfg_.noAnswer; }
    // One tone heard; returns the tones the controller answers with (may be empty).
    std::string hear(char tone);
    // True once after the controller decided to hang up (see hangUpOn).
    bool takeHangUp() {
        const bool h = hangUp_;
        hangUp_ = false;
        return h;
    }
    // The call ended: the menu is left and the passcode is asked for again.
    void hungUp();
    // Called by "8*" (unless the controller never calls back), on the caller's thread.
    void setOnGoNow(std::function<void(const GoNow&)> fn) { onGoNow_ = std::move(fn); }
    // The last "8*" heard (kept also when the controller never calls back).
    const std::optional<GoNow>& lastGoNow() const { return goNow_; }

private:
    enum class At { Locked, Top, SetIp, SetDelay, SetPort };
    std::string request(const std::string& token);
    std::string value(const std::string& token);

    std::string passcode_;
    SimMenu357Config cfg_;
    At at_ = At::Locked;
    std::string keyed_;   // tones since the last "*" or "#" (the passcode: since the call began)
    int ip_[4] = {0, 0, 0, 0};
    int port_ = 0;
    int delay_ = 15;
    int valuesTaken_ = 0;
    int pending_[5] = {0, 0, 0, 0, 0};
    std::optional<GoNow> goNow_;
    bool hangUp_ = false;
    std::function<void(const GoNow&)> onGoNow_;
};

}  // namespace kr::sim
