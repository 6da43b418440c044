#include "link/LinkRegistry.h"

namespace kr {

// Every part of the engine registers its states, queries, command rows and hooks here,
// one line each. The engine's constructor calls this once; kr_link is a static library,
// so registration is explicit (a static initialiser in an unreferenced object file would
// be dropped by the linker).
//
// A part's file looks like this:
//
//   struct InfoPart : LinkPartContext { std::string sVersion; };   // the part's own fields
//
//   void registerLinkInfo(LinkRegistry& reg) {
//       reg.addContext<InfoPart>();                      // link.part<InfoPart>() from now on
//       reg.addMachExchange(LINKMACH_GETVERSIONINFO,     // a query: one exchange row
//           {"OK: requesting version", "1\r",
//            {{"PC[", "OK: version received", LSTATE_DECODEVERSIONINFO}},
//            1000, LSTATE_EXITMAINMENU, "ERR: no response to version request",
//            LSTATE_WAITRESPONSETIMEOUT});
//       reg.addState(LSTATE_DECODEVERSIONINFO, [](TKrLink& link) {   // a state handler
//           link.part<InfoPart>().sVersion = ...;  link.setState(LSTATE_PCMENUIDLE);
//       });
//       reg.addQueueCommand(LINKCMND_GETMODULETYPE, {LINKMACH_GETMODULETYPE}, false);  // a row
//   }
//
// and gets one line below: registerLinkInfo(reg);
void registerLinkInfo(LinkRegistry& reg);
void registerLinkLogin(LinkRegistry& reg);
void registerLinkTransfer(LinkRegistry& reg);
void registerLinkCanPass(LinkRegistry& reg);
void registerLinkKrfs(LinkRegistry& reg);
void registerLinkRelay(LinkRegistry& reg);
void registerLinkModem(LinkRegistry& reg);
void registerLinkTcp(LinkRegistry& reg);
void registerLinkGsmModule(LinkRegistry& reg);
void registerLinkFlash(LinkRegistry& reg);
void registerLinkModemDtmf(LinkRegistry& reg);   // the DTMF kick-off (LinkModemDtmf.cpp)
void registerLinkModemVoice(LinkRegistry& reg);  // voice calls (LinkModemVoice.cpp)
void registerLinkClockUnit(LinkRegistry& reg);
void registerLinkModemNetScan(LinkRegistry& reg);  // GSM network scan (LinkModemNetScan.cpp)
void registerLinkModemSms(LinkRegistry& reg);      // command SMS by the PC's modem (LinkModemSms.cpp)
void registerLinkBoardRun(LinkRegistry& reg);      // a board's D and E test images (LinkBoardRun.cpp)
void registerLinkModuleReady(LinkRegistry& reg);   // GSM module readiness checks (LinkModuleReady.cpp)

void registerLinkParts(LinkRegistry& reg) {
    registerLinkCore(reg);
    registerLinkLogin(reg);
    registerLinkInfo(reg);
    registerLinkTransfer(reg);
    registerLinkCanPass(reg);
    registerLinkKrfs(reg);
    registerLinkRelay(reg);
    registerLinkModem(reg);
    registerLinkTcp(reg);
    registerLinkGsmModule(reg);
    registerLinkFlash(reg);
    registerLinkModemDtmf(reg);
    registerLinkModemVoice(reg);
    registerLinkClockUnit(reg);
    registerLinkModemNetScan(reg);
    registerLinkModemSms(reg);
    registerLinkBoardRun(reg);
    registerLinkModuleReady(reg);
}

}  // namespace kr
