/*
 * Works out the Linux folders for settings and documents from the environment, then opens the
 * settings files as one layered store. When a variable is unusable it falls back to the password
 * database and fixed defaults. defaultSettingsLocations lists the user file under configHome, then
 * the read-only layers: the installation file first, then the XDG config folders from least to
 * most important. openSettingsStore loads each file into an IniFileStore and stacks them, so later
 * layers win. A user file that fails to load still becomes the top store and its status is
 * returned; a read-only layer that fails is dropped and its message kept as a warning.
 */
#include "platform/SettingsStorePaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace kr::platform {

namespace {

// An unset variable and one set to the empty string both give def.
std::string envOr(const char* name, const std::string& def = {}) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : def;
}

// A lone "/" is kept so the root stays a path; "/home/u//" becomes "/home/u".
std::string stripTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs ("$HOME/Documents" form), or empty.
std::string documentsFromUserDirs(const std::string& home) {
    FileRead r = readWholeFile(configHome() + "/user-dirs.dirs", 64 * 1024);
    // A missing or unreadable file yields empty, leaving the fallback to the caller.
    if (!r.status || !r.exists) return {};
    std::istringstream in(r.data);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        // Only lines that begin with the key count, so commented or indented lines are skipped.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Only a leading $HOME is expanded: "$HOME/Docs" becomes home + "/Docs". Any other
        // variable stays as written and then fails the absolute-path test below.
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // The first matching line with an absolute result wins; a relative one is ignored and the
        // search goes on.
        if (!v.empty() && v.front() == '/') return stripTrailingSlashes(v);
    }
    return {};
}

}  // namespace

std::string homeFolder() {
    std::string h = envOr("HOME");
    if (!h.empty()) return stripTrailingSlashes(h);
    // The password entry's folder is returned as stored, without trailing-slash stripping; /tmp is
    // the last resort.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string configHome() {
    std::string c = envOr("XDG_CONFIG_HOME");
    // A relative $XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (!c.empty() && c.front() == '/') return stripTrailingSlashes(c);
    return homeFolder() + "/.config";
}

std::string documentsFolder() {
    std::string d = envOr("XDG_DOCUMENTS_DIR");
    if (!d.empty() && d.front() == '/') return stripTrailingSlashes(d);
    std::string home = homeFolder();
    // The same home folder feeds both fallbacks, so they agree.
    d = documentsFromUserDirs(home);
    if (!d.empty()) return d;
    return home + "/Documents";
}

SettingsLocations defaultSettingsLocations(const std::string& shareDir) {
    SettingsLocations w;
    w.userFile = configHome() + "/Brevanta/kyRENlink.ini";
    w.readOnly.push_back(shareDir + "/kyrenlink/install.ini");
    // XDG_CONFIG_DIRS lists the most important folder first; layers go lowest first.
    std::vector<std::string> dirs;
    // An unset or empty $XDG_CONFIG_DIRS means "/etc/xdg"; empty and relative entries are dropped.
    std::istringstream in(envOr("XDG_CONFIG_DIRS", "/etc/xdg"));
    std::string dir;
    while (std::getline(in, dir, ':'))
        if (!dir.empty() && dir.front() == '/') dirs.push_back(stripTrailingSlashes(dir));
    // Walking backwards puts the most important folder last, and LayeredStore reads the last layer
    // first. With "/a:/b", /b is added before /a, so /a's values win.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) w.readOnly.push_back(*it + "/Brevanta/kyRENlink.ini");
    return w;
}

OpenedSettingsStore openSettingsStore(const SettingsLocations& where) {
    OpenedSettingsStore out;
    out.userFile = where.userFile;
    // The user's store exists even when its file cannot be read, so writes and flush still have a
    // target.
    auto user = std::make_unique<IniFileStore>(where.userFile);
    out.status = user->load();
    out.store = std::make_unique<LayeredStore>(std::move(user));
    for (const auto& path : where.readOnly) {
        auto layer = std::make_unique<IniFileStore>(path);
        // A failing layer is left out entirely rather than stacked empty.
        if (auto st = layer->load(); !st) {
            out.warnings.push_back(st.error);
            continue;
        }
        out.store->addLayer(std::move(layer));
    }
    return out;
}

}  // namespace kr::platform
