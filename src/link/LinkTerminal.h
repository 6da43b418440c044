#pragma once
// The person at the terminal: the manual terminal (typing into the controller's menus,
// sending a file to it and capturing what it prints), the feed of the terminal emulator,
// the one-line echo of what is being typed after the controller's prompt, and the debug
// terminal (a raw connection without login).
//
// The transfer list belongs to the shell, as the data list does: it attaches the list
// with setTermSendList and leaves it alone until a transfer event says the engine is done
// with it (file wanted -> fill it and set TermSendFlag; file/log/information captured ->
// save it). Any thread may use the public operations of LinkTerminalPart; the echo and
// the emulator feed run on the link thread (typed characters are written, and echoed, by
// the link thread at its next tick).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

// The block cursor shown after the typed-line echo.
inline constexpr const char* kEchoCursor = "\xE2\x96\x88";  // U+2588
// Lines a capture keeps at most: a controller that never stops printing cannot use up memory.
inline constexpr std::size_t kTermCaptureMaxLines = 1'000'000;

class LinkTerminalPart : public LinkPartContext {
public:
    // ---- any thread -------------------------------------------------------------------
    std::vector<std::string>* TermSendList() const { return list_.load(std::memory_order_acquire); }
    void setTermSendList(std::vector<std::string>* list) { list_.store(list, std::memory_order_release); }
    bool TermSendFlag() const { return send_.load(); }
    void setTermSendFlag(bool v) { send_ = v; }
    bool TermReceiveFlag() const { return receive_.load(); }
    void setTermReceiveFlag(bool v) { receive_ = v; }

    // ---- link thread ------------------------------------------------------------------
    int nKrTermLineIdx = 0;       // next line of the list to send
    std::string sELtermString;    // the echo line being built
    std::string sELstring;        // the echo line as last shown (with the cursor)
    int nELlastEdirec = 0;        // last direction: 1 received, 2 typed, 0 none since the last CR
    bool bELwaitForSqB = true;    // waiting for the controller's "[" before echoing received text
    bool bManualModeBeforeDebug = false;
    bool bCaptureFull = false;    // the capture limit was reported

private:
    std::atomic<std::vector<std::string>*> list_{nullptr};
    std::atomic<bool> send_{false}, receive_{false};
};

LinkTerminalPart& linkTerminal(TKrLink& link);

// ---- typed-line echo (link thread) --------------------------------------------------------
// Adds a character: direction 1 received, 2 typed.
void AddTypedCharToTermString(TKrLink& link, std::uint8_t c, int nEdirec);
// Replaces the echo line by s and shows it.
void AddPromptedLineToTermString(TKrLink& link, const std::string& s);
// Empties the echo line, waits for "[" again and shows it.
void ClearTermString(TKrLink& link);
// Shows the echo line followed by the block cursor.
void EchoLine(TKrLink& link);

// A received character for the terminal emulator (with a terminal mode on, 1..127).
void feedTerminalEmulator(TKrLink& link, std::uint8_t c);

void registerLinkTerminal(LinkRegistry& reg);

}  // namespace kr
