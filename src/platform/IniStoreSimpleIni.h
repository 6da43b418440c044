#pragma once
// SimpleIni as the INI code of this program uses it: header-only (the templates are
// instantiated here rather than taken from libsimpleini), bytes passed through unchanged
// (our files are UTF-8, so no converter library is needed). Include this header instead
// of <SimpleIni.h>.
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#ifndef SI_IMPLEMENTATION
#define SI_IMPLEMENTATION
#endif
#include <SimpleIni.h>

#include <string>
#include <vector>

namespace kr::platform {

// Section names, or the key names of one section, in the order of the file.
inline std::vector<std::string> iniNamesInOrder(const CSimpleIniA& ini, const char* section = nullptr) {
    CSimpleIniA::TNamesDepend names;
    if (section)
        ini.GetAllKeys(section, names);
    else
        ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& e : names)
        if (e.pItem && (section || *e.pItem)) out.emplace_back(e.pItem);
    return out;
}

}  // namespace kr::platform
