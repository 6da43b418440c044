#pragma once
// A full call-point file for the grid's tests and measurements: 2000 call points in groups
// of 50, two dials each, written as the program writes its files (CR LF after each line).
#include <fstream>
#include <string>

namespace kr::test {

inline void writeFullCallPointFile(const std::string& path, int count = 2000) {
    std::ofstream f(path, std::ios::binary);
    f << "KY-REN\tSER:102345\tERASE\tFull Site\r\n"
      << "GROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1\tDIAL2\tRING2\tTIMES2\tMEDIA2\r\n";
    for (int i = 0; i < count; ++i)
        f << (i / 50 + 1) << '\t' << (1000 + i) << "\tFlat " << i << "\t0\t" << i % 8 << '\t' << i % 16 << "\t0770090"
          << 1000 + i << "\t30\t13 D\tA\t0161496" << 1000 + i << "\t45\tALL\tV\r\n";
    f << "END\r\n";
}

}  // namespace kr::test
