#pragma once
// What the settings defaults depend on outside the store: the user's documents folder,
// the folder where other programs are installed, and the clock (the log download range
// defaults to "now"). Tests build their own context.
#include <functional>
#include <string>

#include "data/settings/KyRen.h"

namespace kr::data {

struct SettingsContext {
    std::string documentsFolder;     // {Documents}, without a trailing "/"
    std::string programFilesFolder;  // {ProgramFiles}, without a trailing "/"
    std::function<TDateTime()> now;  // current local date and time

    // Documents from the XDG environment, programs in /usr/bin, the system clock.
    static SettingsContext fromEnvironment();
};

// {Documents} and {ProgramFiles} of the running user (no trailing "/").
std::string GetDocumentsFolder();
std::string GetProgramFilesFolder();

// Conversions between TDateTime and a local civil date and time.
struct CivilDateTime {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};
TDateTime civilToDateTime(const CivilDateTime& c);
CivilDateTime dateTimeToCivil(TDateTime t);
TDateTime nowAsDateTime();
// True for a finite value between the years 100 and 9999.
bool isSaneDateTime(TDateTime t);

}  // namespace kr::data
