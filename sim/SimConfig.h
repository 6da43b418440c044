#pragma once
// Every knob of the simulated controller in one place: what the command line of
// kyren-sim sets and what a test sets directly before building a Controller.
#include <cstdint>
#include <optional>
#include <string>

#include "CanBusConfig.h"
#include "PcInfoConfig.h"
#include "PcKrfsConfig.h"
#include "PcRelayConfig.h"
#include "PcTransferConfig.h"
#include "SimGsmModuleConfig.h"
#include "SimFlashConfig.h"
#include "SimBoardConfig.h"

namespace kr::sim {

// A point in the dialogue where a fault starts (see FaultPoint::parse for the words).
struct FaultPoint {
    enum class Kind {
        Never,     // the fault never happens
        Start,     // from the beginning: the controller never answers anything
        Passcode,  // when a correct passcode has been typed, before its answer
        Login,     // right after the "MAIN MENU" that answers a correct passcode
        PcMenu,    // right after the "PC[" that opens the PC menu
        Answers,   // right after the n-th answer (n >= 1)
    };
    Kind kind = Kind::Never;
    int n = 0;

    // Accepts "never", "start", "passcode", "login", "pcmenu" or a count of answers
    // (a positive decimal number). Returns nothing for any other text.
    static std::optional<FaultPoint> parse(const std::string& text);
    std::string describe() const;
};

// What a lone CR at the passcode prompt gets: a line holding "*", or nothing.
enum class PasscodeCr { Star, Silent };

struct SimConfig {
    // Identity and login.
    std::string serial = "123456";    // serial number (digits); empty on a blank controller
    std::string prefix = "12";        // login prefix put in front of the serial number
    std::string passcode;             // when not empty, used instead of prefix + serial
    int firmwareVersion = 3;          // firmware "V.RR": version ...
    int firmwareRevision = 82;        // ... and revision
    std::string systemTitle = "KY-REN";         // first field of printed data files and logs
    std::string modelTitle = "BREVANTA KY-REN"; // head line of the information report
    bool blank = false;               // uninitialised controller (no serial number)
    int diagnostics = 0;              // self-test word a blank controller reports after "D:"

    // Where the controller starts: "passcode" (logged out), "main", "pc", or the
    // name of a menu (see menuNames() in MenuTree.h), e.g. "log" for the logging menu.
    std::string start = "passcode";

    PasscodeCr passcodeCr = PasscodeCr::Star;
    // When not empty: a typed passcode as long as the right one that is not it is refused
    // with this line ("Invalid passcode"); otherwise a wrong passcode gets no answer at all.
    std::string wrongPasscodeReply;
    bool greetOnConnect = false;      // print "Passcode:" when a client connects (modem, IP)
    bool echo = false;                // echo typed characters in the text menus
    bool honourXoff = false;          // XOFF pauses output until XON (they are never data)
    bool goodbyeOnLogout = true;      // "991" in the PC menu answers "Goodbye"

    // Faults.
    FaultPoint silentAfter;           // stop answering from this point on
    FaultPoint noCarrierAfter;        // print "NO CARRIER" once at this point and log out
    bool ignoreEsc = false;           // ESC gets no answer and does not step back
    int garbageBytes = 0;             // bytes of line noise put before every answer but the first
    std::uint32_t seed = 1;           // seed of the line noise
    int answerDelayMs = 0;            // every answer is held back this long
    int lineRateCps = 0;              // output paced at this many characters per second (0: unpaced)

    // What the information commands report, and where the clock starts.
    SimInfoConfig info;

    // What the controller holds for the data set transfers, their timing and faults.
    SimTransferConfig transfer;

    // What the flash file system holds at the start, its pacing and faults.
    SimKrfsConfig krfs;

    // The flash memory's images, pacing and faults.
    SimFlashConfig flash;

    // The modules on the CAN bus behind the pass-through, and the bus's faults.
    SimCanConfig can;

    // The GSM module behind the J1 pass-through: its camera and faults.
    SimGsmConfig gsm;

    // The relay modules' and gate interrogator's faults and pacing.
    SimRelayConfig relay;

    // The board on the production line: what runs on it, its test images, its memory
    // initialisation, and their faults.
    SimBoardConfig board;

    // The passcode the controller accepts.
    std::string effectivePasscode() const { return passcode.empty() ? prefix + serial : passcode; }

    // Parses "V.RR" (digits, a dot, digits) into the firmware fields; false when malformed.
    bool setFirmware(const std::string& text);
    std::string firmwareText() const;  // "V.RR" with the revision in two digits
};

}  // namespace kr::sim
