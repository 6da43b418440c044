#pragma once
// Per-unit file sets: a product model's templates (call points, entry codes, incoming
// numbers, time periods) expanded for one unit's serial number, site name and call-point
// count, or an older unit's file set copied; saved under the base folder by serial number
// with Save All's names, and an entry in the unit's history file.
//
// The information folder holds "Users.txt" (the operators), "Config.ini" ([Labels] of
// the QR label) and one folder per model with the templates "t.txt", "p.txt", "i.txt" and
// "tp.txt" in the data sets' file formats. In a template every "%ser%" becomes the serial
// number and every "%site%" the site name (any letter case); a call-point line holding
// "%cp%" is written once per call point with "%cp%" as 1, 2, ... n.
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "manufacturing/LabelThread.h"

namespace kr::manf {

// An operator's identifier: the line from its first "(" to the next ")", both kept, or
// the whole line in parentheses.
std::string operatorIdent(const std::string& line);
// The operators of "Users.txt" (empty lines left out); empty when there is no file.
std::vector<std::string> readOperators(const std::string& infoFolder);
// The model folders of the information folder, sorted by name.
std::vector<std::string> modelFolders(const std::string& infoFolder);
// The QR label of "Config.ini": the queue, the QR template (relative to the information
// folder when not absolute) and the objects. Empty server when there is no file.
LabelConfig readInfoLabels(const std::string& infoFolder);
// QR printing can be done with this configuration: a queue, a QR template and an object.
bool qrLabelAvailable(const LabelConfig& c);

// A template's lines expanded for one unit (see above).
std::vector<std::string> expandTemplate(const std::vector<std::string>& lines, const std::string& serial,
                                        const std::string& site, int callPoints, bool callPointTemplate);

// Empty when `serial` can name a unit's folder: at least 6 characters and no path
// separator, "..", or control character; else why not.
std::string unitSerialProblem(const std::string& serial);

struct GenerateRequest {
    std::string infoFolder, baseFolder;
    std::string serial, oldSerial;  // an old serial copies that unit's file set
    std::string model, site;
    int callPoints = 0;
    std::string who;  // the operator's line (its identifier goes into the history)
    bool save = true, history = true;
};

struct GenerateOutcome {
    std::string error;              // the request cannot be done (nothing written)
    bool made = false;              // at least one template was used
    bool copied = false;            // the old unit's set was read
    std::vector<std::string> memo;  // what was done, in order
    std::vector<std::string> problems;  // templates or files that could not be read or written
    std::string unitFolder, historyFile;
    bool ok() const { return error.empty() && problems.empty() && (made || copied); }
};

// Clears the store and fills it from the templates (or the old unit's files), then saves
// and writes the history as asked. `now` is "hh:mm dd/mm/yyyy" for the history entry.
GenerateOutcome generateFiles(TKrData& store, const data::TKyRen& k, const GenerateRequest& r, const std::string& now);

}  // namespace kr::manf
