#pragma once
// What the front ends use of the machine they run on, reached through the shell so that
// the window and kyrenctl include nothing from the platform layer: the adapter search, the
// serial ports present, the PC's own address, atomic file writes and child programs.
//
// The value types are the platform's own, named here; the functions pass straight through.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AdapterSearch.h"
#include "platform/ChildProcess.h"

namespace kr::shell {

// ---- serial-to-Ethernet adapters ----
using AdapterInfo = kr::TXPort;
using AdapterFinds = kr::AdapterList;
using AdapterSearchOptions = kr::AdapterSearchOptions;
// The adapters' lines ("address:port        message", or "No devices found"); `found`
// receives the adapters themselves.
std::vector<std::string> searchAdapters(const AdapterSearchOptions& options, AdapterFinds* found = nullptr);

// A dotted IPv4 address with each part read as a decimal number; empty when it is none.
std::string ipv4Decimal(std::string_view text);

// ---- this PC ----
// The serial ports a port selector offers, stable names first.
std::vector<std::string> serialPorts();
// The PC's IPv4 address on its local network ("" when it has none).
std::string localIPv4();

// ---- files ----
struct WriteResult {
    bool ok = true;
    std::string error;
};
// Writes `data` to `path` through a temporary file and a rename, with the given mode.
WriteResult writeFileAtomic(const std::string& path, const std::string& data, unsigned mode);

// ---- child programs ----
using ChildOptions = kr::platform::ChildOptions;
using ChildResult = kr::platform::ChildResult;
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options);
// The path of the running program.
std::string selfExecutable();

}  // namespace kr::shell
