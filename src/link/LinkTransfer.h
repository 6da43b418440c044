#pragma once
// Data set transfers between the PC and the controller's PC menu: call points, incoming
// numbers, entry codes, display messages and time periods both ways, the activity logs
// (summary or detailed) down, the blank-device memory initialisation.
//
// A caller fills (upload) or provides (download) the engine's data list, sets the
// transfer's properties here, clears DataProgress and posts the set's command. The engine
// sets the data separator and blank-field character, reads the memory use, enters the
// controller's upload or download, streams the list one line per tick (or captures the
// controller's lines) and reports each step as a progress event. Failure is always
// LINKPROG_IDLE after the posted value: a transfer that did not finish never ends in a
// "complete" event.
//
// Where the controller's dialogue can mislead, the engine takes the safe reading:
//  - "PC[" during line transmission completes an upload only when everything up to "END"
//    has left the PC; otherwise the upload failed and the unsent lines are dropped;
//  - silence after the upload counts as success only while the carrier is up and the
//    controller then answers a CR with its PC-menu prompt;
//  - "PC[" ends a download only as the unterminated last line, followed by a quiet
//    moment, so a name holding "PC[" does not cut the data short; a data set that ends
//    without "END" is a failed download;
//  - a display message or time period download that times out reports failure;
//  - a transfer command while another transfer runs is refused (refusedCommands());
//  - processing echoes are counted only when complete, and a marker that shares a chunk
//    with the next answer does not lose that answer;
//  - during transmission the engine stays at most kListTxHighWater characters ahead of
//    the line (by the port's queue and by the line's own speed), so the controller's
//    processing time-out starts when it really has the whole list.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

// The data sets the engine moves.
enum class TransferSet : std::uint8_t {
    CallPoints,
    IncomingNumbers,
    EntryCodes,
    DisplayMessages,
    TimePeriods,
    SummaryLog,
    DetailedLog,
};

// The commands and progress values of one data set.
struct TransferSetInfo {
    TransferSet set;
    const char* name;             // "call point", ... (used in texts)
    TLinkCmnd sendCmnd;           // LINKCMND_NONE for the logs
    TLinkCmnd getCmnd;
    TLinkProg sendPosted, sendComplete, sendEmpty;  // sendEmpty: LINKPROG_IDLE when the set has none
    TLinkProg getPosted, getBegun, getComplete;
};
const TransferSetInfo& transferSetInfo(TransferSet set);

// A line of the activity log as read for the download's progress.
struct LogLineInfo {
    std::optional<int> index;                 // leading digits before the first blank
    std::optional<std::chrono::sys_days> date;  // only when dates were asked for
};
// Reads an activity log line: nothing unless it starts with a digit. With dates, the date
// is the word after the first "," and blank, as day/Mon/year ("01/Feb/2022"); an unknown
// month reads as January, a day that is not a number as 1, a year that is not a number as
// 2010, and a date that does not exist as 1 January 2010.
LogLineInfo parseLogLine(std::string_view line, bool withDates);
// "dd/mm/yyyy" as typed into the controller; nothing when it is no such date.
std::optional<std::chrono::sys_days> parseTypedDate(std::string_view text);
std::string typedDateText(std::chrono::sys_days day);

// Told of each activity log line as it arrives (the log view). The engine calls it on the
// link thread when its notifier also implements this interface.
class ILinkTransferNotify {
public:
    virtual ~ILinkTransferNotify() = default;
    virtual void activityLogLine(const std::string& /*line*/) {}
};

struct TransferProgress {
    int position = 0, min = 0, max = 0;
};

// The range of an activity log download.
struct LogRange {
    int startIdx = 1, endIdx = 10746;
    bool startDate = false, endDate = false;  // a date instead of an index
    std::chrono::sys_days startDay{}, endDay{};
};

// The engine's record of the transfer part (TKrLink::part<LinkTransferPart>(); the public
// operations may be called from any thread).
class LinkTransferPart : public LinkPartContext {
public:
    // ---- properties, set before posting a command ----
    // Display messages: bank, panel, first message number and count typed into the controller.
    std::atomic<int> FnDispMsgBank{13}, FnDispMsgPanel{0}, FnDispMsgNumber{0}, FnDispMsgCount{0};
    void setLogRange(const LogRange& range);
    LogRange logRange() const;
    // Maximum of the progress indicator for the next transfer command (position starts at 0).
    void setProgressMax(int max) { progressMax_ = max; }

    // ---- results ----
    // The transfer's progress indicator as the engine last set it.
    TransferProgress progress() const;
    // Transfer commands refused because another transfer was running.
    int refusedCommands() const { return refused_.load(); }
    // Why the last transfer failed (empty when it did not).
    std::string lastFailure() const;

    // ---- link thread ----
    struct Upload {
        bool transmitting = false;  // lines are being sent ("PC[" now ends the upload early)
        bool probed = false;        // after silence, a CR was typed to see the PC menu answer
        int endLine = -1;           // index of the "END" line in the list
        std::uint64_t deadlineTick = 0;  // the controller's processing time-out
        // Line speed estimate of the serial lead: when the last queued character is on the wire.
        int accountedLines = 0;
        double wireFreeUs = 0;
    };
    struct Download {
        std::string message;   // logged when the prompt ends the capture
        TLinkState report = LSTATE_PCMENUIDLE;
        std::size_t lastLines = 0;
        std::string lastTail;
        int quietTicks = 0;
    };
    const TransferSetInfo* current = nullptr;  // the set being transferred
    bool dataPhase = false;  // from the data query to its report: leaving early is a failure
    TLinkProg raised = LINKPROG_IDLE;  // the last progress value the running transfer raised
    Upload up;
    Download down;
    int nLogCurIdx = 0, nLogFirstIdx = 0;
    bool bCaptureFirstIdx = false;
    std::chrono::sys_days tdLogCurDate{}, tdLogFirstDate{};

    void publishProgress(const TKrLink& link);
    void setFailure(std::string text);
    void countRefused() { refused_.fetch_add(1); }
    int takeProgressMax() { return progressMax_.exchange(-1); }

private:
    mutable std::mutex m_;
    LogRange range_;
    std::string failure_;
    std::atomic<int> progressMax_{-1};
    std::atomic<int> refused_{0};
    std::atomic<int> pos_{0}, min_{0}, max_{0};
};

LinkTransferPart& linkTransfer(TKrLink& link);

void registerLinkTransfer(LinkRegistry& reg);

}  // namespace kr
