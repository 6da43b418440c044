/*
 * Gives the single settings record, a static default-constructed on first call.
 */
#include "data/settings/KyRen.h"

namespace kr::data {

TKyRen& KyRen() {
    static TKyRen record;
    return record;
}

}  // namespace kr::data
