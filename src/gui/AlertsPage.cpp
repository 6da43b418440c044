#include "gui/AlertsPage.h"

#include "data/AlertsGrid.h"
#include "data/KrData.h"
#include "gui/DataSetPage.h"
#include "gui/PageContext.h"

namespace kr::gui {

namespace {
const FileOnlySet kAlertsFile{
    .kind = DataSetId::Alerts,
    .name = "alerts",
    .title = "alerts",
    .read = [](TKrData& d, const std::string& path) { return d.al.ReadAlFromFile(path); },
    .write = [](TKrData& d, const std::string& path) { return d.al.WriteAlToFile(path); },
    .modified = [](TKrData& d) { return d.al.IsAlModified(); },
    // A new store's alert 3 is a sample of how an alert reads, not the site's data.
    .note = [](TKrData& d) -> std::string {
        if (!d.fileName(DataSetId::Alerts).empty() || !d.al.HoldsOnlySample()) return {};
        return "Alert 3 is a sample that shows how an alert reads; it is not this site's. Open the site's alerts "
               "file (Open...), or start a new set (File, New).";
    },
};
const DataSetPageKind kAlerts{
    .set = TransferSet::CallPoints,  // not used: the set has no transfers
    .makeGrid = [](TKrData& d) -> std::unique_ptr<KrDataGrid> { return std::make_unique<AlertsGrid>(d.al); },
    .subRowButton = "Add send number",
    .openCaption = "Save Alerts before open?",
    .fileOnly = &kAlertsFile,
};
}  // namespace

QWidget* makeAlertsPage(PageContext& w) { return new DataSetPage(w, kAlerts); }

}  // namespace kr::gui
