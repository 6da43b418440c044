#include "shell/FileSet.h"

namespace kr::shell {

KrFileSetNames fileSetNames(const TKyRen& k) {
    KrFileSetNames n;
    auto set = [&](KrFileSetMember m, const std::string& suffix, const std::string& extension) {
        n.suffix[static_cast<std::size_t>(m)] = suffix;
        n.extension[static_cast<std::size_t>(m)] = extension;
    };
    set(KrFileSetMember::CallPoints, k.sKRcommCfgFileCPsuffix, k.sKRcommCfgFileCPextension);
    set(KrFileSetMember::IncomingNumbers, k.sKRcommCfgFileICsuffix, k.sKRcommCfgFileICextension);
    set(KrFileSetMember::EntryCodes, k.sKRcommCfgFileATsuffix, k.sKRcommCfgFileATextension);
    set(KrFileSetMember::TimePeriods, k.sKRcommCfgFileTPsuffix, k.sKRcommCfgFileTPextension);
    set(KrFileSetMember::Alerts, k.sKRcommCfgFileALsuffix, k.sKRcommCfgFileALextension);
    set(KrFileSetMember::KeyCodes, k.sKRcommCfgFileKCsuffix, k.sKRcommCfgFileKCextension);
    set(KrFileSetMember::ActivityLog, k.sKRcommCfgFileLOGsuffix, k.sKRcommCfgFileLOGextension);
    set(KrFileSetMember::Connection, k.sKRcommCfgFileCNsuffix, k.sKRcommCfgFileCNextension);
    set(KrFileSetMember::Journal, k.sKRcommCfgFileJNsuffix, k.sKRcommCfgFileJNextension);
    return n;
}

std::optional<std::filesystem::path> fileSetPath(const TKyRen& settings, const std::filesystem::path& folder,
                                                 const std::string& base, const DataSetDesc& set) {
    if (!set.member) return std::nullopt;
    return fileSetNames(settings).memberPath(folder, base, *set.member);
}

}  // namespace kr::shell
