// Reading and writing a full system parameter table (65 536 parameters, three values each)
// from memory. Reports each as a ratio to a plain split of the same text into lines in the
// same run, and the table's memory when empty and when full.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "data/DataTextFile.h"
#include "data/KrData.h"

namespace {

using namespace kr;
using Clock = std::chrono::steady_clock;

// Fills every slot up to kCapacity so the table is full; for i = 300 the entry is "EE_PARAM_300"
// with values "300", "" and "0x44" (300 % 256 = 44, written in decimal digits).
void fillFull(KrSystemParams& sp) {
    for (std::size_t i = 0; i < KrSystemParams::kCapacity; ++i) {
        TSpData p;
        p.sEElabel = "EE_PARAM_" + std::to_string(i);
        p.sValues[0] = std::to_string(i % 1000);
        p.sValues[1] = "";
        p.sValues[2] = "0x" + std::to_string(i % 256);
        sp.SpAdd(std::move(p));
    }
}

// Builds the text the table's own writer produces, so the read benchmark parses exactly what a
// write would save.
std::string fullBytes() {
    TKrData d;
    fillFull(d.sp);
    return encodeTextLines(d.sp.MakeSpFileLines());
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SysParamsReadVsLineSplit(benchmark::State& state) {
    const std::string bytes = fullBytes();
    Clock::duration readTime{}, splitTime{};
    TKrData d;
    // Taken before the loop, while the table is still empty; the full size is read after the loop
    // from the same object.
    const double empty = static_cast<double>(d.sp.memoryBytes());
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const DecodedText text = decodeTextLines(bytes);
        const KrReadResult r = d.sp.InterpretSpToKrData(text.lines, "bench");
        const auto t1 = Clock::now();
        // The split runs over the same bytes right after the read, so both share the machine's
        // state within each iteration.
        const std::vector<std::string> plain = splitTextLines(bytes);
        const auto t2 = Clock::now();
        // Any failed read, or a record count short of a full table, marks the run as an error.
        if (!r.ok || r.records != KrSystemParams::kCapacity) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(plain.data());
        readTime += t1 - t0;
        splitTime += t2 - t1;
    }
    // Summed times are divided, so a 30 ms read against a 10 ms split gives 3.0.
    state.counters["read_over_split"] = seconds(readTime) / seconds(splitTime);
    state.counters["mem_empty_bytes"] = empty;
    state.counters["mem_full_MiB"] = static_cast<double>(d.sp.memoryBytes()) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SysParamsReadVsLineSplit)->Unit(benchmark::kMillisecond);

void BM_SysParamsWriteVsLineSplit(benchmark::State& state) {
    TKrData d;
    // The table is filled once outside the loop; each iteration only regenerates and encodes its
    // lines.
    fillFull(d.sp);
    const std::string bytes = encodeTextLines(d.sp.MakeSpFileLines());
    Clock::duration writeTime{}, splitTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::string out = encodeTextLines(d.sp.MakeSpFileLines());
        const auto t1 = Clock::now();
        const std::vector<std::string> plain = splitTextLines(bytes);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(plain.data());
        writeTime += t1 - t0;
        splitTime += t2 - t1;
    }
    state.counters["write_over_split"] = seconds(writeTime) / seconds(splitTime);
}
BENCHMARK(BM_SysParamsWriteVsLineSplit)->Unit(benchmark::kMillisecond);

}  // namespace
