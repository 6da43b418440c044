#include "cli/LinkMethods.h"

namespace kr::cli {

std::string applyTcpOptions(const GlobalOptions&, int, data::TKyRen&) {
    return "the TCP/IP methods are not available in this version";
}

}  // namespace kr::cli
