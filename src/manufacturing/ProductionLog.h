#pragma once
// The daily production log: one text file per day in the product's log folder, named by
// the date ("yyyymmdd.txt"), that an auditor can read. Each message is one line: the time,
// two blanks, the code's text and, when given, a blank and the parameter. The day's first
// message starts the file with "START OF LOG FILE on" and the date, then an empty line.
//
// Times and dates have a fixed form (hh:mm:ss, dd/mm/yyyy), whatever the desktop's
// regional settings. Each line is appended with one write to a file opened for appending
// and flushed to disk before the call returns, so a crash never loses or mangles earlier
// lines; the file is locked while a line is added, so two programs logging at once (two
// stations on one network folder) never interleave inside a line. A parameter's
// line ends become blanks so that a message stays one line.
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "manufacturing/LogCodes.h"
#include "platform/SettingsStore.h"

namespace kr::manf {

class ProductionLog {
public:
    // The local time now; tests give their own.
    using Clock = std::function<std::tm()>;

    explicit ProductionLog(std::string folder, Clock clock = {},
                           std::chrono::milliseconds lockWait = std::chrono::seconds(5));

    // The folder (with a trailing "/"); empty writes nothing.
    const std::string& folder() const { return folder_; }
    // The file a message written at `t` goes to.
    std::string fileFor(const std::tm& t) const;

    // Writes one message (code 0 writes nothing). Fails, saying why, when the folder or
    // the file cannot be made or written.
    // The file's lock is waited for at most `lockWait` (another program that holds it
    // longer, say a station hung on a network folder, fails the write, naming the file).
    platform::StoreStatus WriteManfLog(int code, const std::string& param = {});
    // One line of the station's own that has no code of its own (the time, two blanks and
    // the text), written as a code's line is.
    platform::StoreStatus WriteManfText(const std::string& text);

private:
    platform::StoreStatus append(const std::tm& now, const std::string& line);
    std::string folder_;
    Clock clock_;
    std::chrono::milliseconds lockWait_;
};

}  // namespace kr::manf
