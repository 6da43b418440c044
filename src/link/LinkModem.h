#pragma once
// Modems on the PC's serial port, driven with AT commands: the landline modem's voice dial,
// panel selection and passcode dial; the GSM modem's data (CSD) call; identifying a SIMCom
// module (SIM800, SIM7600) with its status LEDs, network registration, signal and local
// beeps; and every way a call is ended (DTR drop, escape to command mode, ATH, polling the
// call state with AT+CPAS).
//
// The exchanges are rows (LinkModem.cpp: dialling and ending data calls; LinkModemGsm.cpp:
// the SIMCom module). A few steps are plain pauses or waits whose time-out is only a note;
// they use awaitStep() instead of the engine's answer table, whose time-outs are failures.
//
// Settings (number, panel, landline timings) are written by the user interface and read by
// the link thread; results (modem type, registration, signal) are read by the user interface.
// Both sides go through atomics or the part's mutex.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

// Network registration as the module reports it: n in "+CREG: 0,n".
enum TCommModemGSMreg : std::uint8_t {
    COMMODEMGSMREG_NOTREGNOTSEARCHING,
    COMMODEMGSMREG_REGISTEREDHOME,
    COMMODEMGSMREG_SEARCHING,
    COMMODEMGSMREG_REGISTRATIONDENIED,
    COMMODEMGSMREG_UNKNOWN,
    COMMODEMGSMREG_REGISTEREDROAMING
};

// Signal quality values with a meaning of their own.
inline constexpr int kCsqUnknown = 99;
inline constexpr int kCsqLightsOut = 100;

// The text the modem message label shows for a registration state.
const char* registrationText(int reg);

// One row of the signal table: level text ("" when unknown), bars, and the three signal
// LEDs driven through AT+SGPIO (LED 1, LED 3, LED 2 in the order they are set).
struct SignalShow {
    std::string level;
    int bars = 0;
    bool led1 = false, led3 = false, led2 = false;
};
SignalShow signalShow(int quality);

// The quality in a "+CSQ: q,b" answer: only from a complete field (digits followed by ","
// or a line end); missing, empty or more than 3 digits read as unknown (99).
int decodeCsq(std::string_view rx);
// The call state in a "+CPAS: n" answer; -1 when there is none or it is not a small number.
int decodeCpas(std::string_view rx);

// A modem dials digits, "+", "*", "#" and "," (a pause); anything else in a number or a
// passcode could end the command line or change what it asks for. True when text is not
// empty and holds nothing else.
bool isDialString(std::string_view text);

class LinkModemPart : public LinkPartContext {
public:
    // ---- settings (any thread) -----------------------------------------------------
    std::string PhoneNumber() const;
    void setPhoneNumber(const std::string& v);
    std::string PanelNum() const;
    void setPanelNum(const std::string& v);
    std::atomic<int> FnWaitLandAnsTime{700};        // ticks after the voice dial before the DTMF steps
    std::atomic<int> FnWaitPanSelTime{300};         // ticks after the panel selection
    std::atomic<int> FnDTMFtoneDur{150};            // S11 register, milliseconds
    std::atomic<bool> FbDTMFtoneDurAll{true};       // set S11 before dialling (else before the DTMF steps)
    std::atomic<int> FnWaitDialCompleteTime{1500};  // ticks allowed for the voice dial
    std::atomic<bool> FbLLmdmLineSpeedCap{false};
    std::atomic<bool> FbLLmdmDisableErrorCorrect{true};

    // ---- results (any thread) ------------------------------------------------------
    std::atomic<int> FmodemGSMreg{COMMODEMGSMREG_NOTREGNOTSEARCHING};
    std::atomic<int> FmodemGSMcsq{kCsqUnknown};
    std::atomic<bool> FbModemMsgs{false};        // the modem message label is shown
    std::atomic<bool> FbMdmLightsDone{false};    // the signal LEDs were set
    std::atomic<bool> FbGSMmdmInVoiceCall{false};
    // Serial settings under which a SIMCom module was last identified.
    std::atomic<bool> FbMdmLastIFaceValid{false};
    std::string MdmLastIFacePortName() const;
    std::atomic<int> FnMdmLastIFaceBaud{0}, FnMdmLastIFaceParity{0}, FnMdmLastIFaceData{0}, FnMdmLastIFaceStop{0};
    std::atomic<bool> FbMdmLastIFaceFlow{false};

    // ---- link thread ---------------------------------------------------------------
    bool FbMdmAutoHangup = false;       // hang the call up at the next IDLE (SIM800 link)
    bool FbMdmStatusLEDinCall = false;  // the status LED blinks its in-call rhythm
    TLinkState awaitIn = LSTATE_IDLE;   // the state whose pause or wait runs (awaitStep)
    TLinkState answeredIn = LSTATE_IDLE;  // a state re-entered by one of its own answers
    bool endingCall = false;             // the data call is being ended (DTR, escape, ATH)

    void setLastIFacePortName(const std::string& v);

private:
    mutable std::mutex m_;
    std::string phone_, panel_, lastPort_;
};

LinkModemPart& linkModem(TKrLink& link);

// A pause, or a wait for one text, whose end is not a failure: the first call in a state
// starts it (clearing the received text), later calls report how it stands.
enum class Await { Waiting, Matched, TimedOut };
Await awaitStep(TKrLink& link, int ticks, std::string_view waitFor = {});

// True once when the state was re-entered through one of its own answers (armed by
// armAnswered); the answer text is then in the received text.
void armAnswered(TKrLink& link);
bool takeAnswered(TKrLink& link);

void registerLinkModem(LinkRegistry& reg);     // both files
void registerLinkModemGsm(LinkRegistry& reg);  // the SIMCom module (LinkModemGsm.cpp)

}  // namespace kr
