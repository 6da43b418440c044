#pragma once
// Whether a read reported a problem on a line in given words.
#include <string_view>

#include "data/KrDataSetIo.h"

namespace kr::test {

inline bool hasIssue(const KrReadResult& r, std::size_t line, std::string_view words) {
    for (const DataIssue& i : r.issues)
        if (i.line == line && i.reason.find(words) != std::string::npos) return true;
    return false;
}

}  // namespace kr::test
