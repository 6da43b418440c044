// Throughput of SerialPort over a pseudo-terminal pair, as a ratio of a plain
// write/read loop over the same pair in the same run (ratio 1.0 = no cost over the raw
// descriptor). 4 MiB each way per iteration.
//   port_to_far:  the engine's side sends (SerialPort) and the far end (master) reads;
//   far_to_port:  the far end sends and the engine's side reads.
// "bytewise" uses putc/getc as the engine does; "bulk" uses write/read of many bytes.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/PtyPair.h"
#include "platform/SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTotal = 4u << 20;
constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "serial_throughput: %s\n", what);
    std::exit(1);
}

void writeAll(int fd, std::size_t total) {
    std::vector<std::uint8_t> buf(kChunk, 0x55);
    for (std::size_t done = 0; done < total;) {
        const ssize_t w = ::write(fd, buf.data(), std::min(buf.size(), total - done));
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

void readAll(int fd, std::size_t total) {
    std::vector<std::uint8_t> buf(kChunk);
    for (std::size_t done = 0; done < total;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) die("the far end stalled");
        const ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r > 0) done += static_cast<std::size_t>(r);
    }
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The plain loop: a thread writes the source descriptor, this one reads the sink.
double plainLoop(int source, int sink) {
    const auto t0 = Clock::now();
    std::thread writer([&] { writeAll(source, kTotal); });
    readAll(sink, kTotal);
    writer.join();
    return seconds(t0, Clock::now());
}

double portToFar(kr::SerialPort& port, int master, bool bulk) {
    const auto t0 = Clock::now();
    std::thread far([&] { readAll(master, kTotal); });
    std::vector<std::uint8_t> buf(kChunk, 0x55);
    for (std::size_t done = 0; done < kTotal;) {
        std::size_t n = 0;
        if (bulk) n = port.write(buf.data(), std::min(buf.size(), kTotal - done));
        else n = port.putc(0x55) ? 1 : 0;
        if (n == 0) std::this_thread::yield();  // back-pressure: the queue is full
        done += n;
    }
    far.join();
    return seconds(t0, Clock::now());
}

double farToPort(kr::SerialPort& port, int master, bool bulk) {
    const auto t0 = Clock::now();
    std::thread far([&] { writeAll(master, kTotal); });
    std::vector<std::uint8_t> buf(kChunk);
    for (std::size_t done = 0; done < kTotal;) {
        std::size_t n = 0;
        if (bulk) n = port.read(buf.data(), buf.size());
        else n = port.getc() >= 0 ? 1 : 0;
        if (n == 0) std::this_thread::yield();
        done += n;
    }
    far.join();
    return seconds(t0, Clock::now());
}

void run(benchmark::State& state, bool portSends, bool bulk) {
    kr::PtyPair pty;
    if (!pty.ok()) die(pty.error().c_str());
    kr::SerialSettings s;
    s.device = pty.slavePath();
    s.baud = 9;
    s.parity = 0;
    s.dataBits = 3;
    s.stopBits = 0;
    double plain = 0, viaPort = 0;
    for (auto _ : state) {
        plain += portSends ? plainLoop(pty.slave(), pty.master()) : plainLoop(pty.master(), pty.slave());
        kr::SerialPort port;
        std::string error;
        if (!port.open(s, error)) die(error.c_str());
        const double t = portSends ? portToFar(port, pty.master(), bulk) : farToPort(port, pty.master(), bulk);
        port.close();
        viaPort += t;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    const double mib = static_cast<double>(kTotal) / (1 << 20);
    state.counters["port_MiB_per_s"] = mib * n / viaPort;
    state.counters["plain_MiB_per_s"] = mib * n / plain;
    state.counters["ratio_port_over_plain"] = plain / viaPort;
    state.SetBytesProcessed(static_cast<std::int64_t>(kTotal) * state.iterations());
}

void BM_PortToFar_Bytewise(benchmark::State& st) { run(st, true, false); }
void BM_FarToPort_Bytewise(benchmark::State& st) { run(st, false, false); }
void BM_PortToFar_Bulk(benchmark::State& st) { run(st, true, true); }
void BM_FarToPort_Bulk(benchmark::State& st) { run(st, false, true); }

BENCHMARK(BM_PortToFar_Bytewise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FarToPort_Bytewise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PortToFar_Bulk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FarToPort_Bulk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
