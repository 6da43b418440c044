// Data set transfers: the command rows, the preparatory queries (separator, blank field,
// display message bank and panel, log range), the download capture and its end, the
// activity log's progress, and the watch that turns a transfer leaving its states without
// a report into a failure. The upload side is in LinkTransferUpload.cpp.
#include "link/LinkTransfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "link/FirmwareFeatures.h"
#include "link/KrLink.h"
#include "link/LinkTransferSets.h"

namespace kr {

// ---- the part's record ------------------------------------------------------------------

void LinkTransferPart::setLogRange(const LogRange& range) {
    // The range is swapped whole under the mutex, so a reader never gets the start of one range
    // with the end of another.
    std::lock_guard lk(m_);
    range_ = range;
}

LogRange LinkTransferPart::logRange() const {
    std::lock_guard lk(m_);
    return range_;
}

TransferProgress LinkTransferPart::progress() const {
    return {pos_.load(std::memory_order_acquire), min_.load(std::memory_order_acquire),
            max_.load(std::memory_order_acquire)};
}

void LinkTransferPart::publishProgress(const TKrLink& link) {
    min_.store(link.nKrProgMin, std::memory_order_release);
    max_.store(link.nKrProgMax, std::memory_order_release);
    // The position is clamped between min and max(min, max). With min 0 and max 100, a position of
    // 130 is shown as 100. With min 5 and max 3, the upper bound becomes 5 and the position is 5.
    pos_.store(std::clamp(link.nKrProgPosition, link.nKrProgMin, std::max(link.nKrProgMin, link.nKrProgMax)),
               std::memory_order_release);
}

std::string LinkTransferPart::lastFailure() const {
    std::lock_guard lk(m_);
    return failure_;
}

void LinkTransferPart::setFailure(std::string text) {
    std::lock_guard lk(m_);
    failure_ = std::move(text);
}

LinkTransferPart& linkTransfer(TKrLink& link) { return link.part<LinkTransferPart>(); }

// ---- the data sets ----------------------------------------------------------------------

namespace {

// One row per data set, giving the texts, commands and progress values used on the way. Sets with
// LINKCMND_NONE or LINKPROG_IDLE in the send columns have no upload side. Display messages have no
// "send empty" value.
constexpr std::array<TransferSetInfo, 7> kSets{{
    {TransferSet::CallPoints, "call point", LINKCMND_SENDCALLPOINTS, LINKCMND_GETCALLPOINTS, LINKPROG_SENDCPPOSTED,
     LINKPROG_SENDCPCOMPLETE, LINKPROG_SENDCPEMPTY, LINKPROG_GETCPPOSTED, LINKPROG_GETCPBEGUN,
     LINKPROG_GETCPCOMPLETE},
    {TransferSet::IncomingNumbers, "incoming numbers", LINKCMND_SENDINCOMINGNUMBERS, LINKCMND_GETINCOMINGNUMBERS,
     LINKPROG_SENDICPOSTED, LINKPROG_SENDICCOMPLETE, LINKPROG_SENDICEMPTY, LINKPROG_GETICPOSTED,
     LINKPROG_GETICBEGUN, LINKPROG_GETICCOMPLETE},
    {TransferSet::EntryCodes, "entry code", LINKCMND_SENDENTRYCODES, LINKCMND_GETENTRYCODES, LINKPROG_SENDECPOSTED,
     LINKPROG_SENDECCOMPLETE, LINKPROG_SENDECEMPTY, LINKPROG_GETECPOSTED, LINKPROG_GETECBEGUN,
     LINKPROG_GETECCOMPLETE},
    {TransferSet::DisplayMessages, "display message", LINKCMND_SENDDISPLAYMESSAGES, LINKCMND_GETDISPLAYMESSAGES,
     LINKPROG_SENDDMPOSTED, LINKPROG_SENDDMCOMPLETE, LINKPROG_IDLE, LINKPROG_GETDMPOSTED, LINKPROG_GETDMBEGUN,
     LINKPROG_GETDMCOMPLETE},
    {TransferSet::TimePeriods, "time period", LINKCMND_SENDTIMEPERIODS, LINKCMND_GETTIMEPERIODS,
     LINKPROG_SENDTPPOSTED, LINKPROG_SENDTPCOMPLETE, LINKPROG_SENDTPEMPTY, LINKPROG_GETTPPOSTED,
     LINKPROG_GETTPBEGUN, LINKPROG_GETTPCOMPLETE},
    {TransferSet::SummaryLog, "summary log", LINKCMND_NONE, LINKCMND_GETSUMMARYLOG, LINKPROG_IDLE, LINKPROG_IDLE,
     LINKPROG_IDLE, LINKPROG_GETLOGPOSTED, LINKPROG_GETLOGBEGUN, LINKPROG_GETLOGCOMPLETE},
    {TransferSet::DetailedLog, "detailed log", LINKCMND_NONE, LINKCMND_GETDETAILEDLOG, LINKPROG_IDLE,
     LINKPROG_IDLE, LINKPROG_IDLE, LINKPROG_GETLOGPOSTED, LINKPROG_GETLOGBEGUN, LINKPROG_GETLOGCOMPLETE},
}};

// Indexes the table by the enum's value, so the rows of kSets must stay in the order of
// TransferSet's values.
const TransferSetInfo& setInfo(TransferSet s) { return kSets[static_cast<std::size_t>(s)]; }

constexpr TransferSet kCP = TransferSet::CallPoints, kIC = TransferSet::IncomingNumbers,
                      kEC = TransferSet::EntryCodes, kDM = TransferSet::DisplayMessages,
                      kTP = TransferSet::TimePeriods;

// Each download names its machine step, the menu entry keyed to the controller, its log texts and
// the state that reports success. Only display messages and time periods give a timeoutState; the
// other rows keep the struct's default.
const std::array<transfer::DownloadDesc, 7> kDownloads{{
    {.info = &setInfo(kCP), .mach = LINKMACH_GETCALLPOINTDATA, .entry = "102\r",
     .request = "OK: requesting call point data", .received = "OK: call point data received",
     .noResponse = "ERR: no response to get call point data", .report = LSTATE_REPORTCPDATARECEIVED},
    {.info = &setInfo(kIC), .mach = LINKMACH_GETINCOMINGNUMBERSDATA, .entry = "1102\r",
     .request = "OK: requesting incoming numbers data", .received = "OK: incoming numbers data received",
     .noResponse = "ERR: no response to get incoming numbers data", .report = LSTATE_REPORTICDATARECEIVED},
    {.info = &setInfo(kEC), .mach = LINKMACH_GETENTRYCODEDATA, .entry = "202\r",
     .request = "OK: requesting entry code data", .received = "OK: entry code data received",
     .noResponse = "ERR: no response to get entry code data", .report = LSTATE_REPORTECDATARECEIVED},
    {.info = &setInfo(kDM), .mach = LINKMACH_GETDISPLAYMSGDATA, .entry = "1002\r",
     .request = "OK: requesting display message data", .received = "OK: display message data received",
     .noResponse = "ERR: no response to get display message data", .timeoutState = LSTATE_PCMENUSETIDLE,
     .report = LSTATE_REPORTDMDATARECEIVED},
    {.info = &setInfo(kTP), .mach = LINKMACH_GETTIMEPERIODSDATA, .entry = "302\r",
     .request = "OK: requesting time periods data", .received = "OK: time periods data received",
     .noResponse = "ERR: no response to get time periods data", .timeoutState = LSTATE_PCMENUSETIDLE,
     .report = LSTATE_REPORTTPDATARECEIVED},
    {.info = &setInfo(TransferSet::SummaryLog), .mach = LINKMACH_GETSUMMARYLOG, .entry = "503\r",
     .request = "OK: requesting summary log data", .received = "OK: log data received",
     .noResponse = "ERR: no response to get summary log data", .report = LSTATE_REPORTLOGDATARECEIVED,
     .isLog = true},
    {.info = &setInfo(TransferSet::DetailedLog), .mach = LINKMACH_GETDETAILEDLOG, .entry = "504\r",
     .request = "OK: requesting detailed log data", .received = "OK: log data received",
     .noResponse = "ERR: no response to get detailed log data", .report = LSTATE_REPORTLOGDATARECEIVED,
     .isLog = true},
}};

}  // namespace

const TransferSetInfo& transferSetInfo(TransferSet set) { return setInfo(set); }

namespace transfer {

// A linear search over seven rows. It returns null for a machine step that is not a download,
// which is how isDataQuery tells downloads apart.
const DownloadDesc* downloadDesc(TLinkMach m) {
    for (const auto& d : kDownloads)
        if (d.mach == m) return &d;
    return nullptr;
}

// Clears the data phase and the upload flag before reporting, so the watch after this step does
// not count the same end as an early exit. The caller's failure text is the log text, not the
// shorter status text.
void failTransfer(TKrLink& link, const std::string& logText, const std::string& statusText) {
    LinkTransferPart& p = part(link);
    p.dataPhase = false;
    p.up.transmitting = false;
    p.setFailure(logText);
    link.fail(logText, statusText);
    link.setDataProgress(LINKPROG_IDLE);
}

// Only the first tab-separated field counts, trimmed of blanks and CRs at both ends and compared
// without case. " end\tx" gives "end" and matches; "ENDS" does not.
bool isDataEndLine(std::string_view line) {
    line = line.substr(0, line.find('\t'));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\r')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    return line.size() == 3 && std::toupper(static_cast<unsigned char>(line[0])) == 'E' &&
           std::toupper(static_cast<unsigned char>(line[1])) == 'N' &&
           std::toupper(static_cast<unsigned char>(line[2])) == 'D';
}

// Every attached carrier must be open and not lost. The serial carrier is skipped while its port
// is not open, and a carrier that is not attached is skipped. So an active port with nothing
// attached reports true.
bool carrierUp(TKrLink& link) {
    if (!link.bKrLinkPortActive.load()) return false;
    for (int i = 0; i < static_cast<int>(LinkCarrier::Count); ++i) {
        const auto which = static_cast<LinkCarrier>(i);
        IPort* port = link.carrier(which);
        if (!port) continue;
        if (which == LinkCarrier::Serial && !link.FbPortOpen.load()) continue;
        if (!port->isOpen() || port->deviceLost()) return false;
    }
    return true;
}

}  // namespace transfer

// ---- activity log lines -----------------------------------------------------------------

namespace {

// Digits at the start of a text as a number; nothing when there are none or too many.
std::optional<int> leadingNumber(std::string_view s) {
    // Stops as soon as the value passes 1,000,000,000. "12345678901" fails after its tenth digit,
    // while "007x" gives 7.
    long long v = 0;
    std::size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) {
        v = v * 10 + (s[n] - '0');
        if (v > 1'000'000'000) return std::nullopt;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return static_cast<int>(v);
}

std::string digitsIn(std::string_view s) {
    std::string d;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) d += c;
    return d;
}

// Joins every digit of the text before reading it, so "1 2" reads as 12 and "ab" reads as nothing.
std::optional<int> digitsValue(std::string_view s) { return leadingNumber(digitsIn(s)); }

// Reads a word such as "05/Mar/2021" as day 5, month 3, year 2021. A missing or unmatched month
// name gives January, a missing day gives 1 and a missing year gives 2010. A date that is not
// valid, such as 31/Feb, falls back to 2010-01-01.
std::chrono::sys_days logDateOf(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::size_t a = word.find('/');
    const std::size_t b = a == std::string_view::npos ? a : word.find('/', a + 1);
    const std::string_view dayText = word.substr(0, a);
    // With only one slash, b is npos and the length b - a - 1 overflows to a huge value, which
    // substr clamps to the end. "05/Mar" thus gives month "Mar" and an empty year, read as 2010.
    const std::string_view monText = a == std::string_view::npos ? std::string_view() : word.substr(a + 1, b - a - 1);
    const std::string_view yearText = b == std::string_view::npos ? std::string_view() : word.substr(b + 1);
    unsigned month = 1;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (monText == kMonths[i]) month = static_cast<unsigned>(i + 1);
    const int day = digitsValue(dayText).value_or(1);
    const int year = digitsValue(yearText).value_or(2010);
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                          std::chrono::day(static_cast<unsigned>(std::clamp(day, 0, 255)))};
    if (!ymd.ok()) return std::chrono::sys_days(std::chrono::year(2010) / 1 / 1);
    return std::chrono::sys_days(ymd);
}

}  // namespace

// The date is the word after the first comma and the blank that follows it. For "12, 05/Mar/2021
// 10:00" that word is "05/Mar/2021". A line with no comma, or no blank after it, reads an empty
// word, which gives 2010-01-01.
LogLineInfo parseLogLine(std::string_view line, bool withDates) {
    LogLineInfo info;
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return info;
    // The index is the number the line starts with; text glued to it ("5a") is not part of it.
    info.index = leadingNumber(line);
    if (!withDates) return info;
    std::string_view rest = line;
    const std::size_t comma = rest.find(',');
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t blank = rest.find(' ');
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    rest = rest.substr(0, rest.find(' '));
    info.date = logDateOf(rest);
    return info;
}

// Accepts exactly "dd/mm/yyyy". The eight-digit check rejects fields padded with blanks: "1
// /03/2021" passes the slash checks but has seven digits. Dates that are not valid, such as
// "31/02/2021", fail ok().
std::optional<std::chrono::sys_days> parseTypedDate(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    const auto d = leadingNumber(text.substr(0, 2));
    const auto m = leadingNumber(text.substr(3, 2));
    const auto y = leadingNumber(text.substr(6, 4));
    if (!d || !m || !y || digitsIn(text).size() != 8) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days(ymd);
}

// The reverse of parseTypedDate, zero-padded: 5 March 2021 becomes "05/03/2021". This is the text
// keyed in when a log bound is set by date.
std::string typedDateText(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd(day);
    return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                       static_cast<int>(ymd.year()));
}

namespace {

using transfer::part;

// Days since 1970-01-01, used as progress units, so a dated log download advances one unit per day
// of log read.
int dayNumber(std::chrono::sys_days d) { return static_cast<int>(d.time_since_epoch().count()); }

// Each line of a log download: to the log view, and read for the progress indicator.
bool logLineHook(TKrLink& link, const std::string& line) {
    // Acts only on lines that come in while a log download is receiving; it returns false on every
    // path.
    if (link.state() != LSTATE_GETLISTRESP || link.DataProgress() != LINKPROG_GETLOGBEGUN) return false;
    // The line reaches the log view only when the notify object also implements
    // ILinkTransferNotify. Otherwise it is used only for progress.
    if (auto* n = dynamic_cast<ILinkTransferNotify*>(&link.notify())) n->activityLogLine(line);
    LinkTransferPart& p = part(link);
    const LogRange range = p.logRange();
    // Progress follows dates only when both bounds of the range are dates. Otherwise only the
    // current and first index are recorded.
    const bool dates = range.startDate && range.endDate;
    const LogLineInfo info = parseLogLine(line, dates);
    if (!info.index) return false;
    p.nLogCurIdx = *info.index;
    if (dates) p.tdLogCurDate = *info.date;
    // The first dated line sets the progress range from its day to the end day. If that day is not
    // before the end day, the flag stays set and the next line tries again. For example, 01/Mar to
    // 31/Mar gives a range of 30 units with the position at its start.
    if (p.bCaptureFirstIdx) {
        p.nLogFirstIdx = p.nLogCurIdx;
        if (dates) {
            p.tdLogFirstDate = p.tdLogCurDate;
            const int min = dayNumber(p.tdLogFirstDate), max = dayNumber(range.endDay);
            if (min < max) {
                link.nKrProgPosition = min;
                link.setProgressRange(min, max);
                p.bCaptureFirstIdx = false;
            }
        }
    } else if (dates) {
        link.setProgressPosition(dayNumber(p.tdLogCurDate));
    }
    return false;
}

// ---- command rows -------------------------------------------------------------------------

bool isDataQuery(TLinkMach m) {
    return transfer::downloadDesc(m) != nullptr || transfer::uploadDesc(m) != nullptr;
}

// A transfer counts as running while its data phase lasts, and also earlier, while its download or
// upload step still waits in the machine queue behind the preparatory queries.
bool transferRunning(TKrLink& link) {
    if (part(link).dataPhase) return true;
    const auto pending = link.pendingMachineCommands();
    return std::any_of(pending.begin(), pending.end(), isDataQuery);
}

void startTransfer(TKrLink& link, const TransferSetInfo& info, TLinkProg posted, const std::vector<TLinkMach>& queries) {
    LinkTransferPart& p = part(link);
    // takeProgressMax is called before the checks, on every path. A negative value leaves the
    // progress range as it is.
    const int max = p.takeProgressMax();
    if (!link.isLoggedIn()) {
        // Nobody would ever answer the posted value: say plainly that nothing happened.
        link.log(fmt::format("ERR: not logged in: {} transfer not started", info.name), 5);
        p.setFailure("not logged in");
        link.setDataProgress(LINKPROG_IDLE);
        return;
    }
    if (transferRunning(link)) {
        // The running transfer keeps its queries and its progress; the newcomer is refused.
        link.log(fmt::format("ERR: a {} transfer is running: {} transfer refused",
                             p.current ? p.current->name : "data set", info.name),
                 5);
        p.countRefused();
        link.refuseCommand("another transfer is running on this link");
        // Progress goes back to p.raised rather than idle, so the refusal does not wipe the
        // running transfer's visible state.
        link.setDataProgress(p.raised);
        return;
    }
    p.current = &info;
    p.setFailure({});
    if (max >= 0) {
        link.nKrProgPosition = 0;
        link.setProgressRange(0, max);
    }
    transfer::raise(link, posted);
    // The queue is emptied first, so the steps run exactly in the order given. For a send, the
    // separator comes first and the data step last.
    link.clearMachineQueue();
    for (TLinkMach m : queries) link.AddMachineCommand(m);
}

void addSendCommand(LinkRegistry& reg, TransferSet set, TLinkMach data) {
    const TransferSetInfo& info = setInfo(set);
    reg.waitForPcMenu(info.sendCmnd);
    // The lambda holds a reference into the static kSets table, which outlives the registry.
    reg.addCommand(info.sendCmnd, [&info, set, data](TKrLink& link, const std::string&) {
        std::vector<TLinkMach> q{LINKMACH_SETDATASEPARATOR};
        // The blank field query is added only for firmware that has the feature, and the bank
        // query only for display messages on firmware that has a bank.
        if (firmwareHas(FirmwareFeature::BlankFieldChar, link.FirmVer(), link.FirmRev()))
            q.push_back(LINKMACH_SETBLANKFIELDCHAR);
        if (set == TransferSet::DisplayMessages &&
            firmwareHas(FirmwareFeature::DisplayMessageBank, link.FirmVer(), link.FirmRev()))
            q.push_back(LINKMACH_SETDISPMSGBANK);
        q.push_back(data);
        startTransfer(link, info, info.sendPosted, q);
    });
}

void addGetCommand(LinkRegistry& reg, TransferSet set, std::vector<TLinkMach> queries) {
    const TransferSetInfo& info = setInfo(set);
    reg.waitForPcMenu(info.getCmnd);
    reg.addCommand(info.getCmnd, [&info, queries = std::move(queries)](TKrLink& link, const std::string&) {
        startTransfer(link, info, info.getPosted, queries);
    });
}

// ---- preparatory queries ----------------------------------------------------------------

LinkExchange promptExchange(const char* request, const char* message, const char* timeoutMessage,
                            TLinkState next = LSTATE_PCMENUIDLE, const char* prompt = "PC[") {
    // The only awaited answer is the prompt, which leads to next. After 1000 ticks without it, the
    // link exits the main menu with the time-out text.
    LinkExchange ex;
    ex.request = request;
    ex.answers = {{prompt, message, next}};
    ex.timeoutTicks = 1000;
    ex.timeoutState = LSTATE_EXITMAINMENU;
    ex.timeoutMessage = timeoutMessage;
    ex.waitState = LSTATE_WAITRESPONSE;
    return ex;
}

void addNumberQuery(LinkRegistry& reg, TLinkMach m, const char* entry, std::atomic<int> LinkTransferPart::*value,
                    LinkExchange ex) {
    // The value is read from the part's atomic when the step runs, not when it is registered.
    // Entry "1000\r" with bank 2 sends "1000\r2\r".
    reg.addMach(m, [entry, value, ex = std::move(ex)](TKrLink& link) {
        link.startExchange(ex, fmt::format("{}{}\r", entry, (part(link).*value).load()));
    });
}

// Keys 501 for the start bound and 502 for the end bound. Both wait for the date prompt; for an
// index bound, the same answer leads to the index-entry state instead.
void addLogRangeQuery(LinkRegistry& reg, TLinkMach m, bool start) {
    const char* what = start ? "start" : "end";
    const LinkExchange byDate =
        promptExchange("", "", "", start ? LSTATE_SETLOGSTARTDATE : LSTATE_SETLOGENDDATE, "Enter date (dd/mm/yyyy) [");
    reg.addMach(m, [start, what, byDate](TKrLink& link) {
        const LogRange r = part(link).logRange();
        const bool date = start ? r.startDate : r.endDate;
        const char* kind = date ? "date" : "index";
        LinkExchange ex = byDate;
        ex.request = fmt::format("OK: setting log {} {}", what, kind);
        ex.answers[0].sMessage = fmt::format("OK: log {} {} set request accepted", what, kind);
        if (!date) ex.answers[0].tNextState = start ? LSTATE_SETLOGSTARTIDX : LSTATE_SETLOGENDIDX;
        ex.timeoutMessage = fmt::format("ERR: no response to log {} {} set request", what, kind);
        link.startExchange(ex, start ? "501\r" : "502\r");
    });
}

// The entry shows the controller's default: ten backspaces erase it before the value.
void addLogValueState(LinkRegistry& reg, TLinkState s, bool start, bool date) {
    const char* what = start ? "start" : "end";
    const char* kind = date ? "date" : "index";
    const LinkExchange ex = promptExchange("", "", "");
    reg.addState(s, [ex, start, date, what, kind](TKrLink& link) {
        const LogRange r = part(link).logRange();
        std::string value;
        if (date)
            value = typedDateText(start ? r.startDay : r.endDay);
        else
            value = std::to_string(start ? r.startIdx : r.endIdx);
        // Each run copies the prepared exchange and fills in its texts, so registered states do
        // not share changed data.
        LinkExchange e = ex;
        e.request = fmt::format("OK: setting log {} {}", what, kind);
        e.answers[0].sMessage = fmt::format("OK: log {} {} set", what, kind);
        e.timeoutMessage = fmt::format("ERR: no response to log {} {} setting", what, kind);
        // With an end date of 5 March 2021, this sends ten backspaces and then "05/03/2021\r".
        link.startExchange(e, std::string(10, '\b') + value + "\r");
    });
}

// ---- downloads --------------------------------------------------------------------------

// "PC[" ends a capture only as the unterminated last line that stays as it is this long.
constexpr int kPromptQuietTicks = 5;

void startDownload(TKrLink& link, const transfer::DownloadDesc& d) {
    // The captured lines go into the shell's data list; without that list the download fails
    // before any request is keyed.
    if (!link.DataList()) {
        transfer::failTransfer(link, "ERR: internal error, no receive buffer", "ERR: no Rx buffer");
        return;
    }
    LinkTransferPart& p = part(link);
    p.current = d.info;
    // The data phase is set before the exchange starts, so from here on transferWatch treats
    // leaving the transfer states as a failure.
    p.dataPhase = true;
    p.down = {};
    p.down.message = d.received;
    p.down.report = d.report;
    if (d.isLog) p.bCaptureFirstIdx = true;
    link.statusLine("Downloading...");
    link.setProgressPosition(0);
    transfer::raise(link, d.info->getBegun);
    LinkExchange ex;
    ex.request = d.request;
    // No expected text: the end of the capture is judged by the watch below.
    ex.timeoutTicks = link.UpDnldResponeTime().count();
    ex.timeoutState = d.timeoutState;
    ex.timeoutMessage = d.noResponse;
    ex.waitState = LSTATE_LISTRESPONSE;
    link.startExchange(ex, d.entry);
}

// The controller's prompt after the data: "PC[" as the partial line, with nothing more
// arriving for a few ticks. A "PC[" inside a line of data is followed by the rest of its
// line and does not end the capture.
void downloadEndWatch(TKrLink& link) {
    // A capture ends only after the partial line holding "PC[" and the line count stay the same
    // over consecutive ticks. The tick that first shows the prompt records it, and five unchanged
    // ticks after it end the capture. Any change resets the count.
    LinkTransferPart& p = part(link);
    if (!p.dataPhase || link.state() != LSTATE_GETLISTRESP) return;
    auto* list = link.DataList();
    const std::size_t lines = list ? list->size() : 0;
    if (link.sKrLinkLine.find("PC[") == std::string::npos) {
        p.down.quietTicks = 0;
        return;
    }
    if (lines != p.down.lastLines || link.sKrLinkLine != p.down.lastTail) {
        p.down.lastLines = lines;
        p.down.lastTail = link.sKrLinkLine;
        p.down.quietTicks = 0;
        return;
    }
    if (++p.down.quietTicks < kPromptQuietTicks) return;
    // The response timer is stopped before moving to the report state, so the exchange's time-out
    // does not also fire.
    link.nKrLinkRespTmr = -1;
    link.log(p.down.message, 0);
    link.setState(p.down.report);
}

void reportReceived(TKrLink& link, TransferSet set, TLinkProg complete) {
    LinkTransferPart& p = part(link);
    p.dataPhase = false;
    auto* list = link.DataList();
    const bool isLog = set == TransferSet::SummaryLog || set == TransferSet::DetailedLog;
    // Log downloads skip this check. Any other set needs an END line somewhere in its data, or the
    // download is reported as incomplete.
    if (!isLog && (!list || std::none_of(list->begin(), list->end(), [](const std::string& l) { return transfer::isDataEndLine(l); }))) {
        // The controller's data always closes with END; without it the set is cut short.
        transfer::failTransfer(link,
                               fmt::format("ERR: {} data ended without END: the download is incomplete",
                                           setInfo(set).name),
                               "ERR: download incomplete");
        link.setState(LSTATE_PCMENUSETIDLE);
        return;
    }
    if (set == TransferSet::TimePeriods) link.setProgressPosition(8);
    // Success raises the set's "complete" value and moves to PCMENUGETINFO; the data phase was
    // already cleared above.
    transfer::raise(link, complete);
    link.setState(LSTATE_PCMENUGETINFO);
}

// ---- the watch over a running transfer ----------------------------------------------------

bool inTransferStates(TLinkState s) {
    // Membership depends on the order of the state enum: a state added inside either range counts
    // as a transfer state.
    return (s >= LSTATE_LISTTRANSMIT && s <= LSTATE_REPORTLOGDATARECEIVED) ||
           (s >= LSTATE_WAITLISTTRANSMIT && s <= LSTATE_WAITRESPONSEJOIPLOGIN);
}

// A transfer whose data query has started ends in its report state; anywhere else (a
// time-out back to the PC menu, a missing list, a lost link) it failed, and the caller
// must hear so rather than wait on a "begun" value for ever.
void transferWatch(TKrLink& link) {
    LinkTransferPart& p = part(link);
    if (p.dataPhase && !inTransferStates(link.state())) {
        p.dataPhase = false;
        p.up.transmitting = false;
        // A failure already recorded, for example by failTransfer, is kept. Otherwise the link's
        // time-out text is used, and without one a plain "ended early".
        if (p.lastFailure().empty())
            p.setFailure(link.sKrLinkTimeoutMsg.empty() ? std::string("the transfer ended early")
                                                        : link.sKrLinkTimeoutMsg);
        link.setDataProgress(LINKPROG_IDLE);
    }
    // Progress is published every tick, whether or not a transfer runs.
    p.publishProgress(link);
}

}  // namespace

void registerLinkTransfer(LinkRegistry& reg) {
    reg.addContext<LinkTransferPart>();

    // ---- commands ----
    addSendCommand(reg, kCP, LINKMACH_SENDCALLPOINTDATA);
    addSendCommand(reg, kIC, LINKMACH_SENDINCOMINGNUMBERSDATA);
    addSendCommand(reg, kEC, LINKMACH_SENDENTRYCODEDATA);
    addSendCommand(reg, kDM, LINKMACH_SENDDISPLAYMSGDATA);
    addSendCommand(reg, kTP, LINKMACH_SENDTIMEPERIODSDATA);
    // Each download first sets the TAB separator, then asks for memory or count, and then fetches
    // the data. Log downloads instead set the start and end bounds first.
    addGetCommand(reg, kCP, {LINKMACH_SETDATASEPARATOR, LINKMACH_GETCALLPOINTMEMORY, LINKMACH_GETCALLPOINTDATA});
    addGetCommand(reg, kIC,
                  {LINKMACH_SETDATASEPARATOR, LINKMACH_GETINCOMINGNUMBERSMEMORY, LINKMACH_GETINCOMINGNUMBERSDATA});
    addGetCommand(reg, kEC, {LINKMACH_SETDATASEPARATOR, LINKMACH_GETENTRYCODEMEMORY, LINKMACH_GETENTRYCODEDATA});
    addGetCommand(reg, kDM,
                  {LINKMACH_SETDATASEPARATOR, LINKMACH_SETDISPMSGBANK, LINKMACH_SETDISPMSGPANEL,
                   LINKMACH_GETNOOFDISPLAYMESSAGES, LINKMACH_GETDISPLAYMSGDATA});
    addGetCommand(reg, kTP, {LINKMACH_SETDATASEPARATOR, LINKMACH_GETTIMEPERIODSDATA});
    addGetCommand(reg, TransferSet::SummaryLog, {LINKMACH_SETLOGSTART, LINKMACH_SETLOGEND, LINKMACH_GETSUMMARYLOG});
    addGetCommand(reg, TransferSet::DetailedLog,
                  {LINKMACH_SETLOGSTART, LINKMACH_SETLOGEND, LINKMACH_GETDETAILEDLOG});

    // ---- preparatory queries ----
    {
        LinkExchange ex = promptExchange("OK: setting data separator to TAB", "OK: data separator set",
                                         "ERR: no response to set data separator");
        // The same exchange object is reused for the blank field query, with only its texts and
        // keys replaced.
        ex.send = "600\r9\r";
        reg.addMachExchange(LINKMACH_SETDATASEPARATOR, ex);
        ex = promptExchange("OK: setting blank field char to empty", "OK: blank field char set",
                            "ERR: no response to blank field char set");
        ex.send = "204\r0\r";
        reg.addMachExchange(LINKMACH_SETBLANKFIELDCHAR, ex);
    }
    addNumberQuery(reg, LINKMACH_SETDISPMSGBANK, "1000\r", &LinkTransferPart::FnDispMsgBank,
                   promptExchange("OK: setting bank for display messages", "OK: display messages bank set",
                                  "ERR: no response to set display messages bank"));
    addNumberQuery(reg, LINKMACH_SETDISPMSGPANEL, "1010\r", &LinkTransferPart::FnDispMsgPanel,
                   promptExchange("OK: setting panel for display messages", "OK: display messages panel set",
                                  "ERR: no response to set display messages panel"));
    addNumberQuery(reg, LINKMACH_SETDISPMSGNUMBER, "1011\r", &LinkTransferPart::FnDispMsgNumber,
                   promptExchange("OK: setting display message number", "OK: display message number set",
                                  "ERR: no response to set display message number"));
    addNumberQuery(reg, LINKMACH_SETDISPMSGCOUNT, "1013\r", &LinkTransferPart::FnDispMsgCount,
                   promptExchange("OK: setting display message count", "OK: display message count set",
                                  "ERR: no response to set display message count"));
    addLogRangeQuery(reg, LINKMACH_SETLOGSTART, true);
    addLogRangeQuery(reg, LINKMACH_SETLOGEND, false);
    addLogValueState(reg, LSTATE_SETLOGSTARTDATE, true, true);
    addLogValueState(reg, LSTATE_SETLOGENDDATE, false, true);
    addLogValueState(reg, LSTATE_SETLOGSTARTIDX, true, false);
    addLogValueState(reg, LSTATE_SETLOGENDIDX, false, false);

    // ---- downloads ----
    for (const auto& d : kDownloads) reg.addMach(d.mach, [&d](TKrLink& link) { startDownload(link, d); });
    reg.addState(LSTATE_REPORTCPDATARECEIVED,
                 [](TKrLink& l) { reportReceived(l, kCP, LINKPROG_GETCPCOMPLETE); });
    reg.addState(LSTATE_REPORTICDATARECEIVED,
                 [](TKrLink& l) { reportReceived(l, kIC, LINKPROG_GETICCOMPLETE); });
    reg.addState(LSTATE_REPORTECDATARECEIVED,
                 [](TKrLink& l) { reportReceived(l, kEC, LINKPROG_GETECCOMPLETE); });
    reg.addState(LSTATE_REPORTDMDATARECEIVED,
                 [](TKrLink& l) { reportReceived(l, kDM, LINKPROG_GETDMCOMPLETE); });
    reg.addState(LSTATE_REPORTTPDATARECEIVED,
                 [](TKrLink& l) { reportReceived(l, kTP, LINKPROG_GETTPCOMPLETE); });
    // The log report takes its set from the running transfer, and falls back to the summary log
    // when none is recorded.
    reg.addState(LSTATE_REPORTLOGDATARECEIVED, [](TKrLink& l) {
        reportReceived(l, part(l).current ? part(l).current->set : TransferSet::SummaryLog, LINKPROG_GETLOGCOMPLETE);
    });
    reg.addLineHook(LinkLinePoint::AfterLog, logLineHook);

    // The end of a capture is judged before the watch runs, within the same post-step hook.
    reg.addHook(LinkTickPoint::PostStep, [](TKrLink& link) {
        downloadEndWatch(link);
        transferWatch(link);
    });
    // Clears only the running transfer's record. The log range, the last failure text and the
    // published progress are kept.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        LinkTransferPart& p = part(link);
        p.dataPhase = false;
        p.up = {};
        p.down = {};
        p.current = nullptr;
    });

    transfer::registerUpload(reg);
    transfer::registerBlankInit(reg);
}

}  // namespace kr
