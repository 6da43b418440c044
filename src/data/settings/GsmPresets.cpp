/*
 * Reads and writes a GSM network preset file through a SimpleIni document held behind the Impl
 * pointer, one section per network. load clears the document and parses the whole file. get and
 * put work on the document in memory only, and save writes it back, so a caller loads first and
 * saves after its puts. Values pass through unquoteProfileValue on reading and quoteProfileValue
 * on writing. ensurePresetFile seeds a file with built-in networks only when none exists yet.
 */
#include "data/settings/GsmPresets.h"

#include "platform/IniStoreSimpleIni.h"

#include <fmt/core.h>

#include "platform/IniStore.h"

namespace kr::data {

using platform::StoreStatus;

struct GsmPresetFile::Impl {
    // The three flags select SimpleIni's non-UTF-8, one-value-per-key, single-line mode, so
    // SetValue in put replaces a key instead of adding a second one. SetSpaces(false) writes
    // key=value with no blanks around the equals sign.
    CSimpleIniA ini{false, false, false};
    Impl() { ini.SetSpaces(false); }
};

GsmPresetFile::GsmPresetFile(std::string path) : path_(std::move(path)), impl_(new Impl) {}
// impl_ is owned here; copying is deleted, so it is never freed twice.
GsmPresetFile::~GsmPresetFile() { delete impl_; }

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Dropping CR and LF keeps a value written by put on its own key line.
std::string withoutLineBreaks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// Leading optional sign and digits, as the profile reader takes an integer; anything
// else, or a number too large, gives the default.
int profileInt(const char* raw, int def) {
    if (!raw) return def;
    std::string s = unquoteProfileValue(raw);
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        v = v * 10 + (s[i] - '0');
        // Stops as soon as the magnitude passes 2147483648, so a long digit string cannot overflow
        // the long long.
        if (v > 2147483648LL) return def;
    }
    if (digits == 0) return def;
    if (neg) v = -v;
    // Example: "-2147483648" gives INT_MIN, while "2147483648" reaches 2147483648 here and returns
    // def.
    if (v > 2147483647LL) return def;
    return static_cast<int>(v);
}

}  // namespace

std::string quoteProfileValue(const std::string& v) {
    // Example: the value ' a' (with a leading space) is written as '" a"', and unquoteProfileValue
    // strips that pair to give ' a' back. An empty value is written bare.
    if (!v.empty() && (v.front() == '"' || v.back() == '"' || isBlank(v.front()) || isBlank(v.back())))
        return "\"" + v + "\"";
    return v;
}

std::string unquoteProfileValue(const std::string& raw) {
    std::string s = trim(raw);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

StoreStatus GsmPresetFile::load() {
    // Reset drops the sections of an earlier load, so a reload does not merge two files. exists_
    // is cleared first, so it stays false on any failure.
    impl_->ini.Reset();
    exists_ = false;
    platform::FileRead r = platform::readWholeFile(path_, 1u << 20);
    if (!r.status) return r.status;
    exists_ = r.exists;
    // A negative SimpleIni result is a parse error; a missing file skips parsing and loads as
    // empty.
    if (r.exists && impl_->ini.LoadData(r.data) < 0)
        return StoreStatus::failure(fmt::format("cannot read {}: not a valid network file", path_));
    return {};
}

std::vector<std::string> GsmPresetFile::networkNames() const { return platform::iniNamesInOrder(impl_->ini); }

std::optional<GsmNetworkPreset> GsmPresetFile::get(const std::string& name) const {
    const char* sec = name.c_str();
    // SimpleIni gives a negative section size when the section is absent.
    if (impl_->ini.GetSectionSize(sec) < 0) return std::nullopt;
    auto text = [&](const char* key, const char* def) {
        const char* raw = impl_->ini.GetValue(sec, key, nullptr);
        // Defaults are returned as written, not unquoted, so an absent Activation gives the
        // five-character quoted text.
        return raw ? unquoteProfileValue(raw) : std::string(def);
    };
    GsmNetworkPreset p;
    p.name = name;
    p.protocol = text("Protocol", "IP");
    p.accessPointName = text("AccessPointName", "");
    p.authenticationType = profileInt(impl_->ini.GetValue(sec, "AuthenticationType", nullptr), 0);
    // Only 0..3 are kept, so any other stored number, such as 7, reads as 0. Timeout and
    // ActivationNum are taken unchecked.
    if (p.authenticationType < 0 || p.authenticationType > 3) p.authenticationType = 0;
    p.userName = text("UserName", "");
    p.password = text("Password", "");
    p.timeout = profileInt(impl_->ini.GetValue(sec, "Timeout", nullptr), 3000);
    p.activation = text("Activation", "\"TCP\"");
    p.activationNum = profileInt(impl_->ini.GetValue(sec, "ActivationNum", nullptr), 0);
    return p;
}

StoreStatus GsmPresetFile::put(const GsmNetworkPreset& p) {
    const std::string name = trim(p.name);
    // The name is trimmed before the checks and used trimmed as the section, so ' Net ' is stored
    // as 'Net'. A leading ';' or '#' would start a comment line in the file.
    if (name.empty() || name.find_first_of("[]\r\n") != std::string::npos || name.front() == ';' ||
        name.front() == '#')
        return StoreStatus::failure(
            fmt::format("\"{}\" cannot be a network name (empty, or holds brackets or line breaks)", p.name));
    const char* sec = name.c_str();
    auto setText = [&](const char* key, const std::string& v) {
        impl_->ini.SetValue(sec, key, quoteProfileValue(withoutLineBreaks(v)).c_str());
    };
    auto setInt = [&](const char* key, int v) { impl_->ini.SetValue(sec, key, std::to_string(v).c_str()); };
    setText("Protocol", p.protocol);
    setText("AccessPointName", p.accessPointName);
    setInt("AuthenticationType", p.authenticationType);
    setText("UserName", p.userName);
    setText("Password", p.password);
    setInt("Timeout", p.timeout);
    setText("Activation", p.activation);
    setInt("ActivationNum", p.activationNum);
    // Only the in-memory document changes; nothing reaches disk until save.
    return {};
}

// The name is trimmed as put does. Delete with a null key removes the whole section and returns
// false when there is none.
bool GsmPresetFile::erase(const std::string& name) { return impl_->ini.Delete(trim(name).c_str(), nullptr, true); }

std::string GsmPresetFile::text() const {
    std::string out;
    impl_->ini.Save(out);
    return out;
}

StoreStatus GsmPresetFile::save() {
    // Mode 0600 limits the file to its owner, since it holds the Password values. exists_ turns
    // true only after a successful write.
    auto st = platform::atomicWriteFile(path_, text(), 0600);
    if (st) exists_ = true;
    return st;
}

std::vector<GsmNetworkPreset> builtinServerPresets() {
    struct Row {
        const char* name;
        int auth;
        const char* apn;
        const char* user;
        const char* pass;
    };
    // The operators' published access settings.
    static const Row rows[] = {
        {"Asda Internet", 1, "asdamobiles.co.uk", "web", "web"},
        {"Airtel (Spain)", 1, "airtelwap.es", "wap@wap", "wap125"},
        {"Amena Internet (Spain)", 1, "internet", "CLIENTE", "AMENA"},
        {"BT Internet", 1, "btmobile.bt.com", "bt", "bt"},
        {"EE Internet", 1, "everywhere", "eesecure", "secure"},
        {"giffgaff Internet", 0, "giffgaff.com", "giffgaff", ""},
        {"iD Mobile Internet", 0, "id", "", ""},
        {"Lebara Internet", 1, "uk.lebara.mobi", "wap", "wap"},
        {"Lycamobile Internet", 1, "data.lycamobile.co.uk", "lmuk", "plus"},
        {"Meteor Internet (Ireland)", 1, "data.mymeteor.ie", "my", "meteor"},
        {"Movistar Internet (Spain)", 1, "movistar.es", "MOVISTAR", "MOVISTAR"},
        {"O2 Internet (Contract)", 1, "mobile.o2.co.uk", "o2web", "password"},
        {"O2 Internet (PAYG)", 1, "payandgo.o2.co.uk", "payandgo", "password"},
        {"Orange Internet (France)", 1, "orange.fr", "orange", "orange"},
        {"Orange Internet (Spain)", 0, "orangeworld", "", ""},
        {"Orange Internet (U.K.)", 0, "orangeinternet", "", ""},
        {"Plustel Internet", 0, "internet", "", ""},
        {"Sky Mobile Internet", 0, "mobile.sky", "", ""},
        {"Sure Internet (Jersey)", 0, "internet", "", ""},
        {"Talkmobile Internet", 0, "talkmobile.co.uk", "", ""},
        {"Tesco Mobile Internet (PAYG)", 1, "prepay.tesco-mobile.com", "tescowap", "password"},
        {"Three Internet (Ireland)", 0, "3ireland.ie", "", ""},
        {"Three Internet (U.K.)", 0, "three.co.uk", "", ""},
        {"T-Mobile Internet", 1, "general.t-mobile.uk", "user", "one2one"},
        {"Truphone Internet", 0, "truphone.com", "", ""},
        {"Virgin Internet", 1, "goto.virginmobile.uk", "user", ""},
        {"Vodafone Internet (Contract)", 0, "internet", "web", "web"},
        {"Vodafone Internet (Ireland)", 1, "live.vodafone.com", "vodafone", "vodafone"},
        {"Vodafone Internet (PAYG)", 0, "pp.vodafone.co.uk", "wap", "wap"},
        {"Vodafone Internet (Spain)", 1, "airtelwap.es", "wap@wap", "wap125"},
        {"Wireless Logic Internet", 0, "", "", ""},
    };
    // Only the name, authentication type and three texts come from the table; protocol, timeout
    // and activation keep GsmNetworkPreset's defaults.
    std::vector<GsmNetworkPreset> out;
    for (const Row& r : rows) {
        GsmNetworkPreset p;
        p.name = r.name;
        p.authenticationType = r.auth;
        p.accessPointName = r.apn;
        p.userName = r.user;
        p.password = r.pass;
        out.push_back(p);
    }
    return out;
}

std::vector<GsmNetworkPreset> builtinClientPresets() {
    // The maker's private network: its access values are entered by the installer.
    GsmNetworkPreset p;
    // Only the name and authentication type 3 are set; the access point name, user name and
    // password stay empty.
    p.name = "Wireless Logic (Brevanta)";
    p.authenticationType = 3;
    return {p};
}

StoreStatus ensurePresetFile(const std::string& path, const std::vector<GsmNetworkPreset>& builtins) {
    GsmPresetFile f(path);
    if (auto st = f.load(); !st) return st;
    // An existing file is never changed, even one with no sections. A failed put returns before
    // save, so no partial file is written.
    if (f.exists()) return {};
    for (const auto& p : builtins)
        if (auto st = f.put(p); !st) return st;
    return f.save();
}

}  // namespace kr::data
