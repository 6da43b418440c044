#pragma once
// Pseudo-terminal transport of kyren-sim: the controller sits on the master side,
// the PC program opens the slave path like a serial lead.
//
// The master stays open for the whole run, so the PC side may close and reopen the
// slave as often as it likes. While no slave is open the master reports a hang-up
// (POLLHUP, reads fail with EIO); the server then sleeps briefly and polls again.
// A client appearing is the controller's connect(), its leaving the disconnect().
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "SimLine.h"

namespace kr::sim {

class Controller;

class PtyServer {
public:
    struct Options {
        std::string linkPath;  // optional symbolic link to the slave path
        bool verbose = false;  // log bytes both ways to stderr
    };

    PtyServer(Controller& controller, Options options);
    // Something else at the far end of the line (a modem in front of the controller).
    PtyServer(LinePeer& peer, Options options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal in raw mode (and the link); false with a message.
    bool open(std::string& error);
    const std::string& slavePath() const { return slavePath_; }

    // Serves until stop becomes true. Returns false with a message on a fatal error.
    bool serve(const std::atomic<bool>& stop, std::string& error);

private:
    void setClient(bool present);
    void log(const char* direction, const char* data, std::size_t len) const;

    std::unique_ptr<LinePeer> own_;
    LinePeer& ctl_;
    Options opts_;
    int master_ = -1;
    std::string slavePath_;
    bool linkMade_ = false;
    bool client_ = false;
};

}  // namespace kr::sim
