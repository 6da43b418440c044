#pragma once
// The controller's CAN pass-through: "14784" typed at the main menu bridges the line to
// the CAN bus (CanBus.h). From then on the line carries frames
//   02 | ID hi | ID lo | LEN (0..8) | data | CRC-16/XMODEM hi | lo
// both ways. Good frames go to the bus; frames with a wrong check code are dropped and
// counted. The frame 02 00 00 01 7F F8 CA (identifier 0, data 7F) ends the bridge: the
// main menu is printed and the text menus take the line again.
#include <memory>
#include <string>

#include "CanBus.h"
#include "Task.h"

namespace kr::sim {

class Controller;

inline constexpr const char* kCanPassCode = "14784";

// The bus of this controller, made from its configuration when first wanted. False with
// the reason when the configured bus file cannot be used.
bool loadCanBus(Controller& ctl, std::string& error);
CanBus& canBus(Controller& ctl);

// The task that holds the line while the bridge is up.
std::unique_ptr<Task> makeCanPassTask();


}  // namespace kr::sim
