// Link engine tick cost and schedule.
//   BM_IdleTick / BM_LoggedInIdleTick: CPU time of one tick with nothing to do, between
//   connections and logged in at the PC menu with an empty query queue.
//   BM_ThreadPeriod: the running thread's mean tick period over 1000 ticks divided by the
//   nominal 10 ms (counter period_ratio; 1.0 means no drift).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/KrLink.h"

namespace {

using kr::TKrLink;

void BM_IdleTick(benchmark::State& state) {
    TKrLink link;
    link.tick();  // IDLE's clean-up; WAITIDLE from here on
    for (auto _ : state) link.tick();
}
BENCHMARK(BM_IdleTick);

void BM_LoggedInIdleTick(benchmark::State& state) {
    TKrLink link;
    link.tick();
    link.setState(kr::LSTATE_PCMENUIDLE);
    for (auto _ : state) link.tick();
}
BENCHMARK(BM_LoggedInIdleTick);

// Records when each tick ran: the lamp is notified once per tick.
class TickClock : public kr::ILinkNotify {
public:
    explicit TickClock(std::size_t n) : stamps_(n) {}
    void lamp(kr::TLinkLampMode, bool) override {
        const std::size_t i = next_.load(std::memory_order_relaxed);
        if (i < stamps_.size()) {
            stamps_[i] = std::chrono::steady_clock::now();
            next_.store(i + 1, std::memory_order_release);
        }
    }
    std::size_t count() const { return next_.load(std::memory_order_acquire); }
    const std::vector<std::chrono::steady_clock::time_point>& stamps() const { return stamps_; }

private:
    std::vector<std::chrono::steady_clock::time_point> stamps_;
    std::atomic<std::size_t> next_{0};
};

void BM_ThreadPeriod(benchmark::State& state) {
    constexpr std::size_t kWarmup = 10, kTicks = 1000;
    for (auto _ : state) {
        TickClock clock(kWarmup + kTicks + 1);
        TKrLink::Options o;
        o.notify = &clock;
        TKrLink link(std::move(o));
        link.start();
        while (clock.count() < kWarmup + kTicks + 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.stop();
        const auto& t = clock.stamps();
        const double total = std::chrono::duration<double>(t[kWarmup + kTicks] - t[kWarmup]).count();
        double worst = 0;
        for (std::size_t i = kWarmup + 1; i <= kWarmup + kTicks; ++i)
            worst = std::max(worst, std::chrono::duration<double>(t[i] - t[i - 1]).count());
        const double mean = total / kTicks;
        state.SetIterationTime(total);
        state.counters["period_ratio"] = mean / 0.010;
        state.counters["drift_ppm"] = (mean / 0.010 - 1.0) * 1e6;
        state.counters["mean_period_ms"] = mean * 1e3;
        state.counters["worst_period_ms"] = worst * 1e3;
    }
}
BENCHMARK(BM_ThreadPeriod)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
