// The DTMF kick-off: a voice call from the PC's GSM module into the controller's DTMF menu
// 357, which is told the address and port of the PC's server and the delay before it
// calls, read back to check them, and told to go now. The PC then hangs up and its TCP/IP
// server waits for the controller (WAITIDLE starts it while tKrLinkDTMFnext is set).
//
// Every send is "AT+VTS=" with the tones; the module answers "OK" once they are played.
// The controller answers with tones of its own, which the module reports one per line as
// "+DTMF: c". While the engine sends or waits for tones, the module's lines are collected
// here instead of by the text receive step: a "+DTMF: " line adds only its character to
// the received text, so the controller's "0#" is matched as a string; while an answer is
// awaited other lines are dropped, except "NO CARRIER": a controller that hangs up is
// noticed at once, not after the wait's time-out.
//
// Every loop is bounded by a retry counter, and every way out after the call was made goes
// through a hang-up (ATH, or AT+CHUP on a SIM7600): a failure inside menu 357 first sends
// the menu's exit tones. Each failure publishes its progress event, clears the follow-on
// server start, and the event is published again by the IDLE steps of the hang-up, so a
// front end that looks once a second still sees why the kick-off ended.
#include "link/LinkModemDtmf.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"

namespace kr {

namespace {

constexpr const char* kOk = "OK";
constexpr const char* kNoCarrier = "NO CARRIER";
constexpr const char* kRemoteDisconnected = "ERR: remote disconnected";
// With retryOr's decrement before the test, 2 allows one retry: the first failure takes the
// counter to 1 (retry), the second to 0 (give up).
constexpr int kMenuRetries = 2;
// Bounds the AT probe before the menu exit or hang-up: nine time-outs count down 9..1 and retry,
// and the tenth reaches 0 and moves on, so at most ten "AT" lines are sent.
constexpr int kExitAtTries = 10;
// Ticks between two values sent into a menu 357 sub-menu (address fields, port).
constexpr int kParamPause = 80;

// ---- sending tones and waiting for tones --------------------------------------------

struct ToneSend {
    // Log text for the start of the send; the send fields below are handed to the engine's answer
    // table by sendTones.
    const char* request;
    const char* sent;     // logged when the module says "OK"
    TLinkState next;
    const char* bad;      // "ERROR"
    const char* none;     // time-out
    TLinkState error;
    // Ticks for the module's "OK"; the passcode row uses 3000 and the menu 357 request 2000.
    int timeout = 1000;
};

// Sets the DTMF menu mode, so dtmfFilter passes each module line into the received text and "OK",
// "ERROR" and "NO CARRIER" can be matched. A time-out goes to the same state as "ERROR". For
// example "357*" becomes AT+VTS="3,5,7,*".
void sendTones(TKrLink& link, const std::string& digits, const ToneSend& t, bool masked = false) {
    link.tCurrentLinkMach = LINKMACH_DTMFMENU;
    LinkExchange ex{.request = t.request,
                    .send = "",
                    .answers = {{kOk, t.sent, t.next},
                                {kNoCarrier, kRemoteDisconnected, LSTATE_DTMFNOCARANSWER},
                                {"ERROR", t.bad, t.error}},
                    .timeoutTicks = t.timeout,
                    .timeoutState = t.error,
                    .timeoutMessage = t.none};
    // Only the passcode path asks for this; dtmfFilter also masks the module's echo of those tones
    // in the log.
    ex.maskSent = masked;
    // The command is passed apart from the row, because it is built at run time from the tones.
    link.startExchange(ex, "AT+VTS=" + dtmfToneArg(digits) + "\r");
}

// The tones to wait for, the log text when they come, and where a time-out goes.
struct ToneWait {
    const char* request;
    const char* waitFor;
    const char* got;
    TLinkState next;
    const char* none;
    TLinkState noAnswer;
    int timeout = 1000;
};

// The received text is kept: the controller may answer while the module is still saying
// "OK" to the tones that asked.
void awaitTones(TKrLink& link, const ToneWait& w) {
    // In this mode dtmfFilter keeps only "+DTMF:" characters and "NO CARRIER", which is why the
    // table holds no "ERROR" row.
    link.tCurrentLinkMach = LINKMACH_DTMFRESPONSE;
    link.startExchange({.request = w.request,
                        .send = "",
                        .answers = {{w.waitFor, w.got, w.next}, {kNoCarrier, kRemoteDisconnected, LSTATE_DTMFNOCARANSWER}},
                        .timeoutTicks = w.timeout,
                        .timeoutState = w.noAnswer,
                        .timeoutMessage = w.none,
                        .waitState = LSTATE_WAITRESPONSENORXCLEAR});
}

// A pause whose end is only a note.
void pause(TKrLink& link, int ticks, const char* done, TLinkState next) {
    // The first call starts the pause and every call returns until it ends; without a wait text,
    // Matched and TimedOut both simply end it.
    if (awaitStep(link, ticks) == Await::Waiting) return;
    link.log(done, 0);
    link.setState(next);
}

// ---- the module's lines while tones are sent or awaited ----------------------------

bool dtmfFilter(TKrLink& link, std::uint8_t c) {
    // The mode is read before the line is handled; the states it enables are set by sendTones,
    // awaitTones, and reset to NONE by beginExit and sendAt.
    const TLinkMach mode = link.tCurrentLinkMach;
    // Any other mode returns false, so the character goes to the engine's normal text receive
    // step.
    if (mode != LINKMACH_DTMFMENU && mode != LINKMACH_DTMFRESPONSE) return false;
    auto& d = linkDtmf(link);
    // Every character but CR, line feed included, builds the line; past 256 characters the rest is
    // dropped but still consumed.
    if (c != '\r') {
        if (d.line.size() < 256) d.line += static_cast<char>(c);
        return true;
    }
    // Swapping leaves the part's buffer empty for the next line.
    std::string line;
    line.swap(d.line);
    // An empty line (two CRs in a row) is swallowed without logging.
    if (line.empty()) return true;
    // The module echoes the masked passcode tones: the log shows the mask there too.
    std::string shown = line;
    if (const auto& echo = link.sKrLinkMaskedEcho; !echo.empty())
        for (auto at = shown.find(echo); at != std::string::npos; at = shown.find(echo, at + 1))
            shown.replace(at, echo.size(), kSentTextMask);
    link.log(shown, 1);
    // find is used instead of a prefix test, so the line feed left over from the previous CR LF
    // does not hide the report. "+DTMF: 5" adds just '5'; a line ending right after the prefix
    // adds nothing.
    if (const auto at = line.find("+DTMF: "); at != std::string::npos) {
        if (at + 7 < line.size()) link.sKrLinkRxBuf += line[at + 7];
        return true;
    }
    // While tones are sent, every line goes in with its CR so the send's answer table sees it;
    // while tones are awaited only "NO CARRIER" is passed, in a fixed form.
    if (mode == LINKMACH_DTMFMENU)
        link.sKrLinkRxBuf += line + "\r";
    else if (line.find(kNoCarrier) != std::string::npos)
        link.sKrLinkRxBuf += std::string(kNoCarrier) + "\r";
    return true;
}

// ---- set-up ---------------------------------------------------------------------------

bool refuse(TKrLink& link, const std::string& why) {
    // Refuses before any call is made: the failure is stored for the front end, kept in
    // pendingError so each IDLE publishes it again, the server start is cleared, and the engine
    // goes straight to IDLE with no hang-up.
    auto& d = linkDtmf(link);
    d.setFailure(why);
    link.fail("ERR: " + why, "SIM800 init error...");
    d.result = LINKPROG_DTMFERRINIT;
    d.pendingError = LINKPROG_DTMFERRINIT;
    link.setDataProgress(LINKPROG_DTMFERRINIT);
    link.tKrLinkDTMFnext = LSTATE_IDLE;
    link.setState(LSTATE_IDLE);
    return true;
}

// First state of a kick-off: it publishes the init progress, resets the menu step, checks the
// number and passcode, then sends ATI to identify the module.
void setGsmDtmfParams(TKrLink& link) {
    link.setDataProgress(LINKPROG_DTMFOKINIT);
    link.setLampMode(LINKLAMPMODE_DTMFSEND);
    link.statusLine("GSM DTMF init...");
    auto& d = linkDtmf(link);
    d.FtDTMFstep = DTMFSTEP_BEGIN;
    // The number goes into a dial command and the passcode into tones: check both first.
    if (!isDialString(linkModem(link).PhoneNumber())) {
        refuse(link, "the telephone number cannot be dialled: only digits, +, *, # and , are allowed");
        return;
    }
    if (dtmfToneArg(linkLogin(link).Passcode()).empty()) {
        refuse(link, "the passcode has no digit that can be sent as a tone");
        return;
    }
    // Both module answers lead to the same state, which tells them apart from the received text;
    // "ERROR" or silence is an init error that ends without a hang-up.
    link.startExchange({.request = "OK: setting GSM DTMF defaults",
                        .send = "ATI\r",
                        .answers = {{"SIM800", "OK: GSM SIM800 detected for DTMF operations", LSTATE_SETSIM800SLED1},
                                    {"SIM7600G", "OK: SIM7600G detected", LSTATE_SETSIM800SLED1},
                                    {"ERROR", "ERR: SIM800 not detected", LSTATE_DTMFINITERR}},
                        .timeoutTicks = 1000,
                        .timeoutState = LSTATE_DTMFINITERR,
                        .timeoutMessage = "ERR: bad response to GSM DTMF SIM800 detect"});
}

// One fixed set-up command: the state that sends it, the state after its "OK", and its log texts.
struct InitRow {
    TLinkState state, next;
    const char *request, *send, *done, *bad, *none;
};
// Order matters: each row's next is the following row's state, ending at the speaker level. Row 0
// is sent by setStatusLed1, the last by setShowOrigCallState, and the rows between them are
// registered as plain exchange states.
constexpr InitRow kInit[] = {
    {LSTATE_SETSIM800SLED1, LSTATE_SETSIM800SLED2, "OK: setting SIM800 status LED 1", "AT+SLEDS=1,500,500\r",
     "OK: SIM800 status LED 1 set", "ERR: SIM800 status LED 1 not set", "ERR: no response to set SIM800 status LED 1"},
    {LSTATE_SETSIM800SLED2, LSTATE_SETSIM800DTMFDURATION, "OK: setting SIM800 status LED 2", "AT+SLEDS=2,300,2700\r",
     "OK: SIM800 status LED 2 set", "ERR: SIM800 status LED 2 not set", "ERR: no response to set SIM800 status LED 2"},
    {LSTATE_SETSIM800DTMFDURATION, LSTATE_SETSIM800DTMFDETECTION, "OK: setting SIM800 DTMF duration", "AT+VTD=3\r",
     "OK: SIM800 DTMF duration set", "ERR: SIM800 DTMF duration not set",
     "ERR: no response to set SIM800 DTMF duration"},
    {LSTATE_SETSIM800DTMFDETECTION, LSTATE_SETSIM800SHOWORIGCALLSTATE, "OK: setting SIM800 DTMF detection",
     "AT+DDET=1,350\r", "OK: SIM800 DTMF detection set", "ERR: SIM800 DTMF detection not set",
     "ERR: no response to set SIM800 DTMF detection"},
    {LSTATE_SETSIM800SHOWORIGCALLSTATE, LSTATE_SETSIM800SPEAKERLEVEL, "OK: setting SIM800 show originated call state",
     "AT+MORING=1\r", "OK: SIM800 show originated call state set", "ERR: SIM800 show originated call state not set",
     "ERR: no response to set SIM800 show originated call state"},
};

// "OK" moves to the row's next state; "ERROR" or a time-out goes to DTMFINITERR, which ends the
// kick-off with no call to hang up.
LinkExchange initRow(const InitRow& r) {
    return {.request = r.request,
            .send = r.send,
            .answers = {{kOk, r.done, r.next}, {"ERROR", r.bad, LSTATE_DTMFINITERR}},
            .timeoutTicks = 1000,
            .timeoutState = LSTATE_DTMFINITERR,
            .timeoutMessage = r.none};
}

// The identification answer is still in the received text. A SIM7600 has no status LED
// rhythms (AT+SLEDS answers "ERROR" there), so it skips those two steps.
void setStatusLed1(TKrLink& link) {
    const bool sim7600 = link.sKrLinkRxBuf.find("SIM7600G") != std::string::npos;
    // The module type stored here is read later by setShowOrigCallState and by hangupDtmf to
    // choose AT+CHUP or ATH.
    link.FmodemType = sim7600 ? COMMODEMTYPE_GSM_SIM7500 : COMMODEMTYPE_GSM_SIM800;
    if (sim7600) {
        // Skips both LED rows and goes to the DTMF duration row, kInit[2].
        link.setState(LSTATE_SETSIM800DTMFDURATION);
        return;
    }
    link.startExchange(initRow(kInit[0]));
}

// The originated-call state report is a SIM800 command too (as on the voice-call path); a
// SIM7600 answers it "ERROR", which would end every kick-off through that module.
void setShowOrigCallState(TKrLink& link) {
    if (link.FmodemType == COMMODEMTYPE_GSM_SIM7500) {
        link.setState(LSTATE_SETSIM800SPEAKERLEVEL);
        return;
    }
    // Fails to compile if a row is added after the originated-call row, which this state sends.
    static_assert(kInit[std::size(kInit) - 1].state == LSTATE_SETSIM800SHOWORIGCALLSTATE);
    link.startExchange(initRow(kInit[std::size(kInit) - 1]));
}

// Every outcome, "ERROR" and time-out included, goes on to the dial: a level the module refuses
// does not stop the kick-off.
void setSpeakerLevel(TKrLink& link) {
    link.startExchange(
        {.request = "OK: setting SIM800 speaker level",
         .send = "",
         .answers = {{kOk, "OK: SIM800 speaker level set", LSTATE_DTMFSIM800VOICEDIAL},
                     {"ERROR", "ERR: setting SIM800 speaker level (continuing anyway)", LSTATE_DTMFSIM800VOICEDIAL}},
         .timeoutTicks = 300,
         .timeoutState = LSTATE_DTMFSIM800VOICEDIAL,
         .timeoutMessage = "ERR: no response to set SIM800 speaker level (continuing anyway)"},
        fmt::format("AT+CLVL={}\r", LinkVoicePart::clampLevel(linkDtmf(link).FnSIM800speakerLevel.load())));
}

// ---- the call -------------------------------------------------------------------------

// "MO CONNECTED" comes first: both may have arrived by the time the text is looked at.
const std::vector<TLinkResponse> kCallAnswers = {
    {"MO CONNECTED", "OK: remote has answered", LSTATE_DTMFSIM800ANSWERED},
    {"BUSY", "ERR: remote line is busy", LSTATE_DTMFBUSY},
    {kNoCarrier, kRemoteDisconnected, LSTATE_DTMFNOCARERR}};

// Marks the call as possibly up (FbModemActive) and asks for a hang-up at the next IDLE before
// dialling, so a failure from here on does not leave the call open. Silence for 2500 ticks goes to
// DIALERR, which hangs up.
void voiceDial(TKrLink& link) {
    link.setDataProgress(LINKPROG_DTMFOKDIALLING);
    link.setLampMode(LINKLAMPMODE_DIALING);
    link.statusLine("Dialling...");
    linkModem(link).FbMdmAutoHangup = true;
    link.FbModemActive = true;
    LinkExchange ex{.request = "OK: SIM800 dialling voice connection",
                    .send = "",
                    .answers = kCallAnswers,
                    .timeoutTicks = 2500,
                    .timeoutState = LSTATE_DTMFDIALERR,
                    .timeoutMessage = "ERR: no response to voice dial"};
    // "MO RING" goes in after "MO CONNECTED", so an answer that came together with the ring skips
    // the ringing state.
    ex.answers.insert(ex.answers.begin() + 1, {"MO RING", "OK: remote is ringing", LSTATE_DTMFSIM800RINGING});
    // The trailing ";" makes ATD place a voice call; the number was checked by isDialString during
    // set-up.
    link.startExchange(ex, "ATD" + linkModem(link).PhoneNumber() + ";\r");
}

// Waits again for the shared answers but keeps the received text; it has no "MO RING" row, so the
// ring already there is not matched twice. Silence goes to NOANSWER, which hangs up.
void ringing(TKrLink& link) {
    link.statusLine("Remote is ringing...");
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.startExchange({.request = "OK: SIM800 voice connection waiting for answer",
                        .send = "",
                        .answers = kCallAnswers,
                        .timeoutTicks = 2500,
                        .timeoutState = LSTATE_DTMFSIM800NOANSWER,
                        .timeoutMessage = "ERR: no response to voice dial",
                        .waitState = LSTATE_WAITRESPONSENORXCLEAR});
}

// Only logs and publishes; the wait after the answer runs in the WAITANSDELAY pause row.
void answered(TKrLink& link) {
    link.statusLine("Remote answered...");
    link.setDataProgress(LINKPROG_DTMFOKANSWERED);
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.log("OK: waiting after answer...", 0);
    link.setState(LSTATE_DTMFSIM800WAITANSDELAY);
}

// The passcode's retry counter is set here, on either path.
void panelSelect(TKrLink& link) {
    link.nKrLinkRetryCount = kMenuRetries;
    const std::string panel = linkModem(link).PanelNum();
    // A panel with no tone character, an empty one included, skips the selection and goes straight
    // to the passcode.
    if (dtmfToneArg(panel).empty()) {
        link.setState(LSTATE_DTMFSIM800PASSCODE);
        return;
    }
    link.statusLine("Selecting panel...");
    const std::string request = "OK: selecting panel " + panel;
    // Send "ERROR" or silence goes to ERRORANSWERED: the call is up but no menu was entered, so it
    // is hung up without exit tones.
    sendTones(link, panel,
              {request.c_str(), "OK: panel select sent", LSTATE_DTMFSIM800POSTPANSEL, "ERR: bad panel select DTMF send",
               "ERR: no response to panel select DTMF send", LSTATE_DTMFERRORANSWERED});
}

// Masked so the passcode does not appear in the log; a longer wait of 3000 ticks for the module's
// "OK". Its tone form was checked as not empty during set-up.
void passcode(TKrLink& link) {
    link.statusLine("Logging in...");
    sendTones(link, linkLogin(link).Passcode(),
              {"OK: sending passcode", "OK: passcode sent", LSTATE_DTMFSIM800POSTPASSCODE, "ERR: bad passcode DTMF send",
               "ERR: no response to passcode DTMF send", LSTATE_DTMFERRORANSWERED, 3000},
              true);
}

// Reached when "0#" does not follow the menu 357 request. With the counter set by panelSelect to
// 2, the first silence sends the passcode again and the second gives up.
void menu357NoResponse(TKrLink& link) {
    if (--link.nKrLinkRetryCount > 0) {
        link.setState(LSTATE_DTMFSIM800PASSCODE);
        return;
    }
    // The controller never opened its menu: most likely the passcode is not its own.
    auto& d = linkDtmf(link);
    d.setFailure("menu 357 was not entered: the controller did not accept the passcode");
    link.fail("ERR: menu 357 was not entered: check the passcode", "Passcode not accepted...");
    d.result = LINKPROG_DTMFERRANSWERED;
    d.pendingError = LINKPROG_DTMFERRANSWERED;
    link.setDataProgress(LINKPROG_DTMFERRANSWERED);
    link.tKrLinkDTMFnext = LSTATE_IDLE;
    // The menu was never entered, so the hang-up path is taken without the menu's exit tones.
    link.setState(LSTATE_HANGUPDTMFMENU);
}

// Chooses the path through menu 357: quick goes straight to "go now", port-only sets and checks
// the port alone, and otherwise the address and port are set, read back, then the start delay.
void menuTop(TKrLink& link) {
    auto& d = linkDtmf(link);
    link.setDataProgress(LINKPROG_DTMFOKLOGGEDIN);
    link.setLampMode(LINKLAMPMODE_DTMFSEND);
    link.statusLine("Menu 357 active...");
    // A fresh retry budget for the menu steps; the address path resets it again before the start
    // delay.
    link.nKrLinkRetryCount = kMenuRetries;
    if (d.FbQuickKickoffByDTMF.load())
        link.setState(LSTATE_DTMFSIM800MENU357GONOW);
    else if (d.FbPortKickoffByDTMF.load())
        link.setState(LSTATE_DTMFSIM800MENU357SUB15);
    else
        link.setState(LSTATE_DTMFSIM800MENU357SUB1);
}

// ---- menu 357 ---------------------------------------------------------------------------

// A menu request's send errors end the kick-off inside the menu.
ToneSend menuSend(const char* request, const char* sent, TLinkState next) {
    // Send errors here go to ERRORLOGGEDIN, whose row leaves through the menu's exit tones before
    // hanging up.
    return {request, sent, next, "ERR: bad DTMF send", "ERR: no response to DTMF send", LSTATE_DTMFERRORLOGGEDIN};
}

// Steps from IPADDR1 to just before TCPPORT index the four address fields in order; IPADDR1 + 2
// reads field 2. TCPPORT returns the port.
int paramValue(TKrLink& link) {
    auto& d = linkDtmf(link);
    if (d.FtDTMFstep == DTMFSTEP_TCPPORT) return d.advertisedPort();
    return d.advertisedIp()[d.FtDTMFstep - DTMFSTEP_IPADDR1];
}

// Each value is ended with "*": a port of 5000 goes out as AT+VTS="5,0,0,0,*".
void sendParamIp(TKrLink& link) {
    sendTones(link, fmt::format("{}*", paramValue(link)),
              {"OK: sending IP parameter", "OK: IP parameter sent", LSTATE_DTMFSIM800MENU357SUB1POSTSENDIP,
               "ERR: bad IP parameter send", "ERR: no response to IP paramter send", LSTATE_DTMFERRORLOGGEDIN});
}

// After each value the step moves on and the path runs note, pause and send again; after the port
// the step becomes END and the controller's "0#" for the whole set is awaited, then the read back.
void postSendIp(TKrLink& link) {
    auto& d = linkDtmf(link);
    if (d.FtDTMFstep < DTMFSTEP_TCPPORT) {
        d.FtDTMFstep = static_cast<TDTMFdataStep>(d.FtDTMFstep + 1);
        link.setState(LSTATE_DTMFSIM800MENU357SUB1POSTPARAMIP);
        return;
    }
    d.FtDTMFstep = DTMFSTEP_END;
    awaitTones(link, {"", "0#", "OK: IP parameters accepted", LSTATE_DTMFSIM800MENU357SUB2,
                      "ERR: no response after setting IP parameters", LSTATE_DTMFSIM800MENU357SUB1NORESP});
}

// Decrements the shared counter before testing it, so each state that resets the counter sets the
// budget for the retries that follow.
void retryOr(TKrLink& link, TLinkState again, TLinkState spent) {
    link.setState(--link.nKrLinkRetryCount > 0 ? again : spent);
}

// Expects five read-back fields after "2#": the four address fields, then the port. A field that
// is missing counts as 0, so a short read back fails unless 0 was expected.
void checkIp(TKrLink& link) {
    auto& d = linkDtmf(link);
    const std::vector<long> v = dtmfReadBack(link.sKrLinkRxBuf, "2#");
    const auto at = [&](std::size_t i) { return i < v.size() ? v[i] : 0L; };
    const auto ip = d.advertisedIp();
    const bool portOk = at(4) == d.advertisedPort();
    bool ipOk = true;
    for (std::size_t i = 0; i < 4; ++i) ipOk = ipOk && at(i) == ip[i];
    if (portOk && ipOk) {
        link.setState(LSTATE_DTMFSIM800BEGINMENU357SUB5);
        return;
    }
    if (!portOk) link.log("ERR: TCP port verify error", 5);
    if (!ipOk) link.log("ERR: IP address verify error", 5);
    // A mismatch sets the address again from sub-menu 1, so every value is sent again on a retry.
    retryOr(link, LSTATE_DTMFSIM800MENU357SUB1, LSTATE_DTMFVERIFYERROR);
}

// The number before the first "*" after the acknowledgement; -1 when there is none.
long firstReadBack(TKrLink& link, const char* ack) {
    const std::vector<long> v = dtmfReadBack(link.sKrLinkRxBuf, ack);
    return v.empty() ? -1 : v.front();
}

// Compares the delay read back after "6#" with the value sent at SUB5VAL; a mismatch sets it again
// on the budget from BEGINMENU357SUB5.
void checkStartDelay(TKrLink& link) {
    if (firstReadBack(link, "6#") == linkDtmf(link).FnIPsckRetryTime.load()) {
        link.setState(LSTATE_DTMFSIM800MENU357GONOW);
        return;
    }
    link.statusLine("Start delay verify error...");
    link.log("ERR: start delay verify error", 5);
    retryOr(link, LSTATE_DTMFSIM800MENU357SUB5, LSTATE_DTMFVERIFYERROR);
}

// Port-only path: a mismatch sets the port again from sub-menu 15 on the budget from menuTop, and
// once it is spent the TCP verify error leaves through the menu exit.
void checkPort(TKrLink& link) {
    if (firstReadBack(link, "16#") == linkDtmf(link).advertisedPort()) {
        link.setState(LSTATE_DTMFSIM800MENU357GONOW);
        return;
    }
    link.log("ERR: TCP port verify error", 5);
    retryOr(link, LSTATE_DTMFSIM800MENU357SUB15, LSTATE_DTMFTCPVERIFYERROR);
}

// Entered twice: first from the "go now" send's "OK", when nothing is armed, so it arms and waits
// for "8#"; the "8#" answer re-enters it and takeAnswered is then true. tKrLinkDTMFnext is left as
// it is, unlike on every failure path, so the server start follows the hang-up.
void goNowAnswered(TKrLink& link) {
    if (takeAnswered(link)) {
        auto& d = linkDtmf(link);
        d.result = LINKPROG_DTMFOKCOMPLETE;
        link.setDataProgress(LINKPROG_DTMFOKCOMPLETE);
        link.setState(LSTATE_HANGUPDTMFMENU);
        return;
    }
    armAnswered(link);
    awaitTones(link, {"", "8#", "OK: go data over IP response received", LSTATE_DTMFSIM800MENU357POSTGONOW,
                      "ERR: no response to go data over IP", LSTATE_DTMFSIM800GONOWNORESP});
}

// ---- menu 357 as rows -------------------------------------------------------------------

// States that send fixed tones (a request of the menu, the clear and enter commands).
struct RequestRow {
    TLinkState state;
    // One row of the fixed sends; the state sets the status line, sends the digits and follows the
    // send row's answers.
    const char* status;  // nullptr: the status line stays
    const char* digits;
    ToneSend send;
};
// Static storage keeps the rows alive for the registered handlers, which capture them by
// reference. The menu request row sends errors to ERRORANSWERED (hang up only), while the rows
// inside the menu go through menuSend to the menu exit.
const std::vector<RequestRow>& requestRows() {
    static const std::vector<RequestRow> rows{
        {LSTATE_DTMFSIM800MENU357REQ, "Requesting menu 357...", "357*",
         {"OK: requesting menu 357", "OK: menu 357 request sent", LSTATE_DTMFSIM800POSTMENU357REQ,
          "ERR: bad menu 357 request DTMF send", "ERR: no response to menu 357 request DTMF send",
          LSTATE_DTMFERRORANSWERED, 2000}},
        {LSTATE_DTMFSIM800MENU357SUB1, "Set IP address...", "1*",
         menuSend("OK: requesting set IP", "", LSTATE_DTMFSIM800MENU357POSTSUB1)},
        {LSTATE_DTMFSIM800MENU357SUB2, "Verify IP address...", "2*",
         menuSend("OK: requesting read IP", "", LSTATE_DTMFSIM800MENU357POSTSUB2)},
        {LSTATE_DTMFSIM800MENU357SUB5, "Set start delay...", "5*",
         menuSend("OK: requesting set start delay", "", LSTATE_DTMFSIM800MENU357POSTSUB5)},
        {LSTATE_DTMFSIM800MENU357SUB6, "Verify start delay...", "6*",
         menuSend("OK: requesting start delay", "", LSTATE_DTMFSIM800MENU357POSTSUB6)},
        {LSTATE_DTMFSIM800MENU357SUB15, "Set TCP port...", "15*",
         menuSend("OK: requesting set TCP port", "", LSTATE_DTMFSIM800MENU357POSTSUB15)},
        {LSTATE_DTMFSIM800MENU357SUB16, "Verify TCP port...", "16*",
         menuSend("OK: requesting verify TCP port", "", LSTATE_DTMFSIM800MENU357POSTSUB16)},
        {LSTATE_DTMFSIM800MENU357GONOW, "Go data over IP...", "8*",
         menuSend("OK: requesting go data over IP", "", LSTATE_DTMFSIM800MENU357POSTGONOW)},
        {LSTATE_DTMFSIM800MENU357CLEAR, nullptr, "#",
         {"OK: sending clear command", "", LSTATE_DTMFSIM800MENU357POSTCLEAR, "ERR: bad clear command send",
          "ERR: no response to clear command send", LSTATE_DTMFERRORLOGGEDIN}},
        {LSTATE_DTMFSIM800MENU357ENTER, nullptr, "#",
         menuSend("OK: sending enter command", "", LSTATE_DTMFSIM800MENU357POSTENTER)},
    };
    return rows;
}

// States that wait for the controller's tones.
struct WaitRow {
    TLinkState state;
    // Rows whose ack waits are "0#" and 3000 ticks follow a read back; as awaitTones keeps the
    // received text, the sub-menu's ack and the value both stay there for dtmfReadBack.
    ToneWait wait;
};
// Silence in a sub-menu goes to its no-response state, which recovers through kRecoveries; silence
// after the menu request goes back to the passcode, and silence after the enter command leaves the
// menu.
constexpr WaitRow kWaits[] = {
    {LSTATE_DTMFSIM800POSTMENU357REQ,
     {"OK: waiting for menu 357 response", "0#", "OK: menu 357 entered", LSTATE_DTMFSIM800MENU357TOP,
      "ERR: no response to menu 357", LSTATE_DTMFSIM800MENU357NORESP}},
    {LSTATE_DTMFSIM800MENU357POSTSUB1,
     {"", "1#", "OK: remote ready to accept IP address", LSTATE_DTMFSIM800MENU357SUB1BEGINIP,
      "ERR: no response to set IP request", LSTATE_DTMFSIM800MENU357SUB1NORESP}},
    {LSTATE_DTMFSIM800MENU357POSTSUB2,
     {"", "2#", "OK: read IP accepted", LSTATE_DTMFSIM800MENU357SUB2READIP, "ERR: no response to read IP",
      LSTATE_DTMFSIM800MENU357SUB2NORESP}},
    {LSTATE_DTMFSIM800MENU357SUB2READIP,
     {"", "0#", "OK: IP received", LSTATE_DTMFSIM800MENU357SUB2CHECKIP, "ERR: no response to read IP",
      LSTATE_DTMFSIM800MENU357SUB2NORESP, 3000}},
    {LSTATE_DTMFSIM800MENU357POSTSUB5,
     {"", "5#", "OK: set start delay received", LSTATE_DTMFSIM800MENU357SUB5VAL, "ERR: no response to set start delay",
      LSTATE_DTMFSIM800MENU357SUB5NORESP}},
    {LSTATE_DTMFSIM800MENU357POSTSUB5VAL,
     {"", "0#", "OK: start delay value received", LSTATE_DTMFSIM800MENU357SUB6, "ERR: no response to start delay value",
      LSTATE_DTMFSIM800MENU357SUB5NORESP}},
    {LSTATE_DTMFSIM800MENU357POSTSUB6,
     {"", "6#", "OK: read start delay received", LSTATE_DTMFSIM800MENU357SUB6READVAL,
      "ERR: no response to read start delay", LSTATE_DTMFSIM800MENU357SUB5NORESP}},
    {LSTATE_DTMFSIM800MENU357SUB6READVAL,
     {"", "0#", "OK: start delay value received", LSTATE_DTMFSIM800MENU357SUB6CHECKVAL,
      "ERR: no start delay value received", LSTATE_DTMFSIM800MENU357SUB5NORESP, 3000}},
    {LSTATE_DTMFSIM800MENU357POSTSUB15,
     {"", "15#", "OK: remote ready to accept TCP port", LSTATE_DTMFSIM800MENU357SUB15POSTPORT,
      "ERR: no response to set TCP port request", LSTATE_DTMFSIM800MENU357SUB15NORESP}},
    {LSTATE_DTMFSIM800MENU357POSTSUB15SENDPORT,
     {"", "0#", "OK: TCP port value accepted", LSTATE_DTMFSIM800MENU357SUB16POSTDELAY,
      "ERR: no response after setting TCP port value", LSTATE_DTMFSIM800MENU357SUB15NORESP}},
    {LSTATE_DTMFSIM800MENU357POSTSUB16,
     {"", "16#", "OK: remote ready to send TCP port", LSTATE_DTMFSIM800MENU357SUB16READPORT,
      "ERR: no response to verify TCP port request", LSTATE_DTMFSIM800MENU357SUB16NORESP}},
    {LSTATE_DTMFSIM800MENU357SUB16READPORT,
     {"", "0#", "OK: remote sent TCP port", LSTATE_DTMFSIM800MENU357SUB16CHECKPORT, "ERR: no TCP port value received",
      LSTATE_DTMFSIM800MENU357SUB16NORESP, 3000}},
    {LSTATE_DTMFSIM800MENU357POSTENTER,
     {"OK: waiting for 357 top menu response", "0#", "OK: 357 top menu entered", LSTATE_DTMFSIM800MENU357RETRY,
      "ERR: no response after waiting for 357 top menu", LSTATE_DTMFERRORLOGGEDIN}},
};

// States that only note where the dialogue is.
struct NoteRow {
    TLinkState state;
    const char* note;
    TLinkState next;
};
// Each note state logs and moves on at once to the pause state that follows it.
constexpr NoteRow kNotes[] = {
    {LSTATE_DTMFSIM800POSTPANSEL, "OK: waiting after panel select...", LSTATE_DTMFSIM800WAITPANSEL},
    {LSTATE_DTMFSIM800POSTPASSCODE, "OK: waiting after login...", LSTATE_DTMFSIM800WAITPASSCODE},
    {LSTATE_DTMFSIM800MENU357SUB1POSTPARAMIP, "OK: waiting between parameter send...",
     LSTATE_DTMFSIM800MENU357SUB1WAITPARAMIP},
    {LSTATE_DTMFSIM800MENU357SUB15POSTPORT, "OK: waiting before TCP port send...",
     LSTATE_DTMFSIM800MENU357SUB15WAITPORT},
    {LSTATE_DTMFSIM800MENU357SUB16POSTDELAY, "OK: waiting before TCP port verify...",
     LSTATE_DTMFSIM800MENU357SUB16WAITDELAY},
    {LSTATE_DTMFSIM800MENU357POSTCLEAR, "OK: waiting after clear command send...", LSTATE_DTMFSIM800MENU357WAITCLEAR},
};

// Pauses; 0 ticks means the GSM answer wait of the settings.
struct PauseRow {
    TLinkState state;
    int ticks;
    const char* done;
    TLinkState next;
};
// The waits after answer, panel selection, login and the clear command read FnWaitGSMansTime each
// time they run; the waits between values use kParamPause.
constexpr PauseRow kPauses[] = {
    {LSTATE_DTMFSIM800WAITANSDELAY, 0, "OK: finished waiting after answer", LSTATE_DTMFSIM800PANELSELECT},
    {LSTATE_DTMFSIM800WAITPANSEL, 0, "OK: finished waiting after panel select", LSTATE_DTMFSIM800PASSCODE},
    {LSTATE_DTMFSIM800WAITPASSCODE, 0, "OK: finished waiting after login", LSTATE_DTMFSIM800MENU357REQ},
    {LSTATE_DTMFSIM800MENU357SUB1WAITPARAMIP, kParamPause, "OK: finished waiting between parameters",
     LSTATE_DTMFSIM800MENU357SUB1SENDPARAMIP},
    {LSTATE_DTMFSIM800MENU357SUB15WAITPORT, kParamPause, "OK: finished waiting before sending TCP port",
     LSTATE_DTMFSIM800MENU357SUB15SENDPORT},
    {LSTATE_DTMFSIM800MENU357SUB16WAITDELAY, kParamPause, "OK: finished waiting before verifying TCP port",
     LSTATE_DTMFSIM800MENU357SUB16},
    {LSTATE_DTMFSIM800MENU357WAITCLEAR, 0, "OK: finished waiting after clear command", LSTATE_DTMFSIM800MENU357ENTER},
};

// A silent sub-menu and the sub-menu its recovery goes back to.
constexpr std::pair<TLinkState, TLinkState> kRecoveries[] = {
    {LSTATE_DTMFSIM800MENU357SUB1NORESP, LSTATE_DTMFSIM800MENU357SUB1},
    {LSTATE_DTMFSIM800MENU357SUB2NORESP, LSTATE_DTMFSIM800MENU357SUB1},
    {LSTATE_DTMFSIM800MENU357SUB5NORESP, LSTATE_DTMFSIM800MENU357SUB5},
    {LSTATE_DTMFSIM800MENU357SUB15NORESP, LSTATE_DTMFSIM800MENU357SUB15},
    {LSTATE_DTMFSIM800MENU357SUB16NORESP, LSTATE_DTMFSIM800MENU357SUB15},
};

// ---- errors -------------------------------------------------------------------------------

struct ErrorRow {
    TLinkState state;
    const char* status;
    TLinkProg progress;
    bool callGone;        // the modem has no call any more
    TLinkState next;
    const char* why;      // the kick-off's failure as a front end reports it
};
// A dial the module never answered may still be ringing out: it is hung up too.
constexpr ErrorRow kErrors[] = {
    {LSTATE_DTMFBUSY, "Remote is busy...", LINKPROG_DTMFERRINIT, true, LSTATE_IDLE, "the controller's line is busy"},
    {LSTATE_DTMFDIALERR, "No answer...", LINKPROG_DTMFERRINIT, false, LSTATE_HANGUPDTMFMENU,
     "the GSM module did not answer the voice dial"},
    {LSTATE_DTMFNOCARERR, "Cannot connect...", LINKPROG_DTMFERRINIT, true, LSTATE_IDLE,
     "the call could not be made (NO CARRIER)"},
    {LSTATE_DTMFINITERR, "SIM800 init error...", LINKPROG_DTMFERRINIT, false, LSTATE_IDLE,
     "the GSM module could not be set up for DTMF"},
    {LSTATE_DTMFSIM800NOANSWER, "No answer...", LINKPROG_DTMFERRDIALLING, true, LSTATE_HANGUPDTMFMENU,
     "the controller did not answer the call"},
    {LSTATE_DTMFNOCARANSWER, "Remote disconnected...", LINKPROG_DTMFERRINIT, true, LSTATE_IDLE,
     "the controller hung up"},
    {LSTATE_DTMFERRORANSWERED, "DTMF send error...", LINKPROG_DTMFERRANSWERED, false, LSTATE_HANGUPDTMFMENU,
     "the tones could not be sent to the controller"},
    {LSTATE_DTMFERRORLOGGEDIN, "DTMF send error...", LINKPROG_DTMFERRLOGGEDIN, false, LSTATE_EXITDTMFMENU,
     "menu 357 did not answer"},
    {LSTATE_DTMFVERIFYERROR, "IP verify error...", LINKPROG_DTMFERRLOGGEDIN, false, LSTATE_EXITDTMFMENU,
     "the controller read back a different address, port or start delay"},
    {LSTATE_DTMFTCPVERIFYERROR, "TCP port verify error...", LINKPROG_DTMFERRLOGGEDIN, false, LSTATE_EXITDTMFMENU,
     "the controller read back a different TCP port"},
};

// The first failure text of a kick-off is kept: the command clears it at start, so a later row
// cannot overwrite an earlier, more exact reason.
void errorState(TKrLink& link, const ErrorRow& r) {
    auto& d = linkDtmf(link);
    if (d.failure().empty()) d.setFailure(r.why);
    link.statusLine(r.status);
    link.setLampMode(LINKLAMPMODE_ERR);
    link.setDataProgress(r.progress);
    d.result = r.progress;
    d.pendingError = r.progress;
    // Cleared so WAITIDLE does not start the TCP/IP server after a failure; pendingError lets IDLE
    // publish the progress again.
    link.tKrLinkDTMFnext = LSTATE_IDLE;
    // Only rows whose call is known to be gone clear the modem-active flag; the others leave it
    // for the hang-up.
    if (r.callGone) link.FbModemActive = false;
    link.setState(r.next);
}

// ---- leaving the menu and hanging up -------------------------------------------------------

void beginExit(TKrLink& link, TLinkState sendAt) {
    // The counter now counts AT probes, not menu retries. Mode NONE turns dtmfFilter off, so the
    // "OK" to "AT" reaches the normal receive step; an error lamp stays lit.
    link.nKrLinkRetryCount = kExitAtTries;
    link.tCurrentLinkMach = LINKMACH_NONE;
    if (link.lampMode() != LINKLAMPMODE_ERR) link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.setState(sendAt);
}

// Only "OK" is an answer; anything else waits out the 200 ticks and goes to the time-out state,
// which retries on the counter.
void sendAt(TKrLink& link, TLinkState onOk, TLinkState onTimeout) {
    link.tCurrentLinkMach = LINKMACH_NONE;
    link.startExchange({.request = "",
                        .send = "AT\r",
                        .answers = {{kOk, "", onOk}},
                        .timeoutTicks = 200,
                        .timeoutState = onTimeout,
                        .timeoutMessage = "ERR: no response to AT"});
}

void sendExit357(TKrLink& link) {
    // sendTones sets the DTMF menu mode again, so the module's lines pass through dtmfFilter
    // during the exit tones.
    link.notify().transferControlsOff();
    // A failure's event stays published (IDLE publishes it again).
    if (linkDtmf(link).pendingError == LINKPROG_IDLE) link.setDataProgress(LINKPROG_IDLE);
    link.tKrLinkSMSnext = LSTATE_IDLE;
    // "OK", "ERROR" and silence all go to the hang-up: leaving the menu is tried once and never
    // stops the call from being ended.
    sendTones(link, "#*0*0*0*",
              {"OK: exiting DTMF menu", "OK: DTMF menu exit sent", LSTATE_HANGUPPOSTATDTMFMENU,
               "ERR: bad DTMF menu exit send", "ERR: no response to DTMF menu exit send", LSTATE_HANGUPPOSTATDTMFMENU});
}

// The last step of every path that had a call: "OK" or silence both reach IDLE, where the failure
// or the server start follows.
void hangupDtmf(TKrLink& link) {
    link.tCurrentLinkMach = LINKMACH_NONE;
    if (link.lampMode() != LINKLAMPMODE_ERR) link.setLampMode(LINKLAMPMODE_CONNECTING);
    // FmodemType was set when the module was identified; a SIM7600 is hung up with AT+CHUP, any
    // other with ATH.
    link.startExchange({.request = "OK: requesting DTMF modem hangup",
                        .send = link.FmodemType.load() == COMMODEMTYPE_GSM_SIM7500 ? "AT+CHUP\r" : "ATH\r",
                        .answers = {{kOk, "OK: DTMF modem hangup completed", LSTATE_IDLE}},
                        .timeoutTicks = 800,
                        .timeoutState = LSTATE_IDLE,
                        .timeoutMessage = "ERR: no response to DTMF modem hangup"});
}

}  // namespace

// ---- helpers and the part ---------------------------------------------------------------

std::string dtmfToneArg(std::string_view digits) {
    // Keeps only the characters AT+VTS can play, digits, "#", "*" and "A" to "D", comma separated
    // and quoted: "12a#" gives "\"1,2,#\"", the lower-case "a" being dropped. An empty result
    // means nothing to send, and callers test for it.
    std::string out;
    for (char c : digits) {
        const bool keep = (c >= '0' && c <= '9') || c == '#' || c == '*' || (c >= 'A' && c <= 'D');
        if (!keep) continue;
        if (!out.empty()) out += ',';
        out += c;
    }
    return out.empty() ? out : "\"" + out + "\"";
}

// Reads the fields after the first ack up to the last "0#": for "2#1*2*3*4*80*0#" and ack "2#" it
// returns 1, 2, 3, 4, 80. The "*" after the last value adds no empty field.
std::vector<long> dtmfReadBack(std::string_view rx, std::string_view ack) {
    std::vector<long> v;
    const std::size_t at = rx.find(ack);
    // No ack in the received text gives an empty list, which firstReadBack turns into -1 and
    // checkIp into all-zero fields.
    if (at == std::string_view::npos) return v;
    std::string_view rest = rx.substr(at + ack.size());
    if (const std::size_t end = rest.rfind("0#"); end != std::string_view::npos) rest = rest.substr(0, end);
    while (!rest.empty()) {
        const std::size_t star = rest.find('*');
        const std::string_view part = rest.substr(0, star);
        long n = 0;
        // An empty field, a non-digit, or more than 9 digits reads as 0; nine digits always fit in
        // a long, so n cannot overflow.
        bool number = !part.empty() && part.size() <= 9;
        for (char c : part) number = number && c >= '0' && c <= '9';
        if (number)
            for (char c : part) n = n * 10 + (c - '0');
        v.push_back(number ? n : 0);
        if (star == std::string_view::npos) break;
        rest.remove_prefix(star + 1);
    }
    return v;
}

// The address and port are stored together under the part's mutex, so a reader on the link thread
// never sees the address of one setting with the port of another.
void LinkDtmfPart::setAdvertised(const std::array<int, 4>& ip, int port) {
    std::lock_guard lk(m_);
    ip_ = ip;
    port_ = port;
}
std::array<int, 4> LinkDtmfPart::advertisedIp() const {
    std::lock_guard lk(m_);
    return ip_;
}
int LinkDtmfPart::advertisedPort() const {
    std::lock_guard lk(m_);
    return port_;
}
// The failure text is read by the front end while the link thread writes it, hence the mutex and
// the copy returned.
std::string LinkDtmfPart::failure() const {
    std::lock_guard lk(m_);
    return failure_;
}
void LinkDtmfPart::setFailure(const std::string& why) {
    std::lock_guard lk(m_);
    failure_ = why;
}

LinkDtmfPart& linkDtmf(TKrLink& link) { return link.part<LinkDtmfPart>(); }

void registerLinkModemDtmf(LinkRegistry& reg) {
    // The character filter runs for every byte received but acts only in the two DTMF modes.
    reg.addContext<LinkDtmfPart>();
    reg.addCharFilter(dtmfFilter);

    // Set-up.
    reg.addState(LSTATE_SETGSMDTMFPARAMS, setGsmDtmfParams);
    reg.addState(LSTATE_SETSIM800SLED1, setStatusLed1);
    // Only the rows between the first and the last are plain exchanges; those two are states of
    // their own because a SIM7600 skips them.
    for (std::size_t i = 1; i + 1 < std::size(kInit); ++i) reg.addExchangeState(kInit[i].state, initRow(kInit[i]));
    reg.addState(LSTATE_SETSIM800SHOWORIGCALLSTATE, setShowOrigCallState);
    reg.addState(LSTATE_SETSIM800SPEAKERLEVEL, setSpeakerLevel);

    // The call, the login and menu 357.
    reg.addState(LSTATE_DTMFSIM800VOICEDIAL, voiceDial);
    reg.addState(LSTATE_DTMFSIM800RINGING, ringing);
    reg.addState(LSTATE_DTMFSIM800ANSWERED, answered);
    reg.addState(LSTATE_DTMFSIM800PANELSELECT, panelSelect);
    reg.addState(LSTATE_DTMFSIM800PASSCODE, passcode);
    reg.addState(LSTATE_DTMFSIM800MENU357NORESP, menu357NoResponse);
    reg.addState(LSTATE_DTMFSIM800MENU357TOP, menuTop);
    for (const RequestRow& r : requestRows())
        reg.addState(r.state, [&r](TKrLink& link) {
            if (r.status) link.statusLine(r.status);
            // The lamp shows logged in once the menu request is about to go out, after the
            // passcode was sent.
            if (r.state == LSTATE_DTMFSIM800MENU357REQ) link.setLampMode(LINKLAMPMODE_LOGGEDIN);
            sendTones(link, r.digits, r.send);
        });
    for (const WaitRow& r : kWaits) reg.addState(r.state, [&r](TKrLink& link) { awaitTones(link, r.wait); });
    for (const NoteRow& r : kNotes)
        reg.addState(r.state, [&r](TKrLink& link) {
            link.log(r.note, 0);
            link.setState(r.next);
        });
    for (const PauseRow& r : kPauses)
        reg.addState(r.state, [&r](TKrLink& link) {
            // A row's ticks of 0 are read from the setting each time, so a change made in the user
            // interface counts at the next pause.
            pause(link, r.ticks > 0 ? r.ticks : linkDtmf(link).FnWaitGSMansTime.load(), r.done, r.next);
        });
    // A silent sub-menu: clear ("#"), wait, enter ("#"), and once the top menu answers "0#"
    // the sub-menu is tried again while the counter lasts. The port's sub-menus recover
    // like the others: a dead end there would leave the call up.
    for (const auto& recovery : kRecoveries)
        reg.addState(recovery.first, [subMenu = recovery.second](TKrLink& link) {
            // Stored for the RETRY state, which runs after the clear, the wait and the enter
            // command have reached the top menu's "0#".
            linkDtmf(link).recoverTo = subMenu;
            link.setState(LSTATE_DTMFSIM800MENU357CLEAR);
        });
    reg.addState(LSTATE_DTMFSIM800MENU357RETRY, [](TKrLink& link) {
        // Recoveries spend the same counter as the verify retries: with 2, one recovery is allowed
        // before the menu is left.
        retryOr(link, linkDtmf(link).recoverTo, LSTATE_DTMFERRORLOGGEDIN);
    });

    // Values: the address and port (one per step), the start delay, the port alone.
    reg.addState(LSTATE_DTMFSIM800MENU357SUB1BEGINIP, [](TKrLink& link) {
        // Starts with the first address field; the note and the pause come before every value, the
        // first one included.
        linkDtmf(link).FtDTMFstep = DTMFSTEP_IPADDR1;
        link.setState(LSTATE_DTMFSIM800MENU357SUB1POSTPARAMIP);
    });
    reg.addState(LSTATE_DTMFSIM800MENU357SUB1SENDPARAMIP, sendParamIp);
    reg.addState(LSTATE_DTMFSIM800MENU357SUB1POSTSENDIP, postSendIp);
    reg.addState(LSTATE_DTMFSIM800MENU357SUB2CHECKIP, checkIp);
    reg.addState(LSTATE_DTMFSIM800BEGINMENU357SUB5, [](TKrLink& link) {
        // A fresh budget for setting and checking the start delay, also used by the "go now"
        // retries that follow.
        link.nKrLinkRetryCount = kMenuRetries;
        link.setState(LSTATE_DTMFSIM800MENU357SUB5);
    });
    reg.addState(LSTATE_DTMFSIM800MENU357SUB5VAL, [](TKrLink& link) {
        // The delay sent here is the value checkStartDelay compares with the read back.
        sendTones(link, fmt::format("{}*", linkDtmf(link).FnIPsckRetryTime.load()),
                  menuSend("OK: sending start delay value", "OK: start delay value sent",
                           LSTATE_DTMFSIM800MENU357POSTSUB5VAL));
    });
    reg.addState(LSTATE_DTMFSIM800MENU357SUB6CHECKVAL, checkStartDelay);
    reg.addState(LSTATE_DTMFSIM800MENU357SUB15SENDPORT, [](TKrLink& link) {
        // The port-only path sends the same advertised port that checkPort expects to read back.
        sendTones(link, fmt::format("{}*", linkDtmf(link).advertisedPort()),
                  menuSend("OK: sending TCP port value", "OK: TCP port value sent",
                           LSTATE_DTMFSIM800MENU357POSTSUB15SENDPORT));
    });
    reg.addState(LSTATE_DTMFSIM800MENU357SUB16CHECKPORT, checkPort);
    reg.addState(LSTATE_DTMFSIM800MENU357POSTGONOW, goNowAnswered);
    // Silence after "go now" sends it again while the counter lasts, then leaves through the menu
    // exit.
    reg.addState(LSTATE_DTMFSIM800GONOWNORESP, [](TKrLink& link) {
        retryOr(link, LSTATE_DTMFSIM800MENU357GONOW, LSTATE_DTMFERRORLOGGEDIN);
    });

    for (const ErrorRow& r : kErrors) reg.addState(r.state, [&r](TKrLink& link) { errorState(link, r); });

    // Leaving the menu and hanging up.
    reg.addState(LSTATE_EXITDTMFMENU, [](TKrLink& link) { beginExit(link, LSTATE_EXITDTMFMENUSENDAT); });
    // Used by success and by failures outside the menu: an AT probe, then the hang-up without exit
    // tones.
    reg.addState(LSTATE_HANGUPDTMFMENU, [](TKrLink& link) { beginExit(link, LSTATE_HANGUPDTMFMENUSENDAT); });
    // "OK" to "AT" leads to the exit tones; silence retries on the counter.
    reg.addState(LSTATE_EXITDTMFMENUSENDAT,
                 [](TKrLink& link) { sendAt(link, LSTATE_EXITDTMFMENUSENDEXIT357, LSTATE_EXITHANGUPPOSTATTIMEOUT); });
    reg.addState(LSTATE_HANGUPDTMFMENUSENDAT,
                 [](TKrLink& link) { sendAt(link, LSTATE_HANGUPPOSTATDTMFMENU, LSTATE_HANGUPPOSTATTIMEOUT); });
    // When the probes run out, the exit tones are still sent, and the hang-up comes after them.
    reg.addState(LSTATE_EXITHANGUPPOSTATTIMEOUT, [](TKrLink& link) {
        retryOr(link, LSTATE_EXITDTMFMENUSENDAT, LSTATE_EXITDTMFMENUSENDEXIT357);
    });
    // When the probes run out, the hang-up is still sent.
    reg.addState(LSTATE_HANGUPPOSTATTIMEOUT,
                 [](TKrLink& link) { retryOr(link, LSTATE_HANGUPDTMFMENUSENDAT, LSTATE_HANGUPPOSTATDTMFMENU); });
    reg.addState(LSTATE_EXITDTMFMENUSENDEXIT357, sendExit357);
    reg.addState(LSTATE_HANGUPPOSTATDTMFMENU, hangupDtmf);

    // Posted with an outcome, a kick-off is done when the PC's server listens for the
    // controller's call; its progress events (the call's steps) are not its end.
    reg.endAtRest(LINKCMND_DTMFMODEMVOICE);
    // The kick-off's command ends when the engine reaches the server wait, and succeeds only if
    // "go now" was answered.
    reg.addHook(LinkTickPoint::PostStep, [](TKrLink& link) {
        if (link.runningCommand() == LINKCMND_DTMFMODEMVOICE && link.state() == LSTATE_WAITTCPIPSERVERCONNECT)
            link.endCommand(linkDtmf(link).result.load() == LINKPROG_DTMFOKCOMPLETE, {});
    });
    // Each start clears the previous failure text and pending error, so only this kick-off's
    // failure is reported.
    reg.addCommand(LINKCMND_DTMFMODEMVOICE, [](TKrLink& link, const std::string&) {
        auto& d = linkDtmf(link);
        d.setFailure("");
        d.pendingError = LINKPROG_IDLE;
        // Any other link type is refused with the second failure text; startOrHold returning false
        // on that type is reported as a busy link.
        if (link.LinkType() == 3 && link.startOrHold(LSTATE_OPENPORTVOICE, LSTATE_OPENTCPIPSERVER)) {
            d.result = LINKPROG_DTMFOKPOSTED;
            return;
        }
        d.setFailure(link.LinkType() == 3 ? "the link was busy" : "a DTMF kick-off needs the TCP/IP server method");
        d.result = LINKPROG_DTMFERRINIT;
        // A refusal here is published once; pendingError stays IDLE, so IDLE does not publish it
        // again.
        link.setDataProgress(LINKPROG_DTMFERRINIT);
    });

    // IDLE publishes a kick-off's failure again until the engine settles in WAITIDLE.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        auto& d = linkDtmf(link);
        // A line half-built when the call ended is dropped, so it does not join the first line of
        // the next exchange.
        d.line.clear();
        if (d.pendingError != LINKPROG_IDLE) link.setDataProgress(d.pendingError);
    });
    reg.addHook(LinkTickPoint::PostStep, [](TKrLink& link) {
        // Runs after each step: once WAITIDLE is reached the failure stops being published again.
        if (link.state() == LSTATE_WAITIDLE) linkDtmf(link).pendingError = LINKPROG_IDLE;
    });
}

}  // namespace kr
