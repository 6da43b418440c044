#pragma once
// Loading the settings at start-up and saving them at exit (and when a settings dialog
// is confirmed), from the layered store of SettingsStorePaths.h.
#include <memory>
#include <string>
#include <vector>

#include "data/settings/SettingsIo.h"
#include "platform/SettingsStorePaths.h"

namespace kr::data {

struct LoadedSettings {
    std::unique_ptr<platform::LayeredStore> store;  // always set; save through it
    SettingsState state;                             // defaults where the store had nothing
    StoreStatus status;                              // the user's file could not be read
    std::vector<std::string> warnings;               // an installation layer could not be read
    std::string userFile;
};

// The folder with the installed share files (kyrenlink/install.ini).
std::string installShareFolder();

// Opens the user's store above the installation layers and reads the record. On an
// error the defaults are loaded, the error is in `status`, and saving is refused so the
// unreadable file is not overwritten.
LoadedSettings loadUserSettings(const SettingsContext& ctx);
LoadedSettings loadUserSettings(const SettingsContext& ctx, const platform::SettingsLocations& where);

// Writes the record back in the exit order and makes it durable.
StoreStatus saveUserSettings(LoadedSettings& loaded, const SettingsState& state);

}  // namespace kr::data
