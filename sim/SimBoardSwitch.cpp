/*
 * Presents whichever board image is current as one LinePeer and rebuilds it when a control file is
 * rewritten. Time passed to advanceTo drives a check every kLookEveryMs. On each check, look
 * stamps the file and, when the stamp is new, reads the word and calls become. become drops the
 * old peer and controller and builds the new one, reconnecting it when open_ says the line is
 * open. Line calls go to the current peer, and msUntilOutput also wakes the caller in time for the
 * next check.
 */
#include "SimBoardSwitch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "Controller.h"
#include "SimBoard.h"

namespace kr::sim {

namespace {

// Identifies one writing of the file: a rename gives another inode, a rewrite
// another time.
std::string stampOf(const std::string& file) {
    struct stat st {};
    // A failed stat gives an empty stamp, which look treats as no file. Otherwise the stamp joins
    // the inode, the modification time to the nanosecond, and the size.
    if (::stat(file.c_str(), &st) != 0) return {};
    return fmt::format("{}:{}.{}:{}", st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size);
}

// Gives back the same words parseBoardKind accepts, for the log line. Run falls through to the
// final return, so every path returns a word.
const char* kindName(SimBoardConfig::Kind k) {
    switch (k) {
        case SimBoardConfig::Kind::None:
            return "none";
        case SimBoardConfig::Kind::DImage:
            return "d";
        case SimBoardConfig::Kind::EImage:
            return "e";
        case SimBoardConfig::Kind::RunBlank:
            return "run-blank";
        case SimBoardConfig::Kind::Run:
            break;
    }
    return "run";
}

}  // namespace

SwitchingBoard::SwitchingBoard(SimBoardConfig board, std::string serial, std::string controlFile,
                               ControllerFactory make, int lineRateCps, Log log)
    : board_(std::move(board)),
      serial_(std::move(serial)),
      file_(std::move(controlFile)),
      make_(std::move(make)),
      lineRateCps_(lineRateCps),
      log_(std::move(log)),
      kind_(board_.kind) {
    // A control file already there says what is on the board now.
    nextLook_ = 0;
    // nextLook_ at zero makes this first look run at once. If the file named an image, look has
    // already built peer_ through become; only otherwise is the configured kind built.
    look();
    if (!peer_) become(kind_);
}

SwitchingBoard::~SwitchingBoard() {
    if (held_ >= 0) ::close(held_);
}

void SwitchingBoard::look() {
    // Between checks nothing is read, so a rewrite is seen up to kLookEveryMs (100 ms) of
    // simulated time late.
    if (now_ < nextLook_) return;
    nextLook_ = now_ + kLookEveryMs;
    const std::string stamp = stampOf(file_);
    // A missing file or an unchanged stamp keeps the current image. The stamp is stored only after
    // the file opens, so a failed open is tried again at the next check.
    if (stamp.empty() || stamp == stamp_) return;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    stamp_ = stamp;
    // The file read stays open: its inode cannot be reused by the next file
    // renamed over it, so a new writing always looks new, however fast it
    // follows.
    if (held_ >= 0) ::close(held_);
    held_ = fd;
    char buf[64];
    // Only the first 64 bytes are read, and a failed read gives an empty word. Everything from the
    // first whitespace on is cut, so "d\n" reads as "d" and "run blank" reads as "run".
    const ssize_t n = ::read(fd, buf, sizeof buf);
    std::string word(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    word.erase(
        std::find_if(word.begin(), word.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
        word.end());
    SimBoardConfig::Kind k;
    // An unknown word is logged and ignored. Its stamp is already stored, so it is not reported
    // again until the file changes.
    if (!parseBoardKind(word, k)) {
        if (log_) log_(fmt::format("board control: \"{}\" is not an image (none, d, e, run-blank, run)", word));
        return;
    }
    become(k);
}

void SwitchingBoard::become(SimBoardConfig::Kind kind) {
    // A board that was given its serial number keeps it.
    if (controller_ && !controller_->state().blank && !controller_->state().serial.empty())
        serial_ = controller_->state().serial;
    // The old peer gets a disconnect only while the line is open. peer_ is reset before
    // controller_ because the ControllerLine was built on *controller_.
    if (peer_ && open_) peer_->disconnect();
    peer_.reset();
    controller_.reset();
    kind_ = kind;
    // Each image is built from the configured board with only its kind changed, so knobs such as
    // dots or initWidth apply to whichever image comes next.
    SimBoardConfig cfg = board_;
    cfg.kind = kind;
    switch (kind) {
        case SimBoardConfig::Kind::None:
            peer_ = std::make_unique<SilentBoard>();
            break;
        case SimBoardConfig::Kind::DImage:
            peer_ = std::make_unique<TestImageBoard>(cfg);
            break;
        case SimBoardConfig::Kind::EImage:
            // The E image has no D-only codes, so 7, 8 or 9 become 3, a pass.
            if (cfg.result != 3 && cfg.result != 4) cfg.result = 3;
            peer_ = std::make_unique<TestImageBoard>(cfg);
            break;
        case SimBoardConfig::Kind::RunBlank:
        case SimBoardConfig::Kind::Run:
            controller_ = make_(kind == SimBoardConfig::Kind::RunBlank, serial_);
            peer_ = std::make_unique<ControllerLine>(*controller_);
            break;
    }
    if (log_) log_(fmt::format("board is now {}", kindName(kind)));
    // The new peer is brought to the current time before it connects. It is connected only if the
    // line was already open, so it starts as after a reset on a live line.
    peer_->advanceTo(now_);
    if (open_) peer_->connect();
}

void SwitchingBoard::feed(std::uint8_t c) { peer_->feed(c); }

void SwitchingBoard::connect() {
    open_ = true;
    peer_->connect();
}

void SwitchingBoard::disconnect() {
    open_ = false;
    peer_->disconnect();
}

void SwitchingBoard::dtr(bool on) { peer_->dtr(on); }

void SwitchingBoard::advanceTo(std::int64_t ms) {
    // Time never goes back: a smaller ms keeps now_.
    now_ = std::max(now_, ms);
    look();
    peer_->advanceTo(now_);
}

std::size_t SwitchingBoard::available() const { return peer_->available(); }
int SwitchingBoard::read() { return peer_->read(); }

std::int64_t SwitchingBoard::msUntilOutput() const {
    const std::int64_t next = peer_->msUntilOutput();
    const std::int64_t untilLook = std::max<std::int64_t>(0, nextLook_ - now_);
    // The caller is woken at the sooner of the peer's next output and the next check. A peer with
    // nothing pending (-1) still gets the check time, so a rewrite is noticed without traffic. For
    // example, a peer due in 30 with a check due in 70 gives 30; a peer at -1 gives 70.
    return next < 0 ? untilLook : std::min(next, untilLook);
}

}  // namespace kr::sim
