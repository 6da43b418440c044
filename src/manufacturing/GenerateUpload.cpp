/*
 * Drives one unit's log-in, firmware read, optional QR label and "Upload all" as a state machine:
 * start() sets the state and each tick() does one step and picks the next state. Every path ends
 * in Logout, which logs out unless asked to stay and then returns to Idle. The login wait and the
 * idle wait share one countdown, count_, set by start(). The upload wait has its own bound,
 * uploadTicks_.
 */
#include "manufacturing/GenerateUpload.h"

namespace kr::manf {

namespace {
// "Upload all" of the four data sets at the line's pace stays well inside this; an engine
// that never ends it would otherwise leave the unit logged in for good.
constexpr int kUploadMostTicks = 30 * 60;
}  // namespace

bool isJ1Method(int method) { return method == 0 || method == 5; }

std::string j1WarningText() {
    return "The communication method is not set for J1.\r\n"
           "Production programming and uploads normally use J1 (serial lead) or J1 over TCP/IP.\r\n"
           "Continue with the method selected?\r\n"
           "(select NO to go to Communication methods)";
}

void GenerateUpload::start(const std::string& serial, bool autoPrintQr, bool stayLoggedIn, int ticks) {
    serial_ = serial;
    autoPrint_ = autoPrintQr;
    stay_ = stayLoggedIn;
    // One budget for WaitLogin and WaitIdle together: with the default 20, the 20th step that
    // finds the unit not logged in and idle ends the run.
    count_ = ticks;
    uploadFailed_ = false;
    state_ = State::ConnLogin;
}

void GenerateUpload::stop() {
    // An Idle sequence stays Idle, so stopping one that has already ended logs nothing out;
    // otherwise the next tick runs Logout.
    if (state_ != State::Idle) state_ = State::Logout;
}

bool GenerateUpload::countDown(const char* failure) {
    // Pre-decrement: returns true on the call that brings count_ to zero or below, after noting
    // the failure and moving to Logout.
    if (--count_ > 0) return false;
    port_.memo(failure);
    state_ = State::Logout;
    return true;
}

void GenerateUpload::tick() {
    switch (state_) {
    case State::Idle:
        return;
    case State::ConnLogin:
        port_.memo("Connecting with unit...");
        port_.login(serial_);
        state_ = State::WaitLogin;
        return;
    case State::WaitLogin:
        if (port_.loggedInIdle()) {
            port_.memo("Logged in...");
            state_ = State::GetFwVer;
        } else {
            countDown("Login failed - no files uploaded...");
        }
        return;
    case State::GetFwVer: {
        const std::string fw = port_.firmware();
        port_.memo("Firmware V" + fw + " received...");
        // An empty firmware string is still noted in the results, but it leaves the page's field
        // as it was.
        if (!fw.empty()) port_.firmwareField(fw);
        state_ = State::WaitIdle;
        return;
    }
    case State::WaitIdle:
        if (port_.loggedInIdle()) {
            if (autoPrint_) {
                port_.memo("Starting label printing...");
                if (!port_.printQr()) port_.memo("QR label printing is not available - no label printed...");
            }
            state_ = State::BeginUpload;
        } else {
            countDown("Login failed - no files uploaded...");
        }
        return;
    case State::BeginUpload:
        port_.memo("Begin files upload...");
        if (!port_.startUploadAll()) {
            port_.memo("Upload failed...");
            state_ = State::Logout;
            return;
        }
        uploadTicks_ = 0;
        state_ = State::WaitUpload;
        return;
    case State::WaitUpload:
        if (port_.uploadRunning()) {
            // At one tick a second this gives the engine 30 minutes; the step that reaches
            // kUploadMostTicks notes the failure and falls through to Logout.
            if (++uploadTicks_ < kUploadMostTicks) return;
            port_.memo("Upload failed - the unit stopped answering...");
        } else {
            // Reported as it ended: a failed set is never called complete.
            port_.memo(port_.uploadOk() ? "Upload complete..." : "Upload failed...");
        }
        state_ = State::Logout;
        return;
    case State::Logout:
        // stay_ comes from start(), so after stop() or a failure the unit is also left logged in
        // when that was asked.
        if (stay_) {
            port_.memo("Remaining logged in to unit as instructed...");
        } else {
            port_.memo("Logging out...");
            port_.logout();
        }
        state_ = State::Idle;
        return;
    }
}

}  // namespace kr::manf
