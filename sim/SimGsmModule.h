#pragma once
// The controller's GSM module, seen from the module's side of the pass-through: the PC
// menu entry that connects J1 to it (and the way back), an AT command interpreter with
// echo over a file system in memory, a camera, an XMODEM-CRC sender and raw receives for
// uploads.
//
// Dialogue:
//   PC menu "2015": "\r\nVA["; "6" or "7" (sent twice) switches to the module after
//     0.5 s. From then on every byte is the module's.
//   leaving: a break, which a pseudo-terminal cannot carry, so the line kept silent for
//     a second followed by a lone CR counts as one; the controller then answers CR with
//     "\r\nPC[", "2016" with "\r\nVA[", and "3" (sent twice) returns to the PC menu.
//   module: AT+FSCD=<path>, AT+FSMKDIR=<name>, AT+FSDEL=<name> (or "*.*" / "\*.*": every
//     file of the current folder), AT+FSLS=0,
//     AT+CCAMTPEXT=<quality> (answers the picture's path), AT+CTXFILE="<name>",0,0 (OK,
//     then XMODEM-CRC after "C"), AT+CFTRANRX="<path>",<n> and AT+LFOTA=1,<n> (">" and
//     n raw bytes, then OK), AT+LFOTA=0,<n>; anything else is "ERROR". A name starting
//     with "/" is taken from the current drive's root, any other from the current folder.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Task.h"

namespace kr::sim {

class Controller;

// What the module keeps between pass-through sessions.
struct GsmModuleStore {
    std::set<std::string> folders{"C:", "C:/Picture", "C:/Audio"};
    std::map<std::string, std::string> files;  // full path ("C:/Audio/a.wav") -> bytes
    std::string firmware;                      // the last firmware image received
    int picturesTaken = 0;
    int packetsSent = 0;                       // XMODEM packets put on the line, repeats included
    int readyAsks = 0, infoReadyAsks = 0;      // "20" and "21" asked so far
};

std::unique_ptr<Task> makeGsmPassTask();

class PcCommandTable;
// "20" and "21": the controller's readiness checks of its module (PcModuleReady.cpp).
void registerModuleReady(PcCommandTable& table);

}  // namespace kr::sim
