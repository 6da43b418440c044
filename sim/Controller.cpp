/*
 * Simulates the controller at the far end of a serial line: bytes go in through feed, and answers
 * come out through read or readAll. Each byte goes to the running task if there is one, otherwise
 * to the handler for the current mode, and handlers add text with say. commit turns that text into
 * one timed chunk, applying injected faults, noise and silence. release then moves chunks into the
 * readable buffer as the clock, set by advanceTo, and the simulated line rate allow.
 */
#include "Controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "CanPass.h"
#include "Chars.h"

namespace kr::sim {

namespace {


constexpr std::size_t kMaxTyped = 64;        // passcode entry and menu lines
constexpr std::size_t kMaxFileLine = 4096;   // one line of an uploaded file
constexpr std::size_t kMaxFileLines = 70000; // lines of an uploaded file

bool isDigits(const std::string& s) {
    // Non-empty and all digits, so the later stoi and stol calls cannot fail on the text.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Manual upload from the upload/download menu: lines end with CR, the file with
// CTRL-Z; ESC abandons it. Either way the menu is printed again.
class ManualUploadTask final : public Task {
public:
    void start(Controller&) override {}

    void input(Controller& ctl, std::uint8_t c) override {
        // CTRL-Z keeps any unfinished line, so a file without a final CR loses nothing; ESC leaves
        // receivedFile as it was.
        if (c == kCtrlZ) {
            if (!line_.empty()) keep();
            ctl.state().receivedFile = std::move(lines_);
            ctl.say("\r\nEnd of file...\r\n");
            ctl.showMenu();
            finish();
        } else if (c == kEsc) {
            ctl.showMenu();
            finish();
        } else if (c == kCr) {
            keep();
        } else if (c != kLf && line_.size() < kMaxFileLine) {
            line_ += static_cast<char>(c);
        }
    }

private:
    void keep() {
        // Lines past 70000 are dropped, but the upload goes on.
        if (lines_.size() < kMaxFileLines) lines_.push_back(line_);
        line_.clear();
    }
    std::string line_;
    std::vector<std::string> lines_;
};

}  // namespace

Controller::Controller(SimConfig config)
    : cfg_(std::move(config)), commands_(PcCommandTable::standard()), noise_(cfg_.seed != 0 ? cfg_.seed : 1) {
    state_.blank = cfg_.blank;
    state_.serial = cfg_.blank ? std::string() : cfg_.serial;
    state_.firmwareVersion = cfg_.firmwareVersion;
    state_.firmwareRevision = cfg_.firmwareRevision;
    state_.systemTitle = cfg_.systemTitle;
    state_.modelTitle = cfg_.modelTitle;
    state_.diagnostics = cfg_.diagnostics;
    state_.productModel = cfg_.info.productModel;
    if (cfg_.info.clockStart) state_.clock.set(*cfg_.info.clockStart);

    if (cfg_.start == "passcode") {
        mode_ = Mode::LoggedOut;
    } else if (cfg_.start == "pc") {
        mode_ = Mode::PcMenu;
    } else if (auto id = menuByName(cfg_.start)) {
        mode_ = Mode::Menu;
        menu_ = *id;
    } else {
        throw std::invalid_argument("unknown start place \"" + cfg_.start + "\" (passcode, pc, or a menu: " +
                                    menuNames() + ")");
    }

    // Faults placed at Start act before any input: silence from the first answer, or NO CARRIER
    // committed as the first answer.
    if (cfg_.silentAfter.kind == FaultPoint::Kind::Start) silenced_ = true;
    if (cfg_.noCarrierAfter.kind == FaultPoint::Kind::Start) {
        dropCarrier();
        commit();
    }
}

Controller::~Controller() = default;

// ---------------------------------------------------------------- input

void Controller::feed(std::string_view bytes) {
    for (char c : bytes) feed(static_cast<std::uint8_t>(c));
}

void Controller::feed(std::uint8_t c) {
    // XON and XOFF are consumed here unless the task takes raw bytes; when flow control is not
    // honoured they are simply discarded.
    if ((c == kXon || c == kXoff) && !(task_ && task_->takesRawBytes())) {
        if (cfg_.honourXoff) {
            paused_ = (c == kXoff);
            if (!paused_) {
                // On resume, bytes are timed from now, so the paused interval is not counted as
                // line time already used.
                wireFreeAtUs_ = std::max(wireFreeAtUs_, now_ * 1000);
                release();
            }
        }
        return;
    }
    // One CR right after a login is dropped; any other byte clears the flag and is handled
    // normally.
    if (swallowCr_) {
        swallowCr_ = false;
        if (c == kCr) return;
    }
    if (task_) {
        task_->input(*this, c);
        endTaskIfDone();
    } else {
        switch (mode_) {
            case Mode::LoggedOut: handleLoggedOut(c); break;
            case Mode::Blank: handleBlank(c); break;
            case Mode::Menu: handleMenu(c); break;
            case Mode::PcMenu: handlePcMenu(c); break;
        }
    }
    // Every byte ends in a commit, so all the text one byte produced forms one chunk.
    commit();
}

void Controller::connect() {
    typed_.clear();
    if (cfg_.greetOnConnect && mode_ == Mode::LoggedOut) say("\r\nPasscode:");
    commit();
}

void Controller::disconnect() { typed_.clear(); }

void Controller::handleLoggedOut(std::uint8_t c) {
    if (c == kCr) {
        typed_.clear();
        if (cfg_.passcodeCr == PasscodeCr::Star) say("\r\n*");
        return;
    }
    if (c == kEsc) {
        typed_.clear();
        return;
    }
    // Control bytes and DEL are ignored and typing stops at 64 characters, so an overlong attempt
    // stays unmatched until CR or ESC clears it.
    if (c < 0x20 || c >= kDel || typed_.size() >= kMaxTyped) return;
    typed_ += static_cast<char>(c);
    if (state_.blank) {
        if (typed_ == kBlankAccessCode) {
            typed_.clear();
            say(fmt::format("\r\nUNINITIALISED D:{}\r\n[        ]", state_.diagnostics));
            mode_ = Mode::Blank;
            line_.clear();
        }
        return;
    }
    // The serial number is the board's own: a board that was just given one takes it.
    const std::string passcode = cfg_.passcode.empty() ? cfg_.prefix + state_.serial : cfg_.passcode;
    // Matched after every character, with no Enter needed: with passcode 1234, the 4 logs in. A
    // wrong reply comes once as many characters as the passcode has are typed, and the attempt
    // restarts.
    if (typed_ == passcode) {
        typed_.clear();
        // A Passcode fault that drops the carrier stops here, before any menu is shown.
        if (reached(FaultPoint::Kind::Passcode)) return;
        loginAccepted();
    } else if (!cfg_.wrongPasscodeReply.empty() && typed_.size() >= passcode.size()) {
        typed_.clear();
        say("\r\n" + cfg_.wrongPasscodeReply + "\r\n");
    }
}

void Controller::loginAccepted() {
    // Set before the menu opens, so the Enter that often follows the passcode is eaten.
    swallowCr_ = true;
    openMainMenu();
    reached(FaultPoint::Kind::Login);
}

void Controller::handleBlank(std::uint8_t c) {
    if (c == kCr) {
        const std::string line = std::move(line_);
        line_.clear();
        // A blank board accepts only the PC menu code; any other line repeats the empty prompt.
        if (line == kPcMenuCode) {
            pcPrompt();
            reached(FaultPoint::Kind::PcMenu);
        } else {
            say("\r\n[ ]");
        }
        return;
    }
    if (c == kEsc) {
        line_.clear();
        say("\r\n[ ]");
        return;
    }
    editLine(c, false);
}

void Controller::handleMenu(std::uint8_t c) {
    const MenuNode& node = menuNode(menu_);
    if (c == kEsc) {
        line_.clear();
        // With ignoreEsc the half-typed line is still cleared, but the menu stays.
        if (cfg_.ignoreEsc) return;
        menu_ = node.parent;
        showMenu();
        return;
    }
    if (c == kCr) {
        const std::string line = std::move(line_);
        line_.clear();
        // An empty Enter goes up one level, and at the main menu logs out.
        if (!line.empty()) {
            menuChoice(line);
        } else if (menu_ == MenuId::Main) {
            logout("\r\nGoodbye\r\n");
        } else {
            menu_ = node.parent;
            showMenu();
        }
        return;
    }
    editLine(c, cfg_.echo);
}

void Controller::menuChoice(const std::string& line) {
    // The PC menu and CAN bridge codes work only from the main menu; elsewhere they are ordinary
    // lines.
    if (menu_ == MenuId::Main && line == kPcMenuCode) {
        pcPrompt();
        reached(FaultPoint::Kind::PcMenu);
        return;
    }
    if (menu_ == MenuId::Main && line == kCanPassCode) {  // the line becomes the CAN bus's
        startTask(makeCanPassTask());
        return;
    }
    const MenuNode& node = menuNode(menu_);
    for (const MenuItem& item : node.items) {
        if (item.key == line) {
            if (item.action == MenuAction::Open) {
                menu_ = item.child;
                showMenu();
            } else {
                runAction(item.action, line);
            }
            return;
        }
    }
    // A line that matches no item goes to the menu's otherLine action, which can take the line
    // itself, as a call point number does.
    if (node.otherLine == MenuAction::Open) showMenu();  // not a choice of this menu
    else runAction(node.otherLine, line);
}

void Controller::runAction(MenuAction action, const std::string& line) {
    switch (action) {
        case MenuAction::Open: showMenu(); break;
        case MenuAction::Exit: logout("\r\nGoodbye\r\n"); break;
        case MenuAction::Restart: logout("\r\nRestart... \r\n"); break;
        case MenuAction::InfoReport: {
            const std::tm t = state_.clock.fields();
            say(fmt::format("\r\n{}\r\nSerial number {}\r\nFirmware V{}.{:02}\r\nTime {:02}.{:02} {:02}/{:02}/{:04}\r\n",
                            state_.modelTitle, state_.serial, state_.firmwareVersion, state_.firmwareRevision,
                            t.tm_hour, t.tm_min, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900));
            showMenu();
            break;
        }
        case MenuAction::Upload:
            say("\r\nSend file now...\r\n");
            startTask(std::make_unique<ManualUploadTask>());
            break;
        case MenuAction::Download:
        case MenuAction::PrintLog:
            // The controller holds no data sets or log entries yet: the printout is
            // its head line and the end mark.
            printedFile("END\r\n");
            break;
        case MenuAction::ShowCallPoint: {
            // "0042" shows call point 42, while "2001", "0" and "12345" are out of range. The
            // four-digit limit keeps stoi within range.
            const bool inRange = isDigits(line) && line.size() <= 4 && std::stoi(line) >= 1 && std::stoi(line) <= 2000;
            say(inRange ? fmt::format("\r\nCall point {} is empty\r\n", std::stoi(line)) : "\r\nOut of range\r\n");
            showMenu();
            break;
        }
    }
}

void Controller::printedFile(std::string_view body) {
    say("\r\n" + state_.systemTitle + "\tSer:" + state_.serial + "\r\n");
    say(body);
    showMenu();
}

void Controller::handlePcMenu(std::uint8_t c) {
    if (c == kCr) {
        const std::string line = std::move(line_);
        line_.clear();
        // Up to 9 digits fit a long. A known command number starts its task, which then owns the
        // prompt; an unknown one answers OK, and a non-number only prompts again.
        if (isDigits(line) && line.size() <= 9) {
            if (const TaskFactory* factory = commands_.find(std::stol(line))) {
                startTask((*factory)(*this));
                return;
            }
            say("\r\nOK");
        }
        pcPrompt();
        return;
    }
    if (c == kEsc) {
        line_.clear();
        return;
    }
    editLine(c, false);
}

void Controller::editLine(std::uint8_t c, bool echo) {
    if (c == kBs || c == kDel) {
        if (!line_.empty()) {
            line_.pop_back();
            // Backspace, space, backspace also erases the character on the terminal.
            if (echo) say("\b \b");
        }
        return;
    }
    if (c < 0x20 || c > 0x7E) return;  // LF and other controls are not typed text
    // Characters past 64 are dropped without echo.
    if (line_.size() < kMaxTyped) {
        line_ += static_cast<char>(c);
        if (echo) say(std::string(1, static_cast<char>(c)));
    }
}

// ---------------------------------------------------------------- for handlers

void Controller::say(std::string_view text) { answer_.append(text); }

void Controller::pcPrompt() {
    say("\r\nPC[");
    mode_ = Mode::PcMenu;
    line_.clear();
}

void Controller::openMainMenu() {
    line_.clear();
    if (state_.blank) {  // a blank controller has no menus, only its empty prompt
        mode_ = Mode::Blank;
        say("\r\n[ ]");
        return;
    }
    mode_ = Mode::Menu;
    menu_ = MenuId::Main;
    showMenu();
}

void Controller::showMenu() {
    mode_ = Mode::Menu;
    say(renderMenu(menuNode(menu_)));
}

void Controller::logout(std::string_view farewell) {
    say(farewell);
    enterLoggedOut();
}

void Controller::enterLoggedOut() {
    // The next login starts at the main menu, and clearing swallowCr_ keeps it from eating a later
    // byte.
    mode_ = Mode::LoggedOut;
    menu_ = MenuId::Main;
    typed_.clear();
    line_.clear();
    swallowCr_ = false;
}

void Controller::startTask(std::unique_ptr<Task> task) {
    if (!task) return;
    // Only one task at a time: starting one from inside a task's input or poll throws.
    if (task_) throw std::logic_error("a task may not start another task");
    task_ = std::move(task);
    task_->start(*this);
    // A task may finish during start and is then removed at once.
    endTaskIfDone();
}

void Controller::endTaskIfDone() {
    if (task_ && task_->finished()) task_.reset();
}

// ---------------------------------------------------------------- faults

bool Controller::reached(FaultPoint::Kind kind) {
    // Passcode is the only point before an answer: the answer is never given.
    const bool before = (kind == FaultPoint::Kind::Passcode);
    // Only the Passcode point acts before the answer; later points set flags that commit applies
    // after this answer is queued.
    if (cfg_.silentAfter.kind == kind) {
        if (before) silenced_ = true;
        else silenceAfterAnswer_ = true;
    }
    // noCarrierDone_ lets the carrier drop only once per controller.
    if (!noCarrierDone_ && cfg_.noCarrierAfter.kind == kind) {
        if (before) {
            dropCarrier();
            // true tells the caller to stop, since the state has just been reset to logged out.
            return true;
        }
        noCarrierAfterAnswer_ = true;
    }
    return false;
}

void Controller::dropCarrier() {
    noCarrierDone_ = true;
    // Any running task is dropped with the carrier, the CAN bridge included.
    task_.reset();
    say("\r\nNO CARRIER\r\n");
    enterLoggedOut();
}

void Controller::commit() {
    if (answer_.empty()) return;
    std::string chunk;
    chunk.swap(answer_);
    // The hold is taken even when the answer is discarded, so it never carries over to a later
    // answer.
    const std::int64_t hold = std::exchange(holdMs_, 0);
    // Silenced answers are discarded and not counted.
    if (silenced_) return;
    // The first answer is never prefixed with noise.
    if (cfg_.garbageBytes > 0 && answersSent_ > 0) {
        std::string noise;
        for (int i = 0; i < cfg_.garbageBytes; ++i) {
            // A linear congruential step, with bits from 16 up choosing each byte: about one byte
            // in eight (r & 7 == 0) is a symbol, and the rest fall in 0x80..0xFE.
            noise_ = noise_ * 1664525u + 1013904223u;
            // High bytes and a few symbols: line noise that never forms a prompt,
            // a line end or flow control.
            static constexpr char kSymbols[] = "~#^%&|";
            const std::uint32_t r = noise_ >> 16;
            noise += (r & 7) == 0 ? kSymbols[(r >> 3) % 6] : static_cast<char>(0x80 + (r >> 3) % 0x7F);
        }
        chunk.insert(0, noise);
    }
    enqueue(std::move(chunk), hold);
    ++answersSent_;

    // Counted faults act on the n-th answer actually queued: with n 3, after the third.
    if (cfg_.silentAfter.kind == FaultPoint::Kind::Answers && answersSent_ == cfg_.silentAfter.n)
        silenceAfterAnswer_ = true;
    if (!noCarrierDone_ && cfg_.noCarrierAfter.kind == FaultPoint::Kind::Answers &&
        answersSent_ == cfg_.noCarrierAfter.n)
        noCarrierAfterAnswer_ = true;

    if (noCarrierAfterAnswer_) {
        noCarrierAfterAnswer_ = false;
        dropCarrier();
        // dropCarrier writes NO CARRIER into answer_, which goes out as its own chunk after this
        // answer unless silence starts at the same moment.
        std::string lost;
        lost.swap(answer_);
        if (!silenceAfterAnswer_) enqueue(std::move(lost));
    }
    if (silenceAfterAnswer_) {
        silenceAfterAnswer_ = false;
        silenced_ = true;
    }
}

// ---------------------------------------------------------------- output

void Controller::enqueue(std::string bytes, std::int64_t holdMs) {
    // A chunk is ready at the current time plus the configured answer delay and any hold.
    pending_.push_back(Chunk{now_ + cfg_.answerDelayMs + holdMs, std::move(bytes)});
    release();
}

void Controller::release() {
    if (paused_) return;
    while (!pending_.empty()) {
        Chunk& chunk = pending_.front();
        // Chunks leave in order, so one not yet ready holds back every chunk behind it.
        if (chunk.readyAt > now_) return;
        if (cfg_.lineRateCps <= 0) {
            // Without a line rate, the rest of the chunk from pos is released at once.
            ready_.append(chunk.bytes, chunk.pos);
        } else {
            // At 960 characters per second each byte takes 1041 us. A byte leaves only when its
            // transmission would have finished by now, and pos keeps a chunk's progress between
            // calls.
            const std::int64_t perByteUs = std::max<std::int64_t>(1, 1'000'000 / cfg_.lineRateCps);
            while (chunk.pos < chunk.bytes.size()) {
                const std::int64_t done = std::max(wireFreeAtUs_, chunk.readyAt * 1000) + perByteUs;
                if (done > now_ * 1000) return;
                ready_ += chunk.bytes[chunk.pos++];
                wireFreeAtUs_ = done;
            }
        }
        pending_.pop_front();
    }
}

std::int64_t Controller::msUntilOutput() const {
    if (pending_.empty() || paused_) return -1;
    const Chunk& chunk = pending_.front();
    if (cfg_.lineRateCps <= 0) return std::max<std::int64_t>(0, chunk.readyAt - now_);
    const std::int64_t perByteUs = std::max<std::int64_t>(1, 1'000'000 / cfg_.lineRateCps);
    const std::int64_t done = std::max(wireFreeAtUs_, chunk.readyAt * 1000) + perByteUs;
    // Rounded up to whole milliseconds: a byte due 1041 us from now gives 2 ms. -1 means nothing
    // is waiting or output is paused.
    return std::max<std::int64_t>(0, (done - now_ * 1000 + 999) / 1000);
}

void Controller::advanceTo(std::int64_t ms) {
    // Time never moves backwards, but an earlier ms still polls and releases.
    if (ms > now_) now_ = ms;
    // A running task takes the poll; the background handler runs only when no task is active.
    if (task_) {
        task_->poll(*this);
        endTaskIfDone();
    } else if (state_.background) {
        state_.background(*this);
    }
    commit();
    release();
}

int Controller::read() {
    // Returns the next byte as 0..255, or -1 when nothing is ready.
    if (readPos_ >= ready_.size()) return -1;
    const int c = static_cast<unsigned char>(ready_[readPos_++]);
    // Once everything is read the buffer is emptied, so it does not grow over a session.
    if (readPos_ == ready_.size()) {
        ready_.clear();
        readPos_ = 0;
    }
    return c;
}

std::string Controller::readAll() {
    std::string out = ready_.substr(readPos_);
    ready_.clear();
    readPos_ = 0;
    return out;
}

}  // namespace kr::sim
