// The PC-menu commands of the data set transfers: settings made before a transfer,
// memory queries, downloads and logs (uploads are in PcTransferUpload.cpp), and the
// preloading of data sets from files. See PcTransfer.h for the dialogue.
#include "PcTransfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "Controller.h"
#include "EntryTask.h"
#include "PcCommands.h"

namespace kr::sim {

namespace {

// Seconds in one day, so that a Day bound for the log's end covers the whole of that day.
constexpr std::int64_t kDaySeconds = 86400;

// A number of at most 6 digits with an optional leading minus.
std::optional<int> smallNumber(const std::string& s) {
    // Allows at most 6 digits after an optional minus, so std::stoi cannot overflow; an empty
    // string or a bare "-" is rejected.
    const std::size_t digitsFrom = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (s.size() == digitsFrom || s.size() - digitsFrom > 6) return std::nullopt;
    for (std::size_t i = digitsFrom; i < s.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return std::nullopt;
    return std::stoi(s);
}

// The answer to a command this firmware does not know, as the PC menu gives it.
class UnknownCommandTask final : public Task {
public:
    // An unknown command is still acknowledged with "OK" and a fresh prompt rather than an error
    // text.
    void start(Controller& ctl) override {
        ctl.say("\r\nOK");
        ctl.pcPrompt();
        finish();
    }
};

// A number entry: the value must lie in [lo, hi]; `set` stores it.
TaskFactory numberEntry(std::string prompt, int lo, int hi, std::function<void(DataSets&, int)> set) {
    // The prompt and setter are moved into the factory once, and each use builds a new EntryTask
    // with copies of lo, hi and set. A value that is not a small number or lies outside [lo, hi]
    // is refused and nothing is stored.
    return [prompt = std::move(prompt), lo, hi, set = std::move(set)](Controller&) -> std::unique_ptr<Task> {
        return std::make_unique<EntryTask>(prompt, "", [lo, hi, set](Controller& c, const std::string& e) {
            const auto v = smallNumber(e);
            if (!v || *v < lo || *v > hi) return false;
            set(c.state().data, *v);
            return true;
        });
    };
}

// A command that only firmware from some point on knows.
TaskFactory fromFirmware(std::function<bool(Controller&)> knows, TaskFactory factory) {
    // The firmware check runs each time the command is typed, not when it is registered.
    return [knows = std::move(knows), factory = std::move(factory)](Controller& c) -> std::unique_ptr<Task> {
        if (!knows(c)) return std::make_unique<UnknownCommandTask>();
        return factory(c);
    };
}

// ---------------------------------------------------------------- printing

// Prints lines ("\r\n" before each), then the prompt. With stallDownloadAfterLines the
// print stops after that many lines for stallMs (0: for good).
class PrintTask final : public Task {
public:
    explicit PrintTask(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    // Without a stall all lines go out at once. Example: 10 lines, stallDownloadAfterLines 3 and
    // stallMs 2000 print 3 lines, then poll prints the other 7 and the prompt 2 s later. With
    // stallMs 0 the last 7 lines and the prompt never come. A stall is set even when the list has
    // no more lines than the limit.
    void start(Controller& ctl) override {
        const SimTransferConfig& t = ctl.config().transfer;
        const std::size_t first = t.stallDownloadAfterLines > 0
                                      ? std::min(lines_.size(), static_cast<std::size_t>(t.stallDownloadAfterLines))
                                      : lines_.size();
        printUpTo(ctl, first);
        if (next_ == lines_.size() && t.stallDownloadAfterLines <= 0) {
            end(ctl);
        } else {
            stalled_ = true;
            resumeAt_ = t.stallMs > 0 ? ctl.nowMs() + t.stallMs : -1;
        }
    }

    // Does nothing unless the print is stalled with a resume time that has passed.
    void poll(Controller& ctl) override {
        if (!stalled_ || resumeAt_ < 0 || ctl.nowMs() < resumeAt_) return;
        stalled_ = false;
        printUpTo(ctl, lines_.size());
        end(ctl);
    }

private:
    // Sends the lines in one say call, each preceded by "\r\n"; next_ keeps the position across a
    // stall.
    void printUpTo(Controller& ctl, std::size_t n) {
        std::string out;
        for (; next_ < n; ++next_) out += "\r\n" + lines_[next_];
        ctl.say(out);
    }
    void end(Controller& ctl) {
        ctl.pcPrompt();
        finish();
    }

    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    bool stalled_ = false;
    std::int64_t resumeAt_ = -1;
};

// The first line of every download and log.
std::string titleLine(Controller& ctl) {
    return ctl.state().systemTitle + ctl.state().data.separator + "Ser:" + ctl.state().serial;
}

// Puts "PC[" at the start of the second field of a line (after the first blank when the
// line has no separator), where the PC's capture must not take it for the prompt.
std::string withPromptInside(const std::string& line, char sep) {
    // Example with ',': "12,Door" becomes "12,PC[Door", "12 Door" without a comma becomes "12
    // PC[Door", and a line with neither gets "PC[" at its end.
    auto at = line.find(sep);
    if (at == std::string::npos) at = line.find(' ');
    if (at == std::string::npos) return line + "PC[";
    return line.substr(0, at + 1) + "PC[" + line.substr(at + 1);
}

// Empty fields are written as the blank char when one is set, else left empty; the separator goes
// only between fields.
std::string joinRow(const Row& row, char sep, std::optional<char> blank) {
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += sep;
        out += row[i].empty() && blank ? std::string(1, *blank) : row[i];
    }
    return out;
}

// A row without the panel column, or whose trimmed value is not a small number, belongs to no
// panel.
bool onPanel(const Row& row, std::size_t panelCol, int panel) {
    const auto v = panelCol < row.size() ? smallNumber(upperTrimmed(row[panelCol])) : std::nullopt;
    return v && *v == panel;
}

// The display messages of the selected bank and panel; with `limited`, only those a
// download prints (from the first message selected, at most the count selected).
std::vector<const Row*> selectedMessages(Controller& ctl, bool limited) {
    const DataSets& d = ctl.state().data;
    std::vector<const Row*> out;
    const DataTable* table = d.messagesIfAny(displayBank(ctl));
    if (table == nullptr) return out;
    // Relies on the messages table having a PANEL column. Position counts the panel's messages
    // from 1: with firstMessage 3 and messageCount 2, positions 3 and 4 are returned, and 0 in
    // either means no limit.
    const std::size_t panelCol = *table->column("PANEL");
    int position = 0;
    for (const Row& r : table->rows()) {
        if (!onPanel(r, panelCol, d.panel)) continue;
        ++position;
        if (limited && d.firstMessage > 0 && position < d.firstMessage) continue;
        if (limited && d.messageCount > 0 && static_cast<int>(out.size()) >= d.messageCount) break;
        out.push_back(&r);
    }
    return out;
}

// Lines are the title, the column titles, one per row, then "END" unless noEnd. Display messages
// are limited by panel, first and count; the other sets give every row.
std::unique_ptr<Task> downloadTask(Controller& ctl, DataSetKind kind) {
    DataSets& d = ctl.state().data;
    const SimTransferConfig& cfg = ctl.config().transfer;
    const DataTable& table = kind == DataSetKind::DisplayMessages ? d.messages(displayBank(ctl)) : d.table(kind);
    std::vector<const Row*> rows;
    if (kind == DataSetKind::DisplayMessages) {
        rows = selectedMessages(ctl, true);
    } else {
        for (const Row& r : table.rows()) rows.push_back(&r);
    }
    std::vector<std::string> lines{titleLine(ctl)};
    std::string titles;
    for (std::size_t i = 0; i < table.columns().size(); ++i) titles += (i > 0 ? std::string(1, d.separator) : "") + table.columns()[i];
    lines.push_back(titles);
    for (const Row* r : rows) lines.push_back(joinRow(*r, d.separator, d.blankChar));
    // Index 2 is the first data row, which exists only when rows is not empty.
    if (cfg.pcPromptInData && !rows.empty()) lines[2] = withPromptInside(lines[2], d.separator);
    if (!cfg.noEnd) lines.push_back("END");
    return std::make_unique<PrintTask>(std::move(lines));
}

// ---------------------------------------------------------------- log

bool inLogRange(const LogEntry& e, const DataSets& d) {
    // Index bounds are inclusive at both ends. A Day bound drops undated entries, and the end
    // bound keeps entries earlier than day + 86400 seconds, so the whole end day is included.
    switch (d.logStart.kind) {
        case LogBound::Kind::All: break;
        case LogBound::Kind::Index: if (e.index < d.logStart.index) return false; break;
        case LogBound::Kind::Day: if (!e.when || *e.when < d.logStart.day) return false; break;
    }
    switch (d.logEnd.kind) {
        case LogBound::Kind::All: break;
        case LogBound::Kind::Index: if (e.index > d.logEnd.index) return false; break;
        case LogBound::Kind::Day: if (!e.when || *e.when >= d.logEnd.day + kDaySeconds) return false; break;
    }
    return true;
}

// Only the first entry in range carries the embedded prompt; in the detailed log each entry's
// detail lines follow it.
std::unique_ptr<Task> logTask(Controller& ctl, bool detailed) {
    const DataSets& d = ctl.state().data;
    const SimTransferConfig& cfg = ctl.config().transfer;
    std::vector<std::string> lines{titleLine(ctl), "--- Start of log ---"};
    bool first = true;
    for (const LogEntry& e : d.log) {
        if (!inLogRange(e, d)) continue;
        lines.push_back(first && cfg.pcPromptInData ? withPromptInside(logLine(e), d.separator) : logLine(e));
        first = false;
        if (detailed) lines.insert(lines.end(), e.details.begin(), e.details.end());
    }
    if (!cfg.noEnd) lines.push_back("--- End of log ---");
    return std::make_unique<PrintTask>(std::move(lines));
}

// What a log range entry shows before the PC erases it: the bound set, else the date of
// the first (start) or last (end) entry, else today.
std::string logBoundText(Controller& ctl, const LogBound& bound, bool start) {
    // An empty log, or one without any dated entry, falls back to the clock's current date.
    if (bound.kind == LogBound::Kind::Index) return std::to_string(bound.index);
    if (bound.kind == LogBound::Kind::Day) return dayMonthYear(bound.day);
    const auto& log = ctl.state().data.log;
    const auto dated = [](const LogEntry& e) { return e.when.has_value(); };
    if (start) {
        if (auto it = std::find_if(log.begin(), log.end(), dated); it != log.end()) return dayMonthYear(*it->when);
    } else {
        if (auto it = std::find_if(log.rbegin(), log.rend(), dated); it != log.rend()) return dayMonthYear(*it->when);
    }
    return dayMonthYear(ctl.state().clock.now());
}

// A log range entry takes a date (dd/mm/yyyy), an entry number, or nothing (no limit).
TaskFactory logRangeEntry(LogBound DataSets::*which, bool start) {
    // The default shown is computed when the command is typed, from the bound set at that moment.
    return [which, start](Controller& ctl) -> std::unique_ptr<Task> {
        return std::make_unique<EntryTask>(
            "\r\nEnter date (dd/mm/yyyy) [", logBoundText(ctl, ctl.state().data.*which, start),
            [which](Controller& c, const std::string& e) {
                LogBound b;
                // Input is checked in this order: empty clears the bound, then a date, then a
                // non-negative entry number. Anything else is refused and the old bound stays.
                if (e.empty()) {
                    b.kind = LogBound::Kind::All;
                } else if (auto day = parseDayMonthYear(e)) {
                    b.kind = LogBound::Kind::Day;
                    b.day = *day;
                } else if (auto n = smallNumber(e); n && *n >= 0) {
                    b.kind = LogBound::Kind::Index;
                    b.index = *n;
                } else {
                    return false;
                }
                c.state().data.*which = b;
                return true;
            });
    };
}

// ---------------------------------------------------------------- memory

std::string inUse(Controller& c, DataSetKind kind, int configured) {
    // A defined table reports its own size, even zero; otherwise the configured count is shown.
    const DataTable& t = c.state().data.table(kind);
    return fmt::format("\r\nIn use {}", t.defined() ? static_cast<int>(t.size()) : configured);
}

}  // namespace

// The version and the revision must each reach their own threshold.
bool hasDisplayBanks(Controller& ctl) {
    return ctl.state().firmwareVersion >= kBanksFromVersion && ctl.state().firmwareRevision >= kBanksFromRevision;
}

// Firmware without banks always uses bank 0, whatever bank was set.
int displayBank(Controller& ctl) { return hasDisplayBanks(ctl) ? ctl.state().data.bank : 0; }

// Files load in table order, with capacities from the firmware revision. The first failure returns
// false with the loader's error, and tables loaded before it keep their contents.
bool preloadDataSets(Controller& ctl, std::string& error) {
    const SimTransferConfig& t = ctl.config().transfer;
    DataSets& d = ctl.state().data;
    const int rev = ctl.state().firmwareRevision;
    const struct {
        const std::string& file;
        DataSetKind kind;
    } files[] = {
        {t.callPointsFile, DataSetKind::CallPoints},
        {t.incomingNumbersFile, DataSetKind::IncomingNumbers},
        {t.entryCodesFile, DataSetKind::EntryCodes},
        {t.timePeriodsFile, DataSetKind::TimePeriods},
    };
    for (const auto& f : files)
        if (!f.file.empty() && !loadDataSetFile(f.file, d.table(f.kind), dataSetCapacity(f.kind, rev), error))
            return false;
    if (!t.displayMessagesFile.empty()) {
        // Messages go into the configured bank only when the firmware has banks, else into bank 0.
        const int bank = hasDisplayBanks(ctl) ? t.displayMessagesBank : 0;
        if (!loadDataSetFile(t.displayMessagesFile, d.messages(bank),
                             dataSetCapacity(DataSetKind::DisplayMessages, rev), error))
            return false;
    }
    // A log file takes precedence. A generated log of logEntries entries is used only without one,
    // and with neither the log is left as it was.
    if (!t.logFile.empty()) {
        if (!loadLogFile(t.logFile, d.log, error)) return false;
    } else if (t.logEntries > 0) {
        d.log = generateLog(t.logEntries, ctl.state().clock.now());
    }
    return true;
}

void registerPcTransfer(PcCommandTable& table) {
    // Settings made before every transfer.
    // A separator that ends a line or the file would split every upload wrongly: such codes
    // leave the separator as it was.
    table.add(600, numberEntry("\r\nData separator (ASCII code): ", 1, 126, [](DataSets& d, int v) {
        if (v != '\r' && v != '\n' && v != 0x1A) d.separator = static_cast<char>(v);
    }));
    // Giving 0 clears the blank char, so empty fields print empty.
    table.add(204, fromFirmware([](Controller& c) { return c.state().firmwareRevision >= kBlankCharFromRevision; },
                                numberEntry("\r\nBlank field char (ASCII code, 0 none): ", 0, 126,
                                            [](DataSets& d, int v) {
                                                d.blankChar = v == 0 ? std::nullopt
                                                                     : std::optional<char>(static_cast<char>(v));
                                            })));
    table.add(1000, fromFirmware([](Controller& c) { return hasDisplayBanks(c); },
                                 numberEntry("\r\nDisplay message bank: ", 0, 255,
                                             [](DataSets& d, int v) { d.bank = v; })));
    table.add(1010, numberEntry("\r\nDisplay message panel (0-7): ", 0, 7, [](DataSets& d, int v) { d.panel = v; }));
    // -1 is accepted and stored as 0, the same as "all"; 1013 does likewise.
    table.add(1011, numberEntry("\r\nFirst display message (0 all): ", -1, 64,
                                [](DataSets& d, int v) { d.firstMessage = std::max(0, v); }));
    table.add(1013, numberEntry("\r\nDisplay message count (0 all): ", -1, 64,
                                [](DataSets& d, int v) { d.messageCount = std::max(0, v); }));

    // Records in use.
    table.addAnswer(701, [](Controller& c) { return inUse(c, DataSetKind::CallPoints, c.config().info.cpInUse); });
    table.addAnswer(704, [](Controller& c) { return inUse(c, DataSetKind::IncomingNumbers, c.config().info.icInUse); });
    table.addAnswer(702, [](Controller& c) { return inUse(c, DataSetKind::EntryCodes, c.config().info.ecInUse); });
    // Counts all of the selected bank's messages on the selected panel, ignoring first and count;
    // the configured number is shown until messages have been defined.
    table.addAnswer(1012, [](Controller& c) {
        const int n = c.state().data.messagesDefined() ? static_cast<int>(selectedMessages(c, false).size())
                                                        : c.config().info.dispMsgs;
        return fmt::format("\r\nDisp msgs: {}", n);
    });

    // Uploads and downloads.
    const struct {
        long up, down;
        DataSetKind kind;
    } sets[] = {
        {101, 102, DataSetKind::CallPoints},     {1101, 1102, DataSetKind::IncomingNumbers},
        {201, 202, DataSetKind::EntryCodes},     {301, 302, DataSetKind::TimePeriods},
        {1001, 1002, DataSetKind::DisplayMessages},
    };
    // Each set gets an upload and a download code, and kind is copied into both factories.
    for (const auto& s : sets) {
        const DataSetKind kind = s.kind;
        table.add(s.up, [kind](Controller&) { return makeUploadTask(kind); });
        table.add(s.down, [kind](Controller& c) { return downloadTask(c, kind); });
    }

    // Activity log.
    table.add(501, logRangeEntry(&DataSets::logStart, true));
    table.add(502, logRangeEntry(&DataSets::logEnd, false));
    // 503 prints entry lines only; 504 adds each entry's details.
    table.add(503, [](Controller& c) { return logTask(c, false); });
    table.add(504, [](Controller& c) { return logTask(c, true); });
}

}  // namespace kr::sim
