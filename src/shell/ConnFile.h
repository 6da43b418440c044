#pragma once
// A site's connection file and the settings record: the connection method's fields go into
// the data store's connection fields before the file is written, and come back into the
// settings after it is read, the way the Connect page does it. kyrenctl's -C/--connection
// uses the same mapping to reach a site the way its file says.
//
// Where this differs from the plain reading, for safety:
//  - the TCP client (4) and the J1 over TCP/IP adapter (5) have no serial port, so no port
//    is asked of them, and their addresses travel both ways;
//  - a link type 5 read from a file is applied (its adapter address, port and password),
//    rather than refused;
//  - the passcode and the adapter password are never logged.
#include <string>

#include "data/KrData.h"
#include "data/settings/KyRen.h"

namespace kr::shell {

using data::TKyRen;

enum ConnFileResult : int {
    CONNFILE_OK = 0,
    CONNFILE_BADMETHOD = 1,  // the store's link type is not a method 0..5
    CONNFILE_NOPORT = 4,     // a serial method without a port
};

// Settings -> the store's connection fields, for method m (the login with bLogin).
int SetKrDataFromConnMethod(int m, bool bLogin, const TKyRen& k, KrDataShared& data);
// The store's connection fields -> settings (the login with bLogin). k.nKRcommIFace
// becomes the link type.
int SetConnMethodFromKrData(bool bLogin, TKyRen& k, const KrDataShared& data);

struct ConnFileLoad {
    bool ok = false;
    bool hadLogin = false;   // the file holds login columns
    std::string message;     // the reader's problems (never the file's secret fields)
};
// Reads a connection file (title "REN-LINK") into k: the method, port, line settings,
// addresses and, when the file holds them, the login fields.
ConnFileLoad loadConnectionFile(const std::string& path, TKyRen& k);

}  // namespace kr::shell
