/*
 * Reads daily production log files back into runs and problem reports. findLogFolders finds
 * folders holding day files, and readFolder reads each one's files whole, in name order, into a
 * FolderReader. FolderReader checks each line's time, matches its text against the codes' texts
 * through the shared TextIndex, then runs a state machine: a start line opens a run, step lines
 * advance its stage, and a result line or blank line closes it. Overlapping runs are marked
 * damaged and abandoned ones unfinished. readProductionLogs reads folders on several threads, one
 * result per folder, and merges the results in folder order.
 */
#include "manufacturing/ProductionLogReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "manufacturing/LogCodes.h"
#include "manufacturing/Product.h"

namespace kr::manf {

namespace fs = std::filesystem;

namespace {

// A run still open this long after its start when the next one starts was abandoned.
constexpr LogTime kAbandonedAfter = 30 * 60;
// Problems kept with their text per kind (all are counted).
constexpr std::size_t kProblemsKept = 1000;

// Lines of the station's own that have no code.
constexpr std::string_view kOperatorStop = "STOP: stopped by the operator at ";
constexpr std::string_view kSerialNote = "Serial number ";

// How a line acts on runs: Neutral lines touch none, Start kinds open one, Pass, Stop and Fail
// close it, Diag may become the result, Step and Programmer advance it.
enum class Role : std::uint8_t { Neutral, Start, ModelChangeStart, Pass, Stop, Fail, Diag, Step, Programmer };

struct CodeInfo {
    Role role = Role::Step;
    int stage = -1;  // RunStage, -1: none of its own
};

// Sorts codes by numeric ranges of the code list. The tests rely on their order: each `c <= N`
// test assumes the lower codes were already taken by an earlier test or return.
CodeInfo codeInfo(int c) {
    using S = RunStage;
    const auto st = [](S s) { return static_cast<int>(s); };
    CodeInfo i;
    if (c <= 7 || c == 11) {
        i.role = Role::Neutral;  // the day's start, product and counter changes, the PC clock
        return i;
    }
    if (c == MFLOGIDX_START) return {Role::Start, st(S::Setup)};
    if (c == MFLOGIDX_STARTMODELCHANGE) return {Role::ModelChangeStart, st(S::Setup)};
    if (c == MFLOGIDX_PASS || c == MFLOGIDX_PASSMODELCHANGE) return {Role::Pass, st(S::Finish)};
    if (c == MFLOGIDX_PROGRAMMERBEGIN || c == MFLOGIDX_PROGRAMMEREND || c == MFLOGIDX_PROGRAMMERDUPLICATE)
        return {Role::Programmer, -1};
    if (c == MFLOGIDX_NEXTSERIAL) return {Role::Neutral, -1};  // also written outside runs (serial --next)
    int stage;
    if (c <= 16 || c == MFLOGIDX_LABELUSERCANCEL)
        stage = st(S::Setup);
    else if (c <= 29 || c == MFLOGIDX_ESTOPPED)
        stage = st(S::EFile);
    else if (c <= 47 || (c >= 63 && c <= 86) || c == MFLOGIDX_ERRFLASHSERIAL || c == MFLOGIDX_SKIPDIAG ||
             c == MFLOGIDX_SKIPHUMIDITY || c == MFLOGIDX_RUNSTOPPED)
        stage = st(S::RunFile);
    else if (c <= 60 || (c >= 104 && c <= 109) || (c >= 133 && c <= 159))
        stage = st(S::Device);
    else if ((c >= 87 && c <= 102) || c == MFLOGIDX_DSTOPPED)
        stage = st(S::DFile);
    else
        stage = st(S::Finish);  // 61, 62 and the labels
    // Stop is given only to the listed codes. Fail goes to the others whose text starts with
    // "STOP:". Every other code stays a Step of its stage.
    i.stage = stage;
    if (c == MFLOGIDX_DSTOPPED || c == MFLOGIDX_ESTOPPED || c == MFLOGIDX_RUNSTOPPED || c == MFLOGIDX_LABELUSERCANCEL)
        i.role = Role::Stop;
    else if ((c >= 65 && c <= 85) || c == MFLOGIDX_DIAGNONE || c == MFLOGIDX_DIAGREPORTERROR)
        i.role = Role::Diag;  // the end of the run, unless "SKIP" follows
    else if (manfLogText(c).starts_with("STOP:"))
        i.role = Role::Fail;
    return i;
}

// The codes' texts, looked up by a line's first characters.
class TextIndex {
public:
    // Texts are bucketed by their first 10 characters; shorter texts go to a list that is tried
    // one by one.
    static constexpr std::size_t kKey = 10;
    TextIndex() {
        // Codes below 2 and codes with empty texts are never indexed, so find never returns them,
        // and their info_ keeps the default (Step, stage -1).
        for (int c = 2; c < kManfLogCodes; ++c) {
            const std::string_view t = manfLogText(c);
            if (t.empty()) continue;
            if (t.size() < kKey)
                shortTexts_.push_back(c);
            else
                buckets_[t.substr(0, kKey)].push_back(c);
            info_[static_cast<std::size_t>(c)] = codeInfo(c);
        }
        for (auto& [k, v] : buckets_)
            std::sort(v.begin(), v.end(), [](int a, int b) { return manfLogText(a).size() > manfLogText(b).size(); });
    }
    // The code whose text the body begins with (the longest), or -1; `param` the rest.
    int find(std::string_view body, std::string_view& param) const {
        // A body shorter than kKey can only match a short text, so only the list on 310 is tried
        // for it.
        if (body.size() >= kKey) {
            if (auto it = buckets_.find(body.substr(0, kKey)); it != buckets_.end())
                for (int c : it->second)
                    if (matches(body, c, param)) return c;
        }
        for (int c : shortTexts_)
            if (matches(body, c, param)) return c;
        return -1;
    }
    const CodeInfo& info(int c) const { return info_[static_cast<std::size_t>(c)]; }

private:
    // A text matches only at a word end: the body stops right after it, a blank follows, or the
    // text itself ends in a blank. Leading blanks are cut from the parameter, so for a text "PASS"
    // the body "PASS  77" gives the parameter "77", while "PASSED" does not match.
    static bool matches(std::string_view body, int c, std::string_view& param) {
        const std::string_view t = manfLogText(c);
        if (!body.starts_with(t)) return false;
        if (body.size() == t.size()) {
            param = {};
            return true;
        }
        if (body[t.size()] != ' ' && t.back() != ' ') return false;
        param = body.substr(t.size());
        while (!param.empty() && param.front() == ' ') param.remove_prefix(1);
        return true;
    }
    std::unordered_map<std::string_view, std::vector<int>> buckets_;
    std::vector<int> shortTexts_;
    std::array<CodeInfo, kManfLogCodes> info_{};
};

const TextIndex& textIndex() {
    // A function-local static is built once on first use, and the language makes that start-up
    // safe, which matters when readProductionLogs reads on several threads.
    static const TextIndex index;
    return index;
}

int digits2(const char* p) {
    // The caller must make sure two characters can be read; the result is -1 unless both are
    // digits.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// "yyyymmdd.txt" -> its day; -1 when the name is not a day file's.
LogTime dayOfFile(std::string_view name) {
    // Digits are checked before stoi, so stoi cannot throw here. The month and day are only
    // range-checked: any day from 1 to 31 passes.
    if (name.size() != 12 || name.substr(8) != ".txt") return -1;
    for (int i = 0; i < 8; ++i)
        if (name[static_cast<std::size_t>(i)] < '0' || name[static_cast<std::size_t>(i)] > '9') return -1;
    const int y = std::stoi(std::string(name.substr(0, 4)));
    const int m = digits2(name.data() + 4), d = digits2(name.data() + 6);
    if (m < 1 || m > 12 || d < 1 || d > 31) return -1;
    return logDay(y, m, d);
}

std::string shortened(std::string_view s) {
    // Keeps at most 120 characters and masks control characters, so a damaged line cannot break a
    // problem's one-line text.
    std::string out(s.substr(0, 120));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s.size() > 120 ? out + "..." : out;
}

// One log folder's lines, in order, turned into runs.
class FolderReader {
public:
    FolderReader(std::string source, std::string product, std::vector<std::pair<std::string, std::string>> models,
                 ProductionLogs& out)
        : source_(std::move(source)), product_(std::move(product)), models_(std::move(models)), out_(out) {}

    // File and line state change per file, but open runs carry over, so a run spanning midnight
    // continues in the next day's file. A file whose name is not a day name gives day_ -1, which
    // turns each of its timed lines into a DamagedLine. Lines split on LF, a trailing CR is
    // dropped, a last line without LF is still read, and lines count from 1.
    void file(const std::string& name, std::string_view text) {
        const std::string base = fs::path(name).filename().string();
        day_ = dayOfFile(base);
        file_ = name;
        ++out_.files;
        out_.bytes += text.size();
        int n = 0;
        std::size_t pos = 0;
        afterHeader_ = false;
        while (pos < text.size()) {
            const std::size_t nl = text.find('\n', pos);
            std::string_view l = text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
            pos = nl == std::string_view::npos ? text.size() : nl + 1;
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            line(l, ++n);
        }
        out_.lines += static_cast<std::uint64_t>(n);
    }

    // The logs end: what is still open is unfinished.
    void finish() {
        // Runs still open when the logs end get no problem record (abandoned is false): the log
        // may simply stop in the middle of a run.
        for (std::size_t i : open_) unfinished(i, false);
        open_.clear();
    }

private:
    void problem(LogProblem::Kind k, int line, std::string text) {
        ++out_.problemCounts[k];
        // Every problem is counted, but only the first kProblemsKept of each kind keep their text;
        // kept_ is indexed by kind.
        if (kept_[k]++ < kProblemsKept) out_.problems.push_back({k, file_, line, std::move(text)});
    }

    void line(std::string_view l, int n) {
        if (l.empty()) {
            // The blank that follows the day's header line belongs to the header; any other blank
            // goes to blank().
            if (afterHeader_) {
                afterHeader_ = false;
                return;
            }
            blank(n);
            return;
        }
        afterHeader_ = false;
        // hh:mm:ss, two blanks, the text.
        const int h = l.size() >= 11 ? digits2(l.data()) : -1;
        const int m = h >= 0 && l[2] == ':' ? digits2(l.data() + 3) : -1;
        const int s = m >= 0 && l[5] == ':' ? digits2(l.data() + 6) : -1;
        if (s < 0 || h > 23 || m > 59 || s > 60 || l[8] != ' ' || l[9] != ' ' || day_ < 0) {
            problem(LogProblem::DamagedLine, n, "not a log line: " + shortened(l));
            return;
        }
        const LogTime t = day_ + h * 3600 + m * 60 + s;
        const std::string_view body = l.substr(10);
        std::string_view param;
        const int code = textIndex().find(body, param);
        if (code < 0) {
            // Lines with no code: an operator stop closes the run as Stop, a serial note is
            // ignored, and another "STOP:" text closes it as Fail. Each closes with code 0 and
            // stage -1, so the run's stage stays where it reached.
            if (body.starts_with(kOperatorStop)) return end(n, t, Role::Stop, 0, body, -1);
            if (body.starts_with(kSerialNote)) return;  // where a failed board's number went
            if (body.starts_with("STOP:")) return end(n, t, Role::Fail, 0, body, -1);
            problem(LogProblem::UnknownLine, n, "no code has this text: " + shortened(l));
            return;
        }
        const CodeInfo& ci = textIndex().info(code);
        // Product and model changes are kept for the runs that start later, whether or not a run
        // is open now.
        if (code == MFLOGIDX_LOGFILESTART) afterHeader_ = true;
        if (code == MFLOGIDX_PRODTYPECHANGE && !param.empty()) currentProduct_ = std::string(param);
        if (code == MFLOGIDX_PRODMODELCHANGE && !param.empty()) currentModel_ = std::string(param);
        switch (ci.role) {
            case Role::Start:
            case Role::ModelChangeStart: start(n, t, ci.role == Role::ModelChangeStart); return;
            case Role::Pass:
            case Role::Stop:
            case Role::Fail: end(n, t, ci.role, code, body, ci.stage, param); return;
            case Role::Neutral: return;
            default: break;
        }
        if (open_.empty()) {
            problem(LogProblem::StrayLine, n, "a step outside any run: " + shortened(l));
            return;
        }
        // With overlapping runs or a damaged run the steps are ignored; only a blank line ends
        // that run.
        if (open_.size() > 1 || runs()[open_.front()].outcome == RunOutcome::Damaged) return;
        Open& o = cur_;
        ProductionRun& r = runs()[open_.front()];
        r.end = t;
        // The programmer begin time is held, so the next programmed stage starts from when
        // programming began; end and duplicate lines only move r.end.
        if (ci.role == Role::Programmer) {
            if (code == MFLOGIDX_PROGRAMMERBEGIN) o.pendingProgrammer = t;
            return;
        }
        // Any later step clears pendingDiag, so a diagnostic line is taken as the result only when
        // it is the last step before the blank.
        o.pendingDiag = ci.role == Role::Diag ? code : 0;
        if (ci.role == Role::Diag) {
            o.diagText = std::string(body);
        }
        if (code == MFLOGIDX_RUNSETSERIAL || code == MFLOGIDX_RUNSETSERIALRETRY) r.serial = std::string(param);
        if (code == MFLOGIDX_SETPRODMODELDONE && !param.empty()) {
            r.model = modelName(param);
            currentModel_ = r.model;
        }
        enter(ci.stage, t);
    }

    void enter(int stage, LogTime t) {
        Open& o = cur_;
        // Stages only move forward: a step of the current stage or an earlier one leaves the stage
        // and its start as they are.
        if (stage <= o.stage) return;
        const bool programmed = stage == static_cast<int>(RunStage::DFile) ||
                                stage == static_cast<int>(RunStage::EFile) ||
                                stage == static_cast<int>(RunStage::RunFile);
        // If a programmer begin was held at second 100 and the DFile step comes at 130, DFile
        // starts at 100. The held time is dropped on any stage change, even a stage that is not
        // programmed.
        o.stageStart[static_cast<std::size_t>(stage)] = programmed && o.pendingProgrammer >= 0 ? o.pendingProgrammer : t;
        o.pendingProgrammer = -1;
        o.stage = stage;
    }

    void start(int n, LogTime t, bool modelChange) {
        // A run open for longer than any run takes was abandoned by its station.
        std::erase_if(open_, [&](std::size_t i) {
            if (t - runs()[i].start < kAbandonedAfter) return false;
            unfinished(i, true);
            return true;
        });
        ProductionRun r;
        r.source = source_;
        r.product = currentProduct_.empty() ? product_ : currentProduct_;
        r.model = currentModel_;
        r.modelChange = modelChange;
        r.start = r.end = t;
        r.file = file_;
        r.line = n;
        // Once two runs are open their lines cannot be told apart, so the open runs and the new
        // one are all marked damaged, and each gets one problem.
        if (!open_.empty()) {
            // Another run is open: from here the lines of both cannot be told apart.
            for (std::size_t i : open_) damage(runs()[i], "it overlaps a run that starts at line " + std::to_string(n));
            r.outcome = RunOutcome::Damaged;
            ++out_.problemCounts[LogProblem::DamagedRun];
            if (kept_[LogProblem::DamagedRun]++ < kProblemsKept)
                out_.problems.push_back({LogProblem::DamagedRun, file_, n, "the run starts while another is open"});
        }
        runs().push_back(std::move(r));
        open_.push_back(runs().size() - 1);
        // cur_ follows only the newest run; with more than one open, line() ignores steps anyway.
        cur_ = Open{};
        cur_.stageStart[0] = t;
        cur_.stage = 0;
    }

    void damage(ProductionRun& r, const std::string& why) {
        // Only the first reason is recorded for a run.
        if (r.outcome == RunOutcome::Damaged) return;
        r.outcome = RunOutcome::Damaged;
        ++out_.problemCounts[LogProblem::DamagedRun];
        if (kept_[LogProblem::DamagedRun]++ < kProblemsKept)
            out_.problems.push_back({LogProblem::DamagedRun, r.file, r.line, why});
    }

    void unfinished(std::size_t i, bool abandoned) {
        ProductionRun& r = runs()[i];
        // A damaged run stays damaged; only an abandoned run gets a problem recorded.
        if (r.outcome == RunOutcome::Damaged) return;
        r.outcome = RunOutcome::Unfinished;
        if (abandoned) {
            ++out_.problemCounts[LogProblem::UnfinishedRun];
            if (kept_[LogProblem::UnfinishedRun]++ < kProblemsKept)
                out_.problems.push_back({LogProblem::UnfinishedRun, r.file, r.line,
                                         "the run has no result: its station stopped writing"});
        }
    }

    // A blank line ends a station's run (after its result line, or alone when the result
    // could not be written).
    void blank(int n) {
        // A blank that follows a result line is consumed here. Otherwise it closes the oldest open
        // run, damaged or not, leaving any others open. Unless damaged, the run becomes a Fail:
        // with the pending diagnostic when the last step was one, else with a generic text.
        if (expectBlank_ > 0) {
            --expectBlank_;
            return;
        }
        if (open_.empty()) return;
        const std::size_t i = open_.front();
        open_.erase(open_.begin());
        ProductionRun& r = runs()[i];
        if (r.outcome == RunOutcome::Damaged) return;
        if (cur_.pendingDiag) {
            close(r, Role::Fail, cur_.pendingDiag, cur_.diagText, textIndex().info(cur_.pendingDiag).stage);
        } else {
            (void)n;
            close(r, Role::Fail, 0, "the run ended without a result line", -1);
        }
    }

    void end(int n, LogTime t, Role role, int code, std::string_view body, int stage, std::string_view param = {}) {
        // A result with no open run is a stray line. With overlapping or damaged runs the result
        // is ignored and expectBlank_ is not raised, so the next blank closes the oldest run.
        if (open_.empty()) {
            problem(LogProblem::StrayLine, n, "a result without the start of its run: " + shortened(body));
            return;
        }
        if (open_.size() > 1 || runs()[open_.front()].outcome == RunOutcome::Damaged) return;  // the blank ends it
        ProductionRun& r = runs()[open_.front()];
        open_.clear();
        // The blank that follows this result line must not close a later run.
        ++expectBlank_;
        r.end = t;
        // A pass line's parameter is the board's serial number and replaces the one set earlier.
        if (role == Role::Pass && !param.empty()) r.serial = std::string(param);
        close(r, role, code, body, stage);
    }

    void close(ProductionRun& r, Role role, int code, std::string_view text, int stage) {
        // Role maps to outcome: Pass to Pass, Stop to Stop, anything else to Fail. The result
        // line's own stage is entered first, so r.stage is where the run ended.
        r.outcome = role == Role::Pass ? RunOutcome::Pass : role == Role::Stop ? RunOutcome::Stop : RunOutcome::Fail;
        r.code = code;
        r.result = std::string(text);
        if (stage >= 0) enter(stage, r.end);
        r.stage = static_cast<RunStage>(cur_.stage);
        // Each stage lasts until the next one begins; the last one only counts when the
        // board passed (a failed stage did not finish).
        int prev = -1;
        // With stage starts 0, 40 and 100 for stages 0, 1 and 4 and an end at 130, the stages last
        // 40, 60 and 30 seconds on a pass. On a fail stage 4 gets no time, and unreached stages
        // are skipped. A negative span, from a clock set back, is not stored.
        for (int s = 0; s < kRunStages; ++s) {
            if (cur_.stageStart[static_cast<std::size_t>(s)] < 0) continue;
            if (prev >= 0) {
                const LogTime d = cur_.stageStart[static_cast<std::size_t>(s)] - cur_.stageStart[static_cast<std::size_t>(prev)];
                if (d >= 0) r.stageSeconds[static_cast<std::size_t>(prev)] = static_cast<int>(d);
            }
            prev = s;
        }
        if (prev >= 0 && role == Role::Pass) {
            const LogTime d = r.end - cur_.stageStart[static_cast<std::size_t>(prev)];
            if (d >= 0) r.stageSeconds[static_cast<std::size_t>(prev)] = static_cast<int>(d);
        }
    }

    std::string modelName(std::string_view number) const {
        // A model number with no entry in models_ stays as its number.
        for (const auto& [num, name] : models_)
            if (num == number) return name;
        return std::string(number);
    }

    std::vector<ProductionRun>& runs() { return out_.runs; }

    struct Open {
        // -1 marks a stage the run never reached.
        std::array<LogTime, kRunStages> stageStart{-1, -1, -1, -1, -1, -1};
        int stage = -1;
        // A programmer begin time still waiting for the next stage, or -1.
        LogTime pendingProgrammer = -1;
        // The code of the last step if it was a diagnostic, else 0; diagText is that line's text.
        int pendingDiag = 0;
        std::string diagText;
    };

    std::string source_, product_;
    std::vector<std::pair<std::string, std::string>> models_;
    ProductionLogs& out_;
    std::string file_;
    LogTime day_ = -1;
    bool afterHeader_ = false;
    std::vector<std::size_t> open_;  // runs open now (more than one: they cannot be told apart)
    Open cur_;                       // the single open run's progress
    int expectBlank_ = 0;            // result lines whose blank line is still to come
    std::string currentProduct_, currentModel_;
    std::array<std::size_t, 5> kept_{};
};

// The file size only reserves space; reading goes on until read returns 0. EINTR retries, and on
// failure error names the path and the reason.
bool readWhole(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = fmt::format("{}: {}", path, std::strerror(errno));
        return false;
    }
    struct stat st {};
    text.clear();
    if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = fmt::format("{}: {}", path, std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Day-file names sort in date order, which runs spanning midnight need. A listing error leaves the
// list short instead of throwing.
std::vector<std::string> dayFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (dayOfFile(n) >= 0 && e.is_regular_file(ec)) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An unreadable file is recorded in errors and skipped; the others are still read, and finish
// closes what stays open.
void readFolder(const std::string& folder, ProductionLogs& out) {
    const LogFolderProduct p = logFolderProduct(folder);
    FolderReader reader(folder, p.product, p.models, out);
    std::string text, error;
    for (const std::string& name : dayFiles(folder)) {
        const std::string path = (fs::path(folder) / name).string();
        if (!readWhole(path, text, error)) {
            out.errors.push_back(error);
            continue;
        }
        reader.file(path, text);
    }
    reader.finish();
}

}  // namespace

// Each of these name functions returns an empty text for a value outside its enumeration.
std::string_view runStageName(RunStage s) {
    switch (s) {
        case RunStage::Setup: return "setup";
        case RunStage::DFile: return "D file";
        case RunStage::EFile: return "E file";
        case RunStage::RunFile: return "RUN file";
        case RunStage::Device: return "device";
        case RunStage::Finish: return "finish";
    }
    return "";
}

std::string_view runOutcomeName(RunOutcome o) {
    switch (o) {
        case RunOutcome::Pass: return "PASS";
        case RunOutcome::Fail: return "FAIL";
        case RunOutcome::Stop: return "STOP";
        case RunOutcome::Damaged: return "damaged";
        case RunOutcome::Unfinished: return "unfinished";
    }
    return "";
}

std::string_view logProblemName(LogProblem::Kind k) {
    switch (k) {
        case LogProblem::DamagedLine: return "damaged line";
        case LogProblem::UnknownLine: return "unknown line";
        case LogProblem::StrayLine: return "line outside a run";
        case LogProblem::DamagedRun: return "damaged run";
        case LogProblem::UnfinishedRun: return "unfinished run";
    }
    return "";
}

std::string LogProblem::str() const { return fmt::format("{}: line {}: {}: {}", file, line, logProblemName(kind), text); }

// Counts days from 1970-01-01 with March as the year's first month, so a leap day is the last day
// of its year. For the first of January 1970: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
// and 4 × 146097 + 135080 − 719468 = 0.
LogTime logDay(int y, int m, int d) {
    // Days from 1970-01-01 of a proleptic Gregorian date.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (static_cast<LogTime>(era) * 146097 + static_cast<LogTime>(doe) - 719468) * 86400;
}

std::string logTimeText(LogTime t) {
    // Rounds the day down for negative times, so secs stays between 0 and 86399. For example t =
    // 90061 gives day 1 and 3661 seconds, and the lines below turn that into "1970-01-02
    // 01:01:01".
    const LogTime days = (t >= 0 ? t : t - 86399) / 86400;
    const LogTime secs = t - days * 86400;
    // The civil date of a day count.
    const LogTime z = days + 719468;
    const LogTime era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const LogTime y = static_cast<LogTime>(yoe) + era * 400 + (m <= 2);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, m, d, secs / 3600, secs / 60 % 60, secs % 60);
}

// The folder or its parent, whichever first holds Command.ini, is the product folder. Its name is
// the product, it is loaded from its parent, and each "name=number" model line becomes a (number,
// name) pair with blanks trimmed. Without Command.ini the folder's own name is the product.
LogFolderProduct logFolderProduct(const std::string& folder) {
    LogFolderProduct p;
    fs::path dir = fs::path(folder);
    // A path ending in "/" has an empty filename, so the trailing separator is dropped first.
    if (!dir.has_filename()) dir = dir.parent_path();
    std::error_code ec;
    for (const fs::path& candidate : {dir, dir.parent_path()}) {
        if (candidate.empty() || !fs::exists(candidate / "Command.ini", ec)) continue;
        p.product = candidate.filename().string();
        Tmanufacturing m;
        LoadManfProduct(candidate.parent_path().string(), p.product, -1, m);
        for (const std::string& l : m.slModels) {
            const std::size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            std::string num = l.substr(eq + 1), name = l.substr(0, eq);
            num.erase(0, num.find_first_not_of(' '));
            num.erase(num.find_last_not_of(" \r") + 1);
            p.models.emplace_back(num, name);
        }
        return p;
    }
    p.product = dir.filename().string();
    return p;
}

// Joins the day-file count, their total size and the newest change time in nanoseconds, so two
// results differ when a day file is added, grows or is rewritten. Files that cannot be stat'ed are
// left out.
std::string logFolderSignature(const std::string& folder) {
    std::uint64_t size = 0;
    std::int64_t newest = 0;
    std::size_t n = 0;
    for (const std::string& name : dayFiles(folder)) {
        struct stat st {};
        if (::stat((fs::path(folder) / name).c_str(), &st) != 0) continue;
        ++n;
        size += static_cast<std::uint64_t>(st.st_size);
        newest = std::max<std::int64_t>(newest, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    }
    return fmt::format("{}/{}/{}", n, size, newest);
}

// A folder counts when it directly holds a day-file name. Each given directory is searched down to
// depth 3 below it, and overlapping paths' duplicates are removed after sorting.
std::vector<std::string> findLogFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> found;
    std::error_code ec;
    const auto hasDays = [&](const fs::path& d) {
        for (const auto& e : fs::directory_iterator(d, ec))
            if (dayOfFile(e.path().filename().string()) >= 0) return true;
        return false;
    };
    for (const std::string& p : paths) {
        if (!fs::is_directory(p, ec)) continue;
        fs::path root = fs::path(p).lexically_normal();
        if (!root.has_filename()) root = root.parent_path();
        if (hasDays(root)) found.push_back(root.string());
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it.depth() >= 3) it.disable_recursion_pending();
            if (it->is_directory(ec) && hasDays(it->path())) found.push_back(it->path().string());
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Reads day files given in memory, with no model list; days should be in date order so runs
// spanning midnight continue. An empty product takes the source path's last component.
ProductionLogs readLogFolderText(const std::string& source, const std::vector<LogDayFile>& days,
                                 const std::string& product) {
    ProductionLogs out;
    out.sources.push_back(source);
    FolderReader reader(source, product.empty() ? fs::path(source).filename().string() : product, {}, out);
    for (const LogDayFile& d : days) reader.file(d.name, d.text);
    reader.finish();
    return out;
}

// Each thread takes the next folder index from the atomic counter and writes only its own slot, so
// no lock is needed. The calling thread works too, and at most one thread per folder runs. The
// results are merged in folder order, so the output does not depend on scheduling.
ProductionLogs readProductionLogs(const std::vector<std::string>& folders) {
    std::vector<ProductionLogs> each(folders.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < folders.size();) readFolder(folders[i], each[i]);
    };
    const unsigned n = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()),
                                          static_cast<unsigned>(folders.size()));
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    ProductionLogs all;
    all.sources = folders;
    for (ProductionLogs& l : each) {
        all.files += l.files;
        all.lines += l.lines;
        all.bytes += l.bytes;
        for (std::size_t k = 0; k < all.problemCounts.size(); ++k) all.problemCounts[k] += l.problemCounts[k];
        std::move(l.runs.begin(), l.runs.end(), std::back_inserter(all.runs));
        std::move(l.problems.begin(), l.problems.end(), std::back_inserter(all.problems));
        std::move(l.errors.begin(), l.errors.end(), std::back_inserter(all.errors));
    }
    return all;
}

}  // namespace kr::manf
