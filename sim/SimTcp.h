#pragma once
// Network transports of kyren-sim, from the controller's side.
//
//   --tcp-listen PORT        the controller listens; the PC connects as a TCP/IP client
//   --tcp-connect HOST:PORT  the controller connects to the PC's TCP/IP server, and tries
//                            again every 200 ms until it is in (as a controller retries)
//   --adapter-listen PORT    a serial-to-Ethernet adapter in front of the J1 port: it asks
//                            for --adapter-password (when one is set), then passes raw bytes
//   --discovery-port PORT    answers the adapter search on UDP
//
// On the first two the controller speaks whole lines: each line it says is cut at CR (or
// after 5 ms without output), its control characters and "<", ">" written "<hh>", and
// sent ending in CR LF; lines it receives end in CR or LF and are read back the same way.
// Listeners bind to 127.0.0.1 (PORT 0: the system's choice). One line per listener or
// connection goes to standard output first: "tcp 127.0.0.1:PORT", "adapter ...",
// "discovery ...", "connect HOST:PORT".
#include <CLI/CLI.hpp>

#include <atomic>
#include <string>

namespace kr::sim {

class Controller;

struct SimTcpConfig {
    int listenPort = -1;           // -1: off
    std::string connectTo;         // HOST:PORT, empty: off
    int adapterPort = -1;
    std::string adapterPassword;
    int discoveryPort = -1;
    int dropAfterLines = 0;        // >0: close the connection after this many received lines, for good
    bool any() const { return listenPort >= 0 || !connectTo.empty() || adapterPort >= 0 || discoveryPort >= 0; }
};

void addTcpOptions(CLI::App& app, SimTcpConfig& cfg);

// A socket of `type` (SOCK_STREAM listening, or SOCK_DGRAM) bound to 127.0.0.1:port (0: the
// system's choice, told in `bound`); -1 with `error` when it cannot be had.
int openLoopbackListener(int type, int port, int& bound, std::string& error);

// Serves until stop is set (signal handler installed for SIGTERM, SIGINT and SIGHUP).
// Returns the program's exit code.
int runTcp(Controller& controller, const SimTcpConfig& cfg, const std::atomic<bool>& stop, void (*onSignal)(int),
           bool verbose);

}  // namespace kr::sim
