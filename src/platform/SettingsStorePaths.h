#pragma once
// Where the settings live on Linux, and opening them as one layered store:
//   lowest:  <share>/kyrenlink/install.ini          (installed with the program)
//            $XDG_CONFIG_DIRS/Brevanta/kyRENlink.ini  (default /etc/xdg; when present)
//   top:     $XDG_CONFIG_HOME/Brevanta/kyRENlink.ini  (the user's store; the only one written)
// A value in a higher layer wins. The read-only layers carry the switches of the
// installation (enabled topics and connection methods).
#include <memory>
#include <string>
#include <vector>

#include "platform/IniStore.h"

namespace kr::platform {

std::string homeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHome();
// $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of ~/.config/user-dirs.dirs, else ~/Documents;
// without a trailing "/".
std::string documentsFolder();

struct SettingsLocations {
    std::string userFile;                 // written
    std::vector<std::string> readOnly;    // lowest first; missing files are skipped
};
// The locations from the environment; the installation layer is `shareDir`/kyrenlink/install.ini.
SettingsLocations defaultSettingsLocations(const std::string& shareDir);

struct OpenedSettingsStore {
    std::unique_ptr<LayeredStore> store;  // always set, usable even after an error
    StoreStatus status;                   // the user's file could not be read
    std::vector<std::string> warnings;    // a read-only layer could not be read
    std::string userFile;
};
OpenedSettingsStore openSettingsStore(const SettingsLocations& where);

}  // namespace kr::platform
