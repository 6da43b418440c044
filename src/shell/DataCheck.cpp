/*
 * Checks a data set file without sending it. kKinds lists each checkable kind with its column
 * format, title-line type, END rule and reader. detectCheckKind finds the first line after the
 * system or "REN-LINK" title line whose fields match a kind's column names. checkDataFile loads
 * the file, gets the kind given or detected, and reads it with that kind's reader into a fresh
 * TKrData. It reports the reader's issues and a missing END line as problems.
 */
#include "shell/DataCheck.h"

#include <array>

#include <fmt/format.h>

#include "can/KrCAN.h"
#include "shell/CanKeyCodes.h"
#include "shell/DataSets.h"

namespace kr::shell {

namespace {

// Uses the same reader as the data set's row in the DataSets table.
template <DataSetId S>
KrReadResult readSet(TKrData& d, const std::string& p) {
    return dataSet(S).read(d, p);
}

// The key code reader needs a CAN list, so each call builds a fresh TKrCAN and wraps it with
// CanKeyCodes.
KrReadResult readKeyCodes(TKrData& d, const std::string& p) {
    const can::TKrCAN list;
    return d.kc.ReadKcFromFile(CanKeyCodes(list), p);
}

// Order matters. Detection keeps the first kind with the highest score, so an earlier row wins a
// tie. Only "connection" expects the "REN-LINK" title, and only "sysparams" has no END line.
const std::array<CheckKind, 9> kKinds = {{
    {"callpoints", "call points", &KrCallPoints::format, false, true, readSet<DataSetId::CallPoints>},
    {"incoming", "incoming numbers", &KrIncomingNumbers::format, false, true,
     readSet<DataSetId::IncomingNumbers>},
    {"entrycodes", "entry codes", &KrEntryCodes::format, false, true, readSet<DataSetId::EntryCodes>},
    {"timeperiods", "time periods", &KrTimePeriods::format, false, true, readSet<DataSetId::TimePeriods>},
    {"messages", "display messages", &KrDisplayMessages::format, false, true,
     readSet<DataSetId::DisplayMessages>},
    {"alerts", "alerts", &KrAlerts::format, false, true,
     readSet<DataSetId::Alerts>},
    {"keycodes", "key codes", &KrKeyCodeFile::format, false, true, readKeyCodes},
    {"sysparams", "system parameters", &KrSystemParams::format, false, false,
     readSet<DataSetId::SystemParameters>},
    {"connection", "connection", &KrConnectionFile::format, true, true,
     [](TKrData& d, const std::string& p) -> KrReadResult { return d.cn.ReadCnFromFile(p, true); }},
}};

// Fields of the line that are exactly a column name of the kind.
std::size_t exactTitles(const std::vector<std::string_view>& fields, const CheckKind& k) {
    // Fields are trimmed and upper-cased before matching, so " id " matches an ID column. Blank
    // fields are skipped, and each field counts at most once.
    std::size_t n = 0;
    for (std::string_view f : fields) {
        const std::string up = upperAscii(trimBlanks(f));
        if (up.empty()) continue;
        for (const DataColumn& c : k.format().columns)
            if (c.name == up) {
                ++n;
                break;
            }
    }
    return n;
}

}  // namespace

std::span<const CheckKind> checkKinds() { return kKinds; }

// A name not in the table gives nullptr.
const CheckKind* checkKindByCliName(std::string_view name) {
    for (const CheckKind& k : kKinds)
        if (name == k.cliName) return &k;
    return nullptr;
}

// Names are joined with ", " in table order.
std::string checkKindCliNames() {
    std::string out;
    for (const CheckKind& k : kKinds) {
        if (!out.empty()) out += ", ";
        out += k.cliName;
    }
    return out;
}

// The system title line is tried before the "REN-LINK" one. Only kinds expecting that title type
// are scored. The first later line where any kind scores above zero decides, with ties going to
// the earlier kind.
const CheckKind* detectCheckKind(std::span<const std::string> lines, std::string_view systemTitle) {
    const auto own = scanTitleLine(lines, systemTitle);
    const auto conn = scanTitleLine(lines, kConnectionSystemTitle);
    std::vector<std::string_view> fields;
    for (bool connection : {false, true}) {
        const auto& title = connection ? conn : own;
        if (!title) continue;
        // Lines up to and including the title line are never scored.
        for (std::size_t i = title->index + 1; i < lines.size(); ++i) {
            splitFields(lines[i], fields);
            const CheckKind* best = nullptr;
            std::size_t bestScore = 0;
            for (const CheckKind& k : kKinds) {
                if (k.connectionTitle != connection) continue;
                const std::size_t s = exactTitles(fields, k);
                if (s > bestScore) {
                    best = &k;
                    bestScore = s;
                }
            }
            if (best) return best;
        }
    }
    return nullptr;
}

CheckReport checkDataFile(const std::string& path, const CheckKind* kind, std::string_view systemTitle,
                          std::optional<char> loneBlank) {
    CheckReport rep;
    // The path is recorded first, so even a file that fails to load or is unrecognised reports
    // where it came from.
    rep.path = path;
    const TextFileLoad load = loadTextFile(path);
    if (!load.ok) {
        rep.problems.push_back(load.error);
        return rep;
    }
    // A kind passed in skips detection entirely.
    if (!kind) kind = detectCheckKind(load.lines, systemTitle);
    if (!kind) {
        rep.problems.push_back(DataIssue{
            path, 0,
            fmt::format("not a data set file: no title line with \"{}\" or \"{}\" followed by the column titles of "
                        "a data set (--set names the kind)",
                        systemTitle, kConnectionSystemTitle),
            true});
        return rep;
    }
    rep.kind = kind;
    // The reader fills a fresh TKrData set up with the caller's system title and lone blank
    // character, which is empty when none is given.
    TKrData data;
    data.setSystemTitle(systemTitle);
    data.setLoneBlankChar(loneBlank ? std::string(1, *loneBlank) : std::string());
    const KrReadResult r = kind->read(data, path);
    rep.problems = r.issues;
    rep.records = r.records;
    // The END check only runs after a successful read. An END line anywhere in the file counts,
    // and a missing one is reported against the file's last line number.
    if (r.ok && kind->endLine) {
        bool end = false;
        for (const std::string& l : load.lines) end = end || isEndLine(l);
        if (!end)
            rep.problems.push_back(DataIssue{path, load.lines.size(),
                                             "no END line: the file may have been cut short", false});
    }
    return rep;
}

}  // namespace kr::shell
