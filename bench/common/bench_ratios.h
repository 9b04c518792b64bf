// Ratio reporting for the comparison benchmarks: a console reporter that
// keeps each benchmark's time (the median of its repetitions, or its one
// run), and the `ratio NAME: X` lines that bench/run collects.
#ifndef LAGM_BENCH_RATIOS_H
#define LAGM_BENCH_RATIOS_H

#include <benchmark/benchmark.h>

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
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[name] = ns;
            else if (r.run_type == Run::RT_Iteration)
                singles_[name] = ns;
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

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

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
