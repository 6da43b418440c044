#pragma once
// Voice calls through the PC's GSM modem (the GSM modem method's port), the user actions of
// the window's Voice/DTMF page: identify the modem, dial a number or answer a call, send
// keypad tones, set the audio levels and hang up. Each posts its engine command and returns
// at once; "" when posted, else why not.
#include <string>

#include "data/settings/KyRen.h"

namespace kr {
class TKrLink;
}

namespace kr::shell {

class VoiceCall {
public:
    explicit VoiceCall(TKrLink& link) : link_(link) {}

    std::string identify(const data::TKyRen& k);
    std::string dial(const data::TKyRen& k, const std::string& number);
    std::string answer(const data::TKyRen& k);
    // During a call the tone goes to the far end; from idle the module plays it locally.
    std::string key(const data::TKyRen& k, char key);
    // Speaker 0..100 (clamped), microphone gain in dB (0.0 .. 22.5 in steps of 1.5).
    std::string setLevels(const data::TKyRen& k, int speaker, double micDb);
    // The user's hang-up: through the call's own loop, so it always reaches the module.
    void hangUp();

    bool inCall() const;
    // The identified modem: "SIM800", "SIM7600", "generic GSM modem", "no modem answered",
    // "not identified".
    std::string modemText() const;

private:
    // Puts the engine on the GSM modem when it is idle; "" or why not.
    std::string prepare(const data::TKyRen& k, const std::string& number = "0");
    TKrLink& link_;
};

}  // namespace kr::shell
