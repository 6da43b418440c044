#pragma once
// Opening a data set file whose set is not named (a file given on the window's command
// line or dropped on it): the set is the one whose file-set suffix ends the file's name
// ("1234t.txt": call points); a name without a known suffix, or a file its suffix's set
// cannot read, is read as each set in turn until one reads it cleanly. The working store changes only for the set that read it.
#include <string>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/DataSets.h"

namespace kr::shell {

struct OpenedFile {
    const DataSetDesc* set = nullptr;  // null: no set could read the file
    KrReadResult read;                 // the read of the set that was chosen (or the last tried)
};

OpenedFile openDataSetFile(TKrData& store, const std::string& path, const data::TKyRen& settings);

}  // namespace kr::shell
