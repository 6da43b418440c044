#pragma once
// The network links: the PC as TCP/IP server (the controller connects in), the PC as
// TCP/IP client (it connects to a listening controller or relay), J1 over TCP/IP (a
// serial-to-Ethernet adapter carries the J1 port, after its own password prompt), and the
// one-page HTTP test server.
//
// The protocol code never knows which carrier it has: the server and client links hand
// the engine a character carrier over a translation queue (TSerParStr), J1 over IP a raw
// byte carrier. Sockets run on their own I/O threads and only fill buffers and flags; the
// link thread moves bytes (the pump, once per tick), notices connects and drops, and makes
// every state change itself.
//
// Settings are written by the user interface before CONNECT and read by the link thread
// when a link opens: they sit behind a mutex.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/LinkRegistry.h"
#include "link/SerParStr.h"

namespace kr {

class TKrLink;
class TcpStream;
class HttpTestServer;
class LineCarrier;
class RawCarrier;

struct LinkTcpSettings {
    std::string svrIPaddr = "000.000.000.000";  // the server's bind address (kept zero-padded)
    int svrTCPport = 80;                        // the server's and the HTTP test page's port
    int svrWaitTime = 60;                       // seconds; outside 10..600 it is 60
    std::string remoteIPaddr = "000.000.000.000";
    int remoteTCPport = 80;
    std::string clientIPaddr = "000.000.000.000";
    int clientTCPport = 80;                     // only shown in the waiting text
    std::string joIPHostIPaddr = "000.000.000.000";
    int joIPPort = 10001;
    std::string joIPpassword;                   // empty: the adapter asks for none
    // The server method: a peer that sends no login prompt in time is dropped instead of
    // being sent the passcode (controllers that connect without a greeting then fail).
    bool requirePrompt = false;
};

class LinkTcpPart : public LinkPartContext {
public:
    LinkTcpPart();
    ~LinkTcpPart() override;

    // ---- settings (any thread) ----
    void setSettings(const LinkTcpSettings& s);
    LinkTcpSettings settings() const;
    static int portInRange(int port) { return port < 0 || port > 65535 ? 0 : port; }
    static int waitInRange(int seconds) { return seconds < 10 || seconds > 600 ? 60 : seconds; }

    // The port the server or the HTTP page really listens on (the system's choice when
    // the setting is 0); 0 when neither listens. Any thread.
    std::atomic<int> listeningPort{0};

    // ---- link thread ----
    TSerParStr serverQueue, clientQueue;
    std::unique_ptr<LineCarrier> serverCarrier, clientCarrier;
    std::unique_ptr<RawCarrier> joipCarrier;
    std::unique_ptr<TcpStream> serverSock, clientSock, joipSock;
    std::unique_ptr<HttpTestServer> http;
    bool FbTCPopen = false, FbTCPclientOpen = false, FbJoIPopen = false, FbHTTPopen = false;
    bool FbServerValid = false;  // the client link has reached its server
    bool httpClosed = false;     // the HTTP page was closed in this session (IDLE says so)
    int nKrLastTCPtmrSec = 0;
    int joipConnectTicks = -1;   // connect of J1 over IP in progress: ticks left
    int joipPostWait = -1;       // the pause after the adapter's login: ticks left
    int serverConnections = 0;   // peers seen by the server link, to log each new one
    LinkTcpSettings active;      // the settings of the link that is open

    // HTTP events, posted by the server's thread, taken by the link thread.
    std::mutex httpMutex;
    std::vector<int> httpEvents;

private:
    mutable std::mutex m_;
    LinkTcpSettings settings_;
};

LinkTcpPart& linkTcp(TKrLink& link);

// The address of the peer connected to the server link ("ADDR:PORT"); empty when the server
// link is not the one open or has no peer. Link thread.
std::string tcpServerPeer(TKrLink& link);

// The test page, as served.
const std::string& httpTestPage();

}  // namespace kr
