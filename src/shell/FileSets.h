#pragma once
// Naming the files of a site's file set: which data set a file name belongs to (its
// suffix before the extension), the member files of a base name, the extension a bare
// name gets, and the base a Save All uses for the name the user picked.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/KrDataFileSet.h"
#include "data/settings/KyRen.h"

namespace kr::shell {

using data::TKyRen;

// One member of the suffix table: its suffix, the topic and page that show it, its name.
struct TFileSuffix {
    std::string sSuffix;
    DataSetId member;
    int nTopic, nPage;
    const char* sName;  // "Call Points", "Time Periods", ...
};
// The members in table order (CP, IC, relay ops, TP, connection, log, journal, alerts,
// key codes), sorted by suffix length, longest first, ties in table order.
std::vector<TFileSuffix> fileSuffixTable(const TKyRen& k);

struct FoundSuffix {
    int topic = -1, page = -1;
    std::string base;  // the name without the member's suffix (or the whole name)
    std::string name;  // the member's name; empty when no suffix matched
    std::optional<DataSetId> member;
};
// The member a file name belongs to: the extension is dropped (when shorter than the
// name), "." appended, and the first suffix + "." that ends it wins; letters compare
// without regard to case. With bBaseAlways the base is the whole name when nothing matched.
FoundSuffix FindFilenameSuffix(const std::filesystem::path& file, const TKyRen& k, bool bBaseAlways);

// The member files of `base` beside `file`: folder of `file` / base + suffix + the
// extension of `file` (the member's own when `file` has none). The journal goes into the
// journal sub-folder when one is set. Alerts get no name here.
std::map<DataSetId, std::filesystem::path> AddFilenameSuffix(const std::filesystem::path& file,
                                                                   const std::string& base, const TKyRen& k);

// A name without an extension gets the extension of the data set shown on (topic, page);
// anywhere else it stays as it is.
std::filesystem::path AddFilenameExtension(const std::filesystem::path& file, int topic, int page, const TKyRen& k);

// The base name a Save All uses for the name the user picked: the picked name (without
// its extension) unless the picked file exists and is itself a member file, whose base
// is then used. So "Main Street.txt" saves "Main Streett.txt", "Main Streettp.txt", ...,
// and picking an existing "12345t.txt" rewrites the set of "12345".
std::string saveAllBase(const std::filesystem::path& picked, const TKyRen& k);

// The journal of serial number `serial` whose serial-number folder is `serialFolder`:
// serialFolder / sub-folder / serial + suffix + "." + extension; with no sub-folder the
// journal sits beside the serial-number folder.
std::filesystem::path journalPath(const std::filesystem::path& serialFolder, const std::string& serial,
                                  const TKyRen& k);

// The serial number the selected method logs in with (whose journal the Journaling page
// opens and whose folder the file dialogs start in): the dial login's for the methods that
// dial or reach a controller over the network (landline, mobile, TCP/IP server and client),
// the lead login's for the J1 lead and J1 over TCP/IP.
std::string loginSerialForMethod(int method, const std::string& leadSerial, const std::string& dialSerial);

}  // namespace kr::shell
