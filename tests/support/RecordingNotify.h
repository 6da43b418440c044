/*
 * An ILinkNotify that turns each callback into an Event tagged with a kind string and appends it
 * to one mutex-guarded vector; the query methods then filter that vector by kind. Text arguments
 * go to text, and numbers and flags go to the a, b and c slots. Arguments with no slot are
 * dropped.
 */
#pragma once
// Notifier for engine tests: records every notification in order. Safe to read while the
// engine thread runs.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "link/ILinkNotify.h"

namespace kr::test {

class RecordingNotify : public ILinkNotify {
public:
    // Fields a callback does not set stay empty or zero, so a lamp event has empty text and a c of
    // 0.
    struct Event {
        std::string kind;  // "status", "log", "lamp", "progress", "connecting", ...
        std::string text;
        int a = 0, b = 0, c = 0;  // log: class; lamp: mode, lit; progress: position, min, max
    };

    std::vector<Event> events() const;
    std::vector<Event> events(const std::string& kind) const;
    int count(const std::string& kind) const;
    std::vector<std::string> statusLines() const;
    // Log lines, of one class or (cls < 0) of all.
    std::vector<std::string> logLines(int cls = -1) const;
    // True only on an exact match among the log lines of class cls; a negative cls searches every
    // class.
    bool logged(const std::string& text, int cls) const;
    std::string lastStatus() const;
    void clear();

    // The bool argument is not recorded, so two calls differing only in it leave identical events.
    void statusLine(const std::string& text, bool) override { add({"status", text}); }
    void logLine(const std::string& text, int cls) override { add({"log", text, cls}); }
    // The mode is stored in a, and lit is stored as 1 or 0 in b.
    void lamp(TLinkLampMode mode, bool lit) override { add({"lamp", {}, mode, lit ? 1 : 0}); }
    void progress(int position, int min, int max) override { add({"progress", {}, position, min, max}); }
    void connecting() override { add({"connecting", {}}); }
    // The optional text passed in is not kept; only the fact of the call is recorded.
    void disconnected(const std::optional<std::string>&) override { add({"disconnected", {}}); }
    void transferControlsOff() override { add({"transferControlsOff", {}}); }
    void transferControlsOn() override { add({"transferControlsOn", {}}); }
    void loggedInControls() override { add({"loggedInControls", {}}); }
    void informationReset() override { add({"informationReset", {}}); }
    void idleStateChanged(bool idle) override { add({"idleStateChanged", {}, idle ? 1 : 0}); }
    void menuLocation(const std::string& label) override { add({"menuLocation", label}); }
    void modemPortLabel(const std::string& text) override { add({"modemPortLabel", text}); }
    void modemMessage(const std::string& text) override { add({"modemMessage", text}); }
    void clearConnectionLog() override { add({"clearConnectionLog", {}}); }
    void clearTerminal() override { add({"clearTerminal", {}}); }
    // The byte is stored as its value from 0 to 255 in a.
    void terminalChar(std::uint8_t c) override { add({"terminalChar", {}, c}); }
    void moduleTerminalChar(std::uint8_t c) override { add({"moduleTerminalChar", {}, c}); }
    void stopRfidReadPhaseTimer() override { add({"stopRfidReadPhaseTimer", {}}); }
    void debugOutput(const std::string& text) override { add({"debug", text}); }

private:
    void add(Event e);
    // Mutable so that the const query methods can lock it.
    mutable std::mutex m_;
    std::vector<Event> events_;
};

}  // namespace kr::test
