#pragma once
// Sending a built command SMS through the PC's GSM modem (the engine's SMS states), for
// kyrenctl and the window.
#include <string>

#include "shell/Job.h"

namespace kr::shell {

struct SmsSendOutcome {
    bool ok = false;
    std::string error;
};

// The engine must be set up for the GSM modem method with the recipient as its number.
// alwaysConfig: set the modem up for text messages before this SMS as well.
Job modemSmsJob(std::string text, bool alwaysConfig, SmsSendOutcome& out);

}  // namespace kr::shell
