#include "cli/LinkMethods.h"

#include <array>
#include <utility>

#include "shell/ConnMethod.h"

namespace kr::cli {

std::optional<int> methodFromOption(const std::string& name) {
    static constexpr std::array<std::pair<const char*, int>, 6> kNames{{
        {"j1", shell::CONNMETHOD_J1},
        {"landline", shell::CONNMETHOD_LANDLINE},
        {"gsm", shell::CONNMETHOD_MOBILE},
        {"tcp-server", shell::CONNMETHOD_TCPSERVER},
        {"tcp-client", shell::CONNMETHOD_TCPCLIENT},
        {"joe", shell::CONNMETHOD_JOIP},
    }};
    for (const auto& [n, m] : kNames)
        if (name == n) return m;
    return std::nullopt;
}

}  // namespace kr::cli
