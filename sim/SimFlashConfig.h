#pragma once
// The simulated controller's flash memory: what it holds (one memory per slave address)
// and the knobs of its behaviour and faults.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kr::sim {

inline constexpr std::size_t kSimFlashBytes = 1 << 20;    // memory behind each slave address
inline constexpr std::size_t kSimFlashSector = 4096;      // bytes of one erase sector

struct SimFlashConfig {
    // Images held at the start: "SLAVE:ADDRESS:FILE", the file's bytes at that address.
    std::vector<std::string> images;
    std::string serial;       // digits of the flash serial number (empty: the controller's serial)
    int eraseMsPerSector = 2; // time an erase takes for each sector

    // Faults.
    int loseByte = -1;        // this byte of every region the controller sends never arrives
    int flipByte = -1;        // this byte of every region written is stored inverted
    bool noCrc = false;       // the CRC request is answered with the prompt alone
};

struct SimFlashStore {
    std::map<long long, std::vector<std::uint8_t>> memories;  // by slave address, erased = 0xFF
    long long slave = 0;
    int startSector = 0, endSector = 0;
    long long address = 0;
    long long count = 0;

    std::vector<std::uint8_t>& memory(long long slaveAddress) {
        auto& m = memories[slaveAddress];
        if (m.empty()) m.assign(kSimFlashBytes, 0xFF);
        return m;
    }
};

}  // namespace kr::sim
