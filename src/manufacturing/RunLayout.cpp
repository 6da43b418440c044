#include "manufacturing/RunLayout.h"

namespace kr::manf {

RunLayout runLayout(const data::TKyRen& k, const Tmanufacturing& m, bool modelChange) {
    RunLayout l;
    const bool hasD = !m.sPrgCmdD.empty();
    l.deTitle = hasD ? " D/E files " : " E file ";
    l.serialCross = !k.bKRmanStepsSetSerial;
    l.dateCross = !k.bKRmanSetTimeDate;
    if (modelChange) {
        // A model change only logs in to a finished controller: the images and the
        // blank board's steps are not part of it.
        l.dateTitle = "Change product model";
        l.dateBar = true;
        return l;
    }
    l.dateTitle = "Set date/time";
    l.eBar = k.bKRmanStepsEfile;
    l.dBar = k.bKRmanStepsEfile && hasD;
    l.runBar = k.bKRmanStepsPrgRunFile;
    l.dateBar = k.bKRmanSetTimeDate;
    l.eCross = !k.bKRmanStepsEfile;
    l.runCross = !k.bKRmanStepsPrgRunFile;
    return l;
}

}  // namespace kr::manf
