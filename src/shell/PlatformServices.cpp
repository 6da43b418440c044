/*
 * Each function here hands its call straight to the platform layer's own function and returns what
 * that gives back, so a front end needs nothing beyond the shell's header to use the machine.
 */
#include "shell/PlatformServices.h"

#include "platform/IniStore.h"
#include "platform/LocalAddress.h"
#include "platform/SerialPortList.h"
#include "platform/TcpSocket.h"

namespace kr::shell {

std::vector<std::string> searchAdapters(const AdapterSearchOptions& options, AdapterFinds* found) {
    return kr::searchAdapters(options, found);
}

std::string ipv4Decimal(std::string_view text) { return kr::ipv4Decimal(text); }

std::vector<std::string> serialPorts() { return platform::listSerialPorts(); }

std::string localIPv4() { return kr::firstLocalIPv4(); }

// Only the platform status's ok flag and error text are carried into the shell's result.
WriteResult writeFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
    const platform::StoreStatus st = platform::atomicWriteFile(path, data, mode);
    return WriteResult{st.ok, st.error};
}

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    return platform::runChild(argv, options);
}

std::string selfExecutable() { return platform::selfExecutable(); }

}  // namespace kr::shell
