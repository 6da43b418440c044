#pragma once
// The dialogue with the controller's text menus: logging in with the passcode (or the
// access code of a blank controller), stepping back out of menus left open by manual
// terminal use, entering the machine menu ("PC["), tracking where in its menus the
// controller is from the titles it prints, the link check, and logging out.
//
// The login is a chain of send/expect/time-out rows (LinkLogin.cpp); the location table
// and its tracking are in LinkLoginTrack.cpp; the logout and exit states and the machine
// queries of this part in LinkLoginExit.cpp. The manual terminal, the terminal emulator
// feed, the typed-line echo and the debug terminal are in LinkTerminal.h.
//
// Settings written by the user interface (passcode, blank controller, system title, login
// beep) and results read by it (location, diagnostics word, link check) are atomics or sit
// behind a mutex: any thread may use the public operations of LinkLoginPart. The fields
// under "link thread" are the engine's own.
#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

// Codes of the controller's protocol: the hidden code that opens the machine menu and the
// access code of a controller that has no serial number yet.
inline constexpr const char* kPcMenuLoginCode = "60743";
inline constexpr const char* kUninitialisedAccessCode = "3608159027461";

// One entry of the menu-location table.
struct TLinkLoc {
    int nLinkLocNum = 0;      // location number (0 = off)
    const char* sLinkLocStr;  // text to find in the received text (nullptr: the system title line)
    const char* sLinkLocMsg;  // label shown for the location
    int nLinkLocBack = 0;     // ESC steps from there back to the main menu
    bool bLincLocAdd = false; // counts only in certain locations (see TrackMenuLoc)
};

inline constexpr int kLinkLocCount = 33;
// Entry 16 is built at run time: system title, TAB, "Ser:".
inline constexpr int kLinkLocSysTitle = 16;
extern const std::array<TLinkLoc, kLinkLocCount> kLinkLocTable;

// Locations with a meaning of their own.
enum : int {
    LINKLOC_OFF = 0,
    LINKLOC_MAIN = 3,
    LINKLOC_PCMENU = 4,
    LINKLOC_TEST = 11,
    LINKLOC_DATA = 12,
    LINKLOC_TRANSFER = 13,
    LINKLOC_LOGGING = 14,
    LINKLOC_SENDFILE = 15,  // the controller waits for a file
    LINKLOC_RECFILE = 16,   // a data file is being printed
    LINKLOC_RECLOG = 17,    // a log is being printed
    LINKLOC_RECINFO = 18,   // the information report is being printed
};

// ESC steps one login may send to back out of menus.
inline constexpr int kStepBackBudget = 6;
// Characters of received text the location tracking looks at.
inline constexpr std::size_t kTrackBufMax = 64;

class LinkLoginPart : public LinkPartContext {
public:
    // ---- settings (any thread) -----------------------------------------------------
    std::string Passcode() const;
    void setPasscode(const std::string& passcode);
    bool bPassCodeAsLogin() const { return passCodeAsLogin_.load(); }  // kept for the caller
    void setbPassCodeAsLogin(bool v) { passCodeAsLogin_ = v; }
    bool bUninitialised() const { return uninitialised_.load(); }
    void setbUninitialised(bool v) { uninitialised_ = v; }
    std::string KRlinkSysTitle() const;
    void setKRlinkSysTitle(const std::string& title);
    bool TCPloginBeep() const { return loginBeep_.load(); }
    void setTCPloginBeep(bool v) { loginBeep_ = v; }

    // ---- results (any thread) ------------------------------------------------------
    // Self-test word of a blank controller's greeting; -1 when none was found.
    int nManfRunDiag() const { return manfRunDiag_.load(); }
    int LinkLocNum() const { return FnLinkLocNum.load(); }
    int LinkLocBack() const { return FnLinkLocBack.load(); }
    // Set when the link check was answered; cleared by whoever starts one.
    bool CheckLink() const { return checkLink_.load(); }
    void setCheckLink(bool v) { checkLink_ = v; }
    // Characters of text received since the engine was built: compare two readings to
    // learn whether the controller said anything in between.
    long rxCharsTotal() const { return rxChars_.load(); }
    // The passcode's wait ran out during this login (a wrong passcode, or a controller that
    // does not answer), and what the controller said to it ("Invalid passcode"), its lines
    // joined by " "; empty when it said nothing.
    bool passcodeRefused() const { return passcodeRefused_.load(); }
    std::string passcodeReply() const;
    void setPasscodeReply(std::string text);
    std::atomic<bool> passcodeRefused_{false};

    // Data call flags of the modem links: a data (CSD) call is up, and the controller's
    // connection over it is made. The modem dialogue sets the first; the login the second.
    std::atomic<bool> FbGSMmdmInCSDCall{false}, FbGSMmdmInCSDConnection{false};

    // ---- link thread ---------------------------------------------------------------
    std::atomic<int> FnLinkLocNum{0};   // tracked location (0 = off)
    std::atomic<int> FnLinkLocBack{0};  // ESC steps from there back to the main menu
    int nLinkLocBackCount = 0;          // ESC steps still to send
    int nStepBackBudget = 0;            // ESC steps this login may still send
    std::string sTrackMenuLocBuf;       // the last kTrackBufMax characters received
    std::atomic<int> manfRunDiag_{-1};
    std::atomic<bool> checkLink_{false};
    std::atomic<long> rxChars_{0};
    bool awaitingPasscodeReply = false;  // the passcode was sent and nothing ended its wait yet

private:
    mutable std::mutex m_;
    std::string passcode_, sysTitle_, passcodeReply_;
    std::atomic<bool> passCodeAsLogin_{false}, uninitialised_{false}, loginBeep_{false};
};

// The login part of an engine (safe from any thread once the engine is built).
LinkLoginPart& linkLogin(TKrLink& link);

// Called at each received CR with the tracking buffer: the new location number, or -1
// when the location did not change (the buffer is then left as it was).
int TrackMenuLoc(TKrLink& link, std::string& sLine);

// The diagnostics word in a blank controller's greeting: the digits between the "D:" and
// the next "[" (or the end), at most 9 of them; -1 when there is no "D:" or no digit.
int decodeRunDiag(const std::string& rx);

// True when a TCP/IP server or client carrier is open (they need the CR after the passcode).
bool tcpIpLinkOpen(const TKrLink& link);

void registerLinkLogin(LinkRegistry& reg);      // all of the menu dialogue
void registerLinkLoginTrack(LinkRegistry& reg);
void registerLinkLoginExits(LinkRegistry& reg);

}  // namespace kr
