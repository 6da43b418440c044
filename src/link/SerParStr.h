#pragma once
// TSerParStr: the line <-> character translation queue of the two TCP/IP links.
//
// On those links the controller exchanges whole text lines in which control characters
// travel as escapes: "<", two hexadecimal digits, ">". Received lines (fed by a socket
// thread through AddString) are decoded and read by the engine one character at a time
// (ReadChar); the engine's outgoing characters (AddChar) are gathered into lines, cut at
// CR or ESC, on request in manual mode, or after a pause with no character, and taken
// one line per tick (GetString), encoded, for the socket.
//
// Lines are 8-bit (Windows-1252) byte strings, as on the wire.
//
// Thread safety: every member takes one internal mutex, so a socket thread, the engine
// thread and anything else may call in concurrently.
//
// Sound behaviour where a plain reading would hang or mislead:
//  - a received line that decodes to nothing is dropped when it comes up, so it never
//    blocks the lines behind it;
//  - CharsToRead is the exact number of decoded characters still to be read, so a reader
//    that drains "while CharsToRead() > 0" always ends;
//  - both directions are bounded (1 MiB by default); a full queue refuses input
//    (AddString reports Full, AddChar returns false) instead of growing without limit;
//    an outgoing build text that reaches half the queue without a cut is cut as a line,
//    so taking lines (GetString) always makes room again.
//
// The no-character time-out needs no timer thread: its deadline is kept under the mutex
// and checked whenever the engine looks for outgoing lines (StringsToRead, GetString) or
// calls CheckTimer. The clock is injected so tests can move time by hand.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kr {

class TSerParStr {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t kDefaultCapacity = 1u << 20;

    // Outcome of AddString.
    enum class AddResult {
        Queued,   // the line is queued
        Ignored,  // an empty line: nothing to queue
        Full,     // the queue is full; offer the line again once the engine has read
        TooLong,  // a single line longer than the whole queue; it can never be taken
    };

    explicit TSerParStr(Clock clock = {}, std::size_t capacity = kDefaultCapacity);

    TSerParStr(const TSerParStr&) = delete;
    TSerParStr& operator=(const TSerParStr&) = delete;

    // Stops the no-character timer, empties both directions, the build text and both
    // monitors, and turns manual mode off. Translation flags and NoCharTimeout stay.
    void Clear();

    // ---- received side: socket thread in, engine out ----
    AddResult AddString(std::string_view line);
    // Exact number of decoded characters waiting.
    int CharsToRead() const;
    // Next received character (0..255), or -1 when none.
    int ReadChar();

    // ---- outgoing side: engine in, socket out ----
    // Adds one outgoing character; false when the outgoing queue is full (back-pressure).
    bool AddChar(std::uint8_t c);
    // In manual mode, setting it true cuts the build text into a line now.
    void SetManualToStrNow(bool now);
    // Appends a whole outgoing line with the current translate-all flag; false when full.
    bool AddLineToList(std::string_view line);
    // Oldest outgoing line, encoded; empty when none.
    std::string GetString();
    int StringsToRead();
    // Bytes of the outgoing lines not yet taken, before encoding (the build text, which is
    // no line yet, does not count).
    std::size_t BytesToSend() const;
    // Fires the no-character time-out if it is due.
    void CheckTimer();

    // ---- escape translation ----
    static std::string CRLFtoStr(std::string_view in);
    static std::string StrToCRLF(std::string_view in, bool bTransAll);

    // ---- connection log monitors: reading empties them ----
    std::string sRxMonitor();
    std::string sTxMonitor();

    // ---- properties ----
    bool bTranslateCR() const;
    void SetTranslateCR(bool on);
    bool bTranslateALL() const;
    void SetTranslateALL(bool on);
    int NoCharTimeout() const;
    void SetNoCharTimeout(int ms);
    bool bManualCharToStrMode() const;
    void SetManualCharToStrMode(bool on);

private:
    struct RxLine {
        std::string raw;
        std::string text;  // what ReadChar will give: decoded, or raw when not translating
    };
    struct TxLine {
        std::string text;
        bool translateAll;
    };

    std::chrono::steady_clock::time_point now() const;
    std::string rxText(const std::string& raw) const;
    void cutBuildLocked();
    void finishLineLocked();
    void checkTimerLocked();
    void appendMonitor(std::string& monitor, std::string_view tag, std::string_view text);

    mutable std::mutex mu_;
    Clock clock_;
    const std::size_t capacity_;

    std::deque<RxLine> rxLines_;   // FslStrToChar
    std::size_t rxRawBytes_ = 0;   // raw bytes queued or being read, bounded by capacity_
    std::size_t rxChars_ = 0;      // decoded characters queued (not counting the current line)
    std::string cur_;              // FsCurStrToChar
    std::size_t curIdx_ = 0;       // next character of cur_
    std::size_t curRaw_ = 0;       // raw size of the line being read

    std::deque<TxLine> txLines_;   // FslCharToStr
    std::size_t txBytes_ = 0;      // queued line bytes plus build text, bounded by capacity_
    std::string build_;            // FsCharToStrBuild
    std::optional<std::chrono::steady_clock::time_point> timerDue_;

    bool translateCR_ = true;
    bool translateAll_ = false;
    int noCharTimeout_ = -1;
    bool manualMode_ = false;

    std::string rxMonitor_;
    std::string txMonitor_;
};

}  // namespace kr
