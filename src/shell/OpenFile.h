#pragma once
// Opening a data set file whose set is not named (a file given on the window's command
// line or dropped on it). Two things tell the set: the file-set suffix that ends the
// file's name ("1234t.txt", "Main Streettp.txt": call points, time periods of that base
// name), and the column titles the file carries. The titles win: "cp.txt" ends like an
// entry codes file but holds call points, and is opened as call points with a note
// saying so. When neither tells, each set is tried in turn and the user is told that too.
// The working store changes only for the set that read the file.
#include <span>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/DataCheck.h"
#include "shell/DataSets.h"

namespace kr::shell {

// What a file's name and its column titles say it holds, and the set it is opened as.
struct FileSetChoice {
    const DataSetDesc* byName = nullptr;  // the set whose file-set suffix ends the name
    const CheckKind* byTitles = nullptr;  // the kind whose column titles the file carries
    const DataSetDesc* set = nullptr;     // the set to open it as; null: none (see note)
    bool guess = false;                   // neither tells: the sets are tried in turn
    std::string note;                     // for the user when the name and titles disagree or neither tells
};

// The decision alone: `path` gives the name, `lines` the file's text, `systemTitle` the
// title line to look for.
FileSetChoice chooseFileSet(const std::string& path, std::span<const std::string> lines,
                            const data::TKyRen& settings, const std::string& systemTitle);

struct OpenedFile {
    const DataSetDesc* set = nullptr;  // null: no set could read the file
    KrReadResult read;                 // the read of the set that was chosen (or the last tried)
    std::string note;                  // FileSetChoice::note, to be shown
};

OpenedFile openDataSetFile(TKrData& store, const std::string& path, const data::TKyRen& settings);

}  // namespace kr::shell
