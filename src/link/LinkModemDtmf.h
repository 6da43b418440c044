#pragma once
// The PC's GSM module as a telephone: the DTMF kick-off of a data connection over IP
// (a voice call into the controller's DTMF menu 357, which is told where the PC's server
// is, when to call, and to go now), voice calls with their audio levels and tones, and
// the ring of voice commands served while a call is up.
//
// Kick-off (LinkModemDtmf.cpp): the module is set up, the controller is called, the
// passcode and "357*" are sent as tones and the controller answers with tones, which the
// module reports as "+DTMF: c" lines. While a DTMF answer is awaited only those characters
// (and "NO CARRIER") reach the received text, so an answer such as "0#" can be matched as
// a string. On success the call is hung up and the TCP/IP server opens; every failure
// hangs the call up and ends in IDLE.
//
// The address told to the controller (advertised) is kept apart from the address the
// server binds to: behind a router the two differ.
//
// Settings are written by the user interface and read by the link thread (atomics or the
// part's mutex); the kick-off's result is read by the user interface.
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

// Steps of the address and port sent in menu 357's sub-menu 1.
enum TDTMFdataStep : std::uint8_t {
    DTMFSTEP_BEGIN,
    DTMFSTEP_IPADDR1,
    DTMFSTEP_IPADDR2,
    DTMFSTEP_IPADDR3,
    DTMFSTEP_IPADDR4,
    DTMFSTEP_TCPPORT,
    DTMFSTEP_END
};

// Tone digits as the module takes them: only 0-9, "#", "*" and A-D are kept, joined by
// "," and quoted ("1234" -> "\"1,2,3,4\""); nothing kept gives "".
std::string dtmfToneArg(std::string_view digits);

// The digits a controller reported between an acknowledgement and its closing "0#"
// ("2#192*168*1*10*8080*0#" after "2#"), split at "*"; a part that is no number counts 0.
std::vector<long> dtmfReadBack(std::string_view rx, std::string_view ack);

class LinkDtmfPart : public LinkPartContext {
public:
    // ---- settings (any thread) -----------------------------------------------------
    // The address and port the controller is told to call (not the server's bind address).
    void setAdvertised(const std::array<int, 4>& ip, int port);
    std::array<int, 4> advertisedIp() const;
    int advertisedPort() const;
    std::atomic<int> FnIPsckRetryTime{15};      // seconds the controller waits before it calls
    std::atomic<bool> FbQuickKickoffByDTMF{false};
    std::atomic<bool> FbPortKickoffByDTMF{false};
    std::atomic<int> FnSIM800speakerLevel{60};  // speaker level during the kick-off
    std::atomic<int> FnWaitGSMansTime{150};     // ticks after answer, panel, login, clear

    // ---- result (any thread) -------------------------------------------------------
    // LINKPROG_DTMFOKPOSTED while a kick-off runs, then LINKPROG_DTMFOKCOMPLETE (the
    // controller said it goes now) or the DTMF error event it ended with. It stays until
    // the next kick-off, so a front end polling once a second cannot miss it.
    std::atomic<int> result{LINKPROG_IDLE};
    std::string failure() const;  // the last failure's log text ("" when none)

    // ---- link thread ---------------------------------------------------------------
    TDTMFdataStep FtDTMFstep = DTMFSTEP_BEGIN;
    TLinkState recoverTo = LSTATE_IDLE;     // where the clear-and-enter recovery goes back to
    TLinkProg pendingError = LINKPROG_IDLE; // published again by IDLE until the next operation
    std::string line;                       // the module's line being collected (DTMF modes)
    void setFailure(const std::string& why);

private:
    mutable std::mutex m_;
    std::array<int, 4> ip_{0, 0, 0, 0};
    int port_ = 0;
    std::string failure_;
};

LinkDtmfPart& linkDtmf(TKrLink& link);

// Voice calls: levels (any thread) and the tone digits waiting in the voice ring.
class LinkVoicePart : public LinkPartContext {
public:
    static int clampLevel(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
    std::atomic<int> FnSIM800spkrLevel{0}, FnSIM800micLevel{0}, FnSIM800DTMFlevel{0};
    std::atomic<int> FnSIM7500spkrLevel{0}, FnSIM7500micLevel{0};
    // The microphone gain in dB (index x 1.5): an index outside 0..15 reads 9.0; a value
    // not in the table leaves the index as it was.
    double micGainDb() const;
    void setMicGainDb(double db);
    std::atomic<bool> FbGSMdmOutgoingCall{false};
    std::atomic<bool> inCall{false};  // the call is up and its voice ring is served
    bool hangUpPending = false;       // link thread: hung up while the call was being made
    bool callStarting = false;        // link thread: a voice call is being made or answered

    void pushTones(std::string digits);
    bool popTones(std::string& digits);
    void clearTones();
    // The tone played from idle: the one started now, and one held while a modem query
    // runs. The one-shot state takes the started one, or else the held one (a resumed
    // command); IDLE forgets the started one, whatever became of it.
    void setOneShotTones(std::string digits);
    void holdOneShotTones(std::string digits);
    std::string takeOneShotTones();
    void endOneShotTones();

private:
    mutable std::mutex m_;
    std::deque<std::string> tones_;
    std::string oneShot_, heldOneShot_;
};

LinkVoicePart& linkVoice(TKrLink& link);

void registerLinkModemDtmf(LinkRegistry& reg);   // LinkModemDtmf.cpp
void registerLinkModemVoice(LinkRegistry& reg);  // LinkModemVoice.cpp

}  // namespace kr
