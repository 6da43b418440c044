#pragma once
// A command SMS sent through the PC's GSM modem: the modem is set up for text messages
// (AT&F, AT+CMGF=1, AT+CPMS, AT+CSMP) once, or before every SMS when asked, then AT+CMGS
// to the engine's telephone number, the text and CTRL-Z; the modem's "OK" or "ERROR" ends
// it. LINKCMND_SENDSMS sends only; LINKCMND_SENDSMSANDOPENTCPIP opens the TCP/IP server
// after a sent SMS (the kick-off).
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

// Every command SMS is the login passcode, one separator, this PC-menu code and the items.
inline constexpr std::string_view kSmsPcMenuCode = "60743";

class LinkSmsPart : public LinkPartContext {
public:
    // The text to send; false (and nothing stored) when it is empty, longer than 160
    // characters or holds a control character: such a text is never sent.
    bool setText(const std::string& text);
    std::string text() const;

    std::atomic<bool> alwaysConfig{false};  // set the modem up before every SMS
    bool configured = false;                // link thread: set up since the last error
    // The last SMS's end: LINKPROG_SMSSENDPOSTED while under way, then
    // LINKPROG_SMSSENDCOMPLETE or LINKPROG_SMSSENDERROR (outlives the engine's IDLE).
    std::atomic<int> result{LINKPROG_IDLE};

    // What the modem was last asked to do, in words, so a failure can say where it stopped
    // ("did not answer ..."); set by the link thread before each step.
    void setStep(std::string failure);
    std::string failure() const;

private:
    mutable std::mutex m_;
    std::string text_;
    std::string failure_;
};

LinkSmsPart& linkSms(TKrLink& link);

}  // namespace kr
