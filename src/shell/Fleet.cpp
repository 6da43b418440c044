#include "shell/Fleet.h"

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "shell/ConnFile.h"
#include "shell/ConnMethod.h"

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
    if (found && found->member == DataSetId::Connection && !found->base.empty()) return {found->base, file, {}, {}};
    return {file.stem().string(), file, {}, {}};
}

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The link options a list line may give (each takes a value). Anything else is refused: the
// line must not change what the command does, nor carry a passcode.
struct LineOption {
    std::string_view name;
    std::string_view alias;
};
constexpr LineOption kLineOptions[] = {{"--method", ""}, {"--port", "-p"},      {"--baud", "-b"},
                                       {"--phone", ""},  {"--host", ""},        {"--tcp-port", ""},
                                       {"--listen-port", ""}, {"--serial", "-s"}};
constexpr std::string_view kSecretOptions[] = {"-c", "--passcode", "--adapter-password"};

// The option's name without a value written into it ("--host=x" -> "--host", "-c123" ->
// "-c"), so a message can name it without repeating what followed.
std::string optionName(const std::string& token) {
    if (token.rfind("--", 0) == 0) return token.substr(0, token.find('='));
    return token.substr(0, std::min<std::size_t>(token.size(), 2));
}

// "NAME: --method tcp-client --host H --tcp-port P": the site's name and its link options
// as kyrenctl takes them ("--opt=value" split in two). False with `error` when an option is
// not a link option, a passcode, or lacks its value.
bool readLineOptions(const std::string& text, std::vector<std::string>& out, std::string& error) {
    std::vector<std::string> words;
    for (std::size_t at = 0; (at = text.find_first_not_of(" \t", at)) != std::string::npos;) {
        const std::size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].front() != '-') {
            error = "a value without its option";
            return false;
        }
        const std::string name = optionName(words[i]);
        if (std::find(std::begin(kSecretOptions), std::end(kSecretOptions), name) != std::end(kSecretOptions)) {
            error = fmt::format("{}: a passcode never comes from the list (give -s SERIAL, KYREN_PASSCODE or the "
                                "settings' logins)", name);
            return false;
        }
        const auto known = std::find_if(std::begin(kLineOptions), std::end(kLineOptions), [&](const LineOption& o) {
            return name == o.name || (!o.alias.empty() && name == o.alias);
        });
        if (known != std::end(kLineOptions) && name.size() == 2 && words[i].size() > 2) {
            error = fmt::format("{}: give its value after a blank", name);
            return false;
        }
        if (known == std::end(kLineOptions)) {
            error = fmt::format("{} is not a link option (--method, -p, -b, --phone, --host, --tcp-port, "
                                "--listen-port, -s)", name);
            return false;
        }
        std::string value;
        if (const auto eq = words[i].find('='); words[i].rfind("--", 0) == 0 && eq != std::string::npos) {
            value = words[i].substr(eq + 1);
        } else if (i + 1 < words.size() && words[i + 1].front() != '-') {
            value = words[++i];
        } else {
            error = fmt::format("{} needs a value", name);
            return false;
        }
        if (known->name == "--method" && !connMethodFromOptionName(value)) {
            error = fmt::format("unknown method {} (j1, landline, gsm, tcp-server, tcp-client or joe)", value);
            return false;
        }
        out.push_back(std::string(known->name));
        out.push_back(value);
    }
    if (out.empty()) {
        error = "no link options";
        return false;
    }
    return true;
}

// The value of a link option the line gave ("" when it gave none).
std::string lineOption(const FleetSite& site, std::string_view name) {
    for (std::size_t i = 0; i + 1 < site.linkOptions.size(); i += 2)
        if (site.linkOptions[i] == name) return site.linkOptions[i + 1];
    return {};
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
        // "NAME: -..." gives the link itself; anything else is a connection file's path.
        if (const auto colon = line.find(':'); colon != std::string::npos &&
                                               trim(line.substr(colon + 1)).rfind('-', 0) == 0) {
            FleetSite site;
            site.name = trim(line.substr(0, colon));
            std::string why;
            if (site.name.empty()) why = "the site has no name before the ':'";
            else readLineOptions(line.substr(colon + 1), site.linkOptions, why);
            if (!why.empty()) {
                list.error = fmt::format("{}: line {}: {}", listOrFolder.string(), lineNo, why);
                return list;
            }
            list.sites.push_back(std::move(site));
            continue;
        }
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

std::string siteEndpoint(const FleetSite& site, const data::TKyRen& settings) {
    data::TKyRen k = settings;
    int method = -1;
    if (!site.file.empty()) {
        if (!loadConnectionFile(site.file.string(), k).ok) return {};  // the site fails on its own
        method = k.nKRcommIFace;
    } else {
        const std::string port = lineOption(site, "--port"), host = lineOption(site, "--host");
        const std::string tcpPort = lineOption(site, "--tcp-port");
        if (const auto named = connMethodFromOptionName(lineOption(site, "--method")))
            method = *named;
        else if (!port.empty())
            method = CONNMETHOD_J1;
        else
            method = GetConnMethodFromIndex(k.nKRcommIFace, k);
        if (method < 0) method = CONNMETHOD_J1;
        const auto slot = static_cast<std::size_t>(method == CONNMETHOD_TCPSERVER ? CONNMETHOD_MOBILE : method);
        if (!port.empty() && method <= CONNMETHOD_TCPSERVER) k.sKRcommIFacePort[slot] = port;
        if (method == CONNMETHOD_TCPCLIENT) {
            if (!host.empty()) k.sKRcommRemoteIPaddr = host;
            if (!tcpPort.empty()) k.nKRcommRemoteTCPport = std::atoi(tcpPort.c_str());
        } else if (method == CONNMETHOD_JOIP) {
            if (!host.empty()) k.sKRcommServerJoIPaddr[CONNMETHOD_JOIP] = host;
            if (!tcpPort.empty()) k.nKRcommServerJoIPport[CONNMETHOD_JOIP] = std::atoi(tcpPort.c_str());
        }
    }
    switch (method) {
        case CONNMETHOD_J1:
        case CONNMETHOD_LANDLINE:
        case CONNMETHOD_MOBILE: {
            const std::string& port = k.sKRcommIFacePort[static_cast<std::size_t>(method)];
            std::error_code ec;
            const fs::path device = port.rfind('/', 0) == 0 ? fs::weakly_canonical(port, ec) : fs::path();
            return "serial " + (device.empty() || ec ? port : device.string());
        }
        case CONNMETHOD_TCPSERVER:
            // The PC's server (and the modem that may call the controller first) serves one site at a time.
            return "the PC's TCP/IP server";
        case CONNMETHOD_TCPCLIENT:
            return fmt::format("tcp {}:{}", ipAddressForSocket(k.sKRcommRemoteIPaddr).empty()
                                                ? k.sKRcommRemoteIPaddr
                                                : ipAddressForSocket(k.sKRcommRemoteIPaddr),
                               k.nKRcommRemoteTCPport);
        case CONNMETHOD_JOIP: {
            const std::string& host = k.sKRcommServerJoIPaddr[CONNMETHOD_JOIP];
            const std::string addr = ipAddressForSocket(host);
            return fmt::format("tcp {}:{}", addr.empty() ? host : addr, k.nKRcommServerJoIPport[CONNMETHOD_JOIP]);
        }
        default:
            return {};
    }
}

std::vector<std::string> expandSite(const std::vector<std::string>& command, const FleetSite& site) {
    std::vector<std::string> out;
    for (std::string arg : command) {
        for (std::size_t at; (at = arg.find("{site}")) != std::string::npos;) arg.replace(at, 6, site.name);
        out.push_back(std::move(arg));
    }
    return out;
}

namespace {

// One round over `order` (indexes into `sites`, in the list's order): at most `jobs` sites
// at once, never two with the same endpoint, each in a thread of its own. `done` gets each
// result on the calling thread in the order of `order`, a result waiting for those before
// it. Once `stop` answers true no further site is started; the running ones end as they
// do and are handed on, the others are left out.
void runRound(const std::vector<FleetSite>& sites, const std::vector<std::size_t>& order, int jobs,
              const std::function<SiteResult(std::size_t)>& runOne, const std::function<bool()>& stop,
              const std::function<void(std::size_t, const SiteResult&)>& done) {
    enum class State { Waiting, Running, Finished, Skipped };
    struct Slot {
        State state = State::Waiting;
        SiteResult result;
        std::thread worker;
    };
    std::vector<Slot> slots(order.size());
    std::mutex m;
    std::condition_variable changed;
    std::multiset<std::string> busy;  // the endpoints of the running sites
    int running = 0;
    std::size_t finished = 0, seen = 0;  // sites finished, and as many as the loop has looked at
    bool stopped = false;
    std::size_t next = 0;  // the first slot not yet handed on
    std::unique_lock lock(m);
    while (next < slots.size()) {
        // Start what may start: the earliest waiting sites whose endpoints are free.
        for (std::size_t i = next; i < slots.size() && running < jobs && !stopped; ++i) {
            Slot& slot = slots[i];
            const std::string& endpoint = sites[order[i]].endpoint;
            if (slot.state != State::Waiting || (!endpoint.empty() && busy.count(endpoint))) continue;
            lock.unlock();
            stopped = stop && stop();
            lock.lock();
            if (stopped) break;
            slot.state = State::Running;
            ++running;
            if (!endpoint.empty()) busy.insert(endpoint);
            slot.worker = std::thread([&, i, endpoint] {
                SiteResult r;
                try {
                    r = runOne(order[i]);
                } catch (const std::exception& e) {
                    r.error = e.what();
                }
                const std::lock_guard guard(m);
                slots[i].result = std::move(r);
                slots[i].state = State::Finished;
                --running;
                ++finished;
                if (!endpoint.empty()) busy.erase(busy.find(endpoint));
                changed.notify_all();
            });
        }
        if (stopped)
            for (std::size_t i = next; i < slots.size(); ++i)
                if (slots[i].state == State::Waiting) slots[i].state = State::Skipped;
        // Hand on the finished sites at the front, in order.
        while (next < slots.size() && (slots[next].state == State::Finished || slots[next].state == State::Skipped)) {
            Slot& slot = slots[next];
            lock.unlock();
            if (slot.worker.joinable()) slot.worker.join();
            if (slot.state == State::Finished) done(order[next], slot.result);
            lock.lock();
            ++next;
        }
        // Wait for the next site to finish (one may have finished while the lock was let go).
        if (next < slots.size()) changed.wait(lock, [&] { return finished != seen; });
        seen = finished;
    }
}

}  // namespace

std::vector<SiteResult> runFleet(const std::vector<FleetSite>& sites, const std::vector<std::string>& command,
                                 ISiteRunner& runner, const FleetOptions& options) {
    std::vector<std::optional<SiteResult>> results(sites.size());
    const auto rows = [&] {
        std::vector<SiteResult> out;
        for (const auto& r : results)
            if (r) out.push_back(*r);
        return out;
    };
    const auto stop = [&] { return options.interrupted && options.interrupted(); };
    const auto runOne = [&](std::size_t i) {
        return runner.run(sites[i], expandSite(command, sites[i]), options.timeoutPerSite);
    };
    const auto done = [&](std::size_t i, SiteResult r) {
        r.site = sites[i].name;
        r.attempts = results[i] ? results[i]->attempts + 1 : 1;
        if (r.ok && r.serial.empty()) {
            r.ok = false;
            r.error = "the controller's serial number could not be read";
        }
        if (options.onSite) options.onSite(r);
        results[i] = std::move(r);
        if (options.onReport) options.onReport(rows());
    };
    const int jobs = std::max(1, options.jobs);
    std::vector<std::size_t> order(sites.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    runRound(sites, order, jobs, runOne, stop, done);
    for (int round = 0; round < options.retries && !stop(); ++round) {
        order.clear();
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i] && !results[i]->ok) order.push_back(i);
        if (order.empty()) break;
        runRound(sites, order, jobs, runOne, stop, done);
    }
    return rows();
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
