#pragma once
// The constants of each data set's transfer dialogue, shared by the transfer part's files.
#include <string_view>

#include "link/KrLink.h"
#include "link/LinkTransfer.h"

namespace kr::transfer {

// How an upload of one data set goes. The rows (LinkTransferUpload.cpp) name their fields;
// a field left out takes the default written here.
struct UploadDesc {
    const TransferSetInfo* info;
    TLinkMach mach;                    // the data query
    const char* entry;                 // menu entry typed to start it
    TLinkProg requested;
    const char* request;               // "OK: send call point data request"
    const char* ready;                 // message on "Send file now..."
    const char* noResponse;            // time-out message of the request
    TLinkState process;                // the controller processes (after CTRL-Z)
    TLinkState erase;                  // ... erases its set
    TLinkState echoState;              // ... echoes each record
    TLinkState report;                 // the upload is reported
    const char* echo;                  // per-record echo; time periods: "Scanning..."
    bool countsEchoes = true;          // false: time periods (one "Scanning..." only)
    bool clearRxAfterList = false;     // entry codes: what came during transmission is dropped
    const char* finished;              // "OK: finished remote processing call point data"
    const char* eraseDone = nullptr;   // status when fewer than 3 lines were sent (nullptr: always uploadDone)
    const char* uploadDone;
    int fixedPosition = 0;             // position at the report; 0: 2 x lines
};

// How a download of one data set goes.
struct DownloadDesc {
    const TransferSetInfo* info;
    TLinkMach mach;
    const char* entry;
    const char* request;
    const char* received;                           // message on the closing prompt
    const char* noResponse;
    TLinkState timeoutState = LSTATE_EXITMAINMENU;  // or PCMENUSETIDLE (stays logged in)
    TLinkState report;
    bool isLog = false;
};

const UploadDesc* uploadDesc(TLinkMach m);
const UploadDesc* uploadDescByReport(TLinkState s);
const DownloadDesc* downloadDesc(TLinkMach m);
const UploadDesc& uploadDescOf(TransferSet set);

inline LinkTransferPart& part(TKrLink& link) { return link.part<LinkTransferPart>(); }

// Ends the transfer in failure: the message is logged (class 5), shown, the lamp shows the
// error, DataProgress becomes LINKPROG_IDLE.
void failTransfer(TKrLink& link, const std::string& logText, const std::string& statusText);

// Raises a progress value of the running transfer.
inline void raise(TKrLink& link, TLinkProg prog) {
    link.setDataProgress(prog);
    part(link).raised = prog;
}

// Is this the END line that closes a data set's text?
bool isDataEndLine(std::string_view line);

// Is the connection to the controller still there (for a judgement of silence)?
bool carrierUp(TKrLink& link);

// Registration of the upload side (LinkTransferUpload.cpp) and of the blank-device
// initialisation (LinkTransferBlank.cpp).
void registerUpload(LinkRegistry& reg);
void registerBlankInit(LinkRegistry& reg);

}  // namespace kr::transfer
