/*
 * Toggles the engine's HTTP test server from the link state. While linked, it posts a disconnect.
 * Otherwise it checks that the server method exists and that the public port is valid, applies a
 * TCP server setup built from the record, and posts the start command.
 */
#include "shell/HttpTest.h"

namespace kr::shell {

HttpTestToggle toggleHttpTest(ILinkEngine& engine, const data::TKyRen& k) {
    HttpTestToggle r;
    if (engine.linked()) {
        r.stopping = true;
        r.id = engine.postCommand(LINKCMND_DISCONNECT);
        r.posted = r.id != 0;
        if (!r.posted) r.error = "The link engine did not take the request to stop.";
        return r;
    }
    if (!engine.supportsLinkType(CONNMETHOD_TCPSERVER)) {
        r.error = "The TCP/IP server method is not available in this version.";
        return r;
    }
    const int port = k.nKRcommServerPublicTCPport;
    // A port of 0, a negative port or one over 65535 is refused before any setup is applied.
    if (port <= 0 || port > 65535) {
        r.error = "Please enter the public port (1..65535) of the TCP/IP server.";
        return r;
    }
    LinkSetup s;
    s.linkType = CONNMETHOD_TCPSERVER;
    s.idleTimeoutSeconds = k.nKRcommIFaceIdleTimeout[CONNMETHOD_TCPSERVER];
    s.tcpServerIPaddr = normaliseIpAddress(k.sKRcommServerPublicIPaddr);  // all zeros: every interface
    s.tcpServerPort = port;
    s.tcpServerWaitTime = k.nKrCommServerContactTimeout;
    engine.applySetup(s, k.sKRcommSysTitle, false);
    r.id = engine.postCommand(LINKCMND_STARTHTTPTESTSERVER);
    r.posted = r.id != 0;
    if (!r.posted) r.error = "The link engine is busy: the HTTP test could not start.";
    return r;
}

}  // namespace kr::shell
