// The firmware thresholds: each feature at its edge, read each number on its own or as a
// pair as its row says, and unknown firmware (-1).
#include <gtest/gtest.h>

#include "link/FirmwareFeatures.h"

namespace {

using kr::FirmwareFeature;
using kr::firmwareHas;

TEST(FirmwareThresholds, EachFeatureAtItsEdge) {
    struct Case {
        FirmwareFeature feature;
        int version, revision;
        bool has;
    };
    const Case cases[] = {
        // The revision alone counts.
        {FirmwareFeature::BlankFieldChar, 3, 93, false},
        {FirmwareFeature::BlankFieldChar, 3, 94, true},
        {FirmwareFeature::BlankFieldChar, 0, 120, true},
        {FirmwareFeature::BlankFieldChar, -1, -1, false},
        {FirmwareFeature::TimeWithSeconds, 3, 69, false},
        {FirmwareFeature::TimeWithSeconds, 1, 70, true},
        // Each number on its own: a later version with a lower revision does not qualify.
        {FirmwareFeature::DisplayMessageBank, 1, 52, false},
        {FirmwareFeature::DisplayMessageBank, 1, 53, true},
        {FirmwareFeature::DisplayMessageBank, 2, 10, false},
        {FirmwareFeature::DisplayMessageBank, 0, 99, false},
        {FirmwareFeature::GsmQueries, 3, 81, false},
        {FirmwareFeature::GsmQueries, 3, 82, true},
        {FirmwareFeature::GsmQueries, 4, 10, false},
        {FirmwareFeature::GsmQueries, 2, 99, false},
        // As a pair: any later version qualifies.
        {FirmwareFeature::RelayModules, 1, 48, false},
        {FirmwareFeature::RelayModules, 1, 49, true},
        {FirmwareFeature::RelayModules, 2, 10, true},
        {FirmwareFeature::RelayModules, 0, 99, false},
        {FirmwareFeature::RelayModules, -1, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firmwareHas(c.feature, c.version, c.revision), c.has)
            << "feature " << static_cast<int>(c.feature) << " firmware " << c.version << '.' << c.revision;
}

}  // namespace
