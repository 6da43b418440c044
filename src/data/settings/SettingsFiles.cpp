#include "data/settings/SettingsFiles.h"

namespace kr::data {

std::string installShareFolder() { return KR_SHARE_DIR; }

LoadedSettings loadUserSettings(const SettingsContext& ctx) {
    return loadUserSettings(ctx, platform::defaultSettingsLocations(installShareFolder()));
}

LoadedSettings loadUserSettings(const SettingsContext& ctx, const platform::SettingsLocations& where) {
    LoadedSettings out;
    auto opened = platform::openSettingsStore(where);
    out.store = std::move(opened.store);
    out.status = opened.status;
    out.warnings = std::move(opened.warnings);
    out.userFile = opened.userFile;
    out.state = loadSettings(*out.store, ctx);
    return out;
}

StoreStatus saveUserSettings(LoadedSettings& loaded, const SettingsState& state) {
    return saveSettings(*loaded.store, state);
}

}  // namespace kr::data
