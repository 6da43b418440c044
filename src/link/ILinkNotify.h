#pragma once
// What the link engine tells the user interface. Every call is made on the link thread.
// Each call carries the values it reports and the engine reads no answer back, so an
// adapter for a window toolkit may queue the calls and run them later, in order, on its
// own thread: it never needs to read the engine's fields to show them. The lamp is called
// every tick and is best forwarded only when it changes.
// All operations have empty defaults so that an adapter overrides only what it shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkEnums.h"

namespace kr {

// What the manual terminal's file transfer needs from the shell.
enum class TLinkTermEvent : std::uint8_t {
    FileWanted,     // the controller waits for a file: fill the transfer list, then send it
    FileCaptured,   // a printed data file was captured (the event carries its lines)
    LogCaptured,    // a printed log was captured
    InfoCaptured,   // the printed information report was captured
};

class ILinkNotify {
public:
    virtual ~ILinkNotify() = default;

    // One line of link status, replacing the previous one; `linked` tells whether a link
    // was up when it was set (an empty line with no link reads as "not connected").
    virtual void statusLine(const std::string& /*text*/, bool /*linked*/) {}
    // One line of the connection log; only lines of shown classes arrive here.
    // Classes: 0 protocol progress, 1 text sent and received, 3 flow control,
    // 4 CAN frames, 5 errors.
    virtual void logLine(const std::string& /*text*/, int /*cls*/) {}
    // The link lamp, every tick: the mode selects the colour, lit says lit or dark.
    virtual void lamp(TLinkLampMode /*mode*/, bool /*lit*/) {}
    // Progress of a transfer; position is already clipped to [min, max].
    virtual void progress(int /*position*/, int /*min*/, int /*max*/) {}
    // A port was opened for a link: lock the connection controls.
    virtual void connecting() {}
    // The link ended or an open failed: unlock the connection controls. `passcodeRefusal`
    // holds the controller's words (masked) when the login ended because the passcode was
    // not taken ("" when it said nothing), and nothing otherwise.
    virtual void disconnected(const std::optional<std::string>& /*passcodeRefusal*/) {}
    // Disable all upload/download controls.
    virtual void transferControlsOff() {}
    // Enable all upload/download controls (KrTransferOn).
    virtual void transferControlsOn() {}
    // Enable the CAN, flash, KRFS and GSM module controls unless a terminal mode is on.
    virtual void loggedInControls() {}
    // Show the empty placeholders of the controller information.
    virtual void informationReset() {}
    // The engine entered or left the logged-in idle range.
    virtual void idleStateChanged(bool /*idle*/) {}
    // The tracked controller menu location changed.
    virtual void menuLocation(const std::string& /*label*/) {}
    virtual void modemPortLabel(const std::string& /*text*/) {}
    virtual void modemMessage(const std::string& /*text*/) {}
    // Signal of the PC's GSM modem: level text ("" when unknown) and bars 0..4.
    virtual void modemSignal(const std::string& /*level*/, int /*bars*/) {}
    // Clear requests carried out by LINKCMND_CLEARTERMINAL.
    virtual void clearConnectionLog() {}
    virtual void clearTerminal() {}
    // Received characters for the terminal emulator and for the GSM module terminal.
    virtual void terminalChar(std::uint8_t /*c*/) {}
    virtual void moduleTerminalChar(std::uint8_t /*c*/) {}
    // The typed-line echo: what is being typed after the controller's prompt, with the cursor.
    virtual void echoLine(const std::string& /*text*/) {}
    // The controller logged in over TCP/IP and the login beep is wanted: play it, never block.
    virtual void loginBeep() {}
    // A manual terminal transfer event (the engine has cleared TermSendFlag and
    // TermReceiveFlag): a capture's lines as the engine holds them now, none for FileWanted.
    virtual void terminalTransfer(TLinkTermEvent /*event*/, const std::vector<std::string>& /*lines*/) {}
    // The idle timeout ends a CAN pass-through session: stop the RFID read-phase timer.
    virtual void stopRfidReadPhaseTimer() {}
    // Diagnostic text for developers (thread start and end).
    virtual void debugOutput(const std::string& /*text*/) {}
};

// Shows nothing. The engine falls back to it when no notifier is set and switches to it
// before its thread is joined, so no call reaches a window that is going away.
class NullLinkNotify final : public ILinkNotify {};

}  // namespace kr
