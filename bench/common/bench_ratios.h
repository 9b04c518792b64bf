// Ratio reporting for the comparison benchmarks: a console reporter that
// keeps each benchmark's time and counters (the median of its repetitions,
// or its one run), the `ratio NAME: X` lines that bench/run collects, and
// a runner that alternates batches of two operations in one benchmark so
// that both see the same machine load.
#ifndef LAGM_BENCH_RATIOS_H
#define LAGM_BENCH_RATIOS_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lagm_bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            const double ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians_[name] = ns;
                for (const auto &[c, v] : r.counters) median_counters_[name + "#" + c] = v;
            } else if (r.run_type == Run::RT_Iteration) {
                singles_[name] = ns;
                for (const auto &[c, v] : r.counters) single_counters_[name + "#" + c] = v;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nanoseconds per iteration of benchmark name; 0 when it did not run.
    double ns(const std::string &name) const
    {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        if (auto s = singles_.find(name); s != singles_.end()) return s->second;
        return 0;
    }

    // Counter counter of benchmark name; 0 when it did not run.
    double counter(const std::string &name, const std::string &counter) const
    {
        const std::string key = name + "#" + counter;
        if (auto m = median_counters_.find(key); m != median_counters_.end()) return m->second;
        if (auto s = single_counters_.find(key); s != single_counters_.end()) return s->second;
        return 0;
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
    std::map<std::string, double> median_counters_;
    std::map<std::string, double> single_counters_;
};

// Runs batches of ours() and peer() by turns for the whole benchmark and
// sets the counters ours_ns and peer_ns (per call) and ratio (ours / peer).
// kBatch calls per batch: enough that the clock's own cost stays well below
// a batch's; operations of milliseconds take fewer, so that the turns
// follow the machine's load closely.
template <class Ours, class Peer>
void alternate(benchmark::State &state, Ours &&ours, Peer &&peer, int kBatch = 256)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration ours_t{}, peer_t{};
    double calls = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) ours();
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) peer();
        const auto t2 = Clock::now();
        ours_t += t1 - t0;
        peer_t += t2 - t1;
        calls += kBatch;
    }
    const double o = std::chrono::duration<double, std::nano>(ours_t).count();
    const double p = std::chrono::duration<double, std::nano>(peer_t).count();
    if (calls == 0 || o <= 0 || p <= 0) return;
    state.counters["ours_ns"] = o / calls;
    state.counters["peer_ns"] = p / calls;
    state.counters["ratio"] = o / p;
}

// Prints "ratio NAME: X" with X = ours / peer, and both times; "-" when
// either is missing.
inline void print_ratio(const std::string &name, double ours, double peer)
{
    if (ours <= 0 || peer <= 0)
        std::printf("ratio %s: -\n", name.c_str());
    else
        std::printf("ratio %s: %.3f  (%.1f ns / %.1f ns)\n", name.c_str(), ours / peer, ours, peer);
}

inline void print_ratio(const MedianReporter &r, const std::string &name, const std::string &ours,
                        const std::string &peer)
{
    print_ratio(name, r.ns(ours), r.ns(peer));
}

// The same for a benchmark run by alternate(): the median of its ratios.
inline void print_alternated(const MedianReporter &r, const std::string &name, const std::string &bench)
{
    const double ratio = r.counter(bench, "ratio");
    if (ratio <= 0)
        std::printf("ratio %s: -\n", name.c_str());
    else
        std::printf("ratio %s: %.3f  (%.1f ns / %.1f ns)\n", name.c_str(), ratio,
                    r.counter(bench, "ours_ns"), r.counter(bench, "peer_ns"));
}

// Runs the registered benchmarks through reporter; false on bad arguments.
inline bool run_benchmarks(int &argc, char **argv, MedianReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    return true;
}

}  // namespace lagm_bench

#endif
