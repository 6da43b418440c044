/*
 * Finds the installed share folder and builds the default store locations from it. It then opens
 * the layered store and loads the settings record. Saving writes through that same store, so
 * loading must come first.
 */
#include "data/settings/SettingsFiles.h"

#include <filesystem>
#include <system_error>

namespace kr::data {

std::string installShareFolder() {
    // An installed program finds share/ beside its bin/ folder; one run from the build tree
    // uses the source tree's.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path share = exe.parent_path().parent_path() / "share";
        // The share folder beside the executable counts only if it holds kyrenlink/install.ini.
        // Otherwise, or when /proc/self/exe cannot be read, the KR_SHARE_DIR macro is used.
        if (std::filesystem::exists(share / "kyrenlink" / "install.ini", ec)) return share.string();
    }
    return KR_SHARE_DIR;
}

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
    // The record is read even when opening reported an error, so the caller always gets a full
    // state.
    out.state = loadSettings(*out.store, ctx);
    return out;
}

StoreStatus saveUserSettings(LoadedSettings& loaded, const SettingsState& state) {
    return saveSettings(*loaded.store, state);
}

}  // namespace kr::data
