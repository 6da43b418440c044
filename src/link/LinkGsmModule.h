#pragma once
// The GSM module inside the controller, reached through the controller's J1 pass-through:
// entering (PC menu entry, both sides switch to the module's speed), the module terminal,
// the module's file-system commands and listing, camera pictures fetched by XMODEM, raw
// uploads of pictures, wav files and module firmware, and leaving (break, carriage returns
// until the controller's PC menu answers, the menu entry back, the switch back).
//
// Hand-over between threads: the caller fills the settings below (any thread, each under
// the part's lock), posts the command and waits until operationsDone() moves on; the
// outcome it then reads was stored before the count was published (release/acquire).
// The engine also keeps nManfResult as polling callers expect it: 21 done, 22 the module
// answered "ERROR" (or refused in another way), 23 no answer.
//
// Where the module's dialogue can mislead, the engine takes the safe reading:
//  - pass-through is offered only on the J1 serial link: the speed switch reopens the
//    serial port, which on any other link is not the controller's line;
//  - "OK" and "ERROR" count only as whole lines, so a name holding them ends no wait;
//  - the picture is taken by a real XMODEM receiver (see LinkGsmModuleXmodem.h) and
//    written only when the whole file arrived; a picture name with quotes or control
//    characters is refused before it goes into a command;
//  - an upload is done only when the module says "OK" after the last byte left the PC,
//    and it announces exactly the bytes it sends; a port lost on the way is "no answer";
//  - the text kept while resting is bounded.
#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkGsmModuleXmodem.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;
namespace gsm {
struct ModuleCommand;
}

// nManfResult values of a module operation (TManfResult, LinkEnums.h).
inline constexpr int kModuleResultPending = MANFRESULT_MODULEPENDING;
inline constexpr int kModuleResultDone = MANFRESULT_MODULEDONE;
inline constexpr int kModuleResultError = MANFRESULT_MODULEERROR;
inline constexpr int kModuleResultNoAnswer = MANFRESULT_MODULENOANSWER;

inline constexpr std::size_t kModuleFileMax = 20'000'000;
inline constexpr std::size_t kModulePictureFileMax = 65'536;
inline constexpr const char* kSilabsModemName = "Silicon Labs 2439";

// A module file or picture name that can go into a command: not empty, no double quote,
// no control characters.
bool moduleNameAllowed(std::string_view name);

class LinkGsmModulePart : public LinkPartContext {
public:
    // ---- settings (any thread, before posting) ----
    int PictureQuality() const { return quality_.load(); }
    void setPictureQuality(int q) { quality_ = q < 10 ? 10 : q > 100 ? 100 : q; }
    int PacketSize() const { return packetSize_.load(); }
    void setPacketSize(int n) { packetSize_ = n > 0 ? n : 1; }
    int PacketDelay() const { return packetDelayMs_.load(); }
    void setPacketDelay(int ms) { packetDelayMs_ = ms > 0 ? ms : 0; }
    bool bKrModuleShow() const { return moduleShow_.load(); }
    void setbKrModuleShow(bool v) { moduleShow_ = v; }
    // Where a fetched picture is written (nothing is written when empty).
    std::string JpegFileName() const;
    void setJpegFileName(std::string path);
    std::string sModuleDrive() const;
    void setsModuleDrive(std::string drive);
    std::string sModuleFolder() const;
    void setsModuleFolder(std::string folder);
    std::string sModuleFile() const;
    void setsModuleFile(std::string name);

    // Loads a wav or firmware file for LINKCMND_MODEMUPLOADWAV / LFOTA. False (nothing
    // changed) when it is missing, empty, larger than kModuleFileMax or unreadable.
    bool ModuleFileOpen(const std::string& path, std::string& error);
    // Loads a picture file for LINKCMND_MODEMUPLOADPIC; its name becomes the picture name.
    bool CameraPicOpen(const std::string& path, std::string& error);
    // The picture held (fetched or opened) and its name.
    std::vector<std::uint8_t> picture() const;
    std::string PictureFileName() const;
    bool IsPictureLoaded() const;

    // Also given every character the module terminal shows (on the link thread), for front
    // ends without a window; an empty function removes it.
    void setTerminalTap(std::function<void(std::uint8_t)> tap);
    // Shows one character in the module terminal (link thread).
    void showChar(TKrLink& link, std::uint8_t c);

    // ---- outcome of the last operation (any thread) ----
    int operationsDone() const { return done_.load(std::memory_order_acquire); }
    struct Outcome {
        int result = 0;       // kModuleResult*
        std::string failure;  // why it failed, the module's words included where it had some
    };
    Outcome outcome() const;
    // Bytes of the running upload sent so far, and its length.
    struct Progress {
        int position = 0, max = 0;
    };
    Progress progress() const { return {progressPos_.load(), progressMax_.load()}; }
    void publishProgress(int position, int max) {
        progressPos_ = position;
        progressMax_ = max;
    }

    // ---- link thread ----
    struct Wait {
        const gsm::ModuleCommand* row = nullptr;  // the exchange armed, if any
        std::string moduleWords;                    // the line that refused
    } wait;
    std::string rx;    // text received since the last command (bounded)
    std::string line;  // the line being received
    std::vector<std::string> lines;  // complete lines since the last command
    bool netScan = false;  // pass-through was asked for by the network scan
    bool opRunning = false;
    bool leaveWhenResting = false;  // a leave asked for while an operation ran
    int result = 0;
    std::string failure;
    int configuredBaud = 0, configuredStop = 0;
    std::string pictureName;
    XmodemReceiver xmodem;
    std::uint64_t lastByteTick = 0;
    TLinkCmnd upload = LINKCMND_NONE;
    std::vector<std::uint8_t> uploadData;
    std::size_t uploadPos = 0;
    std::size_t lastBacklog = 0;  // bytes still queued when the upload's drain was last looked at
    int dumpInLine = 0;

    void beginOp();
    void setOutcome(int code, std::string why);
    void publish(TKrLink& link);  // ends the running operation, if any

    // Link thread: the picture fetched.
    void storePicture(std::vector<std::uint8_t> bytes, std::string name);
    std::vector<std::uint8_t> moduleData() const;

private:
    mutable std::mutex m_;
    std::atomic<int> quality_{50}, packetSize_{128}, packetDelayMs_{0};
    std::atomic<bool> moduleShow_{true};
    std::string jpegFile_, drive_, folder_, file_;
    std::vector<std::uint8_t> moduleData_, picture_;
    std::string pictureFile_;
    Outcome outcome_;
    std::mutex tapMutex_;
    std::function<void(std::uint8_t)> tap_;
    std::atomic<int> done_{0};
    std::atomic<int> progressPos_{0}, progressMax_{0};
};

LinkGsmModulePart& linkGsmModule(TKrLink& link);

void registerLinkGsmModule(LinkRegistry& reg);

namespace gsm {
// One exchange with the module: a command, the answer that means yes ("OK" as a whole
// line, or the ">" prompt), "ERROR", and 10 s of silence.
struct ModuleCommand {
    const char* request;
    std::string (*send)(TKrLink&, LinkGsmModulePart&);
    const char* expect;  // "OK" or ">"
    TLinkState ok;
    const char* okMessage;
    TLinkState error;
    const char* errorMessage;
    TLinkState timeout;
    const char* timeoutMessage;
    bool keepsOutcome = false;  // a failure here leaves the operation's outcome as it was
};
// Arms the row's exchange on the first call, then watches for its answers (LinkGsmModule.cpp).
void runCommand(TKrLink& link, const ModuleCommand& row);
void watchCommand(TKrLink& link);
void go(TKrLink& link, TLinkState s);
void registerPicture(LinkRegistry& reg);  // LinkGsmModulePicture.cpp
void registerUpload(LinkRegistry& reg);   // LinkGsmModuleUpload.cpp
}  // namespace gsm

}  // namespace kr
