// The GSM module readiness checks of the PC menu ("20" and "21"); see
// LinkModuleReady.h.
//
// The answers are looked for in the order listed, anywhere in what the
// controller sent, and every answer ends with the prompt: "YES" and "NO" are
// therefore tried before "PC[", which alone means the firmware does not know
// the check.
#include "link/LinkModuleReady.h"

#include "link/KrLink.h"

namespace kr {

namespace {

struct ReadyCheck {
    TLinkMach mach;
    const char* request;
    const char* send;
    TLinkState yes, no, unknown;
    const char *yesMessage, *noMessage, *unknownMessage;
    const char* timeoutMessage;
    int yesCode, noCode, unknownCode;
};

const ReadyCheck kChecks[] = {
    {LINKMACH_GETMODULEREADY, "OK: get module ready", "20\r", LSTATE_MODULEISREADY, LSTATE_MODULENOTREADY,
     LSTATE_MODULEREADYUNKNOWN, "OK: module is ready", "OK: module is not ready", "OK: module ready state unknown",
     "ERR: no response to module ready check", kModuleReadyYes, kModuleReadyNo, kModuleReadyUnknown},
    {LINKMACH_GETMODULEINFOREADY, "OK: get module info ready", "21\r", LSTATE_MODULEINFOISREADY,
     LSTATE_MODULEINFONOTREADY, LSTATE_MODULEINFOREADYUNKNOWN, "OK: module info is ready",
     "OK: module info is not ready", "OK: module info ready state unknown",
     "ERR: no response to module info ready check", kModuleInfoReadyYes, kModuleInfoReadyNo, kModuleInfoReadyUnknown},
};

void answered(TKrLink& link, int code) {
    link.setnManfResult(code);
    link.setState(LSTATE_PCMENUIDLE);
}

}  // namespace

void registerLinkModuleReady(LinkRegistry& reg) {
    for (const ReadyCheck& c : kChecks) {
        reg.addMachExchange(c.mach, {
                                        .request = c.request,
                                        .send = c.send,
                                        .answers = {{"YES", c.yesMessage, c.yes},
                                                    {"NO", c.noMessage, c.no},
                                                    {"PC[", c.unknownMessage, c.unknown}},
                                        .timeoutTicks = 1000,
                                        .timeoutState = LSTATE_EXITMAINMENU,
                                        .timeoutMessage = c.timeoutMessage,
                                        .waitState = LSTATE_WAITRESPONSE,
                                    });
        reg.addState(c.yes, [code = c.yesCode](TKrLink& link) { answered(link, code); });
        reg.addState(c.no, [code = c.noCode](TKrLink& link) { answered(link, code); });
        reg.addState(c.unknown, [code = c.unknownCode](TKrLink& link) { answered(link, code); });
    }
}

}  // namespace kr
