#pragma once
// The HTTP test of the TCP/IP server method: the engine serves a test page on the server's
// public address and port, so someone outside can prove the PC is reachable before a
// controller is asked to connect. The same button stops it.
#include <string>

#include "data/settings/KyRen.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

// Starts the engine's test server on the public address and port (the contact time-out
// bounds the wait for a visitor), or, while the engine is linked (the test runs or a
// connection is up), asks it to stop. The text says why nothing was started.
struct HttpTestToggle {
    bool posted = false;
    bool stopping = false;
    std::string error;
    // The posted command, whose outcome comes when the link is gone: the test server closed
    // (by the second press, or by the engine when its wait ran out) or stopped.
    LinkCommandId id = 0;
};
HttpTestToggle toggleHttpTest(ILinkEngine& engine, const data::TKyRen& k);

}  // namespace kr::shell
