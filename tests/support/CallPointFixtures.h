#pragma once
// Building call point records in tests.
#include <string>
#include <utility>

#include "data/CallPoints.h"

namespace kr::test {

// A valid call point in a group, with its number and name.
inline TCpData cpRecord(int group, std::string number, std::string name = {}) {
    TCpData r;
    r.bValid = true;
    r.nBlock = group;
    r.sCallPoint = std::move(number);
    r.sName = std::move(name);
    return r;
}

}  // namespace kr::test
