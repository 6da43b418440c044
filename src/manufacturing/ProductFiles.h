#pragma once
// Typed reads of a product file's values: a value that is missing takes its default, one
// that is not of its kind takes the default too and is reported with its file and line.
#include <cstdint>
#include <string>
#include <vector>

#include "manufacturing/Product.h"
#include "manufacturing/ProfileIni.h"

namespace kr::manf {

struct ValueReader {
    const ProfileIni& ini;
    const std::string& file;
    std::vector<Problem>& problems;

    std::string text(std::string_view section, std::string_view key, const std::string& def) const;
    // A whole decimal number, with an optional sign.
    std::int64_t integer(std::string_view section, std::string_view key, std::int64_t def) const;
    // 1 or 0; true and false (any case) are also read.
    bool boolean(std::string_view section, std::string_view key, bool def) const;
};

}  // namespace kr::manf
