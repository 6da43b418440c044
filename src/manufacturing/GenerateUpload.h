#pragma once
// After a unit's file set is generated, the upload to the unit on the lead: log in with the
// unit's serial number, note its firmware, print its QR label when asked, send the file set
// with "Upload all", then log out (or stay logged in when asked). Stepped once a second by
// the front end's timer; every message goes to the results list.
//
// The J1 check comes first: a production station uploads over the J1 lead (method 0) or J1
// over TCP/IP (5); any other method is unusual there and asks before anything is generated.
#include <functional>
#include <string>

namespace kr::manf {

// Method 0 (J1 lead) or 5 (J1 over TCP/IP).
bool isJ1Method(int method);
// The warning shown before a production start or an upload over another method (Yes goes
// on, No shows the communication methods, Cancel does nothing).
std::string j1WarningText();

// What the sequence works with.
struct GenerateUploadPort {
    std::function<void(const std::string& serial)> login;  // connect and log in with the serial number
    std::function<bool()> loggedInIdle;                     // logged in, nothing running
    std::function<std::string()> firmware;                  // "2.94": the firmware the controller reported
    std::function<bool()> printQr;                          // prints the QR label; false when it cannot
    std::function<bool()> startUploadAll;                   // false when it could not start
    std::function<bool()> uploadRunning;
    std::function<bool()> uploadOk;                         // how the last "Upload all" ended
    std::function<void()> logout;
    std::function<void(const std::string&)> memo;
    std::function<void(const std::string&)> firmwareField;  // the page's firmware version field
};

class GenerateUpload {
public:
    enum class State { Idle, ConnLogin, WaitLogin, GetFwVer, WaitIdle, BeginUpload, WaitUpload, Logout };

    explicit GenerateUpload(GenerateUploadPort port) : port_(std::move(port)) {}

    // Starts the sequence for the unit `serial`; `ticks` is how many steps the login and the
    // wait for an idle controller may take together.
    void start(const std::string& serial, bool autoPrintQr, bool stayLoggedIn, int ticks = 20);
    // One step; the front end calls it once a second while running() is true.
    void tick();
    // Anything else the engineer starts first ends a running sequence: the unit is logged out
    // (unless asked to stay) before the next step.
    void stop();
    bool running() const { return state_ != State::Idle; }
    State state() const { return state_; }

private:
    bool countDown(const char* failure);

    GenerateUploadPort port_;
    State state_ = State::Idle;
    std::string serial_;
    bool autoPrint_ = false, stay_ = false, uploadFailed_ = false;
    int count_ = 0;
    // The upload is allowed to run as long as it takes (it reports its own progress and
    // failure); this bounds only a controller that stops answering the engine altogether.
    int uploadTicks_ = 0;
};

}  // namespace kr::manf
