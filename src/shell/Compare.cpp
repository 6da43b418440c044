/*
 * Compares one data set held in two stores record by record. tableOf turns each store's file lines
 * for the set into column titles and keyed rows, and compareRecords matches the rows by key and
 * lists each differing field or missing record. verifyReport formats that list as a verify's text.
 * compareProgramArgv separately builds the argument vector for an external compare program.
 */
#include "shell/Compare.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kr::shell {

namespace {

// Splits at sep and drops carriage returns and line feeds. The result always has at least one
// field, so an empty line gives one empty field and "a\t\tb" gives "a", "", "b".
std::vector<std::string> fields(const std::string& line, char sep) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == sep)
            out.emplace_back();
        else if (c != '\r' && c != '\n')
            out.back() += c;
    }
    return out;
}

struct Table {
    std::vector<std::string> columns;
    // key (with an occurrence number for repeated keys) -> fields, in file order
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
};

// The first line is skipped, the second gives the column titles, and rows run until a line that is
// exactly "END". A key joins the first keyColumns fields with "/", and a short row gives a shorter
// key.
Table tableOf(const DataSetDesc& set, const TKrData& store) {
    Table t;
    const std::vector<std::string> lines = set.fileLines(store);
    const char sep = '\t';
    std::map<std::string, int> seen;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == "END") break;
        std::vector<std::string> f = fields(lines[i], sep);
        if (i == 1) {
            t.columns = std::move(f);
            continue;
        }
        std::string key;
        for (int c = 0; c < set.keyColumns && c < static_cast<int>(f.size()); ++c)
            key += (c ? "/" : "") + f[static_cast<std::size_t>(c)];
        // Repeated keys are numbered by occurrence, so two rows keyed "1/5" become "1/5" and "1/5
        // #2". The nth duplicate in one store therefore meets the nth in the other.
        const int n = ++seen[key];
        if (n > 1) key += " #" + std::to_string(n);
        t.rows.emplace_back(std::move(key), std::move(f));
    }
    return t;
}

}  // namespace

std::vector<RecordDifference> compareRecords(const DataSetDesc& set, const TKrData& local, const TKrData& remote) {
    const Table a = tableOf(set, local), b = tableOf(set, remote);
    std::map<std::string, const std::vector<std::string>*> remoteRows;
    for (const auto& [key, f] : b.rows) remoteRows[key] = &f;
    std::vector<RecordDifference> out;
    std::map<std::string, bool> matched;
    // Columns are named by the local titles only; a blank or missing title reads as "column N",
    // counted from 1.
    auto column = [&](std::size_t i) {
        if (i < a.columns.size() && !a.columns[i].empty()) return a.columns[i];
        return "column " + std::to_string(i + 1);
    };
    for (const auto& [key, f] : a.rows) {
        const auto it = remoteRows.find(key);
        if (it == remoteRows.end()) {
            out.push_back({key, "record", "present", "(none)"});
            continue;
        }
        matched[key] = true;
        const std::vector<std::string>& g = *it->second;
        // The shorter row is padded with empty values, so a missing trailing field counts only
        // when the other side's is non-empty.
        for (std::size_t i = 0; i < std::max(f.size(), g.size()); ++i) {
            const std::string x = i < f.size() ? f[i] : "", y = i < g.size() ? g[i] : "";
            if (x != y) out.push_back({key, column(i), x, y});
        }
    }
    for (const auto& [key, f] : b.rows)
        if (!matched.count(key)) out.push_back({key, "record", "(none)", "present"});
    return out;
}

VerifyReport verifyReport(const DataSetDesc& set, const TKrData& local, const TKrData& remote,
                          const std::string& localName) {
    const std::vector<RecordDifference> diffs = compareRecords(set, local, remote);
    VerifyReport r;
    r.differences = diffs.size();
    if (diffs.empty()) {
        r.text = fmt::format("The controller holds the same {} as {}\n", set.title, localName);
        return r;
    }
    r.text = fmt::format("{} difference{} between {} and the controller's {}:\n", diffs.size(),
                         diffs.size() == 1 ? "" : "s", localName, set.title);
    for (const RecordDifference& d : diffs)
        r.text += fmt::format("{}\t{}\tfile: {}\tcontroller: {}\n", d.key, d.field, d.local, d.remote);
    return r;
}

std::optional<std::vector<std::string>> compareProgramArgv(const data::TKyRen& settings, const std::string& local,
                                                           const std::string& remote) {
    const std::string& program = settings.sKRcommCompareToolPathFile;
    std::error_code ec;
    // The error_code overload keeps a filesystem failure from throwing; it then reads as no
    // program.
    if (program.empty() || !std::filesystem::is_regular_file(program, ec)) return std::nullopt;
    std::vector<std::string> argv{program};
    bool named = false;
    std::istringstream options(settings.sKRcommCompareToolSwitches);
    // The search resumes after the inserted path, so a path containing the same mark is not
    // replaced again. Options "/x LOCAL REMOTE" give program, "/x", local, remote.
    for (std::string word; options >> word;) {
        const std::pair<std::string_view, const std::string*> marks[] = {{"LOCAL", &local}, {"REMOTE", &remote}};
        for (const auto& [mark, file] : marks)
            for (std::size_t at = word.find(mark); at != std::string::npos; at = word.find(mark, at + file->size())) {
                word.replace(at, mark.size(), *file);
                named = true;
            }
        argv.push_back(std::move(word));
    }
    // Empty options thus give program, local, remote.
    if (!named) argv.insert(argv.end(), {local, remote});
    return argv;
}

}  // namespace kr::shell
