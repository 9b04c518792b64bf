// Encode and decode of a port-channel entry (16 single fields and a counted
// array of 8-byte port records, the shape of lagm_kvs_info_pc_data_t) with
// 0, 8 and 16 ports, with flag 1 and flag 0, each beside a memcpy of the
// same number of encoded bytes. The run ends with each time as a multiple
// of that memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "test_tables.h"
#include "tlvu.h"

namespace {

const lagm_schema_hdr_t *const kTable = &tlvt::pc_data_tbl.hdr;
constexpr int kPorts[] = {0, 8, 16};

struct Fixture {
    tlvt::Record rec;
    std::vector<uint8_t> tlv;
    explicit Fixture(int ports)
        : rec(tlvt::make_pc_data(static_cast<uint16_t>(ports))),
          tlv(tlvt::encode(kTable, rec.data()))
    {
    }
    uint32_t tlv_len() const { return static_cast<uint32_t>(tlv.size()); }
};

void Memcpy(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(f.tlv.size());
    for (auto _ : state) {
        std::memcpy(out.data(), f.tlv.data(), f.tlv.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void EncodeFlag1(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(f.tlv.size());
    for (auto _ : state) {
        uint8_t *cursor = out.data();
        uint32_t room = f.tlv_len(), written = 0;
        if (tlvu_table_convert_struct_to_tlv(&cursor, &room, kTable, f.rec.data(), 0, &written, 1) != 0)
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void EncodeFlag0(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint8_t *buf = nullptr;
        uint32_t len = 0, written = 0;
        if (tlvu_table_convert_struct_to_tlv(&buf, &len, kTable, f.rec.data(), 0, &written, 0) != 0)
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
}

void DecodeFlag1(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    std::vector<uint8_t> mem(f.rec.size());
    for (auto _ : state) {
        void *p = mem.data();
        if (tlvu_table_convert_tlv_to_struct(&p, f.tlv.data(), f.tlv_len(), kTable, 1) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(mem.data());
        benchmark::ClobberMemory();
    }
}

void DecodeFlag0(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        void *p = nullptr;
        if (tlvu_table_convert_tlv_to_struct(&p, f.tlv.data(), f.tlv_len(), kTable, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void PortCounts(benchmark::internal::Benchmark *b)
{
    for (int n : kPorts) b->Arg(n);
}

BENCHMARK(Memcpy)->Apply(PortCounts);
BENCHMARK(EncodeFlag1)->Apply(PortCounts);
BENCHMARK(DecodeFlag1)->Apply(PortCounts);
BENCHMARK(EncodeFlag0)->Apply(PortCounts);
BENCHMARK(DecodeFlag0)->Apply(PortCounts);

// Keeps each benchmark's time per iteration for the ratio table: the
// median when the run has repetitions, else the single measurement.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nTime as a multiple of memcpy of the same encoded bytes\n");
    std::printf("%-12s %8s %8s %8s\n", "ports", "0", "8", "16");
    for (const char *op : {"EncodeFlag1", "DecodeFlag1", "EncodeFlag0", "DecodeFlag0"}) {
        std::printf("%-12s", op);
        for (int n : kPorts) {
            char name[64], base_name[64];
            std::snprintf(name, sizeof name, "%s/%d", op, n);
            std::snprintf(base_name, sizeof base_name, "Memcpy/%d", n);
            const auto t = reporter.times.find(name);
            const auto base = reporter.times.find(base_name);
            if (t == reporter.times.end() || base == reporter.times.end() || base->second <= 0)
                std::printf(" %8s", "-");
            else
                std::printf(" %8.1f", t->second / base->second);
        }
        std::printf("\n");
    }
    return 0;
}
