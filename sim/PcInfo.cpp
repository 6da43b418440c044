// The controller's side of the information commands and of setting its clock.
//
// Answers are keyed lines ending in CR LF, followed by the PC-menu prompt:
//   1    SER:, PCB:, F/W: V.RR, TTS:, MDM:, model:, f/w:, imei:, sim:
//   2    BRIDGE:          16   GMODEL: (or the prompt alone)    3   TIME: hh:mm  Ddd, dd/Mmm/yyyy
//   90   AP:<digits>      91   TP:<digits>                     4   PSU: ...
//   5    TEMP: ...        25   HUMID: ... (left out when none) 10   " gsmop: <operator>"
//   11   RSSI: ...        701/704/702  In use <n>              1012 Disp msgs: <n>
//   8    DFSEC1: ...      24   MODEL: <n>;
//   23   reads a model number up to CR, then the prompt
//   601  "Enter time (hh:mm) [" with the current time in the entry; accepts "hh:mm", and
//        from revision 70 on also six digits "hhmmss"
//   602  "Enter date (dd/mm/yyyy) [" with the current date; accepts "dd/mm/yyyy"
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

#include "Controller.h"
#include "EntryTask.h"
#include "PcCommands.h"
#include "PcInfoConfig.h"

namespace kr::sim {

namespace {

// From this firmware revision on the time entry also takes seconds.
constexpr int kSecondsFromRevision = 70;

// Indexed by struct tm's tm_wday (Sunday is 0) and tm_mon (January is 0).
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Each answer line starts with CR LF, so it begins on a fresh line; AnswerTask adds the prompt
// after it.
std::string line(const std::string& text) { return "\r\n" + text; }

// An empty string is rejected, so an empty field never reaches std::stoi; the unsigned char
// parameter keeps isdigit defined for bytes above 127.
bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}


// The TTS line and the five modem lines are each left out when their config string is empty. The
// revision is zero-padded to two digits, so version 3 revision 7 prints "F/W: 3.07".
std::string versionReport(Controller& c) {
    const SimInfoConfig& i = c.config().info;
    const ControllerState& st = c.state();
    std::string out = line("SER: " + st.serial) + line("PCB: " + i.pcb) +
                      line(fmt::format("F/W: {}.{:02}", st.firmwareVersion, st.firmwareRevision));
    if (!i.tts.empty()) out += line("TTS: " + i.tts);
    if (!i.modem.empty())
        out += line("MDM: " + i.modem) + line("model: " + i.modemModel) + line("f/w: " + i.modemFirmware) +
               line("imei: " + i.modemImei) + line("sim: " + i.modemSim);
    return out;
}

// The % 7 and % 12 keep the table indexes in range. For example, 9:05 on Friday 3 May 2024 gives
// "TIME: 09:05  Fri, 03/May/2024".
std::string timeLine(Controller& c) {
    const std::tm t = c.state().clock.fields();
    return line(fmt::format("TIME: {:02}:{:02}  {}, {:02}/{}/{:04}", t.tm_hour, t.tm_min, kDays[t.tm_wday % 7],
                            t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900));
}

// The date is kept from the clock and only the time of day changes. "hh:mm" sets the seconds to 0,
// and "123456" becomes 12:34:56 only from revision 70 on. Any other length or character fails.
// Values out of range, such as "25:00", fail through civilSeconds, and the clock is left as it
// was.
bool acceptTime(Controller& ctl, const std::string& e) {
    int h = 0, m = 0, s = 0;
    if (e.size() == 5 && e[2] == ':' && allDigits(e.substr(0, 2)) && allDigits(e.substr(3, 2))) {
        h = std::stoi(e.substr(0, 2));
        m = std::stoi(e.substr(3, 2));
    } else if (e.size() == 6 && allDigits(e) && ctl.state().firmwareRevision >= kSecondsFromRevision) {
        h = std::stoi(e.substr(0, 2));
        m = std::stoi(e.substr(2, 2));
        s = std::stoi(e.substr(4, 2));
    } else {
        return false;
    }
    const std::tm t = ctl.state().clock.fields();
    const auto when = civilSeconds(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, h, m, s);
    if (!when) return false;
    ctl.state().clock.set(*when);
    return true;
}

// The separators must sit at columns 2 and 5, and every field must be all digits. The time of day
// is kept from the clock. A date that is not real, such as "29/02/2023", fails in civilSeconds.
bool acceptDate(Controller& ctl, const std::string& e) {
    if (e.size() != 10 || e[2] != '/' || e[5] != '/' || !allDigits(e.substr(0, 2)) || !allDigits(e.substr(3, 2)) ||
        !allDigits(e.substr(6, 4)))
        return false;
    const std::tm t = ctl.state().clock.fields();
    const auto when = civilSeconds(std::stoi(e.substr(6, 4)), std::stoi(e.substr(3, 2)), std::stoi(e.substr(0, 2)),
                                   t.tm_hour, t.tm_min, t.tm_sec);
    if (!when) return false;
    ctl.state().clock.set(*when);
    return true;
}

// The six-digit limit keeps std::stoi from overflowing. With the modelIgnored fault the entry
// still succeeds, but the state keeps its old model.
bool acceptModel(Controller& ctl, const std::string& e) {
    if (!allDigits(e) || e.size() > 6) return false;
    if (!ctl.config().info.modelIgnored) ctl.state().productModel = std::stoi(e);
    return true;
}

// The time and date entries are pre-filled with the controller's clock.
std::unique_ptr<Task> setTimeEntry(Controller& ctl) {
    const std::tm t = ctl.state().clock.fields();
    return std::make_unique<EntryTask>("\r\nEnter time (hh:mm) [", fmt::format("{:02}:{:02}", t.tm_hour, t.tm_min),
                                       acceptTime);
}

std::unique_ptr<Task> setDateEntry(Controller& ctl) {
    const std::tm t = ctl.state().clock.fields();
    return std::make_unique<EntryTask>("\r\nEnter date (dd/mm/yyyy) [",
                                       fmt::format("{:02}/{:02}/{:04}", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900),
                                       acceptDate);
}

}  // namespace

// After the range checks, timegm reads the fields as UTC, and gmtime_r converts the result back.
// timegm normalises overflowing days, so 29/02/2023 comes back as 01/03 and is rejected by the
// comparison below.
std::optional<std::int64_t> civilSeconds(int y, int mo, int d, int h, int mi, int s) {
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    const std::time_t t = timegm(&tm);
    std::tm back{};
    gmtime_r(&t, &back);
    if (back.tm_mday != d || back.tm_mon != mo - 1) return std::nullopt;  // 31/04 and the like
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> parseCivilTime(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The trailing %c makes any extra character after the seconds count as a seventh field, so n
    // becomes 7 and the text is rejected. When no seconds are present, n is 5 and the seconds
    // become 0.
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (n == 5) s = 0;
    // The fixed-column checks reject short fields that %d would accept, such as "2024-1-05 10:30",
    // because the separators would then be in the wrong place.
    if ((n != 6 && n != 5) || text.size() < 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':')
        return std::nullopt;
    return civilSeconds(y, mo, d, h, mi, s);
}

// The numbers can be registered in any order, since the table is keyed by number.
void registerPcInfo(PcCommandTable& table) {
    table.addAnswer(1, versionReport);
    table.addAnswer(2, [](Controller& c) { return line("BRIDGE: " + c.config().info.bridge); });
    table.addAnswer(16, [](Controller& c) {
        const std::string& name = c.config().info.moduleType;
        // An empty answer makes the command print only the "PC[" prompt.
        return name.empty() ? std::string() : line("GMODEL: " + name);
    });
    table.addAnswer(3, timeLine);
    table.addAnswer(90, [](Controller& c) { return line("AP:" + c.config().info.activeTps); });
    table.addAnswer(91, [](Controller& c) { return line("TP:" + c.config().info.inTps); });
    table.addAnswer(4, [](Controller& c) { return line("PSU: " + c.config().info.voltages); });
    table.addAnswer(5, [](Controller& c) { return line("TEMP: " + c.config().info.temperature); });
    table.addAnswer(25, [](Controller& c) {
        const std::string& h = c.config().info.humidity;
        return h.empty() ? std::string() : line("HUMID: " + h);
    });
    table.addAnswer(10, [](Controller& c) { return line(" gsmop: " + c.config().info.gsmOperator); });
    table.addAnswer(11, [](Controller& c) { return line("RSSI: " + c.config().info.rssi); });
    table.addAnswer(701, [](Controller& c) { return line(fmt::format("In use {}", c.config().info.cpInUse)); });
    table.addAnswer(704, [](Controller& c) { return line(fmt::format("In use {}", c.config().info.icInUse)); });
    table.addAnswer(702, [](Controller& c) { return line(fmt::format("In use {}", c.config().info.ecInUse)); });
    table.addAnswer(1012, [](Controller& c) { return line(fmt::format("Disp msgs: {}", c.config().info.dispMsgs)); });
    // The noDfsec1 fault answers with the prompt alone.
    table.addAnswer(8, [](Controller& c) {
        return c.config().info.noDfsec1 ? std::string() : line("DFSEC1: " + c.config().info.dfsec1);
    });
    table.addAnswer(24, [](Controller& c) { return line(fmt::format("MODEL: {};", c.state().productModel)); });
    // The model entry starts empty and reads digits up to CR; acceptModel decides whether the
    // input is taken.
    table.add(23, [](Controller&) { return std::make_unique<EntryTask>("\r\nModel number: ", "", acceptModel); });
    // 601 and 602 are registered through add, not addAnswer, because they read an entry before
    // answering.
    table.add(601, setTimeEntry);
    table.add(602, setDateEntry);
}

}  // namespace kr::sim
