/*
 * Queries over the recorded events, each taken under the one mutex that guards the list. Readers
 * get copies, so a caller can walk them while further notifications arrive. The filtered helpers
 * all build on events(kind), which takes the lock once, so none of them nests a lock.
 */
#include "RecordingNotify.h"

#include <algorithm>

namespace kr::test {

void RecordingNotify::add(Event e) {
    std::lock_guard lk(m_);
    events_.push_back(std::move(e));
}

std::vector<RecordingNotify::Event> RecordingNotify::events() const {
    std::lock_guard lk(m_);
    return events_;
}

std::vector<RecordingNotify::Event> RecordingNotify::events(const std::string& kind) const {
    std::lock_guard lk(m_);
    std::vector<Event> v;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(v), [&](const Event& e) { return e.kind == kind; });
    return v;
}

int RecordingNotify::count(const std::string& kind) const { return static_cast<int>(events(kind).size()); }

std::vector<std::string> RecordingNotify::statusLines() const {
    std::vector<std::string> v;
    for (const auto& e : events("status")) v.push_back(e.text);
    return v;
}

// A negative cls keeps every log line; otherwise only lines whose class, stored in a, equals cls
// are kept.
std::vector<std::string> RecordingNotify::logLines(int cls) const {
    std::vector<std::string> v;
    for (const auto& e : events("log"))
        if (cls < 0 || e.a == cls) v.push_back(e.text);
    return v;
}

bool RecordingNotify::logged(const std::string& text, int cls) const {
    const auto lines = logLines(cls);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// An empty string when no status line has been recorded yet.
std::string RecordingNotify::lastStatus() const {
    const auto lines = statusLines();
    return lines.empty() ? std::string() : lines.back();
}

void RecordingNotify::clear() {
    std::lock_guard lk(m_);
    events_.clear();
}

}  // namespace kr::test
