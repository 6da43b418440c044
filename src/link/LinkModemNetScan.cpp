// The GSM network scan of a SIM800-type module: on the PC's own modem (opened silently for
// the scan) or on the controller's module through the GSM module pass-through. Both send
// "AT+CNETSCAN=1" (lines with location area and base station codes), then "AT+CNETSCAN",
// whose answer lines all go to the attached data list; the response timer is reloaded
// with every line, so a long scan completes as long as lines keep coming.
#include <fmt/format.h>

#include <algorithm>

#include "link/KrLink.h"
#include "link/LinkRegistry.h"
#include "link/LinkResponse.h"

namespace kr {

namespace {

struct ScanStates {
    TLinkState scan, data, complete, error;
    TLinkProg begun, done, failed;
    TLinkState end;  // after the scan: idle, or the pass-through's resting state
};

constexpr ScanStates kPcModem{LSTATE_SIM800GSMNETSCAN,         LSTATE_SIM800GSMNETSCANDATA,
                              LSTATE_SIM800GSMNETSCANCOMPLETE, LSTATE_SIM800GSMNETSCANERROR,
                              LINKPROG_GETBVTMDMGSMNETSCANBEGUN, LINKPROG_GETBVTMDMGSMNETSCANCOMPLETE,
                              LINKPROG_GETBVTMDMGSMNETSCANERROR, LSTATE_IDLE};
constexpr ScanStates kModule{LSTATE_J1MODEMSIM800GSMNETSCAN,         LSTATE_J1MODEMSIM800GSMNETSCANDATA,
                             LSTATE_J1MODEMSIM800GSMNETSCANCOMPLETE, LSTATE_J1MODEMSIM800GSMNETSCANERROR,
                             LINKPROG_GETSIM800GSMNETSCANBEGUN,      LINKPROG_GETSIM800GSMNETSCANCOMPLETE,
                             LINKPROG_GETSIM800GSMNETSCANERROR,      LSTATE_SETJ1MODEMPASSTHROUGH};

void scanType(TKrLink& link, const ScanStates& s) {
    if (!link.DataList()) {
        link.setState(s.error);
        return;
    }
    link.statusLine("Scanning...");
    link.advanceProgress();
    link.startExchange(LinkExchange{
        .request = "OK: setting network scan type",
        .send = "AT+CNETSCAN=1\r",
        .answers = {{"OK", "OK: network scan type set", s.data}, {"ERROR", "ERR: could not set network scan type", s.error}},
        .timeoutTicks = 1000,
        .timeoutState = s.error,
        .timeoutMessage = "ERR: no response to set network scan type",
    });
}

// A SIM800 says nothing until its scan is over, which can take a minute or more.
constexpr LinkTicks kScanAnswerTicks{9000};

void scanData(TKrLink& link, const ScanStates& s) {
    if (!link.DataList()) {
        link.setState(s.error);
        return;
    }
    link.advanceProgress();
    link.setDataProgress(s.begun);
    // Whole lines only (line feeds are not kept): an operator named "OKTEL" must not end
    // the list early.
    link.startExchange(LinkExchange{
        .request = "OK: begin network scan",
        .send = "AT+CNETSCAN\r",
        .answers = {{"\rOK\r", "OK: network scan started", s.complete},
                    {"\rERROR\r", "ERR: starting network scan", s.error}},
        .timeoutTicks = std::max(link.UpDnldResponeTime(), kScanAnswerTicks).count(),
        .timeoutState = s.error,
        .timeoutMessage = "ERR: no response to begin network scan",
        .waitState = LSTATE_LISTRESPONSE,
    });
}

void scanEnd(TKrLink& link, const ScanStates& s, TLinkProg event) {
    link.advanceProgress();
    link.setDataProgress(event);
    link.setState(s.end);
}

void addScan(LinkRegistry& reg, const ScanStates& s) {
    reg.addState(s.scan, [&s](TKrLink& link) { scanType(link, s); });
    reg.addState(s.data, [&s](TKrLink& link) { scanData(link, s); });
    reg.addState(s.complete, [&s](TKrLink& link) { scanEnd(link, s, s.done); });
    reg.addState(s.error, [&s](TKrLink& link) { scanEnd(link, s, s.failed); });
}

void startModuleScan(TKrLink& link) {
    link.setDataProgress(LINKPROG_GETSIM800GSMNETSCANPOSTED);
    link.setState(LSTATE_J1MODEMSIM800GSMNETSCAN);
}

}  // namespace

void registerLinkModemNetScan(LinkRegistry& reg) {
    addScan(reg, kPcModem);
    addScan(reg, kModule);
    // Refused scans say so at once, so the caller does not wait for a scan never started.
    reg.addCommand(LINKCMND_GETBVTMDMGSMNETSCAN, [](TKrLink& link, const std::string&) {
        if (!link.isSim800Link() || !link.isIdle()) {
            link.setDataProgress(LINKPROG_GETBVTMDMGSMNETSCANERROR);
            return;
        }
        link.setState(LSTATE_OPENPORTSIM800GSMNETSCAN);
    });
    reg.addCommand(LINKCMND_GETSIM800GSMNETSCAN, [](TKrLink& link, const std::string&) {
        const TLinkState st = link.state();
        if (st >= LSTATE_PCMENUSETJ1TOMODEMBAUD && st <= LSTATE_J1MODEMDELETEPICTURE)
            startModuleScan(link);
        else
            link.setDataProgress(LINKPROG_GETSIM800GSMNETSCANERROR);
    });
    reg.addCommand(LINKCMND_MODEMNETSCAN, [](TKrLink& link, const std::string&) {
        if (link.state() == LSTATE_J1MODEMPASSTHROUGH)
            startModuleScan(link);
        else
            link.setDataProgress(LINKPROG_GETSIM800GSMNETSCANERROR);
    });
}

}  // namespace kr
