#pragma once
// The controller's two readiness checks of its GSM module, asked from the PC
// menu before a production run talks to the module: "20" (is the module ready
// for the pass-through?) and "21" (can the controller give the module's type
// name?). Each is a machine query (TKrLink::AddMachineCommand) whose answer the
// engine leaves in nManfResult:
//
//   LINKMACH_GETMODULEREADY       "YES" 21, "NO" 22, the prompt alone 23
//   (firmware without it) LINKMACH_GETMODULEINFOREADY   "YES" 24, "NO" 25, the
//   prompt alone 26
//
// The caller sets nManfResult to 20 before it queues a check and polls until it
// changes. A controller that does not answer at all ends the connection (the
// menu is lost).
#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

// The module check shares its numbers with a module command's outcome (21, 22,
// 23); the info check has its own, next to them.
inline constexpr int kModuleReadyYes = MANFRESULT_MODULEDONE;
inline constexpr int kModuleReadyNo = MANFRESULT_MODULEERROR;
inline constexpr int kModuleReadyUnknown = MANFRESULT_MODULENOANSWER;
inline constexpr int kModuleInfoReadyYes = 24;
inline constexpr int kModuleInfoReadyNo = 25;
inline constexpr int kModuleInfoReadyUnknown = 26;

void registerLinkModuleReady(LinkRegistry& reg);

}  // namespace kr
