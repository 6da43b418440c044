#include "cli/LinkMethods.h"

namespace kr::cli {

std::string applyModemOptions(const GlobalOptions&, int, data::TKyRen&) {
    return "the modem methods are not available in this version";
}

}  // namespace kr::cli
