// The GSM module's files of a production run, one step after another (see
// ModuleFiles.h).
//
// The controller is asked, from its PC menu, whether it can name its module and
// whether the module is ready; then the run goes into the module's pass-through
// and uses the module's file system through the engine's module commands
// (shell/GsmModule.h), each ending done (21), refused (22) or unanswered (23).
//
// The engine decides every answer within its own time-outs (10 s a command, its
// stall limits for an upload). The run's own limits, counted in `unit`, never
// end a wait the engine is still entitled to: they bound only an engine that
// never comes back, except for an upload's overall limit of 300 units.
//
// Where the run's long-standing behaviour could pass a board that is not right,
// it takes the safe reading:
//  - a source folder may hold any number of files (regular files only, sorted
//  by name);
//  - when every entry with files names a module type and the module's type name
//  could not
//    be read, the run fails (139) instead of uploading nothing and passing;
//  - a command that failed because the pass-through was lost is reported as
//  lost (135).
#include "manufacturing/ModuleFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkGsmModule.h"
#include "link/LinkInfo.h"
#include "link/LinkModuleReady.h"
#include "manufacturing/LogCodes.h"
#include "shell/GsmModule.h"
#include "shell/Session.h"

namespace kr::manf {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// How often the readiness checks are repeated after the first (15 more), and
// the units between two of them.
constexpr int kReadyRetries = 15;
constexpr int kReadyPauseUnits = 2;
// Folder switches allowed before the folder counts as impossible: one creation
// between.
constexpr int kFolderSwitches = 2;
// Units the module steps may take (the upload's is an overall limit).
constexpr int kCommandUnits = 10;
constexpr int kUploadUnits = 300;
// Bound of a wait for the engine, which answers or gives up within 10 s itself.
constexpr milliseconds kEngineBound = std::chrono::seconds(30);
// The module's pattern for every file of its current folder, as the station
// sends it.
constexpr const char* kAllFiles = "\\*.*";
constexpr int kUploadPacketSize = 4096;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The regular files of a PC folder, sorted by name; nothing when it cannot be
// listed.
std::vector<std::string> folderFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code fe;
        if (it->is_regular_file(fe)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A failure of a step: its code, parameter and the panel's message.
struct Stop {
    int code;
    std::string message;
    std::string param;
};

class ModuleFilesRun {
public:
    ModuleFilesRun(shell::Session& session, const Tmanufacturing& product, const ModuleFilesEvents& events,
                   milliseconds unit)
        : session_(session),
          link_(session.link()),
          product_(product),
          events_(events),
          unit_(unit),
          runner_(session.link()) {}

    ModuleFilesOutcome run() {
        ModuleFilesOutcome out;
        std::optional<Stop> stop = steps(out);
        if (!stop && link_.IsKrModemPass()) stop = disconnect();
        if (stop) {
            out.ok = false;
            out.cancelled = stop->code == 0;
            out.failCode = stop->code;
            out.failParam = stop->param;
            out.message = stop->message;
            if (!out.cancelled) say(stop->message, true);
        }
        // Whatever went wrong, the controller is handed back at its PC menu.
        if (link_.IsKrModemPass()) runner_.leave(waitFor(kEngineBound, false));
        return out;
    }

private:
    // ---- the steps ----

    std::optional<Stop> steps(ModuleFilesOutcome& out) {
        std::string typeName;
        if (product_.bModuleFilesModuleTypeNameRequired) {
            if (auto stop = moduleType(typeName)) return stop;
            if (typeName.empty() && everyEntryNeedsType())
                return Stop{MFLOGIDX_MODFILESNOTYPE, "Module type never available", {}};
        }
        for (int n = 1; n <= kModuleFileEntries; ++n) {
            const ModuleFileEntry& e = product_.moduleFiles[static_cast<std::size_t>(n - 1)];
            if (e.sModuleFilesSrcFullPath.empty()) continue;
            if (!e.sModuleFilesModuleTypeName.empty() &&
                typeName.find(e.sModuleFilesModuleTypeName) == std::string::npos)
                continue;
            if (auto stop = entry(n, e)) return stop;
            out.uploaded = true;
        }
        return std::nullopt;
    }

    bool everyEntryNeedsType() const {
        bool any = false;
        for (const ModuleFileEntry& e : product_.moduleFiles) {
            if (e.sModuleFilesSrcFullPath.empty()) continue;
            if (e.sModuleFilesModuleTypeName.empty()) return false;
            any = true;
        }
        return any;
    }

    // Waits until the controller can name its module, then reads the name (empty
    // when it gave none).
    std::optional<Stop> moduleType(std::string& name) {
        for (int retries = kReadyRetries;; --retries) {
            if (cancelled()) return cancelledStop();
            say("Waiting module type: " + std::to_string(retries));
            const int r = ask(LINKMACH_GETMODULEINFOREADY);
            if (r == kModuleInfoReadyYes) break;
            if (r == kModuleInfoReadyUnknown) return Stop{MFLOGIDX_MODFILESFWNOTYPE, "Module type unavailable", {}};
            if (cancelled()) return cancelledStop();
            if (retries < 1 || !link_.IsKrLinked())
                return Stop{MFLOGIDX_MODFILESNOTYPE, "Module type never available", {}};
            pauseUnits(kReadyPauseUnits);
        }
        say("Get module type name...");
        LinkInfoPart& info = linkInfo(link_);
        const std::uint32_t before = info.served(LINKMACH_GETMODULETYPE);
        link_.AddLinkCommand(LINKCMND_GETMODULETYPE);
        waitUntil([&] { return info.served(LINKMACH_GETMODULETYPE) != before; }, bound(kCommandUnits));
        if (cancelled()) return cancelledStop();
        const LinkInfoValues v = info.snapshot(link_);
        if (v.bBridgeModelNameValid && !v.sBridgeModelName.empty()) {
            name = v.sBridgeModelName;
            say("Module type: " + name + "...");
            log(MFLOGIDX_MODFILESTYPE, name);
        } else {
            say("Type name not available...");
        }
        return std::nullopt;
    }

    std::optional<Stop> entry(int n, const ModuleFileEntry& e) {
        const std::string& drive = e.sModuleFilesDestFolderDrive;
        const std::string& path = e.sModuleFilesDestFolderPath;
        const std::vector<std::string> files = folderFiles(e.sModuleFilesSrcFullPath);
        if (files.empty()) return Stop{MFLOGIDX_MODFILESNONE, "No module files found", e.sModuleFilesSrcFullPath};
        say("Upload module files (" + std::to_string(n) + ")");
        log(MFLOGIDX_MODFILESBEGIN, drive + path);

        if (!link_.GetIsKrInModemPass()) {
            if (auto stop = connect()) return stop;
        }
        if (auto stop = folder(drive, path)) return stop;

        if (auto stop = passCheck()) return stop;
        say("Delete any old files");
        gsm().setsModuleFolder(kAllFiles);
        const shell::GsmOutcome del = moduleCommand(LINKCMND_MODEMFSDEL, kCommandUnits);
        if (!del.ok && del.result != kModuleResultError) {
            if (auto stop = lost()) return stop;
            return Stop{MFLOGIDX_MODFILESDELTIMEOUT, "Delete existing timeout", path};
        }

        if (auto stop = passCheck()) return stop;
        say("Begin upload files (" + std::to_string(n) + ")...");
        LinkGsmModulePart& g = gsm();
        g.setsModuleDrive(drive);
        g.setsModuleFolder(path);
        g.setbKrModuleShow(false);
        g.setPacketSize(kUploadPacketSize);
        g.setPacketDelay(0);
        progress(0, static_cast<int>(files.size()));
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& name = files[i];
            std::string why;
            if (!g.ModuleFileOpen(joinPath(e.sModuleFilesSrcFullPath, name), why))
                return Stop{MFLOGIDX_MODFILESOPENFAILED, "Open failed: " + name, name};
            g.setsModuleFile(name);
            say("Upload(" + std::to_string(n) + "): " + name);
            const shell::GsmOutcome up = moduleCommand(LINKCMND_MODEMUPLOADWAV, kUploadUnits);
            if (!up.ok) {
                if (auto stop = lost()) return stop;
                if (up.result == kModuleResultError)
                    return Stop{MFLOGIDX_MODFILESUPLOADFAILED, "Upload file failed", name};
                return Stop{MFLOGIDX_MODFILESUPLOADTIMEOUT, "File upload timeout", name};
            }
            progress(static_cast<int>(i + 1), static_cast<int>(files.size()));
        }
        if (auto stop = passCheck()) return stop;
        say("Finished uploading files");
        return check(drive, path, files);
    }

    // Readiness checks, then into the module's pass-through.
    std::optional<Stop> connect() {
        for (int retries = kReadyRetries;; --retries) {
            if (cancelled()) return cancelledStop();
            say("Waiting module ready: " + std::to_string(retries));
            if (ask(LINKMACH_GETMODULEREADY) == kModuleReadyYes) break;
            if (cancelled()) return cancelledStop();
            if (retries < 1 || !link_.IsKrLinked()) return Stop{MFLOGIDX_MODFILESNOTREADY, "Module never ready", {}};
            pauseUnits(kReadyPauseUnits);
        }
        say("Linking to module...");
        const shell::GsmOutcome in = runner_.enter(waitFor(bound(kCommandUnits)));
        if (cancelled()) return cancelledStop();
        if (!in.ok || !link_.GetIsKrInModemPass()) return Stop{MFLOGIDX_MODFILESNOLINK, "Module link failed", in.error};
        say("Connected with module");
        log(MFLOGIDX_MODFILESPASSOK, {});
        return std::nullopt;
    }

    // The drive, then the folder (made when it is missing), then the folder once
    // more as the upload's.
    std::optional<Stop> folder(const std::string& drive, const std::string& path) {
        if (auto stop = passCheck()) return stop;
        say("Module drive: " + drive);
        const shell::GsmOutcome d = changeFolder(drive, {});
        if (!d.ok) {
            if (auto stop = lost()) return stop;
            if (d.result == kModuleResultError)
                return Stop{MFLOGIDX_MODFILESDRIVEFAILED, "Module drive switch fail", drive};
            return Stop{MFLOGIDX_MODFILESDRIVETIMEOUT, "Module drive timeout", drive};
        }
        for (int switches = kFolderSwitches;;) {
            if (auto stop = passCheck()) return stop;
            say("Module folder: " + (path.empty() ? std::string("(no folder)") : path));
            const shell::GsmOutcome f = changeFolder(drive, path);
            if (f.ok) {
                log(MFLOGIDX_MODFILESFOLDEREXISTS, drive + path);
                break;
            }
            if (auto stop = lost()) return stop;
            if (f.result != kModuleResultError)
                return Stop{MFLOGIDX_MODFILESFOLDERTIMEOUT, "Module folder timeout", path};
            if (--switches < 1) return Stop{MFLOGIDX_MODFILESFOLDERFAILED, "Module change folder fail", path};
            if (auto stop = passCheck()) return stop;
            say("Create folder: " + path);
            gsm().setsModuleFolder(path);
            const shell::GsmOutcome m = moduleCommand(LINKCMND_MODEMFSMKDIR, kCommandUnits);
            if (!m.ok) {
                if (auto stop = lost()) return stop;
                if (m.result == kModuleResultError)
                    return Stop{MFLOGIDX_MODFILESMKDIRFAILED, "Module create folder fail", path};
                return Stop{MFLOGIDX_MODFILESMKDIRTIMEOUT, "Create folder timeout", path};
            }
            log(MFLOGIDX_MODFILESFOLDERMADE, path);
        }
        if (auto stop = passCheck()) return stop;
        say("Upload folder: " + drive + path);
        const shell::GsmOutcome u = changeFolder(drive, path);
        if (!u.ok) {
            if (auto stop = lost()) return stop;
            // The parameter is the folder, as for the other folder failures.
            if (u.result == kModuleResultError) return Stop{MFLOGIDX_MODFILESFOLDERFAILED, "Upload folder fail", path};
            return Stop{MFLOGIDX_MODFILESFOLDERTIMEOUT, "Upload folder timeout", path};
        }
        return std::nullopt;
    }

    // Lists the module's folder and finds every uploaded name in it (whole
    // entries, case aside).
    std::optional<Stop> check(const std::string& drive, const std::string& path,
                              const std::vector<std::string>& files) {
        if (auto stop = passCheck()) return stop;
        say("Listing files in module...");
        LinkGsmModulePart& g = gsm();
        g.setsModuleDrive(drive);
        g.setsModuleFolder(path);
        // The engine collects the listing and hands it back with the command's outcome.
        const shell::GsmOutcome ls = moduleCommand(LINKCMND_J1MODEMFSLS, kCommandUnits);
        std::vector<std::string> listing = ls.ok ? ls.lines : std::vector<std::string>();
        if (!ls.ok) {
            if (auto stop = lost()) return stop;
            if (ls.result == kModuleResultError) return Stop{MFLOGIDX_MODFILESLISTFAILED, "Listing files failed", {}};
            return Stop{MFLOGIDX_MODFILESLISTTIMEOUT, "Listing files timeout", {}};
        }
        for (std::string& l : listing) l = trimmed(l);
        std::sort(listing.begin(), listing.end());
        std::string joined;
        for (const std::string& name : files) {
            const std::string want = lower(name);
            const auto it =
                std::find_if(listing.begin(), listing.end(), [&](const std::string& l) { return lower(l) == want; });
            if (it == listing.end()) return Stop{MFLOGIDX_MODFILESNOTINLIST, "File not found in module", name};
            if (!joined.empty()) joined += ", ";
            joined += *it;
        }
        say("Files upload complete");
        log(MFLOGIDX_MODFILESLIST, joined);
        return std::nullopt;
    }

    std::optional<Stop> disconnect() {
        say("Disconnecting from module...");
        const shell::GsmOutcome off = runner_.leave(waitFor(bound(kCommandUnits), false));
        if (!off.ok || link_.IsKrModemPass())
            return Stop{MFLOGIDX_MODFILESEXITTIMEOUT, "Module disconnect timeout", {}};
        return std::nullopt;
    }

    // ---- helpers ----

    LinkGsmModulePart& gsm() { return linkGsmModule(link_); }

    // The engine publishes a command's outcome just before it returns to its
    // resting state: the next step waits for the rest, or for the pass-through to
    // be gone.
    void settle() {
        waitUntil([&] { return link_.state() == LSTATE_J1MODEMPASSTHROUGH || !link_.IsKrModemPass(); }, kEngineBound);
    }

    shell::GsmOutcome moduleCommand(TLinkCmnd cmnd, int units) {
        settle();
        return runner_.command(cmnd, waitFor(bound(units)));
    }

    shell::GsmOutcome changeFolder(const std::string& drive, const std::string& path) {
        gsm().setsModuleDrive(drive);
        gsm().setsModuleFolder(path);
        return moduleCommand(LINKCMND_MODEMFSCD, kCommandUnits);
    }

    // Queues a readiness check and waits for its answer (0 when none came).
    int ask(TLinkMach mach) {
        link_.setnManfResult(MANFRESULT_MODULEPENDING);
        if (!link_.AddMachineCommand(mach)) return 0;
        waitUntil([&] { return link_.nManfResult() != MANFRESULT_MODULEPENDING; }, kEngineBound);
        const int r = link_.nManfResult();
        return r == MANFRESULT_MODULEPENDING ? 0 : r;
    }

    std::optional<Stop> passCheck() {
        if (cancelled()) return cancelledStop();
        settle();
        if (link_.GetIsKrInModemPass()) return std::nullopt;
        return Stop{MFLOGIDX_MODFILESPASSLOST, "Module pass-through lost", {}};
    }

    // A command that failed because the pass-through (or the whole link) went
    // away, or because the caller stopped the run.
    std::optional<Stop> lost() {
        if (cancelled()) return cancelledStop();
        settle();
        if (!link_.GetIsKrInModemPass()) return Stop{MFLOGIDX_MODFILESPASSLOST, "Module pass-through lost", {}};
        return std::nullopt;
    }

    static Stop cancelledStop() { return Stop{0, "Stopped", {}}; }

    milliseconds bound(int units) const { return std::max(milliseconds(unit_ * units), kEngineBound); }

    shell::GsmWait waitFor(milliseconds most, bool cancellable = true) {
        shell::GsmWait w;
        w.waitStep = [this] { session_.ticks().waitNext(); };
        if (cancellable) w.cancelled = [this] { return cancelled(); };
        w.timeout = most;
        return w;
    }

    template <class F>
    void waitUntil(F done, milliseconds most) {
        const auto end = std::chrono::steady_clock::now() + most;
        while (!done() && link_.IsKrLinked() && !cancelled() && std::chrono::steady_clock::now() < end)
            session_.ticks().waitNext();
    }

    void pauseUnits(int units) {
        const auto end = std::chrono::steady_clock::now() + unit_ * units;
        while (!cancelled() && std::chrono::steady_clock::now() < end) {
            const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::min(left, milliseconds(10)));
        }
    }

    bool cancelled() const { return events_.cancelled && events_.cancelled(); }
    void say(const std::string& m, bool red = false) {
        if (events_.message) events_.message(m, red);
    }
    void log(int code, const std::string& param) {
        if (events_.log) events_.log(code, param);
    }
    void progress(int done, int total) {
        if (events_.progress) events_.progress(done, total);
    }

    shell::Session& session_;
    TKrLink& link_;
    const Tmanufacturing& product_;
    const ModuleFilesEvents& events_;
    milliseconds unit_;
    shell::GsmModuleRunner runner_;
};

}  // namespace

ModuleFilesOutcome uploadModuleFiles(shell::Session& session, const Tmanufacturing& product,
                                     const ModuleFilesEvents& events, std::chrono::milliseconds unit) {
    return ModuleFilesRun(session, product, events, unit).run();
}

}  // namespace kr::manf
