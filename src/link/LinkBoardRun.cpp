// The D file and E file runs of a board on the production line (see LinkBoardRun.h). The two
// runs differ only in their texts and result tables, so each is one row of kRuns and the
// states are registered from the rows.
#include "link/LinkBoardRun.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "link/KrLink.h"

namespace kr {

namespace {

constexpr int kContactTicks = 6000;  // the board announces itself within a minute of power-up
constexpr int kRunTicks = 12000;     // longest silence of a run between its dots and its result

struct RunResult {
    const char* answer;
    const char* message;
    TLinkState state;
    TManfResult code;
};

struct ImageRun {
    const char* name;  // "D file"
    TLinkState contact, prgMax, start, timeoutEnd;
    TLinkMach progressMach;
    const char* announceKey;  // "K:"
    const char* startSend;    // "\rD:1\r"
    const char* notResponding;
    std::vector<RunResult> results;
};

const std::vector<ImageRun>& runs() {
    static const std::vector<ImageRun> kRuns = {
        {.name = "D file",
         .contact = LSTATE_MANFDCONTACT,
         .prgMax = LSTATE_MANFDPRGMAX,
         .start = LSTATE_MANFDSTART,
         .timeoutEnd = LSTATE_MANFDFAIL,
         .progressMach = LINKMACH_MANFDPROGRESS,
         .announceKey = "K:",
         .startSend = "\rD:1\r",
         .notResponding = "ERR: D file not responding (timeout)",
         .results = {{"F:3", "OK: D file passed", LSTATE_MANFDPASS, MANFRESULT_RUNPASSED},
                     {"F:4", "ERR: D file failed", LSTATE_MANFDFAIL, MANFRESULT_RUNFAILED},
                     {"F:7", "ERR: D file ISD detect fail", LSTATE_MANFDISDDETFAIL, MANFRESULT_ISDDETECTFAIL},
                     {"F:8", "ERR: D file ISD erase fail", LSTATE_MANFDISDERASEFAIL, MANFRESULT_ISDERASEFAIL},
                     {"F:9", "ERR: D file ISD flash fail", LSTATE_MANFDISDFLASHFAIL, MANFRESULT_ISDFLASHFAIL}}},
        {.name = "E file",
         .contact = LSTATE_MANFECONTACT,
         .prgMax = LSTATE_MANFEPRGMAX,
         .start = LSTATE_MANFESTART,
         .timeoutEnd = LSTATE_MANFEFAIL,
         .progressMach = LINKMACH_MANFEPROGRESS,
         .announceKey = "M:",
         .startSend = "\rE:1\r",
         .notResponding = "ERR: E file not responding",
         .results = {{"E:3", "OK: E file passed", LSTATE_MANFEPASS, MANFRESULT_RUNPASSED},
                     {"E:4", "ERR: E file failed", LSTATE_MANFEFAIL, MANFRESULT_RUNFAILED}}},
    };
    return kRuns;
}

// The engine's result, unless the caller has abandoned the run meanwhile.
void setResult(TKrLink& link, TManfResult code) {
    if (!link.runAbandoned()) link.FnManfResult = code;
}

void waitForAnnouncement(TKrLink& link, const ImageRun& run) {
    linkBoardRun(link).contactStartTick = link.tickCount();
    linkBoardRun(link).publish(0, 0);
    LinkExchange ex;
    ex.request = fmt::format("OK: waiting for {}", run.name);
    ex.answers = {{run.announceKey, fmt::format("OK: {} is ready", run.name), run.prgMax}};
    ex.timeoutTicks = kContactTicks;
    ex.timeoutState = LSTATE_EXITMAINMENU;
    ex.timeoutMessage = fmt::format("ERR: no response from {}", run.name);
    // The board may announce itself the moment the port opens, before this wait begins:
    // what came since the port opened is kept (IDLE emptied the buffer before).
    ex.waitState = LSTATE_WAITRESPONSENORXCLEAR;
    link.startExchange(ex);
}

// "K:<max>~;": the maximum is the digits between the key and the "~;" after it.
void readMaximum(TKrLink& link, const ImageRun& run) {
    std::string& rx = link.sKrLinkRxBuf;
    const std::size_t key = rx.find(run.announceKey);
    if (key == std::string::npos) {
        rx.clear();
        link.setState(run.contact);
        return;
    }
    // Whatever came before the announcement (an earlier "~;" among it) is no part of it.
    rx.erase(0, key);
    const std::size_t keyLen = std::char_traits<char>::length(run.announceKey);
    const std::size_t end = rx.find("~;", keyLen);
    if (end == std::string::npos) {
        // The rest of the announcement is still on its way: wait for it, keeping what came,
        // for what is left of the contact time.
        const auto waited = static_cast<long long>(link.tickCount() - linkBoardRun(link).contactStartTick);
        LinkExchange ex;
        ex.answers = {{"~;", "", run.prgMax}};
        ex.timeoutTicks = static_cast<int>(std::max<long long>(1, kContactTicks - waited));
        ex.timeoutState = LSTATE_EXITMAINMENU;
        ex.timeoutMessage = fmt::format("ERR: no response from {}", run.name);
        ex.waitState = LSTATE_WAITRESPONSENORXCLEAR;
        link.startExchange(ex);
        return;
    }
    std::string digits;
    for (std::size_t i = keyLen; i < end; ++i)
        if (std::isdigit(static_cast<unsigned char>(rx[i]))) digits += rx[i];
    if (digits.empty() || digits.size() > 9) {
        rx.erase(0, end + 2);  // not an announcement: wait for the next one
        link.setState(run.contact);
        return;
    }
    const int max = std::stoi(digits);
    link.nKrProgPosition = 0;
    link.setProgressRange(0, max);
    linkBoardRun(link).publish(0, max);
    link.statusLine(fmt::format("{} responding ({})...", run.name, max));
    link.setState(run.start);
}

void startRun(TKrLink& link, const ImageRun& run) {
    LinkExchange ex;
    ex.request = fmt::format("OK: starting {}...", run.name);
    ex.send = run.startSend;
    for (const RunResult& r : run.results) ex.answers.push_back({r.answer, r.message, r.state});
    ex.timeoutTicks = kRunTicks;
    ex.timeoutState = run.timeoutEnd;
    ex.timeoutMessage = run.notResponding;
    ex.waitState = LSTATE_WAITRESPONSETIMEOUT;
    link.startExchange(ex);
    link.tCurrentLinkMach = run.progressMach;  // the dots it prints advance the progress
    setResult(link, MANFRESULT_RUNSTARTED);
}

}  // namespace

LinkBoardRunPart& linkBoardRun(TKrLink& link) { return link.part<LinkBoardRunPart>(); }

void registerLinkBoardRun(LinkRegistry& reg) {
    reg.addContext<LinkBoardRunPart>();
    for (const ImageRun& run : runs()) {
        reg.addState(run.contact, [&run](TKrLink& link) { waitForAnnouncement(link, run); });
        reg.addState(run.prgMax, [&run](TKrLink& link) { readMaximum(link, run); });
        reg.addState(run.start, [&run](TKrLink& link) { startRun(link, run); });
        reg.addDotProgressMach(run.progressMach);
        for (const RunResult& r : run.results) {
            reg.addState(r.state, [code = r.code](TKrLink& link) {
                link.tCurrentLinkMach = LINKMACH_NONE;
                setResult(link, code);
                link.setState(LSTATE_LOGOUT);
            });
        }
    }
    // What was received before a connection is no part of a board's announcement.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        if (link.FbManufacturingMode.load()) link.sKrLinkRxBuf.clear();
    });
    // Other threads see the board's progress while its work runs (the dots move it).
    reg.addHook(LinkTickPoint::PostStep, [](TKrLink& link) {
        const TLinkMach m = link.tCurrentLinkMach;
        if (m == LINKMACH_MANFDPROGRESS || m == LINKMACH_MANFEPROGRESS || m == LINKMACH_PCMENUNOSERIAL)
            linkBoardRun(link).publish(link.nKrProgPosition, link.nKrProgMax);
        // Seen in the tick it is raised: two ticks later the logout has reset it.
        const TLinkProg p = link.DataProgress();
        if (p == LINKPROG_GETNOSCOMPLETED || p == LINKPROG_NOSNONBLANK)
            linkBoardRun(link).noteInitEnd(p, link.FnManfResult.load());
    });
}

}  // namespace kr
