#pragma once
// The simulated Ky-Ren controller, seen from the controller's side of the lead.
//
// It is fed the bytes the PC sends (feed), keeps what it answers in an output queue
// (available/read), and runs on an injected clock in milliseconds (advance/advanceTo),
// so tests step it deterministically and the pty server steps it with real time.
// Everything it prints in reaction to one input byte, or to one clock step, is one
// "answer"; the fault knobs of SimConfig (silence, NO CARRIER, line noise, delay,
// line-rate pacing) act on answers.
//
// Dialogue (line ends are CR LF):
//   logged out: the passcode is typed without CR and accepted as soon as the typed
//     text equals it ("\r\nMAIN MENU\r\n...[ ]"); CR clears what was typed and is
//     answered "\r\n*" (or nothing, SimConfig::passcodeCr); a CR right after the
//     passcode is swallowed (the TCP/IP links send one).
//   text menus: "<choice>\r" opens a sub-menu or runs an action; ESC goes back one
//     level and prints that menu (at the main menu it prints the main menu again);
//     an empty CR goes back one level, at the main menu it says "\r\nGoodbye\r\n" and
//     logs out, as does "0\r"; "60743\r" at the main menu opens the PC menu: "\r\nPC[".
//   PC menu: CR alone gives "\r\nPC["; "<number>\r" runs the command registered in
//     the PcCommandTable, or answers "\r\nOK\r\nPC[".
//   blank controller: the 13-digit access code (no CR) gives
//     "\r\nUNINITIALISED D:<diagnostics>\r\n[        ]"; then each CR gives "\r\n[ ]"
//     and "60743\r" opens the PC menu.
//   XON and XOFF are never data; with honourXoff they pause and resume the output.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ControllerState.h"
#include "MenuTree.h"
#include "PcCommands.h"
#include "SimConfig.h"
#include "Task.h"

namespace kr::sim {

// Codes that are part of the controller's protocol.
inline constexpr std::string_view kPcMenuCode = "60743";
inline constexpr std::string_view kBlankAccessCode = "3608159027461";

class Controller {
public:
    enum class Mode { LoggedOut, Blank, Menu, PcMenu };

    explicit Controller(SimConfig config = {});
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // ---- transport side ----
    void feed(std::uint8_t c);
    void feed(std::string_view bytes);
    void connect();     // a client opened the line (greets when greetOnConnect is set)
    void disconnect();  // the client went away; the controller stays where it is

    void advance(std::int64_t ms) { advanceTo(now_ + ms); }
    void advanceTo(std::int64_t ms);  // never goes back
    std::int64_t nowMs() const { return now_; }

    std::size_t available() const { return ready_.size() - readPos_; }
    int read();                       // next output byte, -1 when none is ready
    std::string readAll();            // every byte that is ready
    bool outputDrained() const { return available() == 0 && pending_.empty(); }
    // Milliseconds until more output becomes ready, -1 when nothing is pending.
    std::int64_t msUntilOutput() const;

    // ---- what tests look at ----
    Mode mode() const { return mode_; }
    MenuId menu() const { return menu_; }
    bool silenced() const { return silenced_; }
    bool taskRunning() const { return task_ != nullptr; }
    int answersSent() const { return answersSent_; }

    // ---- for command handlers and tasks ----
    const SimConfig& config() const { return cfg_; }
    ControllerState& state() { return state_; }
    PcCommandTable& commands() { return commands_; }

    void say(std::string_view text);    // append to the answer being built
    void pcPrompt();                    // "\r\nPC[" and the PC menu
    void openMainMenu();                // print the main menu and go there
    void showMenu();                    // print the current menu again
    void logout(std::string_view farewell);  // print farewell, back to the passcode prompt
    void startTask(std::unique_ptr<Task> task);
    // The answer being built goes out this much later (a slow operation); later answers wait.
    void holdAnswer(std::int64_t ms) { holdMs_ = std::max(holdMs_, ms); }

private:
    void handleLoggedOut(std::uint8_t c);
    void handleBlank(std::uint8_t c);
    void handleMenu(std::uint8_t c);
    void handlePcMenu(std::uint8_t c);
    void menuChoice(const std::string& line);
    void runAction(MenuAction action, const std::string& line);
    void editLine(std::uint8_t c, bool echo);  // BS, DEL and printable characters
    void printedFile(std::string_view body);   // title + TAB + "Ser:" line, body, menu

    void enterLoggedOut();
    void loginAccepted();
    // A fault point was reached; true when it drops the carrier instead of going on.
    bool reached(FaultPoint::Kind kind);
    void dropCarrier();
    void commit();
    void enqueue(std::string bytes, std::int64_t holdMs = 0);
    void release();
    void endTaskIfDone();

    SimConfig cfg_;
    ControllerState state_;
    PcCommandTable commands_;

    Mode mode_ = Mode::LoggedOut;
    MenuId menu_ = MenuId::Main;
    std::string typed_;       // passcode or access code typed so far
    std::string line_;        // menu or PC menu line being typed
    bool swallowCr_ = false;  // the CR that may follow a passcode
    std::unique_ptr<Task> task_;

    // Faults.
    bool silenced_ = false;
    bool silenceAfterAnswer_ = false;
    bool noCarrierAfterAnswer_ = false;
    bool noCarrierDone_ = false;
    std::uint32_t noise_;
    int answersSent_ = 0;

    // Output.
    struct Chunk {
        std::int64_t readyAt;
        std::string bytes;
        std::size_t pos = 0;
    };
    std::string answer_;              // answer being built
    std::int64_t holdMs_ = 0;         // extra delay of the answer being built
    std::deque<Chunk> pending_;       // answers not yet on the wire
    std::string ready_;               // bytes on the wire, not yet read
    std::size_t readPos_ = 0;
    bool paused_ = false;             // XOFF received (honourXoff)
    std::int64_t wireFreeAtUs_ = 0;   // line-rate pacing: when the next byte may start
    std::int64_t now_ = 0;
};

}  // namespace kr::sim
