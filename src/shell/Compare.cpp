#include "shell/Compare.h"

#include <map>
#include <utility>

namespace kr::shell {

namespace {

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
        for (std::size_t i = 0; i < std::max(f.size(), g.size()); ++i) {
            const std::string x = i < f.size() ? f[i] : "", y = i < g.size() ? g[i] : "";
            if (x != y) out.push_back({key, column(i), x, y});
        }
    }
    for (const auto& [key, f] : b.rows)
        if (!matched.count(key)) out.push_back({key, "record", "(none)", "present"});
    return out;
}

}  // namespace kr::shell
