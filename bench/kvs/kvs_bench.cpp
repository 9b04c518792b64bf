// The queries on the memory store, each beside the raw store calls it
// makes (the same keyed reads, or a walk over the same database), measured
// in the same run. The run ends with each query's time as a multiple of
// its raw store calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "if_index.h"
#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"

namespace {

namespace w = lagm::writer;
using w::Channel;
using w::Layout;

// Both factors in port_of depend on this: 32 channels of 4 members fill the values 0 to 127 of one
// uint8_t port number, so a larger count would soon overflow the cast there.
constexpr int kMembers = 4;

uint32_t pc_if(uint32_t c)
{
    uint32_t v = 0;
    if_index_eth_port_channel_init(&v, static_cast<uint16_t>(c));
    return v;
}

// Gives each channel and member its own port: 32 channels share one value of the second argument,
// and the third runs from 0 to 127 within it. Channel 48, member 3 gives 1 + 48 / 32 = 2 and 16 *
// 4 + 3 = 67; channel 95, member 3 gives 3 and 127.
uint32_t port_of(uint32_t c, int m)
{
    uint32_t v = 0;
    if_index_phy_ethernet_init(&v, 1 + c / 32, static_cast<uint8_t>((c % 32) * kMembers + m), 0);
    return v;
}

// Rewrites the own database with channels 0 to n - 1 (or 4095 down to
// 4096 - n) in the layout, each with four active members.
void make_database(Layout layout, int n, bool from_top = false)
{
    // The benchmarks share one store in one process, so the entries of the previous one must go
    // first, or walks and counts would include them.
    kvs_admin_clear_all();
    std::vector<Channel> channels;
    for (int i = 0; i < n; ++i) {
        // With n = 4096 both directions cover every number, and only the order in which the
        // channels are handed to the writer differs.
        const uint32_t c = from_top ? 4095u - uint32_t(i) : uint32_t(i);
        Channel ch;
        ch.pc_if_index = pc_if(c);
        ch.mode = 5;
        for (int m = 0; m < kMembers; ++m) ch.members.push_back({port_of(c, m), 1, 0, uint8_t(m)});
        channels.push_back(std::move(ch));
    }
    // A database that was not written would leave the timings without meaning, so the whole run
    // stops here.
    if (w::write_database(lagm_kvs_name, layout, channels) != 0) abort();
}

// One keyed read as the raw benchmarks count it. The datum only points into key, which therefore
// has to stay alive until kvs_read returns. The result is not checked, only kept from being
// optimized away.
void read_key(uint8_t kind, uint32_t value)
{
    auto key = w::record_key(kind, value);
    kvs_datum_t datum{key.data(), uint32_t(key.size())};
    int err = 0;
    benchmark::DoNotOptimize(kvs_read(lagm_kvs_name, &datum, &err));
}

// Walks every entry of the own database.
void walk_all()
{
    kvs_datum_t *key = nullptr, *value = nullptr;
    if (kvs_iterator_init(lagm_kvs_name, 1) != 0) return;
    // kvs_getkey gives the first entry and kvs_getnext each following one; a status other than 0
    // ends the walk.
    for (int rc = kvs_getkey(lagm_kvs_name, &key, &value); rc == 0;
         rc = kvs_getnext(lagm_kvs_name, &key, &value))
        benchmark::DoNotOptimize(value);
}

// The queries take their input in the record they fill, so everything but pc_if_index starts as
// zero. The benchmarks build a new one in each iteration because the query before has overwritten
// the last.
lagm_kvs_info_t probe(uint32_t pc_if_index)
{
    lagm_kvs_info_t rec;
    memset(&rec, 0, sizeof rec);
    rec.pc_if_index = pc_if_index;
    return rec;
}

// ---- one record ------------------------------------------------------------

void GetPcInfo(benchmark::State &state)
{
    // Argument 0 measures the old layout and 1 version 2; the raw counterpart must read its
    // argument the same way for the ratio to hold.
    const Layout layout = state.range(0) ? Layout::version_2 : Layout::old_layout;
    make_database(layout, 96);
    for (auto _ : state) {
        lagm_kvs_info_t rec = probe(pc_if(48));
        if (lagm_get_pc_info(&rec) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(rec);
    }
}

void RawGetPcInfo(benchmark::State &state)
{
    const bool v2 = state.range(0) != 0;
    make_database(v2 ? Layout::version_2 : Layout::old_layout, 96);
    for (auto _ : state) {
        // The version marker is read in both layouts, and only the kind of the record key that
        // follows depends on the layout.
        read_key(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE);
        read_key(v2 ? LAGM_KVS_KEY_PC_INFO_V2 : LAGM_KVS_KEY_PC_INFO, pc_if(48));
    }
}

// ---- the channel of a port ---------------------------------------------------

void GetPcForPort(benchmark::State &state)
{
    const bool v2 = state.range(0) != 0;
    // The raw benchmark repeats these counts and the port below; a change to one side alone would
    // compare different databases.
    const int channels = v2 ? 96 : 768;
    make_database(v2 ? Layout::version_2 : Layout::old_layout, channels);
    // The old layout's scan finds the last channel last.
    const uint32_t port = port_of(uint32_t(channels - 1), kMembers - 1);
    for (auto _ : state) {
        lagm_kvs_info_t rec = probe(0);
        // A status of 0 is not enough for a hit: the probe starts with pc_if_index 0, so a value
        // still 0 means that no channel was found.
        if (lagm_get_pc_for_port(port, &rec) != 0 || rec.pc_if_index == 0)
            state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(rec);
    }
}

void RawGetPcForPort(benchmark::State &state)
{
    const bool v2 = state.range(0) != 0;
    const int channels = v2 ? 96 : 768;
    make_database(v2 ? Layout::version_2 : Layout::old_layout, channels);
    const uint32_t port = port_of(uint32_t(channels - 1), kMembers - 1);
    for (auto _ : state) {
        // Both layouts start at the port's own membership entry. Version 2 then needs two more
        // keyed reads, while the old layout reads the membership marker and walks the database, so
        // its cost grows with the number of channels.
        read_key(LAGM_KVS_KEY_PC_MBR_MAP, port);
        if (v2) {
            read_key(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE);
            read_key(LAGM_KVS_KEY_PC_INFO_V2, pc_if(uint32_t(channels - 1)));
        } else {
            read_key(LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP, LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE);
            walk_all();
        }
    }
}

// ---- enumeration and the free channel search -----------------------------------

void GetAllPortChannels(benchmark::State &state)
{
    const int n = int(state.range(0));
    make_database(Layout::version_2, n);
    for (auto _ : state) {
        uint32_t count = 0;
        lagm_kvs_info_t *records = nullptr;
        if (lagm_get_all_port_channels(&count, &records) != 0 || count != uint32_t(n))
            state.SkipWithError("enumeration failed");
        // The array belongs to the caller and is released inside the timed loop, so the query's
        // figure includes this free, which the raw walk has no counterpart for.
        free(records);
    }
}

void RawGetAllPortChannels(benchmark::State &state)
{
    make_database(Layout::version_2, int(state.range(0)));
    for (auto _ : state) walk_all();
}

// Worst case: every number taken, 4096 record reads.
void NextFreeChannel(benchmark::State &state)
{
    make_database(Layout::version_2, 4096, true);
    for (auto _ : state) {
        uint16_t num = 0;
        // With all 4096 numbers taken, LAGM_ERR_INVALID is the expected answer; success or any
        // other status marks the run as failed.
        if (lagm_get_next_free_channel_num(&num) != LAGM_ERR_INVALID) state.SkipWithError("found one");
    }
}

void RawNextFreeChannel(benchmark::State &state)
{
    make_database(Layout::version_2, 4096, true);
    for (auto _ : state) {
        // The test comes before the decrement, so the body sees 4095 down to 0 and the unsigned
        // counter ends the loop correctly. Two reads per number make 8192 reads in an iteration.
        for (uint32_t c = 4096; c-- > 0;) {
            read_key(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE);
            read_key(LAGM_KVS_KEY_PC_INFO_V2, pc_if(c));
        }
    }
}

// Each argument becomes a suffix of the benchmark's name, such as GetPcInfo/0, and the rows in
// main look the times up by these names.
BENCHMARK(GetPcInfo)->Arg(0)->Arg(1);
BENCHMARK(RawGetPcInfo)->Arg(0)->Arg(1);
BENCHMARK(GetPcForPort)->Arg(0)->Arg(1);
BENCHMARK(RawGetPcForPort)->Arg(0)->Arg(1);
BENCHMARK(GetAllPortChannels)->Arg(96)->Arg(768);
BENCHMARK(RawGetAllPortChannels)->Arg(96)->Arg(768);
// The unit changes what the console shows; ReportRuns converts it back, so the ratio table stays
// in nanoseconds.
BENCHMARK(NextFreeChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(RawNextFreeChannel)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // The adjusted time is in the run's own unit: 2.5 ms becomes 2.5 * 1e9 / 1e3 = 2500000
            // ns. Aggregates and failed runs are left out, and of several repetitions under one
            // name the last one stays.
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv)
{
    // The in-process memory store, unless the environment names another.
    setenv("LAGM_KVS_BACKEND", "memory", 0);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is a mistake by the
    // user.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    struct Row {
        const char *what, *query, *raw;
    };
    const Row rows[] = {
        {"lagm_get_pc_info, old layout", "GetPcInfo/0", "RawGetPcInfo/0"},
        {"lagm_get_pc_info, version 2", "GetPcInfo/1", "RawGetPcInfo/1"},
        {"lagm_get_pc_for_port, old scan of 768", "GetPcForPort/0", "RawGetPcForPort/0"},
        {"lagm_get_pc_for_port, version 2", "GetPcForPort/1", "RawGetPcForPort/1"},
        {"lagm_get_all_port_channels, 96", "GetAllPortChannels/96", "RawGetAllPortChannels/96"},
        {"lagm_get_all_port_channels, 768", "GetAllPortChannels/768", "RawGetAllPortChannels/768"},
        {"lagm_get_next_free_channel_num, 4096 taken", "NextFreeChannel", "RawNextFreeChannel"},
    };
    std::printf("\nQuery time as a multiple of its raw store calls\n");
    for (const Row &r : rows) {
        // A benchmark that was filtered out or failed has no entry, and its row then shows a dash
        // instead of a ratio.
        const auto q = reporter.times.find(r.query);
        const auto b = reporter.times.find(r.raw);
        if (q == reporter.times.end() || b == reporter.times.end() || b->second <= 0)
            std::printf("%-44s %8s\n", r.what, "-");
        else
            std::printf("%-44s %8.1f  (%.0f ns against %.0f ns)\n", r.what, q->second / b->second,
                        q->second, b->second);
    }
    return 0;
}
