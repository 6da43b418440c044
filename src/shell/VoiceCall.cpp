/*
 * Each user action checks the call state, then calls prepare(), which puts the engine on the GSM
 * modem method's port through the same helper the clock units use, then posts one engine command
 * and returns at once. The result is "" when the command was posted, otherwise the reason it was
 * not. inCall() reads the voice part's atomic flag, and modemText() turns the modem type the link
 * recorded into display text.
 */
#include "shell/VoiceCall.h"

#include "link/KrLink.h"
#include "link/LinkModem.h"
#include "link/LinkModemDtmf.h"
#include "shell/ClockUnits.h"

namespace kr::shell {

namespace {
// Accepts the sixteen DTMF keys: 0-9, * and #, and A-D.
bool keypadKey(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'); }
}  // namespace

std::string VoiceCall::prepare(const data::TKyRen& k, const std::string& number) {
    // During a call the port is left as it is and the phone number is not touched. This lets key()
    // post a tone while the call is up.
    if (inCall()) return {};
    // The same preparation as the clock units': the GSM modem method's port, any number.
    if (std::string why = prepareClockUnitLink(link_, k); !why.empty()) return why;
    // Actions that have no number of their own pass the header's default "0".
    linkModem(link_).setPhoneNumber(number);
    return {};
}

std::string VoiceCall::identify(const data::TKyRen& k) {
    if (inCall()) return "a voice call is up";
    if (std::string why = prepare(k); !why.empty()) return why;
    link_.AddLinkCommand(LINKCMND_QUERYGSMMODEMTYPE);
    return {};
}

std::string VoiceCall::dial(const data::TKyRen& k, const std::string& number) {
    if (inCall()) return "a voice call is already up";
    // The number is checked before prepare(), so a number that cannot be dialled leaves the port
    // and the modem's phone number unchanged.
    if (!isDialString(number)) return "the number cannot be dialled: only digits, +, *, # and , are allowed";
    if (std::string why = prepare(k, number); !why.empty()) return why;
    link_.AddLinkCommand(LINKCMND_SIM800OUTGOINGVOICECALL);
    return {};
}

std::string VoiceCall::answer(const data::TKyRen& k) {
    if (inCall()) return "a voice call is already up";
    if (std::string why = prepare(k); !why.empty()) return why;
    link_.AddLinkCommand(LINKCMND_SIM800INCOMINGVOICECALL);
    return {};
}

std::string VoiceCall::key(const data::TKyRen& k, char key) {
    if (!keypadKey(key)) return "not a keypad key";
    if (std::string why = prepare(k); !why.empty()) return why;
    link_.AddLinkCommandParamStr(LINKCMND_PLAYSIM800DTMFTONE, std::string(1, key));
    return {};
}

std::string VoiceCall::setLevels(const data::TKyRen& k, int speaker, double micDb) {
    auto& v = linkVoice(link_);
    v.FnSIM800spkrLevel = LinkVoicePart::clampLevel(speaker);
    v.FnSIM7500spkrLevel = LinkVoicePart::clampLevel(speaker);
    v.setMicGainDb(micDb);
    // setMicGainDb() sets the SIM800 microphone level, and the SIM7500 level is copied from it, so
    // both modem types get the same gain. The levels are stored before prepare(), so they are kept
    // even when prepare() fails.
    v.FnSIM7500micLevel = v.FnSIM800micLevel.load();
    if (std::string why = prepare(k); !why.empty()) return why;
    link_.AddLinkCommand(LINKCMND_SIM800SETAUDIOLEVELS);
    return {};
}

// Skips prepare() and any inCall() check, so the command is posted whatever the engine's state.
void VoiceCall::hangUp() { link_.AddLinkCommand(LINKCMND_HANGUPVOICECALL); }

bool VoiceCall::inCall() const { return linkVoice(link_).inCall.load(); }

std::string VoiceCall::modemText() const {
    switch (link_.FmodemType.load()) {
        case COMMODEMTYPE_GSM_SIM800: return "SIM800";
        case COMMODEMTYPE_GSM_SIM7500: return "SIM7600";
        case COMMODEMTYPE_GSM_GENERIC: return "generic GSM modem";
        case COMMODEMTYPE_NORESPONSE:
        case COMMODEMTYPE_NOTCONNECTED: return "no modem answered";
        default: return "not identified";
    }
}

}  // namespace kr::shell
