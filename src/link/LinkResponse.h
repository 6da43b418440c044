#pragma once
// Send / expect / time-out as data. A state or machine query that talks to the controller
// describes its exchange as one LinkExchange row; TKrLink::startExchange loads the row
// into the engine's response table and enters the wait state, and the generic wait
// handling after each state step does the rest.
#include <string>
#include <vector>

#include "common/SecretMask.h"
#include "link/LinkEnums.h"

namespace kr {

class TKrLink;

// One expected answer: text to look for, log message when found, state to enter.
struct TLinkResponse {
    std::string sWaitFor;
    std::string sMessage;
    TLinkState tNextState = LSTATE_IDLE;
};

inline constexpr int kLinkResponseSlots = 11;

// Builds a text at the moment the exchange starts (a passcode, a value to set ...).
using LinkTextFn = std::string (*)(const TKrLink&);

struct LinkExchange {
    std::string request;                 // log line (class 0) when the wait begins; may be empty
    std::string send;                    // text sent when the wait begins; may be empty
    std::vector<TLinkResponse> answers;  // at most kLinkResponseSlots, lowest index wins
    int timeoutTicks = 1000;
    TLinkState timeoutState = LSTATE_IDLE;
    std::string timeoutMessage;
    TLinkState waitState = LSTATE_WAITRESPONSE;  // 404..407 or 409
    LinkTextFn sendFn = nullptr;         // when set, its result replaces `send`
    LinkTextFn requestFn = nullptr;      // when set, its result replaces `request`
    bool maskSent = false;               // the log shows kSentTextMask instead of the text (a passcode)
};

// What the connection log shows in place of a masked text.
inline constexpr const char* kSentTextMask = kSecretMaskText;

}  // namespace kr
