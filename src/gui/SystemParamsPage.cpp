/*
 * Describes the system parameters page to the generic `DataSetPage`. It is a file-only set read
 * and written through `d.sp`, whose grid rows are a `SystemParamsGrid` over the same parameters.
 */
#include "gui/SystemParamsPage.h"

#include <algorithm>

#include "data/KrData.h"
#include "data/SystemParamsGrid.h"
#include "gui/DataSetPage.h"
#include "gui/PageContext.h"

namespace kr::gui {

namespace {
const FileOnlySet kSystemParamsFile{
    .kind = DataSetId::SystemParameters,
    .name = "sysparams",
    .title = "system parameters",
    .read = [](TKrData& d, const std::string& path) { return d.sp.ReadSpFromFile(path); },
    .write = [](TKrData& d, const std::string& path) { return d.sp.WriteSpToFile(path); },
    .modified =
        [](TKrData& d) {
            // An empty parameter list counts as unmodified.
            const auto all = d.sp.all();
            return std::any_of(all.begin(), all.end(), [](const TSpData& p) { return p.bModified; });
        },
    .note = [](TKrData& d) -> std::string {
        // The note is non-empty only while no parameters are held.
        return d.sp.all().empty() ? "No system parameters yet: open a system parameters file (Open...)." : "";
    },
};
const DataSetPageKind kSystemParams{
    .set = TransferSet::CallPoints,  // not used: the set has no transfers
    .makeGrid = [](TKrData& d) -> std::unique_ptr<KrDataGrid> { return std::make_unique<SystemParamsGrid>(d.sp); },
    .openCaption = "Save System Parameters before open?",
    .fileOnly = &kSystemParamsFile,
};
}  // namespace

// `DataSetPage` is built from the same context and the constant page description.
QWidget* makeSystemParamsPage(PageContext& w) { return new DataSetPage(w, kSystemParams); }

}  // namespace kr::gui
