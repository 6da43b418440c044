#pragma once
// What the station's run side shows for a product and the station's steps: the panels'
// titles, which progress bars a run will move, and which steps are left off (a red cross
// over the step, so an operator sees at a glance that a PASS did not include it).
// Toolkit-free: the window lays itself out from it.
#include <string>

#include "data/settings/KyRen.h"
#include "manufacturing/Product.h"

namespace kr::manf {

struct RunLayout {
    std::string deTitle;        // " D/E files ", or " E file " when the product has no D image
    std::string dateTitle;      // "Set date/time", or "Change product model"
    bool dBar = false, eBar = false, runBar = false, dateBar = false;
    // The step pictures: shown (with the cross) only when the step is left off.
    bool serialCross = false, eCross = false, runCross = false, dateCross = false;
};

RunLayout runLayout(const data::TKyRen& settings, const Tmanufacturing& product, bool modelChange);

}  // namespace kr::manf
