#pragma once
// GSM network preset files: named sets of mobile network parameters for the TCP/IP
// server and TCP/IP client methods, one INI section per network.
//
// Reading a value drops the blanks around it and one enclosing pair of double quotes, as
// the preset files in use expect. A value that begins or ends with a double quote or a
// blank is therefore written inside one extra pair of quotes, so the quoted activation
// text "TCP" is written as ""TCP"" and reads back unchanged, and an inner quote never
// multiplies from one save to the next.
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace kr::data {

struct GsmNetworkPreset {
    std::string name;             // section name: the network's display name
    std::string protocol = "IP";  // Protocol
    std::string accessPointName;  // AccessPointName
    int authenticationType = 0;   // AuthenticationType: 0 None, 1 PAP, 2 CHAP, 3 PAP or CHAP
    std::string userName;         // UserName
    std::string password;         // Password
    int timeout = 3000;           // Timeout, socket activation in 10 ms units
    std::string activation = "\"TCP\"";  // Activation
    int activationNum = 0;        // ActivationNum
    bool operator==(const GsmNetworkPreset&) const = default;
};

class GsmPresetFile {
public:
    explicit GsmPresetFile(std::string path);
    ~GsmPresetFile();
    GsmPresetFile(const GsmPresetFile&) = delete;
    GsmPresetFile& operator=(const GsmPresetFile&) = delete;

    // A missing file loads as empty (ok, exists() false); an unreadable one is an error.
    platform::StoreStatus load();
    bool exists() const { return exists_; }
    const std::string& path() const { return path_; }

    std::vector<std::string> networkNames() const;  // in file order
    // The network's values (defaults for absent keys); nullopt when it has no section.
    std::optional<GsmNetworkPreset> get(const std::string& name) const;
    // Adds or replaces a network. A name that is empty or holds "[", "]", a line break,
    // or begins with ";" or "#" is refused; line breaks are removed from values.
    platform::StoreStatus put(const GsmNetworkPreset& p);
    bool erase(const std::string& name);
    // Writes the file atomically, creating its folder.
    platform::StoreStatus save();
    std::string text() const;

private:
    struct Impl;
    std::string path_;
    bool exists_ = false;
    Impl* impl_;
};

// Value quoting of the profile format.
std::string quoteProfileValue(const std::string& v);
std::string unquoteProfileValue(const std::string& raw);

std::vector<GsmNetworkPreset> builtinServerPresets();  // 31 networks
std::vector<GsmNetworkPreset> builtinClientPresets();  // 1 network

// Creates the file, with its folder, holding `builtins` when it does not exist yet.
platform::StoreStatus ensurePresetFile(const std::string& path, const std::vector<GsmNetworkPreset>& builtins);

}  // namespace kr::data
