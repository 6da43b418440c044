/*
 * Copies one connection method's fields between the settings record and the store's connection
 * fields, in both directions. loadConnectionFile reads a file into a scratch store and then copies
 * that store into the settings. Serial line fields move only for methods with a serial port, and
 * addresses only for the TCP client and J1 over TCP/IP. Login fields move only when bLogin is set.
 */
#include "shell/ConnFile.h"

#include "shell/ConnMethod.h"

namespace kr::shell {

namespace {

// The TCP server has no line of its own: it shares the mobile modem's slot in the per-line arrays,
// whose port sends its kick-off.
std::size_t lineSlot(int m) { return static_cast<std::size_t>(m == CONNMETHOD_TCPSERVER ? CONNMETHOD_MOBILE : m); }

// A range test, so it depends on the method numbers running J1, landline, mobile, TCP server.
bool hasSerialPort(int m) { return m >= CONNMETHOD_J1 && m <= CONNMETHOD_TCPSERVER; }

}  // namespace

int SetKrDataFromConnMethod(int m, bool bLogin, const TKyRen& k, KrDataShared& data) {
    if (m < CONNMETHOD_J1 || m > CONNMETHOD_JOIP) return CONNFILE_BADMETHOD;
    // Works on a copy that is stored only at the end, so a rejected port leaves data.connection
    // unchanged.
    KrConnection c = data.connection;
    const auto s = static_cast<std::size_t>(m);
    if (hasSerialPort(m)) {
        const std::size_t line = lineSlot(m);
        const std::string& port = k.sKRcommIFacePort[line];
        // The port must be non-empty and either start with '/' or be something numberOf reads as a
        // number.
        if (port.empty() || (port.front() != '/' && !numberOf(port))) return CONNFILE_NOPORT;
        c.setIFportName(port);
        c.FnKrIFaceBaud = k.nKRcommIFaceBaud[line];
        c.FnKrIFaceParity = k.nKRcommIFaceParity[line];
        c.FnKrIFaceData = k.nKRcommIFaceData[line];
        c.FnKrIFaceStop = k.nKRcommIFaceStop[line];
    }
    c.FnKrIFaceMethod = m;
    c.FnKrIFtimeout = k.nKRcommIFaceIdleTimeout[s];
    // The addresses say how to reach the site; they are not a login.
    if (m == CONNMETHOD_JOIP) {
        c.FsKrIFJoIPaddr = k.sKRcommServerJoIPaddr[s];
        c.FnKrIFJoIPport = k.nKRcommServerJoIPport[s];
        c.FsKrIFJoIPpass = k.sKRcommServerJoIPpassword;
    } else if (m == CONNMETHOD_TCPCLIENT) {
        c.FsKrIFremoteAddr = k.sKRcommRemoteIPaddr;
        c.FnKrIFremotePort = k.nKRcommRemoteTCPport;
    }
    if (bLogin) {
        // A panel text that numberOf cannot read becomes 0.
        c.FnKrPanelNum = numberOf(k.sKRcommPanelNo).value_or(0);
        c.FsKrIFphoneNum = k.sKRcommPhoneNo;
        // The modem-dialled methods, landline through TCP server, use the dial serial number and
        // passcode; the others use the direct ones.
        const bool dial = m >= CONNMETHOD_LANDLINE && m <= CONNMETHOD_TCPSERVER;
        c.FsKrIFserialnum = dial ? k.sKRcommDialSerialNo : k.sKRcommSerialNo;
        c.FsKrIFpasscode = dial ? k.sKRcommDialPasscode : k.sKRcommPasscode;
    }
    data.connection = c;
    return CONNFILE_OK;
}

int SetConnMethodFromKrData(bool bLogin, TKyRen& k, const KrDataShared& data) {
    const KrConnection& c = data.connection;
    const int m = c.FnKrIFaceMethod;
    if (m < CONNMETHOD_J1 || m > CONNMETHOD_JOIP) return CONNFILE_BADMETHOD;
    const auto s = static_cast<std::size_t>(m);
    k.nKRcommIFace = m;
    if (hasSerialPort(m)) {
        const std::size_t line = lineSlot(m);
        k.sKRcommIFacePort[line] = c.IFportName();
        k.nKRcommIFaceBaud[line] = c.FnKrIFaceBaud;
        k.nKRcommIFaceParity[line] = c.FnKrIFaceParity;
        k.nKRcommIFaceData[line] = c.FnKrIFaceData;
        k.nKRcommIFaceStop[line] = c.FnKrIFaceStop;
    }
    k.nKRcommIFaceIdleTimeout[s] = c.FnKrIFtimeout;
    if (m == CONNMETHOD_JOIP) {
        k.sKRcommServerJoIPaddr[s] = c.FsKrIFJoIPaddr;
        k.nKRcommServerJoIPport[s] = c.FnKrIFJoIPport;
        k.sKRcommServerJoIPpassword = c.FsKrIFJoIPpass;
    } else if (m == CONNMETHOD_TCPCLIENT) {
        k.sKRcommRemoteIPaddr = c.FsKrIFremoteAddr;
        k.nKRcommRemoteTCPport = c.FnKrIFremotePort;
    }
    if (!bLogin) return CONNFILE_OK;
    // Written back only for the landline with a positive number; otherwise the setting is emptied,
    // so a store panel of 0 clears it.
    k.sKRcommPanelNo = (c.FnKrPanelNum > 0 && m == CONNMETHOD_LANDLINE) ? std::to_string(c.FnKrPanelNum) : "";
    k.sKRcommPhoneNo = c.FsKrIFphoneNum;
    if (m >= CONNMETHOD_LANDLINE && m <= CONNMETHOD_TCPSERVER) {
        k.sKRcommDialSerialNo = c.FsKrIFserialnum;
        k.sKRcommDialPasscode = c.FsKrIFpasscode;
    } else {
        k.sKRcommSerialNo = c.FsKrIFserialnum;
        k.sKRcommPasscode = c.FsKrIFpasscode;
    }
    return CONNFILE_OK;
}

ConnFileLoad loadConnectionFile(const std::string& path, TKyRen& k) {
    ConnFileLoad out;
    TKrData data;
    // No method is -1, so a value still negative after reading means the file set none.
    data.connection.FnKrIFaceMethod = -1;  // a file that names no method must say so
    const CnReadResult r = data.cn.ReadCnFromFile(path, true);
    out.message = r.message();
    if (!r.ok) return out;
    if (data.connection.FnKrIFaceMethod < 0) {
        out.message += (out.message.empty() ? "" : "\n") + path + ": the file names no connection method";
        return out;
    }
    out.hadLogin = r.hadLogin;
    // A method outside 0..5 leaves ok false, with message holding only the reader's text.
    if (SetConnMethodFromKrData(r.hadLogin, k, data) != CONNFILE_OK) return out;
    out.ok = true;
    return out;
}

}  // namespace kr::shell
