#pragma once
// The controller's side of the data set transfers in the PC menu.
//
//   600  "Data separator (ASCII code): "  <code>\r   field separator of uploads and downloads (9: TAB)
//   204  "Blank field char (ASCII code, 0 none): " <code>\r   from firmware revision 94 on; before it
//        the controller does not know the command ("OK")
//   101 / 1101 / 201 / 301 / 1001   upload of call points / incoming numbers / entry codes /
//        time periods / display messages: "Send file now...", lines up to CTRL-Z, then the
//        processing report (see PcTransferUpload.cpp)
//   102 / 1102 / 202 / 302 / 1002   download: title line, column titles, rows, "END"
//   701 / 704 / 702   "In use <n>"     1012   "Disp msgs: <n>" (the selected bank and panel)
//   1000 bank (firmware 1.53 on), 1010 panel, 1011 first message, 1013 message count
//   501 / 502   "Enter date (dd/mm/yyyy) [<default>": a date or an entry number, the log range
//   503 / 504   summary / detailed log between "--- Start of log ---" and "--- End of log ---"
// Every command ends with the PC-menu prompt "\r\nPC[".
#include <memory>
#include <string>
#include <vector>

#include "DataSets.h"
#include "Task.h"

namespace kr::sim {

class Controller;

// Loads the data sets and the log that SimConfig::transfer names; false with a message.
bool preloadDataSets(Controller& ctl, std::string& error);

// ---- shared by the transfer files ----

// The display message bank in use: the selected one, or 0 on firmware without banks.
int displayBank(Controller& ctl);
// Firmware that knows the display message bank command: version 1 or later and revision 53 or later.
bool hasDisplayBanks(Controller& ctl);
inline constexpr int kBanksFromVersion = 1;
inline constexpr int kBanksFromRevision = 53;
inline constexpr int kBlankCharFromRevision = 94;

std::unique_ptr<Task> makeUploadTask(DataSetKind kind);

}  // namespace kr::sim
