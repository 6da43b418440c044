// The data-set table: each engine transfer and each store id has its row, and the file
// set's suffix settings reach the member they name.
#include <gtest/gtest.h>

#include <set>

#include "shell/DataSets.h"
#include "shell/FileSet.h"

namespace kr::test {
namespace {

using namespace kr::shell;

TEST(DataSetTable, EveryTransferAndEveryIdHasItsRow) {
    std::set<TransferSet> moved;
    for (const DataSetDesc& d : dataSets()) {
        ASSERT_TRUE(d.transfer) << d.cliName;
        EXPECT_TRUE(moved.insert(*d.transfer).second) << d.cliName << " has two rows";
        EXPECT_EQ(d.engine().set, *d.transfer) << d.cliName;
        EXPECT_EQ(&dataSet(*d.transfer), &d) << d.cliName;
        EXPECT_EQ(dataSetByCliName(d.cliName), &d) << d.cliName;
    }
    EXPECT_EQ(moved.size(), 7u);  // every set the engine moves
    for (const DataSetDesc& d : allDataSets().subspan(dataSets().size())) {
        EXPECT_FALSE(d.transfer) << d.cliName;
        EXPECT_EQ(dataSetByCliName(d.cliName), nullptr) << d.cliName << " is not transferred";
    }
    for (std::size_t i = 0; i < kDataSetIds; ++i) {
        const auto id = static_cast<DataSetId>(i);
        const DataSetDesc& d = dataSet(id);
        EXPECT_EQ(d.id, id) << i;
        // A member of the file set has its suffix settings and names; no other set has.
        EXPECT_EQ(d.suffixSetting != nullptr, inFileSet(id)) << d.cliName;
        EXPECT_EQ(d.memberName != nullptr && d.suffixName != nullptr && d.settingsName != nullptr, inFileSet(id))
            << d.cliName;
        EXPECT_GT(d.topic, 0) << d.cliName;
    }
    EXPECT_EQ(dataSet(DataSetId::ActivityLog).transfer, TransferSet::SummaryLog);
    EXPECT_EQ(dataSet(TransferSet::DetailedLog).id, DataSetId::ActivityLog);
}

TEST(DataSetTable, SuffixSettingsNameTheirMember) {
    data::TKyRen k;
    const std::pair<std::string data::TKyRen::*, DataSetId> fields[] = {
        {&data::TKyRen::sKRcommCfgFileCPsuffix, DataSetId::CallPoints},
        {&data::TKyRen::sKRcommCfgFileICsuffix, DataSetId::IncomingNumbers},
        {&data::TKyRen::sKRcommCfgFileATsuffix, DataSetId::EntryCodes},
        {&data::TKyRen::sKRcommCfgFileTPsuffix, DataSetId::TimePeriods},
        {&data::TKyRen::sKRcommCfgFileALsuffix, DataSetId::Alerts},
        {&data::TKyRen::sKRcommCfgFileKCsuffix, DataSetId::KeyCodes},
        {&data::TKyRen::sKRcommCfgFileLOGsuffix, DataSetId::ActivityLog},
        {&data::TKyRen::sKRcommCfgFileCNsuffix, DataSetId::Connection},
        {&data::TKyRen::sKRcommCfgFileJNsuffix, DataSetId::Journal},
    };
    int n = 0;
    for (const auto& [field, id] : fields) k.*field = "s" + std::to_string(n++);
    const KrFileSetNames names = fileSetNames(k);
    n = 0;
    for (const auto& [field, id] : fields) EXPECT_EQ(names.suffixOf(id), "s" + std::to_string(n++));
    // Without settings each member keeps its default, and a file name finds its member.
    const KrFileSetNames defaults = fileSetNames(data::TKyRen{});
    EXPECT_EQ(defaults.identify("/d/Sitelog.txt")->member, DataSetId::ActivityLog);
    EXPECT_FALSE(defaults.identify("/d/Site.txt").has_value());
}

}  // namespace
}  // namespace kr::test
