// The production report over a year of ten stations' logs (one folder each, 69 runs a
// day, about 250 000 runs): reading every day file into runs, and the report made from
// them. Reports runs per second and the ratio of the read to a plain line read (each file
// read and split into lines, nothing else) of the same files in the same run; the
// "seconds" counter is one whole read, which should stay under 2 s on the project's machine
// (the folders are read on both cores); "cpu_seconds" is the processor time it took on
// all threads, and "cpu_ratio_to_line_read" compares processor times, which a busy
// machine changes less than it changes the wall-clock ones.
// The logs are written once into a temporary folder ($KR_BENCH_LOGS to keep or reuse them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "../tests/support/ProductionLogGen.h"
#include "manufacturing/ProductionStats.h"

namespace {

using namespace kr;
namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

double cpuNow() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct YearOfLogs {
    fs::path dir;
    bool own = false;
    std::vector<std::string> folders;
    std::size_t runs = 0;
    YearOfLogs() {
        const char* keep = std::getenv("KR_BENCH_LOGS");
        dir = keep ? fs::path(keep) : fs::temp_directory_path() / ("kr-bench-logs-" + std::to_string(::getpid()));
        own = !keep;
        test::GenOptions o;
        o.stations = 10;
        o.days = 365;
        o.runsPerDay = 69;
        o.year = 2025;
        o.month = 1;
        o.day = 1;
        if (!fs::exists(dir / "station10")) test::ProductionLogGen(o).write(dir);
        runs = static_cast<std::size_t>(o.stations) * o.days * o.runsPerDay;
        folders = manf::findLogFolders({dir.string()});
    }
    ~YearOfLogs() {
        std::error_code ec;
        if (own) fs::remove_all(dir, ec);
    }
};

YearOfLogs& logs() {
    static YearOfLogs y;
    return y;
}

// Every file of every folder read and split into lines, one thread: the floor a reader of
// these files cannot go below.
double plainLineRead(const std::vector<std::string>& folders, std::size_t& lines, double& cpu) {
    const double c0 = cpuNow();
    const auto t0 = clk::now();
    lines = 0;
    std::string line;
    for (const std::string& f : folders)
        for (const auto& e : fs::directory_iterator(f)) {
            std::ifstream in(e.path());
            while (std::getline(in, line)) ++lines;
        }
    cpu += cpuNow() - c0;
    return std::chrono::duration<double>(clk::now() - t0).count();
}

void BM_ReadYearOfLogs(benchmark::State& state) {
    YearOfLogs& y = logs();
    double read = 0, plain = 0, readCpu = 0, plainCpu = 0;
    std::size_t runs = 0, plainLines = 0, lines = 0;
    for (auto _ : state) {
        const double c0 = cpuNow();
        const auto t0 = clk::now();
        const manf::ProductionLogs l = manf::readProductionLogs(y.folders);
        const manf::ProductionReport rep = manf::buildReport(l, {}, manf::ReportGroup::Day);
        read += std::chrono::duration<double>(clk::now() - t0).count();
        readCpu += cpuNow() - c0;
        runs = l.runs.size();
        lines = l.lines;
        benchmark::DoNotOptimize(rep.total.passed);
        state.PauseTiming();
        plain += plainLineRead(y.folders, plainLines, plainCpu);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["seconds"] = read / n;
    state.counters["runs_per_s"] = static_cast<double>(runs) * n / read;
    state.counters["ratio_to_line_read"] = read / plain;
    state.counters["cpu_seconds"] = readCpu / n;
    state.counters["cpu_ratio_to_line_read"] = readCpu / plainCpu;
    if (lines != plainLines) state.SkipWithError("the reader and the plain read counted different lines");
}
BENCHMARK(BM_ReadYearOfLogs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
