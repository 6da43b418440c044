// The network links' states, pump and close. See LinkTcp.h for the shape; the J1-over-IP
// login is a pair of exchange rows; the other waits are countdowns in whole seconds
// (nKrTCPtmrSec), whose text is first shown about four seconds in and then each second.
//
// A peer that goes away always ends the link with a reported failure, once what it sent
// before going has been read: a controller that drops the line mid-upload has not taken
// the upload, whatever silence follows.
#include "link/LinkTcp.h"

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkTcpCarrier.h"
#include "platform/HttpTestServer.h"
#include "platform/TcpSocket.h"

namespace kr {

namespace {

using State = TcpStream::State;

// Counted down once per openJoip tick after the connect has started; reaching 0 before the socket
// reports Connected fails the open with "connection timed out".
constexpr int kJoipConnectTicks = 1000;  // 10 s for the adapter to accept
// Ticks that waitPostJoipPassword waits after its first entry before it moves to the login entry
// state; at the quiet 10 ms tick, 50 ticks is about half a second.
constexpr int kJoipPostWaitTicks = 50;

// ---- J1 over IP login rows ---------------------------------------------------------
// WAITJOIPSERVERLOGIN is entered only when a password is set: the adapter must ask for it.
const LinkExchange kWaitJoipLogin{
    .request = "OK: waiting for J1 over IP remote server",
    .send = "",
    .answers = {{"\rPassword ? ", "OK: password prompt received", LSTATE_SENDJOIPPASSWORD}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_IDLE,
    .timeoutMessage = "ERR: no response from J1 over IP server",
    .waitState = LSTATE_WAITRESPONSENORXCLEAR,
};
// A wrong password is known only by the adapter dropping the connection: answer 1 has no
// text and is taken by the drop rule of the J1-over-IP login wait.
const LinkExchange kSendJoipPassword{
    .request = "OK: sending J1 over IP server password",
    .send = "",
    .answers = {{"\r", "OK: password accepted", LSTATE_WAITPOSTJOIPPASSWORD},
                {"", "ERR: password rejected", LSTATE_IDLE}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_IDLE,
    .timeoutMessage = "ERR: no response by J1 over IP server to password",
    .waitState = LSTATE_WAITRESPONSEJOIPLOGIN,
    .maskSent = true,
};
// Index of the empty-text "password rejected" answer in kSendJoipPassword; storing it in
// nKrLinkJoIPdisconnResp makes a drop during the password wait select that answer, and checkJoip
// stands aside while the value is 0 or more.
constexpr int kJoipDropAnswer = 1;

// ---- helpers -----------------------------------------------------------------------

void show(TKrLink& link, const std::string& text, int cls = 0) {
    // Every message goes to both the status line and the connection log, at log class 0 unless the
    // caller gives another.
    link.statusLine(text);
    link.log(text, cls);
}

// Loads the countdown from svrWaitTime seconds and sets the last shown value four below it, so
// countdownText stays quiet at first; for example, 60 s gives a last value of 56, so the first
// text appears when the count reaches 55, then at 54, 53 and so on.
void startCountdown(TKrLink& link, LinkTcpPart& t) {
    link.nKrTCPtmrSec = t.active.svrWaitTime;
    link.nKrTCPtmrMs = 100;
    t.nKrLastTCPtmrSec = link.nKrTCPtmrSec - 4;
}

// Shows "text (Nsec)" each time the countdown has dropped below the value last shown.
void countdownText(TKrLink& link, LinkTcpPart& t, const std::string& text) {
    // Nothing is shown until the count falls below the last value shown, which gives at most one
    // status update per second.
    if (link.nKrTCPtmrSec >= t.nKrLastTCPtmrSec) return;
    t.nKrLastTCPtmrSec = link.nKrTCPtmrSec;
    link.statusLine(fmt::format("{} ({}sec)", text, link.nKrTCPtmrSec));
}

// The first steps of every open: idle countdown, flags, terminal clears, texts.
void beginOpen(TKrLink& link) {
    // Runs at the start of each open, so an earlier session's flags, requested clears and
    // half-read or unsent text do not leak into the new one.
    link.reloadIdleTimeout();
    link.bKrLinkOk = link.bKrLinkErr = false;
    if (link.bClearLogRequested) link.notify().clearConnectionLog();
    if (link.bClearTermRequested) link.notify().clearTerminal();
    link.bClearLogRequested = link.bClearTermRequested = false;
    link.sKrLinkRxBuf.clear();
    link.sKrLinkTxBuf.clear();
}

// The translation settings a server or client session starts with, whatever an earlier
// session left.
void resetQueue(TSerParStr& q) {
    // The settings are applied before Clear, so the new session's first characters are already
    // translated the way the login expects.
    q.SetTranslateCR(true);
    q.SetTranslateALL(false);
    q.SetNoCharTimeout(-1);
    q.Clear();
}

// Uses the same text for both arguments of fail and drops to idle; the state handlers then close
// the sockets through idleClose.
void endLink(TKrLink& link, const std::string& text) {
    link.bKrLinkOk = false;
    link.fail(text, text);
    link.setState(LSTATE_IDLE);
}

// A drop is acted on once the engine has read what came before it, and not while the
// engine is already leaving (the logout's own timer ends that).
bool dropToAct(TKrLink& link, bool dropped, bool unread) {
    // Example: a peer that closes while three characters are still queued is ignored this tick and
    // acted on the tick after those characters are consumed; a close during LOGOUT is never acted
    // on here.
    const TLinkState s = link.state();
    return dropped && !unread && !link.isIdle() && s != LSTATE_LOGOUT;
}

void closeServer(TKrLink& link, LinkTcpPart& t) {
    // The carrier is closed and detached before the socket is destroyed, so it no longer points at
    // the socket when the socket goes away.
    t.serverCarrier->setOpen(false);
    t.serverCarrier->attach(nullptr);
    link.attachCarrier(LinkCarrier::TcpServer, nullptr);
    t.serverSock.reset();
    t.FbTCPopen = false;
}

void closeClient(TKrLink& link, LinkTcpPart& t) {
    t.clientCarrier->setOpen(false);
    t.clientCarrier->attach(nullptr);
    link.attachCarrier(LinkCarrier::TcpClient, nullptr);
    t.clientSock.reset();
    t.FbTCPclientOpen = false;
    t.FbServerValid = false;
}

void closeJoip(TKrLink& link, LinkTcpPart& t) {
    t.joipCarrier->setOpen(false);
    t.joipCarrier->attach(nullptr);
    link.attachCarrier(LinkCarrier::JoIP, nullptr);
    t.joipSock.reset();
    t.FbJoIPopen = false;
    // Putting both counters back to -1 makes the next openJoip and waitPostJoipPassword start from
    // their first-entry branch.
    t.joipConnectTicks = -1;
    t.joipPostWait = -1;
}

// ---- TCP/IP server -----------------------------------------------------------------

void openServer(TKrLink& link) {
    // Later steps read t.active, a copy taken here, so a settings change made during a session
    // only takes effect at the next open.
    auto& t = linkTcp(link);
    beginOpen(link);
    t.active = t.settings();
    // A socket left from an earlier session is closed before its replacement is made.
    if (t.serverSock) closeServer(link, t);
    resetQueue(t.serverQueue);
    t.serverSock = std::make_unique<TcpStream>();
    // pumpServer compares the socket's connection count against this to spot each newly accepted
    // peer.
    t.serverConnections = 0;
    std::string error;
    if (!t.serverSock->listen(t.active.svrIPaddr, t.active.svrTCPport, error)) {
        t.serverSock.reset();
        link.log(fmt::format("ERR: cannot listen on {}:{}: {}", t.active.svrIPaddr, t.active.svrTCPport, error), 5);
        link.fail("TCP/IP server: failed to open", "TCP/IP server: failed to open");
        link.setState(LSTATE_IDLE);
        return;
    }
    // The port is read back from the socket and shown as the port actually bound, not the
    // configured one.
    t.listeningPort = t.serverSock->boundPort();
    t.serverCarrier->attach(t.serverSock.get());
    t.serverCarrier->setOpen(true);
    link.attachCarrier(LinkCarrier::TcpServer, t.serverCarrier.get());
    t.FbTCPopen = true;
    show(link, fmt::format("TCP/IP server: listening on port {}", t.listeningPort.load()));
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.notify().connecting();
    startCountdown(link, t);
    link.setState(LSTATE_WAITTCPIPSERVERCONNECT);
}

void waitServer(TKrLink& link) {
    auto& t = linkTcp(link);
    // The time-out is looked at first: a peer arriving in the last tick is too late.
    if (link.nKrTCPtmrSec < 1) {
        link.log("TCP/IP server: timed out", 0);
        link.setState(LSTATE_IDLE);
        return;
    }
    // The pump has taken the peer in (and logged it) before the login may start.
    if (t.serverConnections > 0 && t.serverSock && t.serverSock->state() == State::Connected) {
        // In debug mode the login is replaced by the debug setup state; the TCP/IP client and J1
        // over IP opens branch the same way.
        link.setState(link.bDebug() ? LSTATE_SETDEBUG : LSTATE_IPLOGINMAINMENU);
        return;
    }
    // Each tick without a peer or a time-out only refreshes the countdown text.
    countdownText(link, t, fmt::format("TCP/IP server: listening on port {}", t.listeningPort.load()));
}

void pumpServer(TKrLink& link, LinkTcpPart& t) {
    TcpStream& sock = *t.serverSock;
    const State st = sock.state();
    // A rise in the socket's accepted count marks a new peer; the status line and log entry come
    // from here, before waitServer starts the login.
    if (sock.connections() > t.serverConnections) {
        t.serverConnections = sock.connections();
        // Lines queued for an earlier peer are not this one's.
        t.serverCarrier->dropOutgoing();
        link.statusLine("TCP/IP server: client connected");
        link.log("TCP/IP server: client connected from " + sock.peer(), 0);
    }
    // Moves lines between the socket and serverQueue before the drop test, so the data sent just
    // before a close is queued first.
    t.serverCarrier->pump();
    // Both a peer close and a socket failure end the link, but only once serverQueue is empty.
    if (dropToAct(link, st == State::PeerClosed || st == State::Failed, t.serverQueue.CharsToRead() > 0))
        endLink(link, st == State::PeerClosed ? std::string("ERR: TCP/IP server: the controller closed the connection")
                                              : "LINK: " + sock.error());
}

// ---- TCP/IP client -----------------------------------------------------------------

void openClient(TKrLink& link) {
    auto& t = linkTcp(link);
    beginOpen(link);
    t.active = t.settings();
    // A client socket left from an earlier session is closed before the new connect.
    if (t.clientSock) closeClient(link, t);
    resetQueue(t.clientQueue);
    t.clientSock = std::make_unique<TcpStream>();
    // Cleared here and set by pumpClient once the socket reports Connected; waitClient starts the
    // login on that flag.
    t.FbServerValid = false;
    std::string error;
    // The connect runs on the socket's thread; the wait state looks at its outcome.
    if (!t.clientSock->connect(t.active.remoteIPaddr, t.active.remoteTCPport, error)) {
        t.clientSock.reset();
        link.setLampMode(LINKLAMPMODE_ERR);
        link.fail("ERR: client cannot connect: " + error, "ERR: client cannot connect: " + error);
        link.bKrLinkErr = true;
        link.log("TCP/IP client: failed to open", 5);
        link.setState(LSTATE_IDLE);
        return;
    }
    show(link, fmt::format("TCP/IP client: connecting on port {}", t.active.remoteTCPport));
    t.clientCarrier->attach(t.clientSock.get());
    t.clientCarrier->setOpen(true);
    link.attachCarrier(LinkCarrier::TcpClient, t.clientCarrier.get());
    t.FbTCPclientOpen = true;
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.notify().connecting();
    startCountdown(link, t);
    link.setState(LSTATE_WAITTCPIPCLIENTCONNECT);
}

void waitClient(TKrLink& link) {
    auto& t = linkTcp(link);
    // The time-out is checked before the socket's state, so a connect that completes in the last
    // tick still times out.
    if (link.nKrTCPtmrSec < 1) {
        link.log("TCP/IP client: timed out", 0);
        link.setState(LSTATE_IDLE);
        return;
    }
    // A missing socket is treated as a failed one, so the state cannot wait on nothing.
    const State st = t.clientSock ? t.clientSock->state() : State::Failed;
    if (st == State::Failed || st == State::PeerClosed) {
        const std::string text = "ERR: client cannot connect: " + (t.clientSock ? t.clientSock->error() : std::string());
        link.fail(text, text);
        link.bKrLinkErr = true;
        link.setState(LSTATE_IDLE);
        return;
    }
    if (t.FbServerValid) {
        link.setState(link.bDebug() ? LSTATE_SETDEBUG : LSTATE_IPLOGINMAINMENU);
        return;
    }
    countdownText(link, t, fmt::format("TCP/IP client: connecting on port {}", t.active.clientTCPport));
}

void pumpClient(TKrLink& link, LinkTcpPart& t) {
    TcpStream& sock = *t.clientSock;
    const State st = sock.state();
    // Runs once per connection: the flag stays set until closeClient clears it.
    if (st == State::Connected && !t.FbServerValid) {
        t.FbServerValid = true;
        show(link, "TCP/IP client: connecting to server");
    }
    // While lines move the engine ticks every 5 ms: one line each way per tick. A quiet
    // link keeps the 10 ms tick, so the time-outs counted in ticks keep their length.
    if (t.clientCarrier->pump()) link.setNextSleepMs(5);
    // Until the connection has been made, failures are left to waitClient, which reports them as
    // "cannot connect".
    if (!t.FbServerValid) return;
    if (dropToAct(link, st == State::PeerClosed || st == State::Failed, t.clientQueue.CharsToRead() > 0)) {
        // Only a socket failure sets the error flag; an orderly close by the server ends the link
        // without it.
        if (st == State::Failed) link.bKrLinkErr = true;
        endLink(link, st == State::PeerClosed ? std::string("ERR: TCP/IP client: the server closed the connection")
                                              : "While reading data: " + sock.error());
    }
}

// ---- J1 over IP --------------------------------------------------------------------

void joipFailed(TKrLink& link, LinkTcpPart& t, const std::string& fault) {
    // Logs the fault, reports the fixed failure text, closes the socket and carrier, and returns
    // the engine to idle.
    link.log("Err: " + fault, 5);
    link.bKrLinkErr = true;
    link.fail("ERR: JoIP cannot connect", "ERR: JoIP cannot connect");
    link.log("J1 over IP client: failed to open", 5);
    closeJoip(link, t);
    link.setState(LSTATE_IDLE);
}

// Entered once to start the connect, then each tick until the adapter has accepted.
void openJoip(TKrLink& link) {
    auto& t = linkTcp(link);
    // A negative counter means no connect is in progress, so this entry starts one; later entries
    // poll its outcome.
    if (t.joipConnectTicks < 0) {
        show(link, "OK: Starting JoIP client");
        beginOpen(link);
        // Cleared so that no drop answer is armed until the password is sent.
        link.nKrLinkJoIPdisconnResp = -1;
        t.active = t.settings();
        if (t.joipSock) closeJoip(link, t);
        t.joipSock = std::make_unique<TcpStream>();
        std::string error;
        // Returning the void call ends the state step right after the failure is handled.
        if (!t.joipSock->connect(t.active.joIPHostIPaddr, t.active.joIPPort, error)) return joipFailed(link, t, error);
        t.joipConnectTicks = kJoipConnectTicks;
        return;
    }
    const State st = t.joipSock->state();
    // A refusal or close before acceptance fails at once, without waiting for the tick budget to
    // run out.
    if (st == State::Failed || st == State::PeerClosed) return joipFailed(link, t, t.joipSock->error());
    if (st != State::Connected) {
        // Still connecting: one tick of the budget is used up.
        if (--t.joipConnectTicks <= 0) joipFailed(link, t, "connection timed out");
        return;
    }
    // Back to -1 so that a later open of this state starts a fresh connect.
    t.joipConnectTicks = -1;
    t.joipCarrier->attach(t.joipSock.get());
    t.joipCarrier->setOpen(true);
    link.attachCarrier(LinkCarrier::JoIP, t.joipCarrier.get());
    t.FbJoIPopen = true;
    // Set here, on acceptance, whereas the TCP/IP paths leave this flag to the login that follows.
    link.bKrLinkOk = true;
    show(link, "J1 over IP: connected to server");
    link.setLampMode(LINKLAMPMODE_DIALING);
    link.notify().connecting();
    if (link.bDebug())
        link.setState(LSTATE_SETDEBUG);
    else
        link.setState(t.active.joIPpassword.empty() ? LSTATE_WAITPOSTJOIPPASSWORD : LSTATE_WAITJOIPSERVERLOGIN);
}

void waitPostJoipPassword(TKrLink& link) {
    auto& t = linkTcp(link);
    // The first entry clears the buffers, the pending responses and the drop answer and starts the
    // wait; it takes no further step this tick.
    if (t.joipPostWait < 0) {
        link.statusLine("Connected to J1 over IP server...");
        link.setLampMode(LINKLAMPMODE_CONNECTING);
        link.sKrLinkRequest.clear();
        link.sKrLinkRxBuf.clear();
        link.clearResponses();
        link.nKrLinkJoIPdisconnResp = -1;
        link.notify().connecting();
        t.joipPostWait = kJoipPostWaitTicks;
        return;
    }
    // Entered again each tick; after kJoipPostWaitTicks ticks the wait ends and the login proper
    // begins.
    if (--t.joipPostWait > 0) return;
    t.joipPostWait = -1;
    link.log("OK: post connection wait complete", 0);
    link.setState(link.loginEntryState());
}

void checkJoip(TKrLink& link, LinkTcpPart& t) {
    // During the password wait the drop is the rejection, taken by the wait itself.
    if (link.nKrLinkJoIPdisconnResp >= 0) return;
    // The raw carrier has no queue to drain, so an open flag that has gone false counts as the
    // drop at once.
    if (dropToAct(link, !t.joipCarrier->isOpen(), false)) {
        const std::string fault = t.joipSock ? t.joipSock->error() : std::string();
        // The socket's own error text is preferred; an empty one means the adapter closed the
        // connection.
        endLink(link, "JoIP: " + (fault.empty() ? std::string("the adapter closed the connection") : fault));
    }
}

// ---- HTTP test server --------------------------------------------------------------

std::string pageUrlHost(const std::string& address) {
    // An empty result from ipv4Decimal leaves the address as given.
    const std::string plain = ipv4Decimal(address);
    return plain.empty() ? address : plain;
}

void openHttp(TKrLink& link) {
    auto& t = linkTcp(link);
    // Entering this state while the test server is up turns it off instead.
    if (t.FbHTTPopen) {
        link.setState(LSTATE_CLOSEHTTPTEST);
        return;
    }
    t.active = t.settings();
    t.http = std::make_unique<HttpTestServer>();
    std::string error;
    // The callback runs on the server's thread and pushes events under httpMutex; drainHttp takes
    // them on the link thread, and the destructor stops the server before the part goes away.
    LinkTcpPart* part = &t;
    const bool started = t.http->start(
        t.active.svrIPaddr, t.active.svrTCPport, httpTestPage(),
        [part](HttpTestServer::Event e) {
            std::lock_guard lk(part->httpMutex);
            part->httpEvents.push_back(static_cast<int>(e));
        },
        error);
    // A failed start goes through CLOSEHTTPTEST like a normal stop, so the close is logged and
    // httpClosed is set.
    if (!started) {
        t.http.reset();
        link.log("ERR: " + error, 5);
        show(link, "ERR: HTTP server could not start");
        link.setState(LSTATE_CLOSEHTTPTEST);
        return;
    }
    t.listeningPort = t.http->boundPort();
    // The address is shown with its parts as plain decimals: a browser reads "010" as octal.
    const std::string url = fmt::format("http://{}:{}", pageUrlHost(t.active.svrIPaddr), t.listeningPort.load());
    for (const char* line : {"", "*** HTTP TEST SERVER ***", "", "Please ensure the web browser used for the test",
                             "is not connected to the internet via the same LAN", "to which th PC is connected.", "",
                             "A web enabled smartphone using GPRS/3G would be good.",
                             "Make sure WiFi is temporarily disabled on the phone,",
                             "if there is any chance it could connect to the LAN.",
                             "Or a remote colleague with broswer and separate", "broadband connection would work too.",
                             "", "The remote tester should now type the following into",
                             "their browser address bar (not the search bar):", ""})
        link.log(line, 0);
    link.log(url, 0);
    for (const char* line : {"", "then press Enter or click/tap Go etc.", ""}) link.log(line, 0);
    show(link, fmt::format("HTTP test server: listening on port {}", t.listeningPort.load()));
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.notify().connecting();
    // The countdown limits how long the page waits for a first visitor before closing.
    startCountdown(link, t);
    t.FbHTTPopen = true;
    // Cleared while the server runs; closeHttp sets it again so that idleClose still reports the
    // test as ended after http is gone.
    t.httpClosed = false;
    link.setState(LSTATE_WAITHTTPCONNECT);
}

void waitHttp(TKrLink& link) {
    auto& t = linkTcp(link);
    if (link.nKrTCPtmrSec < 1) {
        link.log("HTTP test server: timed out", 0);
        link.setState(LSTATE_CLOSEHTTPTEST);
        return;
    }
    // This handler serves both HTTP states, and the time-out applies in both; the countdown text
    // is shown only while no client is connected.
    if (link.state() == LSTATE_WAITHTTPCONNECT)
        countdownText(link, t, fmt::format("HTTP test server: listening on port {}", t.listeningPort.load()));
}

void closeHttp(TKrLink& link) {
    auto& t = linkTcp(link);
    t.http.reset();
    t.FbHTTPopen = false;
    // Lets idleClose report the test as inactive even though http is already null.
    t.httpClosed = true;
    t.listeningPort = 0;
    link.log("HTTP test server: close", 0);
    link.setState(LSTATE_IDLE);
}

// The lock is held only for the swap, so the server thread is not blocked while the events are
// logged and acted on.
void drainHttp(TKrLink& link, LinkTcpPart& t) {
    std::vector<int> events;
    {
        std::lock_guard lk(t.httpMutex);
        events.swap(t.httpEvents);
    }
    for (int e : events) {
        // The state is read again for each event, since an earlier event in the same batch may
        // have changed it; a connect and a disconnect in one batch end in WAITHTTPCONNECT.
        const TLinkState s = link.state();
        switch (static_cast<HttpTestServer::Event>(e)) {
            case HttpTestServer::Event::ClientConnected:
                show(link, "HTTP test server: client connected");
                if (s == LSTATE_WAITHTTPCONNECT) {
                    // The countdown restarts on each connect and disconnect, so HTTPCONNECTED and
                    // the wait that follows each get the full svrWaitTime.
                    startCountdown(link, t);
                    link.setState(LSTATE_HTTPCONNECTED);
                }
                break;
            case HttpTestServer::Event::FileServed: show(link, "HTTP test server: file served"); break;
            case HttpTestServer::Event::ClientDisconnected:
                show(link, "HTTP test server: client disconnected");
                if (s == LSTATE_WAITHTTPCONNECT || s == LSTATE_HTTPCONNECTED) {
                    startCountdown(link, t);
                    link.setState(LSTATE_WAITHTTPCONNECT);
                }
                break;
        }
    }
}

// ---- per tick, IDLE, log -----------------------------------------------------------

void pump(TKrLink& link) {
    // Each open transport is serviced every tick; a flag is false whenever its socket or server is
    // absent.
    auto& t = linkTcp(link);
    if (t.FbTCPopen) pumpServer(link, t);
    if (t.FbTCPclientOpen) pumpClient(link, t);
    if (t.FbJoIPopen) checkJoip(link, t);
    if (t.FbHTTPopen) drainHttp(link, t);
}

// Closes whatever is still open; when several are, the last status text set wins, so J1 over IP
// and then HTTP take priority.
void idleClose(TKrLink& link, std::string& status) {
    auto& t = linkTcp(link);
    if (t.serverSock) {
        closeServer(link, t);
        status = "TCP/IP server: inactive";
    }
    if (t.clientSock) {
        closeClient(link, t);
        status = "TCP/IP client: inactive";
    }
    if (t.joipSock) {
        closeJoip(link, t);
        status = "J1 over IP client: inactive";
    }
    if (t.http || t.httpClosed) {
        t.http.reset();
        t.FbHTTPopen = t.httpClosed = false;
        status = "HTTP test server: inactive";
    }
    {
        // Events posted after the server has stopped or been reset are thrown away, so none reach
        // the next session.
        std::lock_guard lk(t.httpMutex);
        t.httpEvents.clear();
    }
    t.listeningPort = 0;
}

// Joins the non-empty send and receive monitor texts of the server and client queues, transmit
// first, separated by CRLF; J1 over IP has no queue and adds nothing.
std::string monitors(TKrLink& link) {
    auto& t = linkTcp(link);
    std::string out;
    for (TSerParStr* q : {&t.serverQueue, &t.clientQueue})
        for (const std::string& m : {q->sTxMonitor(), q->sRxMonitor()})
            if (!m.empty()) out += (out.empty() ? "" : "\r\n") + m;
    return out;
}

}  // namespace

// The server and client carriers move lines through their own queues; the J1 over IP carrier is
// raw and has no queue.
LinkTcpPart::LinkTcpPart()
    : serverCarrier(std::make_unique<LineCarrier>(serverQueue)),
      clientCarrier(std::make_unique<LineCarrier>(clientQueue)),
      joipCarrier(std::make_unique<RawCarrier>()) {}

LinkTcpPart::~LinkTcpPart() {
    // The servers' threads post into this object: they stop first.
    http.reset();
    // The sockets are destroyed after the HTTP server and before the carriers, which are members
    // built from them.
    serverSock.reset();
    clientSock.reset();
    joipSock.reset();
}

// Each port and the wait time are clamped under the lock, so a reader of settings() never sees an
// out-of-range or half-written value.
void LinkTcpPart::setSettings(const LinkTcpSettings& s) {
    std::lock_guard lk(m_);
    settings_ = s;
    settings_.svrTCPport = portInRange(s.svrTCPport);
    settings_.remoteTCPport = portInRange(s.remoteTCPport);
    settings_.clientTCPport = portInRange(s.clientTCPport);
    settings_.joIPPort = portInRange(s.joIPPort);
    settings_.svrWaitTime = waitInRange(s.svrWaitTime);
}

LinkTcpSettings LinkTcpPart::settings() const {
    std::lock_guard lk(m_);
    return settings_;
}

LinkTcpPart& linkTcp(TKrLink& link) { return link.part<LinkTcpPart>(); }

// Empty unless the server is open and a peer is connected.
std::string tcpServerPeer(TKrLink& link) {
    auto& t = linkTcp(link);
    if (!t.FbTCPopen || !t.serverSock || t.serverSock->state() != State::Connected) return {};
    return t.serverSock->peer();
}

// Built once on first use; every session serves the same text.
const std::string& httpTestPage() {
    static const std::string page =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n"
        "<html><head><content=\"text/html;\"><title>PC test server</title></head>\r\n"
        "<body><h1 style=\"background-color: white; color: rgb(51, 51, 255);\">\r\n"
        "<span style=\"color: red;\">B</span>reva<span style=\"color: red;\">n</span>ta</h1>\r\n"
        "<span style=\"font-family: Trebuchet MS; font-weight: bold;\">PC test server.</span>\r\n"
        "<br><br>\r\n"
        "<span style=\"font-family: Trebuchet MS;\">\r\n"
        "If you can see this, you have sucessfully connected with the PC test server. Please inform the person who "
        "requested the test.\r\n"
        "</span></body></html>\r\n";
    return page;
}

void registerLinkTcp(LinkRegistry& reg) {
    reg.addContext<LinkTcpPart>();
    reg.addState(LSTATE_OPENTCPIPSERVER, openServer);
    reg.addState(LSTATE_WAITTCPIPSERVERCONNECT, waitServer);
    reg.addState(LSTATE_OPENTCPIPCLIENT, openClient);
    reg.addState(LSTATE_WAITTCPIPCLIENTCONNECT, waitClient);
    reg.addState(LSTATE_OPENTCPJOIP, openJoip);
    // J1 over IP login, step one: waits for the adapter's password prompt without clearing what
    // has already arrived.
    reg.addState(LSTATE_WAITJOIPSERVERLOGIN, [](TKrLink& link) {
        link.statusLine("Contacting J1 over IP server...");
        link.startExchange(kWaitJoipLogin);
    });
    reg.addState(LSTATE_SENDJOIPPASSWORD, [](TKrLink& link) {
        link.setLampMode(LINKLAMPMODE_CONNECTING);
        link.statusLine("Logging in to J1 over IP server...");
        // The password is sent with a trailing CR; maskSent keeps it out of the connection log.
        link.startExchange(kSendJoipPassword, linkTcp(link).active.joIPpassword + "\r");
        // Set once the exchange is loaded; from here until the wait ends, a drop by the adapter is
        // taken as answer 1, the rejection.
        link.nKrLinkJoIPdisconnResp = kJoipDropAnswer;
    });
    reg.addState(LSTATE_WAITPOSTJOIPPASSWORD, waitPostJoipPassword);
    reg.addState(LSTATE_OPENHTTPTEST, openHttp);
    // One handler covers the whole range of HTTP wait states.
    reg.addStates(LSTATE_WAITHTTPCONNECT, LSTATE_HTTPCONNECTED, waitHttp);
    reg.addState(LSTATE_CLOSEHTTPTEST, closeHttp);
    // Posted with an outcome, the test ends when its server is closed and the link gone.
    reg.endUnlinked(LINKCMND_STARTHTTPTESTSERVER);
    reg.addCommand(LINKCMND_STARTHTTPTESTSERVER, [](TKrLink& link, const std::string&) {
        // Starting the page while it is up closes it.
        if (linkTcp(link).FbHTTPopen)
            link.setState(LSTATE_CLOSEHTTPTEST);
        else
            link.startOrHold(LSTATE_OPENHTTPTEST);
    });

    reg.addHook(LinkTickPoint::Pump, pump);
    reg.addHook(LinkTickPoint::PostStep, [](TKrLink& link) {
        auto& t = linkTcp(link);
        // Flushed after every state step, so text a step wrote to the J1 over IP carrier goes out
        // in the same tick.
        if (t.FbJoIPopen) t.joipCarrier->flush();
    });
    // On return to idle both queues leave manual character mode and full translation, whatever a
    // session set.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        auto& t = linkTcp(link);
        for (TSerParStr* q : {&t.serverQueue, &t.clientQueue}) {
            q->SetManualCharToStrMode(false);
            q->SetTranslateALL(false);
        }
    });
    // idleClose runs when the engine goes idle, and monitors adds the queue monitor texts to the
    // connection log.
    reg.addIdleClose(idleClose);
    reg.addLogDecorator(monitors);
}

}  // namespace kr
