#include "shell/Fleet.h"

#include <fmt/core.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

namespace kr::shell {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A site is named by its file-set base name ("Main Street" for "Main Streetcn.txt"), or by
// the file's name without its extension when the file is not named as a file set's member.
FleetSite siteOf(const fs::path& file, const KrFileSetNames& names) {
    const auto found = names.identify(file);
    if (found && found->member == DataSetId::Connection && !found->base.empty()) return {found->base, file};
    return {file.stem().string(), file};
}

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

FleetList readFleetList(const fs::path& listOrFolder, const KrFileSetNames& names) {
    FleetList list;
    std::error_code ec;
    if (fs::is_directory(listOrFolder, ec)) {
        for (const auto& entry : fs::directory_iterator(listOrFolder, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            const auto found = names.identify(entry.path());
            if (found && found->member == DataSetId::Connection) list.sites.push_back(siteOf(entry.path(), names));
        }
        std::sort(list.sites.begin(), list.sites.end(),
                  [](const FleetSite& a, const FleetSite& b) { return a.file < b.file; });
        if (list.sites.empty()) {
            list.error = fmt::format("{}: no connection files in this folder", listOrFolder.string());
            return list;
        }
        list.ok = true;
        return list;
    }
    std::ifstream in(listOrFolder);
    if (!in) {
        list.error = fmt::format("{}: cannot read the list", listOrFolder.string());
        return list;
    }
    const fs::path base = listOrFolder.has_parent_path() ? listOrFolder.parent_path() : fs::path(".");
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        const fs::path file = fs::path(line).is_absolute() ? fs::path(line) : base / line;
        if (!fs::is_regular_file(file, ec)) {
            list.error = fmt::format("{}: line {}: no connection file {}", listOrFolder.string(), lineNo, file.string());
            return list;
        }
        list.sites.push_back(siteOf(file, names));
    }
    if (list.sites.empty()) {
        list.error = fmt::format("{}: the list names no sites", listOrFolder.string());
        return list;
    }
    list.ok = true;
    return list;
}

std::vector<std::string> expandSite(const std::vector<std::string>& command, const FleetSite& site) {
    std::vector<std::string> out;
    for (std::string arg : command) {
        for (std::size_t at; (at = arg.find("{site}")) != std::string::npos;) arg.replace(at, 6, site.name);
        out.push_back(std::move(arg));
    }
    return out;
}

std::vector<SiteResult> runFleet(const std::vector<FleetSite>& sites, const std::vector<std::string>& command,
                                 ISiteRunner& runner, const FleetOptions& options) {
    std::vector<SiteResult> rows;
    auto stop = [&] { return options.interrupted && options.interrupted(); };
    auto attempt = [&](const FleetSite& site, SiteResult* previous) {
        SiteResult r = runner.run(site, expandSite(command, site), options.timeoutPerSite);
        r.site = site.name;
        r.attempts = previous ? previous->attempts + 1 : 1;
        if (r.ok && r.serial.empty()) {
            r.ok = false;
            r.error = "the controller's serial number could not be read";
        }
        if (options.onSite) options.onSite(r);
        if (previous)
            *previous = r;
        else
            rows.push_back(r);
        if (options.onReport) options.onReport(rows);
    };
    for (const auto& site : sites) {
        if (stop()) break;
        attempt(site, nullptr);
    }
    for (int round = 0; round < options.retries && !stop(); ++round) {
        for (std::size_t i = 0; i < rows.size() && !stop(); ++i)
            if (!rows[i].ok) attempt(sites[i], &rows[i]);
    }
    return rows;
}

std::string fleetReportCsv(const std::vector<SiteResult>& rows) {
    std::string out = "site,serial,result,exit code,seconds,attempts,error\r\n";
    for (const auto& r : rows)
        out += fmt::format("{},{},{},{},{:.1f},{},{}\r\n", csvField(r.site), csvField(r.serial), r.ok ? "ok" : "failed",
                           r.exitCode, r.seconds, r.attempts, csvField(r.error));
    return out;
}

std::string fleetReportJson(const std::vector<SiteResult>& rows) {
    nlohmann::json sites = nlohmann::json::array();
    for (const auto& r : rows)
        sites.push_back({{"site", r.site},
                         {"serial", r.serial},
                         {"result", r.ok ? "ok" : "failed"},
                         {"exitCode", r.exitCode},
                         {"seconds", static_cast<double>(static_cast<long long>(r.seconds * 10 + 0.5)) / 10},
                         {"attempts", r.attempts},
                         {"error", r.error}});
    const auto failed = std::count_if(rows.begin(), rows.end(), [](const SiteResult& r) { return !r.ok; });
    nlohmann::json doc = {{"sites", sites},
                          {"summary", {{"sites", rows.size()}, {"ok", rows.size() - failed}, {"failed", failed}}}};
    return doc.dump(2) + "\n";
}

std::string fleetSummary(const std::vector<SiteResult>& rows) {
    const auto failed = std::count_if(rows.begin(), rows.end(), [](const SiteResult& r) { return !r.ok; });
    return fmt::format("{} site{}: {} done, {} failed", rows.size(), rows.size() == 1 ? "" : "s",
                       rows.size() - static_cast<std::size_t>(failed), failed);
}

}  // namespace kr::shell
