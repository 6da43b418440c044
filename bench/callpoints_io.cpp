// Reading and writing a full call point set (2000 records, two dials each, display tags)
// from memory. Reports records per second and, for reading, the ratio of the read time to
// a plain split of the same text into lines in the same run. The read is what reading a
// file does once its bytes are in: decode, find the lines, parse them into the store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "data/DataTextFile.h"
#include "data/KrData.h"

namespace {

using namespace kr;

void fillFullSet(TKrData& d) {
    d.setSerialNumber("102345");
    d.setSiteName("Benchmark Towers");
    d.DtagIPEenable = true;
    for (int i = 0; i < 2000; ++i) {
        TCpData r;
        r.bValid = true;
        r.nBlock = 1 + i / 50;
        r.sCallPoint = std::to_string(1000 + i);
        r.sName = (i % 4 == 0) ? "@" + std::to_string(40 + i % 24) + " P:" + std::to_string(i % 8)
                               : "Flat " + std::to_string(i) + " Resident Name";
        r.nSMS = i % 9;
        r.nEvent = i % 16;
        r.sPhone[0] = "0161" + std::to_string(4960000 + i);
        r.sPhone[1] = "07700" + std::to_string(900000 + i);
        r.nRing[1] = 20;
        r.bTimes[1][1] = r.bTimes[1][8] = true;
        r.DayNight[1] = DAYNIGHT_NIGHT;
        if (i % 4 == 0) {
            KrCallPoints::DtagNameToPageAndPanel(r);
            r.dTag.bDtagValid = true;
            r.dTag.sDtagLine[0] = "Resident " + std::to_string(i);
            r.dTag.sDtagLine[1] = "Floor " + std::to_string(i / 50);
        }
        d.cp.CpAdd(r);
    }
}

// The yardstick: the obvious split of a text into line strings, a byte at a time (CR, LF
// or CR LF end a line), kept here so that work on the library's own split does not move it.
std::vector<std::string> plainLineSplit(std::string_view text) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string fullSetBytes() {
    TKrData d;
    fillFullSet(d);
    return encodeTextLines(d.cp.MakeCpFileLines());
}

void BM_CallPointsWrite(benchmark::State& state) {
    TKrData d;
    fillFullSet(d);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = encodeTextLines(d.cp.MakeCpFileLines());
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["records_per_s"] =
        benchmark::Counter(2000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallPointsWrite)->Unit(benchmark::kMillisecond);

void BM_CallPointsReadVsLineSplit(benchmark::State& state) {
    const std::string bytes = fullSetBytes();
    using clock = std::chrono::steady_clock;
    clock::duration readTime{}, splitTime{};
    TKrData d;
    for (auto _ : state) {
        const auto t0 = clock::now();
        const CpReadResult r = d.cp.ReadCpFromText(bytes, "bench");
        const auto t1 = clock::now();
        const std::vector<std::string> plain = plainLineSplit(bytes);
        const auto t2 = clock::now();
        if (!r.ok || r.records != 2000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(plain.data());
        readTime += t1 - t0;
        splitTime += t2 - t1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
    const double readS = std::chrono::duration<double>(readTime).count();
    const double splitS = std::chrono::duration<double>(splitTime).count();
    state.counters["records_per_s"] = 2000.0 * static_cast<double>(state.iterations()) / readS;
    state.counters["read_over_split"] = readS / splitS;
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_CallPointsReadVsLineSplit)->Unit(benchmark::kMillisecond);

}  // namespace
